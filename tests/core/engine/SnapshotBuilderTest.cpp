/*
 * Feeds hand-made accounts, observations, auth states and failures to
 * SnapshotBuilder::buildSnapshot and checks the sections, rows and windows that come back. A test
 * starts from Inputs, changes some fields and calls build(), which adds fixed settings and a fixed
 * clock. Several tests change the same Inputs again and rebuild, so a later step inherits what the
 * earlier ones set, and the order of steps matters. Many checks pick a section by index: with the
 * default order and no enabled set, 0 is OpenAI, 1 is Anthropic and 2 is Google.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/SnapshotBuilder.h"

namespace brelt {
namespace snapshot_builder_test {
namespace {

// Passed to the builder as the current time and used as the base for reading, reset and failure
// times, so results do not depend on when the tests run.
constexpr Date kNow{1'767'000'000};

// By default the reading is a code-scoped five-hour window (300 minutes), observed 60 seconds
// before kNow and due to reset an hour after it.
UsageObservation reading(AIProvider provider, std::string accountKey, std::string bucketId, std::string windowKey,
                         std::optional<std::int64_t> minutes = 300, UsageScope scope = UsageScope::code,
                         double observedOffset = -60) {
  UsageObservation o;
  o.accountKey = std::move(accountKey);
  o.provider = provider;
  o.scope = scope;
  o.bucketId = std::move(bucketId);
  o.windowKey = std::move(windowKey);
  o.windowDurationMinutes = minutes;
  o.remaining = RemainingValue{RemainingKind::percent, 40, "%"};
  // The same source is used whatever the provider, so a test that depends on the source must
  // overwrite it after the call.
  o.source = ObservationSource::codexAppServer;
  o.observedAt = kNow.addingTimeInterval(observedOffset);
  o.resetsAt = kNow.addingTimeInterval(3600);
  return o;
}

// Leaves the plan label, fingerprint and shared-bucket fields at their defaults; tests that need
// them set them on the stored profile afterwards.
AccountProfile profile(AIProvider provider, std::string key, std::string alias = AccountProfile::defaultAlias()) {
  AccountProfile p;
  p.accountKey = std::move(key);
  p.provider = provider;
  p.alias = std::move(alias);
  return p;
}

// Dated 30 seconds before kNow, which makes the failure newer than readings made with the default
// offset of 60 seconds.
const ProviderFailureInfo kFailure{Date(kNow.secondsSince1970 - 30), std::string("codex_timeout")};

/// The builder's inputs with the defaults of a fresh installation; each test changes what it needs.
struct Inputs {
  // One account for each provider, so a section finds its account without an active key.
  std::vector<AccountProfile> accounts{profile(AIProvider::openai, "openai-local-1"),
                                       profile(AIProvider::anthropic, "anthropic-local-1"),
                                       profile(AIProvider::google, "google-local-1")};
  std::map<AIProvider, std::string> active;
  std::vector<UsageObservation> observations;
  std::map<AIProvider, ProviderAuthState> authStates;
  std::map<AIProvider, ProviderFailureInfo> failures;
  // Empty means the default order; a partial list moves its providers to the front and the rest
  // follow.
  std::vector<AIProvider> order;
  // Empty means no filtering, not that nothing is enabled: the empty-state test still gets three
  // sections.
  std::set<AIProvider> enabled;
  ResolvedAppLanguage language = ResolvedAppLanguage::en;

  // Leaves the inputs untouched, so a test may build twice from the same state and get comparable
  // results. The settings written out here are the ones whose ids the empty-state test expects.
  [[nodiscard]] WidgetSnapshotV1 build() const {
    return SnapshotBuilder::buildSnapshot(accounts, active, observations, authStates, failures,
                                          UsageRefreshInterval::tenMinutes, ProviderColorStyle::outline, order, enabled,
                                          MenuBarAntigravityGroups::claudeGPT, UsageValueBasis::used,
                                          AppAppearance::dark, language, kNow);
  }
};

// Keeps the row order, so comparing the result checks the order as well as which rows exist.
std::vector<std::string> rowIDs(const ProviderSnapshotSection& section) {
  std::vector<std::string> out;
  for (const auto& row : section.rows) out.push_back(row.id);
  return out;
}

std::vector<AIProvider> sectionProviders(const WidgetSnapshotV1& snapshot) {
  std::vector<AIProvider> out;
  for (const auto& s : snapshot.providers) out.push_back(s.provider);
  return out;
}

// With no observations a section still has one row, with no windows and no observation time, so
// there is something to display before the first reading arrives.
TEST(SnapshotBuilderTest, EmptyStateGivesPlaceholderRowsAndCopiesSettings) {
  const auto snapshot = Inputs{}.build();
  EXPECT_EQ(snapshot.schemaVersion, 1);
  EXPECT_EQ(snapshot.generatedAt, kNow);
  EXPECT_EQ(snapshot.refreshIntervalMinutes, 10);
  EXPECT_EQ(snapshot.providerColorStyleID, "outline");
  EXPECT_EQ(snapshot.antigravityDisplayGroupsID, "claudeGPT");
  EXPECT_EQ(snapshot.usageValueBasisID, "used");
  EXPECT_EQ(snapshot.appAppearanceID, "dark");
  EXPECT_EQ(snapshot.appLanguageID, "en");
  // Asserts rather than expects, because the lines below index three sections.
  ASSERT_EQ(sectionProviders(snapshot),
            (std::vector<AIProvider>{AIProvider::openai, AIProvider::anthropic, AIProvider::google}));
  EXPECT_EQ(rowIDs(snapshot.providers[0]), std::vector<std::string>{"openai-codex"});
  EXPECT_EQ(rowIDs(snapshot.providers[1]), std::vector<std::string>{"anthropic-plan-all-models"});
  EXPECT_EQ(rowIDs(snapshot.providers[2]), std::vector<std::string>{"google-antigravity-default"});
  for (const auto& section : snapshot.providers) {
    // The default alias is shown in the snapshot's language: "Personal" in English here, the
    // Korean text in SectionAccountChoice.
    EXPECT_EQ(section.accountAlias, "Personal");
    EXPECT_TRUE(section.rows[0].windows.empty());
    EXPECT_FALSE(section.rows[0].lastObservedAt);
  }
  EXPECT_EQ(snapshot.providers[1].rows[0].title, "Claude chat + Claude Code shared");
  EXPECT_EQ(snapshot.providers[2].rows[0].title, "Antigravity coding");
}

TEST(SnapshotBuilderTest, ProviderOrderAndEnabledSet) {
  Inputs in;
  // Only Google is named; OpenAI and Anthropic are not lost but follow in their default order.
  in.order = {AIProvider::google};
  EXPECT_EQ(sectionProviders(in.build()),
            (std::vector<AIProvider>{AIProvider::google, AIProvider::openai, AIProvider::anthropic}));
  // The enabled set only filters. Google still comes before Anthropic because the order from the
  // step above is still in force.
  in.enabled = {AIProvider::anthropic, AIProvider::google};
  EXPECT_EQ(sectionProviders(in.build()), (std::vector<AIProvider>{AIProvider::google, AIProvider::anthropic}));
}

TEST(SnapshotBuilderTest, SectionAccountChoice) {
  Inputs in;
  // Korean makes the default alias easy to tell from "Work" and "Home", which are shown as they
  // are.
  in.language = ResolvedAppLanguage::ko;
  in.accounts = {profile(AIProvider::anthropic, "anthropic-a", "Work"),
                 profile(AIProvider::anthropic, "anthropic-b", "Home")};
  in.accounts[1].planLabel = "Max";
  // The second reading belongs to a key that no profile has. It must stay out of the sections for
  // "anthropic-a" and "anthropic-b", and appears only once "ghost" becomes the active key.
  in.observations = {reading(AIProvider::anthropic, "anthropic-a", "plan-all-models", "five_hour"),
                     reading(AIProvider::anthropic, "ghost", "plan-all-models", "seven_day", 10080)};
  // Leaves one section, so at(0) is the Anthropic one.
  in.enabled = {AIProvider::anthropic};

  // No active key: the provider's first account.
  auto section = in.build().providers.at(0);
  EXPECT_EQ(section.accountKey, "anthropic-a");
  EXPECT_EQ(section.accountAlias, "Work");
  EXPECT_EQ(section.rows[0].windows.size(), 1u);

  // The active key wins over list position. This account has no readings, so its row stays without
  // windows instead of borrowing the one from "anthropic-a".
  in.active[AIProvider::anthropic] = "anthropic-b";
  section = in.build().providers.at(0);
  EXPECT_EQ(section.accountAlias, "Home");
  EXPECT_EQ(section.planLabel, "Max");
  EXPECT_TRUE(section.rows[0].windows.empty());

  // An active key naming no account: that key, the default alias, only its own observations.
  in.active[AIProvider::anthropic] = "ghost";
  section = in.build().providers.at(0);
  EXPECT_EQ(section.accountKey, "ghost");
  EXPECT_EQ(section.accountAlias, "개인 계정");
  // The plan label comes from the profile, and "ghost" has none.
  EXPECT_FALSE(section.planLabel);
  ASSERT_EQ(section.rows[0].windows.size(), 1u);
  EXPECT_EQ(section.rows[0].windows[0].windowKey, "seven_day");

  // No account at all: "<provider>-local-1".
  in.accounts.clear();
  // The active key has to go too, since an active key is used even when no account matches it and
  // "ghost" would be chosen again.
  in.active.clear();
  EXPECT_EQ(in.build().providers.at(0).accountKey, "anthropic-local-1");
}

TEST(SnapshotBuilderTest, ManualChecksAreLeftOutAndAuthNoticeShown) {
  Inputs in;
  auto manual = reading(AIProvider::anthropic, "anthropic-local-1", "plan-all-models", "five_hour");
  // Account, bucket and window key are those of a normal reading, so the source alone is what
  // keeps this one out of the row.
  manual.source = ObservationSource::manualCheck;
  in.observations = {manual};
  in.authStates[AIProvider::anthropic] = ProviderAuthState::loggedOut();
  const auto snapshot = in.build();
  EXPECT_TRUE(snapshot.providers[1].rows[0].windows.empty());
  EXPECT_EQ(snapshot.providers[1].authNotice, "Sign in again");
  // Auth states are kept by provider: signing out of Anthropic puts no notice on the OpenAI
  // section.
  EXPECT_FALSE(snapshot.providers[0].authNotice);
}

// Either sign of earlier use, a fingerprint on the account or a reading under its key, is enough
// to turn "Not signed in" into "Sign in again". The cases set one or the other, never both, so
// each is proved on its own.
TEST(SnapshotBuilderTest, ASignedOutCLIIsAskedToSignInAgainOnlyWhenItWasEverSignedIn) {
  struct Case {
    const char* name;
    bool identity;  ///< the account carries a signed-in CLI's identity
    bool reading;   ///< the account has a reading of its own
    ResolvedAppLanguage language;
    std::string notice;
  };
  const Case cases[] = {
      {"never signed in", false, false, ResolvedAppLanguage::en, "Not signed in"},
      {"never signed in, korean", false, false, ResolvedAppLanguage::ko, "로그인 필요"},
      {"signed in before", true, false, ResolvedAppLanguage::en, "Sign in again"},
      {"read before", false, true, ResolvedAppLanguage::en, "Sign in again"},
      {"read before, korean", false, true, ResolvedAppLanguage::ko, "재로그인 필요"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs in;
    in.language = c.language;
    in.authStates[AIProvider::openai] = ProviderAuthState::loggedOut();
    if (c.identity) in.accounts[0].externalFingerprint = "fingerprint";
    if (c.reading) in.observations = {reading(AIProvider::openai, "openai-local-1", "codex", "five_hour")};
    const auto snapshot = in.build();
    // Looks the section up by provider, so this test does not depend on the section order.
    const auto openai = std::find_if(snapshot.providers.begin(), snapshot.providers.end(),
                                     [](const ProviderSnapshotSection& s) { return s.provider == AIProvider::openai; });
    ASSERT_NE(openai, snapshot.providers.end());
    // A missing notice fails here as well, because an empty optional does not equal a string.
    EXPECT_EQ(openai->authNotice, c.notice);
  }
}

TEST(SnapshotBuilderTest, WindowsByDurationThenKey) {
  Inputs in;
  const std::string key = "anthropic-local-1";
  // Given out of order on purpose. The expected order is 300 minutes, then 10080, then the two
  // windows without a duration, which go last and are sorted by key: "alpha" before "zeta".
  in.observations = {reading(AIProvider::anthropic, key, "plan-all-models", "seven_day", 10080),
                     reading(AIProvider::anthropic, key, "plan-all-models", "zeta", std::nullopt),
                     reading(AIProvider::anthropic, key, "plan-all-models", "five_hour", 300, UsageScope::code, -10),
                     reading(AIProvider::anthropic, key, "plan-all-models", "alpha", std::nullopt)};
  const auto snapshot = in.build();
  const auto& row = snapshot.providers[1].rows[0];
  std::vector<std::string> keys;
  for (const auto& w : row.windows) keys.push_back(w.windowKey);
  EXPECT_EQ(keys, (std::vector<std::string>{"five_hour", "seven_day", "alpha", "zeta"}));
  EXPECT_EQ(row.windows[0].windowLabel, "5h");
  // The row takes the latest time among its windows: 10 seconds before kNow, where the other three
  // are 60 seconds before it.
  EXPECT_EQ(row.lastObservedAt, kNow.addingTimeInterval(-10));
}

TEST(SnapshotBuilderTest, OpenAILayouts) {
  const std::string key = "openai-local-1";
  Inputs in;
  in.failures[AIProvider::openai] = kFailure;
  // Scopes and bucket ids are mismatched to show which one decides. In the layout that is not
  // shared, "codex" stays despite its chat scope, "chat-default" goes despite its code scope,
  // "images" goes for its chat scope, and "shared-default" stays with the shared scope.
  in.observations = {reading(AIProvider::openai, key, "codex", "five_hour", 300, UsageScope::chat),
                     reading(AIProvider::openai, key, "chat-default", "five_hour", 300, UsageScope::code),
                     reading(AIProvider::openai, key, "gpt-5", "five_hour", 300, UsageScope::code),
                     reading(AIProvider::openai, key, "images", "five_hour", 300, UsageScope::chat),
                     reading(AIProvider::openai, key, "shared-default", "five_hour", 300, UsageScope::shared)};
  // Only this bucket gets a label, so the titles below show both the labelled and the unlabelled
  // form.
  in.observations[2].bucketLabel = "GPT-5 Codex";

  // Not shared: every coding bucket but "chat-default"; "codex" whatever its scope.
  auto rows = in.build().providers[0].rows;
  EXPECT_EQ(rowIDs(in.build().providers[0]),
            (std::vector<std::string>{"openai-code-codex", "openai-code-gpt-5", "openai-code-shared-default"}));
  EXPECT_EQ(rows[0].title, "Codex");
  EXPECT_EQ(rows[1].title, "GPT-5 Codex");
  EXPECT_EQ(rows[2].title, "Codex (shared-default)");
  for (const auto& row : rows) {
    EXPECT_EQ(row.failureCode, "codex_timeout") << row.id;
    // These rows report the code scope even where the reading said chat ("codex") or shared
    // ("shared-default").
    EXPECT_EQ(row.scope, UsageScope::code);
  }

  // Shared: the shared row first with the failure, then the other buckets without it.
  in.accounts[0].sharedChatCodexConfirmed = true;
  rows = in.build().providers[0].rows;
  // Five readings give four rows. "chat-default" and "images", left out before, now appear, while
  // "shared-default" gets no row of its own. The id prefixes change as well, so a bucket such as
  // "gpt-5" has a different row id in each layout.
  EXPECT_EQ(rowIDs(in.build().providers[0]),
            (std::vector<std::string>{"openai-shared-codex", "openai-chat-default", "openai-gpt-5", "openai-images"}));
  EXPECT_EQ(rows[0].title, "ChatGPT + Codex shared");
  EXPECT_EQ(rows[0].scope, UsageScope::shared);
  EXPECT_EQ(rows[0].failureCode, "codex_timeout");
  EXPECT_EQ(rows[0].lastFailureAt, kFailure.lastFailureAt);
  // The same label was the whole title in the other layout; here it is put in brackets after
  // "Codex".
  EXPECT_EQ(rows[2].title, "Codex (GPT-5 Codex)");
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_FALSE(rows[i].failureCode) << rows[i].id;

  // A shared bucket without readings falls back to "shared-default".
  in.accounts[0].sharedCodexBucketId = "team-codex";
  rows = in.build().providers[0].rows;
  // The row keeps the configured bucket in its id and bucketId, although its window comes from the
  // "shared-default" reading.
  EXPECT_EQ(rows[0].id, "openai-shared-team-codex");
  EXPECT_EQ(rows[0].bucketId, "team-codex");
  ASSERT_EQ(rows[0].windows.size(), 1u);
  EXPECT_EQ(rows[0].windows[0].windowKey, "five_hour");
  // Shared row, "codex", "chat-default", "gpt-5" and "images" make five.
  EXPECT_EQ(rowIDs(in.build().providers[0]).size(), 5u);  // "codex" is now an ordinary bucket
}

TEST(SnapshotBuilderTest, AnthropicFailureOnlyOnThePlanRow) {
  Inputs in;
  in.failures[AIProvider::anthropic] = kFailure;
  const std::string key = "anthropic-local-1";
  // The "opus" reading comes first in the input, yet the plan row must still be first in the
  // section.
  in.observations = {reading(AIProvider::anthropic, key, "opus", "seven_day", 10080, UsageScope::chat),
                     reading(AIProvider::anthropic, key, "plan-all-models", "five_hour", 300, UsageScope::shared)};
  in.observations[0].bucketLabel = "Opus";
  const auto rows = in.build().providers[1].rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].failureCode, "codex_timeout");
  EXPECT_EQ(rows[1].id, "anthropic-opus");
  EXPECT_EQ(rows[1].title, "Claude (Opus)");
  EXPECT_EQ(rows[1].scope, UsageScope::chat);
  // The failure concerns the provider as a whole but is shown once, on the plan row, unlike
  // Google, where each row carries it.
  EXPECT_FALSE(rows[1].failureCode);
}

TEST(SnapshotBuilderTest, GoogleBucketOrderTitlesAndFailures) {
  Inputs in;
  in.failures[AIProvider::google] = kFailure;
  const std::string key = "google-local-1";
  // The buckets are shuffled, and "3P-Weekly" has capitals to show that it is recognised whatever
  // its case while its row id keeps the spelling given. "gemini-chat" is dropped although its
  // reading has the code scope, so scope is not the only ground for leaving a bucket out.
  for (const char* bucket :
       {"zz-other", "gemini-weekly", "3P-Weekly", "antigravity-default", "gemini-5h", "gemini-chat"}) {
    in.observations.push_back(reading(AIProvider::google, key, bucket, "five_hour"));
  }
  in.observations.push_back(reading(AIProvider::google, key, "chatty", "five_hour", 300, UsageScope::chat));
  const auto rows = in.build().providers[2].rows;
  EXPECT_EQ(
      rowIDs(in.build().providers[2]),
      (std::vector<std::string>{"google-code-gemini-5h", "google-code-gemini-weekly", "google-code-antigravity-default",
                                "google-code-3P-Weekly", "google-code-zz-other"}));
  std::vector<std::string> titles;
  for (const auto& row : rows) {
    titles.push_back(row.title);
    EXPECT_EQ(row.failureCode, "codex_timeout") << row.id;
  }
  // Titles come from the bucket, not the window: "gemini-weekly" is titled "Weekly" although its
  // reading here is a five-hour window.
  EXPECT_EQ(titles, (std::vector<std::string>{"5h", "Weekly", "Antigravity coding", "Claude·GPT · Weekly",
                                              "Antigravity (zz-other)"}));

  // Only a chat-scoped bucket: the placeholder row.
  in.observations = {reading(AIProvider::google, key, "chatty", "five_hour", 300, UsageScope::chat)};
  // The placeholder's id lacks the "code-" part that a row made from a real "antigravity-default"
  // reading has.
  EXPECT_EQ(rowIDs(in.build().providers[2]), std::vector<std::string>{"google-antigravity-default"});
}

TEST(ProviderFailureInfoTest, EqualityAndHashAreMemberwise) {
  const ProviderFailureInfo a{Date(1), std::string("x")};
  ProviderFailureInfo b = a;
  EXPECT_EQ(a, b);
  // Equal values must hash alike, or unordered containers would fail to find them. Nothing is
  // claimed about the hashes of different values.
  EXPECT_EQ(std::hash<ProviderFailureInfo>{}(a), std::hash<ProviderFailureInfo>{}(b));
  b.failureCode.reset();
  EXPECT_NE(a, b);
  // A default value, with no failure recorded, must not equal a failure at time zero without a
  // code.
  EXPECT_NE(ProviderFailureInfo{}, (ProviderFailureInfo{Date(0), std::nullopt}));
}

}  // namespace
}  // namespace snapshot_builder_test
}  // namespace brelt
