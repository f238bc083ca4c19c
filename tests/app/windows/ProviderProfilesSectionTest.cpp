/*
 * Checks the profiles part of a provider's page: profile labels and switching, deletion texts,
 * pending CLI events, and the display settings for the tray. Free functions turn an Input into
 * rows, titles and notes, and other functions carry out a press through an Actions set of
 * callbacks. The tests replace those callbacks with lambdas that note their arguments. Several
 * tests give the Input and the callbacks different active profiles, to pin down that a press uses
 * the profile current at that moment. The last test works on a real defaults file in a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/windows/ProviderProfilesSection.h"
#include "base/FileUserDefaults.h"
#include "snapshot/MenuBarContent.h"
#include "support/TempDir.h"

namespace brelt {
namespace provider_profiles_section_test {
namespace {

using namespace ProviderProfilesSection;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;

// Makes an anthropic profile. The custom alias flag stays at its default, and plan and fingerprint
// stay empty unless given.
AccountProfile profile(std::string key, std::string alias, std::optional<std::string> plan = std::nullopt,
                       std::optional<std::string> fingerprint = std::nullopt) {
  AccountProfile p;
  p.accountKey = std::move(key);
  p.provider = AIProvider::anthropic;
  p.alias = std::move(alias);
  p.planLabel = std::move(plan);
  p.externalFingerprint = std::move(fingerprint);
  return p;
}

PendingUnlinkedEvent event(std::string id, std::size_t items, Date receivedAt, std::string reason) {
  PendingUnlinkedEvent e;
  e.id = std::move(id);
  // The items are default-constructed, since the tests need only their number.
  e.envelope.items.resize(items);
  e.receivedAt = receivedAt;
  e.reason = std::move(reason);
  return e;
}

TEST(ProviderProfilesSectionTest, ProfileLabels) {
  struct Case {
    const char* name;
    AccountProfile profile;
    ResolvedAppLanguage language;
    std::string expected;
  };
  // A label is the alias, then the plan in parentheses, then a connected mark if there is a
  // fingerprint. Default names are translated in both directions, whichever language they were
  // stored in, and a numbered one keeps its number: "계정 2" becomes "Account 2". A name such as
  // "Work" stays as it is.
  const Case cases[] = {
      {"alias alone", profile("k", "Work"), en, "Work"},
      {"plan and bound, English", profile("k", "Work", "Pro", "fp"), en, "Work (Pro) · connected"},
      {"plan and bound, Korean", profile("k", "Work", "Pro", "fp"), ko, "Work (Pro) · 연결됨"},
      {"default name in English", profile("k", "개인 계정", std::nullopt, "fp"), en, "Personal · connected"},
      {"default name in Korean", profile("k", "Personal", std::nullopt, "fp"), ko, "개인 계정 · 연결됨"},
      {"numbered default name follows the language", profile("k", "계정 2"), en, "Account 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profileLabel(c.profile, c.language), c.expected);
  }
}

TEST(ProviderProfilesSectionTest, DeleteOnlyWithTwoProfilesAndActionsUseTheActiveProfileOfThePress) {
  Input input;
  input.provider = AIProvider::anthropic;
  input.language = en;
  input.accounts = {profile("a", "One")};
  input.activeProfile = input.accounts[0];
  // With a single profile the row offers no delete; adding the second one makes it appear.
  EXPECT_FALSE(profileRow(input).showsDelete);
  input.accounts.push_back(profile("b", "Two"));
  const auto row = profileRow(input);
  EXPECT_TRUE(row.showsDelete);
  ASSERT_EQ(row.options.size(), 2u);
  EXPECT_EQ(row.selectedAccountKey, "a");

  std::vector<std::string> calls;
  // Differs on purpose from the input, which still has "a" as active. The calls below must follow
  // this newer profile.
  AccountProfile current = profile("b", "개인 계정");
  Actions actions;
  actions.currentActiveProfile = [&] { return current; };
  actions.switchActiveAccount = [&](AIProvider p, const std::string& key) {
    calls.push_back("switch " + id(p) + " " + key);
  };
  actions.deleteAccount = [&](const std::string& key) { calls.push_back("delete " + key); };
  actions.showRenameAccount = [&](const std::string& alias) { calls.push_back("rename " + alias); };
  choose(input, actions, "b");  // already active at the moment of the choice: nothing
  // The input already shows "a" as selected, but the current profile is "b", so this is a real
  // switch and must be passed on.
  choose(input, actions, "a");
  deleteActive(actions);
  rename(actions);
  // Delete takes the key of the current profile. Rename passes the alias as stored, "개인 계정",
  // without translating it for the English page.
  EXPECT_EQ(calls, (std::vector<std::string>{"switch anthropic a", "delete b", "rename 개인 계정"}));
}

TEST(ProviderProfilesSectionTest, DeletingAProfileAsksOnceNamingWhatGoesAndWhere) {
  AccountProfile work = profile("b", "Work");
  work.hasCustomAlias = true;
  const DeleteConfirmation english = deleteConfirmation(work, en);
  EXPECT_EQ(english.title, "Delete the profile “Work”?");
  EXPECT_EQ(english.message,
            "Its readings, completed cycles and daily records are deleted with it. With multi-device sync on, they are "
            "deleted on every synced machine. If the account's CLI stays signed in, the account comes back as a new, "
            "empty profile at its next reading.");
  EXPECT_EQ(english.cancelTitle, "Cancel");
  EXPECT_EQ(english.deleteTitle, "Delete");
  const DeleteConfirmation korean = deleteConfirmation(profile("c", "개인 계정"), ko);
  EXPECT_EQ(korean.title, "“개인 계정” 프로필을 삭제할까요?");
  // Checks only the phrase about deletion on all synced machines, so other wording in the Korean
  // message can change without breaking the test.
  EXPECT_NE(korean.message.find("동기화된 모든 기기에서 삭제됩니다"), std::string::npos);
  EXPECT_EQ(korean.deleteTitle, "삭제");
  // A default name is shown in the language asked for.
  EXPECT_EQ(deleteConfirmation(profile("c", "개인 계정"), ResolvedAppLanguage::en).title,
            "Delete the profile “Personal”?");
}

TEST(ProviderProfilesSectionTest, PendingEventsTitleTimeLineAndReason) {
  Input input;
  input.language = en;
  input.timeZone = *TimeZone::fromIdentifier("Asia/Seoul");
  input.now = Date(1'700'000'000);  // 2023-11-15 07:13 in Seoul
  // The first event is one hour old and falls on the same Seoul day, so its line shows 06:13
  // alone. The second is a full day old, so the date is put in front: 11/14 07:13. The third has
  // no items and serves the count in the title.
  input.pendingEvents = {
      event("e1", 2, Date(1'700'000'000 - 3600), std::string(PendingUnlinkedEvent::noMatchingAccountReason)),
      event("e2", 1, Date(1'700'000'000 - 86400), "custom"), event("e3", 0, Date(1'700'000'000), "custom")};
  auto events = pendingEvents(input);
  ASSERT_TRUE(events.isShown);
  EXPECT_EQ(events.title, "Pending CLI status events (3)");
  EXPECT_EQ(events.rows[0].timeLine, "Observed 06:13 · 2 items");
  // The known reason is replaced by an English sentence, while a reason the code does not know,
  // such as "custom", is shown unchanged.
  EXPECT_EQ(events.rows[0].reason, "Kept as pending: no matching subscription account was found.");
  EXPECT_EQ(events.rows[1].timeLine, "Observed 11/14 07:13 · 1 items");
  EXPECT_EQ(events.rows[1].reason, "custom");

  input.language = ko;
  events = pendingEvents(input);
  EXPECT_EQ(events.title, "연결 대기 중인 CLI 상태 이벤트 (3건)");
  EXPECT_EQ(events.rows[0].timeLine, "관측: 06:13 확인 · 항목 2개");
  // In Korean the known reason is shown as stored, so the constant itself is the Korean text.
  EXPECT_EQ(events.rows[0].reason, PendingUnlinkedEvent::noMatchingAccountReason);

  // Without events the whole group is hidden, not shown with a count of zero.
  input.pendingEvents.clear();
  EXPECT_FALSE(pendingEvents(input).isShown);
}

TEST(ProviderProfilesSectionTest, LinkAndDiscardPassTheRowsEventAndTheCurrentProfile) {
  Input input;
  input.pendingEvents = {event("e1", 1, Date(0), "r"), event("e2", 1, Date(0), "r")};
  // This profile must not be used for linking: the callback below returns "fresh", and that key
  // has to arrive.
  input.activeProfile = profile("stale", "x");
  std::vector<std::string> calls;
  Actions actions;
  actions.currentActiveProfile = [] { return profile("fresh", "y"); };
  actions.bindPendingEvent = [&](const PendingUnlinkedEvent& e, const std::string& key) {
    calls.push_back("link " + e.id + " " + key);
  };
  actions.discardPendingEvent = [&](const std::string& eventId) { calls.push_back("discard " + eventId); };
  // The number is a row index counted from zero, so 1 selects e2. An index past the end is ignored
  // without a call.
  link(input, actions, 1);
  discard(input, actions, 0);
  discard(input, actions, 7);  // no such row
  EXPECT_EQ(calls, (std::vector<std::string>{"link e2 fresh", "discard e1"}));
}

TEST(ProviderProfilesSectionTest, DisplayGroupNotesAndExtras) {
  // One row of the table. A missing enabled list leaves the provider in use, and a missing saved
  // mode hands the decision to the legacy flag.
  struct Case {
    const char* name;
    AIProvider provider;
    std::optional<std::vector<std::string>> enabled;
    std::optional<std::string> savedMode;
    bool legacyShowsSummary;
    bool toggleEnabled;
    std::string note;
    DisplayExtra extra;
  };
  const std::string offNote = "This AI is off, so it does not appear in the tray tooltip or strip.";
  const std::string displayOff = "Tray and strip figures in General Settings are set to 'Off (icon only)'.";
  const std::string otherwise =
      "Off hides it from the tray tooltip and strip figures only; the desktop widgets, menu and dashboard still show "
      "it.";
  // The rows follow the order in which a note is chosen. Being out of use comes first and is the
  // one case that disables the toggle. A saved "off" comes next and beats a legacy flag of true.
  // With no saved mode, a legacy flag of false has the same effect. The extra control goes with
  // the provider: the shared limit for openai, the group setting for google.
  const Case cases[] = {
      {"not in use wins over display off", AIProvider::anthropic, std::vector<std::string>{"openai"}, "off", true,
       false, offNote, DisplayExtra::none},
      {"display off", AIProvider::openai, std::nullopt, "off", true, true, displayOff, DisplayExtra::sharedLimit},
      {"display off from the legacy flag", AIProvider::google, std::nullopt, std::nullopt, false, true, displayOff,
       DisplayExtra::antigravityGroups},
      {"otherwise", AIProvider::google, std::nullopt, "compact", true, true, otherwise,
       DisplayExtra::antigravityGroups},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    input.language = en;
    input.provider = c.provider;
    input.enabledProviderIDs = c.enabled;
    input.savedDisplayMode = c.savedMode;
    input.legacyShowsSummary = c.legacyShowsSummary;
    const auto group = displayGroup(input);
    EXPECT_EQ(group.menuBarToggleEnabled, c.toggleEnabled);
    EXPECT_EQ(group.note, c.note);
    EXPECT_EQ(group.extra, c.extra);
  }
}

TEST(ProviderProfilesSectionTest, SharedLimitToggleShowsTheActiveProfileAndPassesTheCodexBucket) {
  Input input;
  input.provider = AIProvider::openai;
  input.activeProfile.sharedChatCodexConfirmed = true;
  // The toggle's state is read from the active profile in the input.
  EXPECT_TRUE(displayGroup(input).sharedLimitConfirmed);
  std::vector<std::pair<bool, std::string>> calls;
  Actions actions;
  actions.setOpenAISharedConfirmation = [&](bool on, const std::string& bucket) { calls.emplace_back(on, bucket); };
  // Switching on and off both name the bucket "codex"; only the flag differs.
  setSharedLimit(actions, true);
  setSharedLimit(actions, false);
  EXPECT_EQ(calls, (std::vector<std::pair<bool, std::string>>{{true, "codex"}, {false, "codex"}}));
}

TEST(ProviderProfilesSectionTest, MenuBarToggleRewritesTheStoredHiddenSet) {
  brelt::testing::TempDir dir;
  FileUserDefaults defaults(dir.path() / "defaults.json");
  // ASSERT is used for the writes because the values read afterwards mean nothing if a write
  // failed.
  ASSERT_TRUE(writeShownInMenuBar(defaults, AIProvider::anthropic, false).ok());
  EXPECT_EQ(defaults.string(kMenuBarHiddenProvidersStorageKey), "anthropic");
  ASSERT_TRUE(writeShownInMenuBar(defaults, AIProvider::openai, false).ok());
  // openai was hidden second but is stored first, so the list has a fixed order that does not
  // depend on the order of the presses.
  EXPECT_EQ(defaults.string(kMenuBarHiddenProvidersStorageKey), "openai,anthropic");
  ASSERT_TRUE(writeShownInMenuBar(defaults, AIProvider::openai, true).ok());
  ASSERT_TRUE(writeShownInMenuBar(defaults, AIProvider::anthropic, true).ok());
  EXPECT_EQ(defaults.string(kMenuBarHiddenProvidersStorageKey), "");

  // An unrecognised piece is dropped on the next write; only Claude counts as hidden.
  EXPECT_EQ(hiddenProvidersAfter("anthropic,bogus", AIProvider::google, true), "anthropic");
  Input input;
  input.savedHiddenProviders = "anthropic,bogus";
  input.provider = AIProvider::anthropic;
  EXPECT_FALSE(displayGroup(input).isShownInMenuBar);
  input.provider = AIProvider::google;
  EXPECT_TRUE(displayGroup(input).isShownInMenuBar);
}

}  // namespace
}  // namespace provider_profiles_section_test
}  // namespace brelt
