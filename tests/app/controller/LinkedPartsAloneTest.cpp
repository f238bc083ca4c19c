// The parts of the controller built on their own: what they hand to the other parts
// goes to recording stand-ins, over a real store in a private home.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller/CLIIntegration.h"
#include "app/controller/CloudSyncController.h"
#include "app/controller/NoticesAndAlerts.h"
#include "app/controller/ProviderReads.h"
#include "app/controller/SettingsOperations.h"
#include "app/controller/SignInFlows.h"
#include "app/controller/StatePublisher.h"
#include "base/ContainerLocator.h"
#include "core/engine/RefreshOutcome.h"
#include "core/sync/InMemoryCloudSyncTransport.h"
#include "core/sync/SyncAlertEvent.h"
#include "providers/ClaudeAuthChecker.h"
#include "snapshot/UsageRefreshScheduler.h"
#include "support/UsageReadings.h"
#include "support/controller/FakeControllerContext.h"

namespace brelt::testing {
namespace linked_parts_alone_test {
namespace {

// Every context in this file is made with this one moment, so results do not depend on the real
// clock.
constexpr Date kPartsStart{1'767'614'400};

// Each link is a lambda that appends a word to calls, so a test can compare both which follow-ups
// a setting hands on and their order. The publisher is the real class, with a counter as its only
// step.
class SettingsAloneTest : public ::testing::Test {
 protected:
  SettingsAloneTest()
      : settings(*context, publisher,
                 SettingsOperations::Links{
                     .rearmRefresh = [this](Date) { calls.push_back("re-arm"); },
                     .rescheduleRefresh = [this](Date) { calls.push_back("re-plan"); },
                     .refreshProvider = [this](AIProvider provider) -> Task<void> {
                       // The word is added when the coroutine body runs, which may be after the
                       // setter has returned. Tests must let the executor run before they compare
                       // calls.
                       calls.push_back("refresh " + std::string(rawValue(provider)));
                       co_return;
                     },
                     .evaluateUsageAlerts = [this](Date) { calls.push_back("alerts"); },
                     .terminateCodexTransport = [this] { calls.push_back("stop Codex"); },
                 }) {}

  std::shared_ptr<FakeControllerContext> context = FakeControllerContext::make(kPartsStart);
  std::vector<std::string> calls;
  /// The rounds of the publisher that answers the store's announcements.
  int rounds = 0;
  StatePublisher publisher{
      context->store(),
      StatePublisher::Steps{
          .publishValues = [this] { ++rounds; }, .reloadWidgets = {}, .replanRefresh = {}, .noteSyncChange = {}}};
  // Members are built in declaration order, and this one takes the context and the publisher while
  // its links write to calls. It has to stay last, which also means it is destroyed first.
  SettingsOperations settings;
};

TEST_F(SettingsAloneTest, EachSettingHandsTheOtherPartsOnlyItsOwnFollowUps) {
  UnderuseAlertSettings underuse;
  underuse.anthropic.enabled = true;
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> calls;
  };
  // The rows share one settings object and run in order: OpenAI has to be off before switching it
  // on counts as a change. Both directions re-plan first; then off stops the Codex transport and
  // on reads the provider. An empty list means that nothing at all may be handed on.
  const Case cases[] = {
      {"the interval", [&] { settings.setRefreshInterval(UsageRefreshInterval::oneHour); }, {"re-arm"}},
      {"the back-off switch", [&] { settings.setAdaptiveIntervalEnabled(true); }, {"re-arm"}},
      {"OpenAI off", [&] { settings.setProviderEnabled(AIProvider::openai, false); }, {"re-plan", "stop Codex"}},
      {"OpenAI on again",
       [&] { settings.setProviderEnabled(AIProvider::openai, true); },
       {"re-plan", "refresh openai"}},
      {"the under-use alerts", [&] { settings.setUnderuseAlertSettings(underuse); }, {"alerts"}},
      {"the notification hours", [&] { settings.setNotificationHours(true, 480, 1200); }, {}},
      {"the appearance", [&] { settings.setAppearance(AppAppearance::dark); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves each row with its own follow-ups only, without those of the rows before it.
    calls.clear();
    c.change();
    context->testExecutor().runUntilIdle();
    EXPECT_EQ(calls, c.calls);
    // The banner is dereferenced only if the check fails, which is when it holds a text, because
    // gtest evaluates the streamed part only on failure.
    EXPECT_FALSE(context->published().statusBannerMessage.get()) << *context->published().statusBannerMessage.get();
  }
}

TEST_F(SettingsAloneTest, EachChangeIsPublishedInOneRoundLikeAnAccountOperation) {
  UnderuseAlertSettings underuse;
  underuse.anthropic.enabled = true;
  OveruseAlertSettings overuse;
  overuse.anthropic.enabled = true;
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The added account comes first as the yardstick: each setting after it must cost the same
  // single round. The changes build on each other, since all rows work on the same store.
  const Case cases[] = {
      {"an account added", [&] { settings.addAccount(AIProvider::anthropic, "Work"); }},
      {"the interval", [&] { settings.setRefreshInterval(UsageRefreshInterval::oneHour); }},
      {"the back-off switch", [&] { settings.setAdaptiveIntervalEnabled(true); }},
      {"the colour style", [&] { settings.setProviderColorStyle(ProviderColorStyle::outline); }},
      {"the appearance", [&] { settings.setAppearance(AppAppearance::dark); }},
      {"the language", [&] { settings.setLanguage(AppLanguage::ko); }},
      {"the order", [&] { settings.moveProvider(AIProvider::google, -1); }},
      {"OpenAI off", [&] { settings.setProviderEnabled(AIProvider::openai, false); }},
      {"the Antigravity groups", [&] { settings.setAntigravityGroups(MenuBarAntigravityGroups::claudeGPT); }},
      {"the value basis", [&] { settings.setValueBasis(UsageValueBasis::used); }},
      {"the under-use alerts", [&] { settings.setUnderuseAlertSettings(underuse); }},
      {"the over-use alerts", [&] { settings.setOveruseAlertSettings(overuse); }},
      {"the notification hours", [&] { settings.setNotificationHours(true, 480, 1200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rounds = 0;
    c.change();
    context->testExecutor().runUntilIdle();
    // Compared only after the executor is idle, so a second round put off until later would be
    // counted too and show up as 2.
    EXPECT_EQ(rounds, 1);
  }
}

TEST_F(SettingsAloneTest, ASettingThatCannotBeSavedSaysSoAndHandsNothingOn) {
  // A folder where the state file goes makes every write of it fail.
  const std::filesystem::path stateFile = context->store().stateFile().url();
  // The file has to go first, because a folder cannot be created under a name that a file already
  // holds.
  std::filesystem::remove(stateFile);
  // The inner folder keeps the blocking one from being empty, so a plain remove cannot clear the
  // way for a new state file.
  std::filesystem::create_directories(stateFile / "blocker");
  settings.setRefreshInterval(UsageRefreshInterval::oneHour);
  // Both changes fail, and the banner checked below is the one for this second change, which has
  // taken the place of any earlier text.
  settings.setProviderEnabled(AIProvider::openai, false);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(context->published().statusBannerMessage.get(),
            std::optional<std::string>("Could not save which AIs to use"));
  // The refused interval must not remain in memory either, or the running program would disagree
  // with what a restart loads.
  EXPECT_NE(context->store().state().refreshInterval(), UsageRefreshInterval::oneHour);
}

TEST(CLIIntegrationAloneTest, ChoosingAnExecutableLiftsTheSafetyLatchOfThatCLIOnly) {
  const auto context = FakeControllerContext::make(kPartsStart);
  std::vector<BridgeProvider> cleared;
  // The link captures cleared by reference, so that vector is declared before the integration and
  // outlives it.
  CLIIntegration integration(*context, {},
                             CLIIntegration::Links{
                                 .clearUsageLatch = [&](BridgeProvider cli) { cleared.push_back(cli); },
                             });
  struct Case {
    AIProvider provider;
    std::optional<std::string> path;
    std::vector<BridgeProvider> cleared;
  };
  // No path means a search for the executable, which still counts as a choice and lifts the latch.
  // The provider decides which one: anthropic lifts claude, google lifts antigravity, and openai
  // lifts none.
  const Case cases[] = {
      {AIProvider::openai, std::nullopt, {}},
      {AIProvider::anthropic, std::nullopt, {BridgeProvider::claude}},
      {AIProvider::google, std::nullopt, {BridgeProvider::antigravity}},
      // Refused before anything is stored: nothing to lift.
      {AIProvider::anthropic, std::string("relative/claude"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.provider)) + " " + c.path.value_or("(search)"));
    cleared.clear();
    integration.setExecutablePath(c.path, c.provider);
    // The executor has not run since the call, so the latch must be lifted before
    // setExecutablePath returns.
    EXPECT_EQ(cleared, c.cleared);
  }
  // Stopping comes before the executor is drained, so whatever the calls left behind ends while
  // the integration and its context still exist.
  integration.stop();
  context->testExecutor().runUntilIdle();
}

TEST(NoticesAloneTest, AnAutomaticRefreshsNewFailureGoesToTheOtherDevicesOnceUnderThisDevicesName) {
  const auto context = FakeControllerContext::make(kPartsStart);
  ASSERT_TRUE(context->userDefaults().setBoolean("notifySyncFailure", true));
  std::vector<SyncAlertEvent> sent;
  NoticesAndAlerts notices(
      *context, {},
      NoticesAndAlerts::Links{
          .deviceID = [] { return std::string("brelt-device-a"); },
          .enqueueOutgoingAlerts =
              [&](std::vector<SyncAlertEvent> events) { sent.insert(sent.end(), events.begin(), events.end()); },
      });
  // One moment serves as both the start of the refresh and the time of the failure, so a failure
  // exactly at the start has to count as part of that refresh.
  const Date started = context->currentDate();
  // The failure must be in the store first: finishRefresh is told only the trigger, the providers
  // and the start, and has to find the code there itself.
  ASSERT_TRUE(context->store().status().setFailure(ProviderFailureInfo{started, "claude_usage_timeout"},
                                                   AIProvider::anthropic, std::string("claude_usage_timeout"),
                                                   started));
  notices.finishRefresh(RefreshTrigger::automatic, {AIProvider::anthropic}, started);
  // Ends the test when nothing was sent, because the checks below index the first event.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].provider, AIProvider::anthropic);
  EXPECT_EQ(sent[0].failureCode, std::optional<std::string>("claude_usage_timeout"));
  EXPECT_EQ(sent[0].sourceDeviceID, "brelt-device-a");
  // The same failure at the next automatic refresh is not sent again.
  notices.finishRefresh(RefreshTrigger::automatic, {AIProvider::anthropic}, started);
  EXPECT_EQ(sent.size(), 1u);
}

TEST(SignInAloneTest, CancellingTheClaudeSignInChecksTheSignInWithoutMovingTheAccount) {
  const auto context = FakeControllerContext::make(kPartsStart);
  std::vector<std::string> calls;
  // Only the Claude check is given. The cancel has to get by without a Codex client and without
  // the links left empty.
  SignInFlows signIn(
      *context, {},
      SignInFlows::Links{
          .codexClient = nullptr,
          .readCodex = {},
          .checkClaudeSignIn = [&](AccountBinding binding) -> Task<ClaudeAuthCheckResult> {
            // Any binding other than keepProfiles is written as "check, binding", so a cancel that
            // moved the account would show in the comparison below.
            calls.push_back(binding == AccountBinding::keepProfiles ? "check, keeping profiles" : "check, binding");
            co_return ClaudeAuthCheckResult{};
          },
          .checkGoogleSignIn = {},
          .refresh = {},
          .detectEnvironment = {},
      });
  // Puts the published state where a sign-in under way would have it, without starting one, so
  // there is something for the cancel to clear.
  context->published().activeOAuthProvider.set(AIProvider::anthropic);
  signIn.cancelClaudeOAuth();
  // The check is a task, so it may not have been recorded until the executor has run.
  context->testExecutor().runUntilIdle();
  EXPECT_EQ(calls, std::vector<std::string>{"check, keeping profiles"});
  EXPECT_EQ(context->published().activeOAuthProvider.get(), std::nullopt);
  EXPECT_EQ(context->published().statusBannerMessage.get(),
            std::optional<std::string>("Canceled the Claude OAuth sign-in."));
  signIn.stop();
}

TEST(CloudSyncAloneTest, AStoreChangeStartsAPassOnlyWhileSyncFollowsTheStore) {
  const auto context = FakeControllerContext::make(kPartsStart);
  context->published().iCloudSyncEnabled.set(true);
  // The transport reports itself as available, so a missing pass cannot be put down to sync being
  // out of reach.
  CloudSyncController sync(
      *context,
      {.cloudSyncTransport = std::make_shared<InMemoryCloudSyncTransport>(CloudSyncAvailability::available())},
      CloudSyncController::Links{.postNotification = {}, .readCodexIdentity = {}, .pullRefreshForward = {}});
  UsageStore& store = context->store();
  // An ASSERT in a lambda leaves only the lambda, and needs it to return void. If adding the
  // account fails, the test itself goes on with the next step.
  const auto change = [&](const char* alias) {
    ASSERT_TRUE(store.accounts().addAccount(AIProvider::anthropic, alias, context->currentDate()).ok());
    // No publisher is built here, so the test passes on the store's change by hand.
    sync.noteStoreChange();
    context->testExecutor().runUntilIdle();
  };
  // At start-up the start-up pass carries what changed.
  change("Before");
  EXPECT_FALSE(sync.hasWaitingPass());
  sync.followStoreChanges();
  change("After");
  // The pass is still waiting although the executor has run idle, so it is held back for later
  // instead of starting at once. That leaves something for stop() to drop.
  EXPECT_TRUE(sync.hasWaitingPass());
  sync.stop();
  EXPECT_FALSE(sync.hasWaitingPass());
  context->testExecutor().runUntilIdle();
}

TEST(CloudSyncAloneTest, AStoreChangeStartsAPassWhenItChangedWhatTheDevicesShare) {
  struct Case {
    const char* name;
    std::function<Result<Ok, UsageStoreError>(UsageStore&, Date)> change;
    // Whether the change touches what the devices share. A diagnostic is written to the same store
    // but starts no pass, while a reading or a new profile does.
    bool passes;
  };
  // Makes a change that stores one reading, used for the starting value as well as for a row. The
  // number is captured by value because the returned lambda outlives this call.
  const auto reading = [](double remaining) {
    return [remaining](UsageStore& store, Date now) -> Result<Ok, UsageStoreError> {
      auto ingested =
          store.history().ingest(std::vector{claudeFiveHour(remaining, now, now.addingTimeInterval(3600))}, now);
      // ingest gives back a different success value, so the outcome is reduced to Ok or the error
      // to fit the type of change.
      if (!ingested) return ingested.error();
      return Ok{};
    };
  };
  const Case cases[] = {
      {"a diagnostic",
       [](UsageStore& store, Date now) {
         return store.status().recordDiagnostic(std::nullopt, "claude_usage_timeout", now);
       },
       false},
      {"a reading", reading(60), true},
      {"a profile",
       [](UsageStore& store, Date now) -> Result<Ok, UsageStoreError> {
         if (auto added = store.accounts().addAccount(AIProvider::anthropic, "Work", now); !added) return added.error();
         return Ok{};
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each row, because a pass left waiting by one change would make the next
    // row look as if it had started one.
    const auto context = FakeControllerContext::make(kPartsStart);
    context->published().iCloudSyncEnabled.set(true);
    CloudSyncController sync(
        *context,
        {.cloudSyncTransport = std::make_shared<InMemoryCloudSyncTransport>(CloudSyncAvailability::available())},
        CloudSyncController::Links{.postNotification = {}, .readCodexIdentity = {}, .pullRefreshForward = {}});
    // This reading is stored before the controller follows the store, so it belongs to the
    // starting state and must not cause a pass. The reading row then goes from 70 to 60, dated 60
    // seconds later, which is a real change.
    ASSERT_TRUE(reading(70)(context->store(), context->currentDate()).ok());
    sync.followStoreChanges();
    ASSERT_TRUE(c.change(context->store(), context->currentDate().addingTimeInterval(60)).ok());
    sync.noteStoreChange();
    context->testExecutor().runUntilIdle();
    EXPECT_EQ(sync.hasWaitingPass(), c.passes);
    sync.stop();
    context->testExecutor().runUntilIdle();
  }
}

TEST(ProviderReadsAloneTest, AFailureRecordedForARunLeavesTheWidgetFileToTheRun) {
  const auto context = FakeControllerContext::make(kPartsStart);
  ProviderReads reads(*context, {});
  const auto widgetFile = ContainerLocator::snapshotFileURL(context->store().appSupportDirectory());
  // A widget file left over from setting up the context would make the two existence checks below
  // say nothing.
  std::filesystem::remove(widgetFile);
  reads.recordCLIFailure(AIProvider::anthropic, "claude_usage_timeout", SnapshotWrite::withRun);
  EXPECT_FALSE(std::filesystem::exists(widgetFile));
  // The failure itself is stored at once even with withRun; only the widget file is left for the
  // run to write.
  ASSERT_EQ(context->store().status().failureMeta().count(AIProvider::anthropic), 1u);
  // Another provider with atOnce shows the contrast: this call has to write the file itself, as
  // nothing else here would.
  reads.recordCLIFailure(AIProvider::google, "antigravity_usage_timeout", SnapshotWrite::atOnce);
  EXPECT_TRUE(std::filesystem::exists(widgetFile));
  reads.stop();
  context->testExecutor().runUntilIdle();
}

}  // namespace
}  // namespace linked_parts_alone_test
}  // namespace brelt::testing
