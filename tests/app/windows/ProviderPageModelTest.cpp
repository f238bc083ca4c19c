/*
 * Checks the settings page of one AI provider from two sides: what the page shows and what its
 * controls do. A test fills a ProviderPageInput, builds a ProviderPageModel for one provider from
 * it and compares the texts, symbols, tints and flags that come back. Because the model is built
 * from the input, a changed input is tested by building another model. Controls receive the
 * recording actions, so a test compares the list of calls with their arguments. ProviderPageState
 * holds what outlives a single model: the displayed time, the open alerts and the text typed into
 * them.
 */
#include <gtest/gtest.h>

#include "ProviderPageTestSupport.h"
#include "app/windows/ProviderPageModel.h"

namespace brelt {
namespace provider_page_model_test {
namespace {

using namespace brelt::testing;
using Banner = ProviderPageModel::Banner;

// Sets the language and leaves the other fields at their defaults. The language has to be set
// because an input left alone produces Korean texts, which some tests below use on purpose.
ProviderPageInput english() {
  ProviderPageInput in;
  in.language = ResolvedAppLanguage::en;
  return in;
}

TEST(ProviderPageModelTest, DefaultsWhenTheControllerHasNoEntries) {
  // No account is stored for the provider, so the model makes up a profile. Its key is the
  // provider id followed by "-local-1", and its alias is the shared default.
  const ProviderPageModel page(AIProvider::anthropic, english());
  const AccountProfile profile = page.activeProfile();
  EXPECT_EQ(profile.accountKey, "anthropic-local-1");
  EXPECT_EQ(profile.provider, AIProvider::anthropic);
  EXPECT_EQ(profile.alias, AccountProfile::defaultAlias());
  // One expectation covers three fields: it fails as soon as a fingerprint, a plan label or a
  // custom alias flag is set on the made-up profile.
  EXPECT_FALSE(profile.externalFingerprint || profile.planLabel || profile.hasCustomAlias);

  EXPECT_EQ(page.statusLine(),
            (ProviderPageModel::StatusLine{"questionmark.circle", PageTint::secondary, "Connection not checked yet"}));
  EXPECT_TRUE(page.savedReadings().empty());
  EXPECT_EQ(page.savedReadingsGroupTitle(), "Latest saved limit readings (0)");
  // The empty input has no language set, so the same title with a count of zero comes out in
  // Korean.
  EXPECT_EQ(ProviderPageModel(AIProvider::anthropic, {}).savedReadingsGroupTitle(), "저장된 최신 한도 관측 (0건)");

  // Without stored alert settings both rules fall back to defaults that are switched off but still
  // carry their numbers.
  EXPECT_EQ(page.underuseRule(), ProviderUnderuseRule(false, 50, 60, 24));
  EXPECT_EQ(page.overuseRule(), ProviderOveruseRule(false, 70, 180, 72));
  ProviderPageInput stored = english();
  stored.underuseAlertSettings = UnderuseAlertSettings{};
  // Only the anthropic rule is replaced, and the model must return the stored values unchanged:
  // true, 30, 120 and 12 in place of false, 50, 60 and 24.
  stored.underuseAlertSettings->anthropic = ProviderUnderuseRule(true, 30, 120, 12);
  EXPECT_EQ(ProviderPageModel(AIProvider::anthropic, stored).underuseRule(), ProviderUnderuseRule(true, 30, 120, 12));
}

TEST(ProviderPageModelTest, StatusLineFollowsTheAuthenticationState) {
  // One row of the table: a sign-in state with the symbol, tint and text expected for it. The name
  // appears in the failure output through SCOPED_TRACE.
  struct Case {
    const char* name;
    ProviderAuthState state;
    std::string symbol;
    PageTint tint;
    std::string text;
    // Defaults to true so that only the row about an account that never signed in has to say
    // otherwise.
    bool wasSignedIn = true;  ///< the account carries a signed-in identity
  };
  // The plan and the error code are put in parentheses after the sentence. An empty plan must drop
  // the parentheses too, giving "Plan connected" and not "Plan connected ()". The two signed-out
  // rows share state, symbol and tint and differ in their text alone.
  const Case cases[] = {
      {"plan", ProviderAuthState::connectedSubscription("Max"), "checkmark.circle.fill", PageTint::green,
       "Plan connected (Max)"},
      {"empty plan", ProviderAuthState::connectedSubscription(""), "checkmark.circle.fill", PageTint::green,
       "Plan connected"},
      {"api key", ProviderAuthState::nonSubscription("gemini-api-key"), "exclamationmark.triangle.fill",
       PageTint::orange,
       "Connected with gemini-api-key, not a subscription account. Switch to your personal plan's sign-in so Brelt "
       "can read its limits."},
      {"error", ProviderAuthState::error("claude_auth_timeout"), "xmark.octagon.fill", PageTint::red,
       "CLI status check failed (claude_auth_timeout)"},
      {"logged out", ProviderAuthState::loggedOut(), "exclamationmark.triangle.fill", PageTint::orange,
       "The official CLI is signed out. Sign in again with your subscription account."},
      {"never signed in", ProviderAuthState::loggedOut(), "exclamationmark.triangle.fill", PageTint::orange,
       "The official CLI is not signed in yet. Sign in with your subscription account.", false},
      {"in progress", ProviderAuthState::oauthInProgress(), "arrow.triangle.2.circlepath.circle.fill", PageTint::blue,
       "Finish the official OAuth sign-in in your browser."},
      {"awaiting", ProviderAuthState::awaitingFirstSession(), "clock.badge.checkmark", PageTint::orange,
       "Sign in with your Google subscription account and Brelt reads the Antigravity coding limits on your schedule."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderPageInput in = english();
    // All rows run on the google page, even the one with a Claude error code, because the code is
    // shown as it is given.
    in.authStates[AIProvider::google] = c.state;
    // A stored account with a fingerprint is what separates "signed out, sign in again" from "not
    // signed in yet". Without it the logged-out state reads as a first sign-in.
    if (c.wasSignedIn) {
      AccountProfile account;
      account.accountKey = "google-local-1";
      account.provider = AIProvider::google;
      account.externalFingerprint = "fingerprint";
      in.activeAccountByProvider[AIProvider::google] = account;
    }
    EXPECT_EQ(ProviderPageModel(AIProvider::google, in).statusLine(),
              (ProviderPageModel::StatusLine{c.symbol, c.tint, c.text}));
  }
}

TEST(ProviderPageModelTest, OnlyAIInUseAndAIsThatAreOff) {
  ProviderPageInput in = english();
  // One enabled AI sets up both halves of the test: anthropic is the last one in use, and google
  // is off.
  in.enabledProviderIDs = std::vector<std::string>{"anthropic"};

  const ProviderPageModel only(AIProvider::anthropic, in);
  // The last AI in use keeps its switch on, and the help explains why it has to stay. The page
  // that is off has both flags false and a help text about turning it back on.
  EXPECT_EQ(only.enabledSwitch(),
            (ProviderPageModel::EnabledSwitch{"Enabled", true, true, "At least one AI must stay in use."}));
  EXPECT_TRUE(only.banners().empty());
  EXPECT_DOUBLE_EQ(only.dotOpacity(), 1.0);
  EXPECT_FALSE(only.refreshItem().isDisabled);
  // The help names the product of this page. The Korean case below shows that title and help may
  // use different names: "ChatGPT" in the title, "ChatGPT / Codex" in the help.
  EXPECT_EQ(only.refreshItem().help,
            "Reads only Claude now. To read every AI in use, press Refresh All in General Settings.");

  const ProviderPageModel off(AIProvider::google, in);
  EXPECT_EQ(off.enabledSwitch(),
            (ProviderPageModel::EnabledSwitch{"Enabled", false, false, "Turns monitoring of this AI back on"}));
  // ASSERT stops the test here if the banner is missing, since the next lines index into the list.
  ASSERT_EQ(off.banners().size(), 1u);
  EXPECT_EQ(off.banners()[0].kind, Banner::Kind::off);
  EXPECT_EQ(off.banners()[0].buttonTitle, "Turn On");
  // The dot is dimmed to 0.35 while the AI is off, against 1.0 for the one in use.
  EXPECT_DOUBLE_EQ(off.dotOpacity(), 0.35);
  EXPECT_EQ(off.refreshItem(), (ProviderPageModel::RefreshItem{
                                   "Refresh Gemini", "This AI is off. Turn it on first to read it.", false, true}));

  // With a second AI in use, google is on but no longer the last one, so the help describes what
  // switching it off does.
  in.enabledProviderIDs = std::vector<std::string>{"anthropic", "google"};
  EXPECT_EQ(ProviderPageModel(AIProvider::google, in).enabledSwitch().help,
            "Leaves this AI out of the widgets, tray and automatic checks");

  ProviderPageInput korean;
  korean.enabledProviderIDs = std::vector<std::string>{"openai"};
  const ProviderPageModel ko(AIProvider::openai, korean);
  EXPECT_EQ(ko.refreshItem().title, "ChatGPT 새로고침");
  EXPECT_EQ(ko.refreshItem().help,
            "ChatGPT / Codex만 지금 조회합니다. 사용 중인 AI를 함께 조회하려면 통합 설정의 전체 새로고침을 누르세요.");
  EXPECT_EQ(ko.enabledSwitch().help, "최소 1개 AI는 사용 중이어야 합니다.");
}

TEST(ProviderPageModelTest, StatusAndLatchBannersInOrder) {
  ProviderPageInput in = english();
  // Only openai is in use, so the anthropic page starts with the off banner. The status message
  // comes next and the latch last, and all three show together.
  in.enabledProviderIDs = std::vector<std::string>{"openai"};
  in.statusBannerMessage = "Connected the Claude Code status line.";
  in.latchedCLIProviders = {AIProvider::anthropic};
  const auto banners = ProviderPageModel(AIProvider::anthropic, in).banners();
  ASSERT_EQ(banners.size(), 3u);
  EXPECT_EQ(banners[0].kind, Banner::Kind::off);
  EXPECT_EQ(banners[1], (Banner{Banner::Kind::status, "info.circle.fill", PageTint::blue,
                                "Connected the Claude Code status line.", ""}));
  EXPECT_EQ(banners[2].kind, Banner::Kind::latch);
  // The message names the CLI of the page: Claude Code here, Antigravity CLI for google further
  // down.
  EXPECT_EQ(
      banners[2].message,
      "Claude Code spent model tokens while reading /usage, so automatic checks stopped. Update the CLI, then allow "
      "it again or restart the app.");
  EXPECT_EQ(banners[2].buttonTitle, "Allow Again");

  // ChatGPT never shows a latch of another provider.
  in.latchedCLIProviders = {AIProvider::anthropic, AIProvider::google};
  in.statusBannerMessage.reset();
  // Nothing is left to show: openai is in use, the status message is cleared and neither latch
  // belongs to it.
  EXPECT_TRUE(ProviderPageModel(AIProvider::openai, in).banners().empty());

  in.language = ResolvedAppLanguage::ko;
  // The google page is off as well, so its list also holds the off banner. back() picks the latch
  // because it comes last.
  EXPECT_EQ(ProviderPageModel(AIProvider::google, in).banners().back().message,
            "Antigravity CLI가 /usage 조회 중 모델 토큰을 소모해 자동 조회를 중지했습니다. CLI를 업데이트한 뒤 다시 "
            "허용하거나 앱을 재시작하세요.");
}

TEST(ProviderPageModelTest, PendingEventsHiddenSetAndScopeHint) {
  ProviderPageInput in = english();
  // Sets just the id and the CLI that sent the event, the two values this test reads.
  auto event = [](std::string id, BridgeProvider cli) {
    PendingUnlinkedEvent e;
    e.id = std::move(id);
    e.envelope.provider = cli;
    return e;
  };
  in.pendingUnlinkedEvents = {event("1", BridgeProvider::antigravity), event("2", BridgeProvider::claude),
                              event("3", BridgeProvider::antigravity)};
  // The stored list is matched by provider id. "anthropic" hides that page's AI, while "chatgpt"
  // is not the id of openai, so openai still counts as shown below.
  in.savedHiddenProviders = "anthropic,chatgpt";
  in.selectedScopeHint = UsageScope::shared;

  auto ids = [](const std::vector<PendingUnlinkedEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.id);
    return out;
  };
  // Each event goes to the page of the provider behind its CLI: antigravity to google and claude
  // to anthropic. The order of the input is kept, so google gets 1 and then 3.
  EXPECT_EQ(ids(ProviderPageModel(AIProvider::google, in).pendingEvents()), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(ids(ProviderPageModel(AIProvider::anthropic, in).pendingEvents()), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(ProviderPageModel(AIProvider::openai, in).pendingEvents().empty());

  EXPECT_FALSE(ProviderPageModel(AIProvider::anthropic, in).isShownInMenuBar());
  EXPECT_TRUE(ProviderPageModel(AIProvider::openai, in).isShownInMenuBar());
  EXPECT_TRUE(ProviderPageModel(AIProvider::google, in).isShownInMenuBar());

  EXPECT_EQ(ProviderPageModel(AIProvider::openai, in).scopeBadge(), std::optional<std::string>("Shared"));
  // The badge comes from the scope hint, so removing the hint must give no badge at all.
  in.selectedScopeHint.reset();
  EXPECT_EQ(ProviderPageModel(AIProvider::openai, in).scopeBadge(), std::nullopt);
}

TEST(ProviderPageModelTest, FrameControlsCallTheControllerWithTheirProvider) {
  RecordingPageActions rec;
  // No action takes a provider from the test: the model passes on the one it was built with.
  // Dismissing the status banner is the exception, as that call carries no provider.
  const ProviderPageModel page(AIProvider::google, english());
  page.setEnabled(true, rec.actions);
  page.allowAgain(rec.actions);
  page.dismissStatusBanner(rec.actions);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"setProviderEnabled(google,true)", "clearCLISafetyLatch(google)",
                                                 "clearStatusBannerMessage"}));
}

// Gives each test a fresh recorder and a page state whose time starts at 100, so a change of now()
// can be told from the start value.
class ProviderPageStateTest : public ::testing::Test {
 protected:
  RecordingPageActions rec;
  ProviderPageState state{Date(100)};
};

TEST_F(ProviderPageStateTest, NowFollowsNewSnapshotsButNotTheFirst) {
  // The first snapshot date is only remembered: the call returns false and the time stays at 100.
  // Seeing 50 again changes nothing either. The different date 60 returns true and moves the time
  // to 400, the second argument, not to the snapshot's own date.
  EXPECT_FALSE(state.observeSnapshotGeneratedAt(Date(50), Date(200)));
  EXPECT_EQ(state.now(), Date(100));
  EXPECT_FALSE(state.observeSnapshotGeneratedAt(Date(50), Date(300)));
  EXPECT_TRUE(state.observeSnapshotGeneratedAt(Date(60), Date(400)));
  EXPECT_EQ(state.now(), Date(400));
}

TEST_F(ProviderPageStateTest, ToolbarRefreshChecksTheProviderWhenItRuns) {
  ProviderPageInput in = english();
  // The press only renews the displayed time. The request is a separate step that takes a model,
  // so it can judge the provider by the input of that later moment.
  state.pressRefresh(Date(150));
  EXPECT_EQ(state.now(), Date(150));
  ProviderPageState::runToolbarRefresh(ProviderPageModel(AIProvider::anthropic, in), rec.actions);
  // The scope holds this provider alone, followed by the force flag and the trigger.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"refresh(anthropic;,true,manual)"}));

  // Turned off between the press and the task: now renewed, nothing asked for.
  rec.calls.clear();
  state.pressRefresh(Date(160));
  in.enabledProviderIDs = std::vector<std::string>{"openai"};
  ProviderPageState::runToolbarRefresh(ProviderPageModel(AIProvider::anthropic, in), rec.actions);
  EXPECT_EQ(state.now(), Date(160));
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(ProviderPageStateTest, AliasAlertsPassTheTextAsTypedAndEmptyTheField) {
  ProviderPageInput in = english();
  const ProviderPageModel page(AIProvider::anthropic, in);

  state.beginAddAccount();
  EXPECT_TRUE(state.showingAddAccount());
  // The alias is two spaces and must reach the controller untrimmed, while the field itself is
  // emptied on confirm.
  state.setNewAccountAlias("  ");
  state.confirmAddAccount(page, rec.actions);
  EXPECT_FALSE(state.showingAddAccount());
  EXPECT_EQ(state.newAccountAlias(), "");
  state.beginAddAccount();
  state.setNewAccountAlias("Work");
  // Cancelling empties the field like confirming does but calls nothing, so "Work" is absent from
  // the recorded list.
  state.cancelAddAccount();
  EXPECT_EQ(state.newAccountAlias(), "");

  // Without an active profile the rename goes to the default key; the field shows the default
  // name in the page's language.
  state.beginRenameAccount(page);
  EXPECT_TRUE(state.showingRenameAccount());
  EXPECT_EQ(state.renameAccountAlias(), "Personal");
  state.setRenameAccountAlias("Home");
  state.confirmRenameAccount(page, rec.actions);
  EXPECT_FALSE(state.showingRenameAccount());
  EXPECT_EQ(state.renameAccountAlias(), "");

  AccountProfile active;
  active.accountKey = "anthropic-1234abcd";
  active.alias = "Team";
  // The map key ties the profile to the page; the profile's own provider field is not set here.
  in.activeAccountByProvider[AIProvider::anthropic] = active;
  const ProviderPageModel withProfile(AIProvider::anthropic, in);
  state.beginRenameAccount(withProfile);
  EXPECT_EQ(state.renameAccountAlias(), "Team");
  state.cancelRenameAccount();
  EXPECT_EQ(state.renameAccountAlias(), "");
  // Confirming without an edit sends the prefilled alias, so the last recorded call carries "Team"
  // and the key of the active profile.
  state.beginRenameAccount(withProfile);
  state.confirmRenameAccount(withProfile, rec.actions);

  // Three confirmations give three calls. The two cancelled alerts leave no entry, which comparing
  // the whole list proves.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"addAccount(anthropic,  )", "renameAccount(anthropic-local-1,Home)",
                                                 "renameAccount(anthropic-1234abcd,Team)"}));
  EXPECT_EQ(page.addAccountAlert().placeholder, "Account name (e.g. Personal Pro, Work)");
  EXPECT_EQ(ProviderPageModel(AIProvider::openai, {}).renameAccountAlert().title, "프로필 이름 변경");
}

}  // namespace
}  // namespace provider_page_model_test
}  // namespace brelt
