#include <fstream>

#include "ControllerTestSupport.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/GoogleAntigravityManager.h"
#include "support/platform/RecordingNotificationCenter.h"

namespace brelt::testing {
namespace app_state_start_up_test {
namespace {

using StartUpTest = ControllerTest;

// Identifiers must match exactly: "ko-KR" is not taken as a language and falls back to system, as
// "sepia" does for the appearance. The sync status depends on two fields together: a stored
// lastCloudSyncAt gives synced only while iCloudSyncEnabled is true, and disabled otherwise.
TEST_F(StartUpTest, CreationReadsAppearanceLanguageAndCloudStateFromTheStore) {
  struct Case {
    const char* name;
    json::Value fields;
    AppAppearance appearance;
    AppLanguage language;
    bool iCloud;
    CloudSyncStatus status;
  };
  // Unix seconds for 2025-12-29T09:20:00Z, the same moment as the lastCloudSyncAt text in the
  // cases below, so the parsed date must equal it exactly.
  const Date lastSync(1'767'000'000);
  const Case cases[] = {
      {"nothing stored", json::Value::object(), AppAppearance::system, AppLanguage::system, false,
       CloudSyncStatus::disabled()},
      {"known identifiers",
       {{"appAppearanceID", "dark"}, {"appLanguageID", "en"}},
       AppAppearance::dark,
       AppLanguage::en,
       false,
       CloudSyncStatus::disabled()},
      {"unknown identifiers",
       {{"appAppearanceID", "sepia"}, {"appLanguageID", "ko-KR"}},
       AppAppearance::system,
       AppLanguage::system,
       false,
       CloudSyncStatus::disabled()},
      {"sync on, never synced",
       {{"iCloudSyncEnabled", true}},
       AppAppearance::system,
       AppLanguage::system,
       true,
       CloudSyncStatus::idle()},
      {"sync on, synced before",
       {{"iCloudSyncEnabled", true}, {"lastCloudSyncAt", "2025-12-29T09:20:00Z"}},
       AppAppearance::system,
       AppLanguage::system,
       true,
       CloudSyncStatus::synced(lastSync)},
      {"sync off, synced before",
       {{"iCloudSyncEnabled", false}, {"lastCloudSyncAt", "2025-12-29T09:20:00Z"}},
       AppAppearance::system,
       AppLanguage::system,
       false,
       CloudSyncStatus::disabled()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the case without a state file, so that a key stored for an earlier case, such as
    // lastCloudSyncAt, cannot decide this one.
    std::filesystem::remove(stateFile());
    patchState(c.fields);
    AppState& state = create();
    EXPECT_EQ(state.appAppearance.get(), c.appearance);
    EXPECT_EQ(state.appLanguage.get(), c.language);
    EXPECT_EQ(state.iCloudSyncEnabled.get(), c.iCloud);
    EXPECT_EQ(state.cloudSyncStatus.get(), c.status);
    // The published snapshot must already agree with the store when creation returns, before the
    // executor has run anything.
    EXPECT_EQ(state.snapshot.get(), state.store().snapshot().lastSnapshot());
    // The order matters: shutdown needs the live object, reset drops the test's reference and
    // leaves `state` dangling, and draining the executor then keeps leftover work out of the next
    // case.
    state.shutdown();
    state_.reset();
    executor_.runUntilIdle();
  }
}

TEST_F(StartUpTest, TheSyncDatabaseFileOfAnEarlierVersionMovesIntoTheDataFolderOnStartAlsoWithSyncOff) {
  const Path earlier = SQLiteCloudDatabase::earlierDefaultFile(support());
  // Opening creates the file at the earlier place. The test keeps no handle to it, since the
  // result is a temporary that ends with this statement.
  ASSERT_TRUE(SQLiteCloudDatabase::open(earlier, executor_, *pool_, [this] { return executor_.now(); }));
  const std::string before = readFile(earlier);
  AppStateServices s = services();
  s.cloudDatabaseFactory = nullptr;  // the embedded file, as in the program
  state_ = AppState::make(std::move(s));
  EXPECT_FALSE(state_->iCloudSyncEnabled.get());
  // The folder that held the earlier file must go too, not just the file.
  EXPECT_FALSE(std::filesystem::exists(earlier.parent_path()));
  EXPECT_EQ(state_->embeddedSyncDatabaseFile(), support() / "sync.sqlite3");
  // Comparing the contents with those read before the start shows that the file was moved, not
  // replaced by a new empty database.
  EXPECT_EQ(readFile(support() / "sync.sqlite3"), before);
}

TEST_F(StartUpTest, AStateThatCannotBeSavedIsShownInTheBannerTheLogAndANotification) {
  // Brelt's folder is a link to another folder: nothing may be written through it.
  const Path elsewhere = home_.home() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The folder has to go first, because a symbolic link cannot be created where something already
  // exists.
  std::filesystem::remove_all(support());
  std::filesystem::create_directory_symlink(elsewhere, support());
  RecordingNotificationCenter notifications;
  AppStateServices withNotifications = services();
  withNotifications.notificationCenter = &notifications;
  ::testing::internal::CaptureStderr();
  // The save fails during creation itself, so the capture of standard error has to be running
  // before this call.
  state_ = AppState::make(std::move(withNotifications));
  // Ends the capture before the first assertion, so that failure messages reach the real standard
  // error again.
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(log.find("cannot save the state"), std::string::npos) << log;
  ASSERT_TRUE(state_->statusBannerMessage.get());
  EXPECT_TRUE(state_->statusBannerMessage.get()->starts_with("Brelt cannot save its data: "))
      << *state_->statusBannerMessage.get();
  ASSERT_FALSE(state_->diagnosticLogs.get().empty());
  EXPECT_EQ(state_->diagnosticLogs.get().front().code, StateFile::stateWriteFailedCode);
  ASSERT_EQ(notifications.requests().size(), 1u);
  EXPECT_EQ(notifications.requests()[0].title, "Brelt cannot save its data");
  // The empty braces give the end iterator, so the vector lists everything in the link's target.
  // It must be empty: a failed save may not leave even a temporary file there.
  EXPECT_EQ(std::vector<Path>(std::filesystem::directory_iterator(elsewhere), {}), std::vector<Path>{});
}

// The comparison is with the enabled providers, not with all that exist: {google} running counts
// as all when only google is enabled, but {anthropic} does not when three are. An empty running
// set gives false.
TEST_F(StartUpTest, IsRefreshingAllComparesTheRunningScopeWithTheEnabledProviders) {
  struct Case {
    const char* name;
    std::vector<std::string> enabled;
    std::set<AIProvider> refreshing;
    bool expected;
  };
  const Case cases[] = {
      {"part of all", {"openai", "anthropic", "google"}, {AIProvider::anthropic}, false},
      {"all of all", {"openai", "anthropic", "google"}, kAllProviders, true},
      {"the only enabled one", {"google"}, {AIProvider::google}, true},
      {"nothing running", {"google"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(stateFile());
    patchState({{"enabledProviderIDs", c.enabled}});
    AppState& state = create();
    // Sets the running scope by hand, so the result depends on the comparison alone and no refresh
    // has to run.
    state.refreshingProviders.set(c.refreshing);
    EXPECT_EQ(state.isRefreshingAll(), c.expected);
    state.shutdown();
    state_.reset();
    executor_.runUntilIdle();
  }
}

class LegacyDefaultsTest : public ControllerTest {
 protected:
  void writeLegacy(const json::Value& domain) { writeFile(legacyDefaultsFile(), domain.dump()); }
};

TEST_F(LegacyDefaultsTest, CopiesOnlyMissingKeysWithTheirTypesAndThenSetsTheFlag) {
  writeLegacy({{"menuBarSummaryMode", "compact"},
               {"showMenuBarInlineSummary", true},
               {"menuBarHiddenProviders", {"google"}},
               {"notifyManualRefresh", false},
               {"someOtherKey", "ignored"}});
  // Stored before creation, since creation does the copying. The legacy value "compact" must then
  // lose to "weekly".
  ASSERT_TRUE(defaults_.setString("menuBarSummaryMode", "weekly").ok());

  create();
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), "weekly");  // set here: kept
  EXPECT_EQ(defaults_.boolean("showMenuBarInlineSummary"), true);
  EXPECT_EQ(defaults_.stringArray("menuBarHiddenProviders"), std::vector<std::string>{"google"});
  EXPECT_EQ(defaults_.boolean("notifyManualRefresh"), false);
  // Only known keys are copied; a key the program does not use stays behind in the legacy domain.
  EXPECT_FALSE(defaults_.object("someOtherKey"));
  EXPECT_EQ(defaults_.boolean("didMigrateLegacyBundleDefaultsV1"), true);
}

TEST_F(LegacyDefaultsTest, ASecondStartReadsNothingFromTheLegacyDomain) {
  // Puts the defaults in the state a first start leaves behind, so this creation counts as the
  // second.
  ASSERT_TRUE(defaults_.setBoolean("didMigrateLegacyBundleDefaultsV1", true).ok());
  writeLegacy({{"notifySyncFailure", true}});
  create();
  EXPECT_FALSE(defaults_.object("notifySyncFailure"));
}

TEST_F(LegacyDefaultsTest, WithoutALegacyDomainOnlyTheFlagIsSet) {
  create();
  EXPECT_EQ(defaults_.boolean("didMigrateLegacyBundleDefaultsV1"), true);
  EXPECT_FALSE(defaults_.object("menuBarSummaryMode"));
}

// A legacy grouping is adopted only if the store has none and it differs from the default. With
// nothing stored, "gemini" leaves the store's field empty and reloads no widget, while
// "geminiAndClaudeGPT" is stored and reloads one kind.
TEST_F(LegacyDefaultsTest, ALegacyGroupingReachesTheStoreAndTheWidgetsOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string legacy;
    std::optional<std::string> expectedInStore;
    bool widgetsReloaded;
  };
  const Case cases[] = {
      {"adopted", std::nullopt, "geminiAndClaudeGPT", "geminiAndClaudeGPT", true},
      {"the default is not adopted", std::nullopt, "gemini", std::nullopt, false},
      {"a stored grouping wins", "claudeGPT", "geminiAndClaudeGPT", "claudeGPT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(stateFile());
    // The defaults hold the migration flag that the previous case's start set. If it stayed, the
    // later cases would skip the legacy domain and pass without testing the choice.
    std::filesystem::remove(defaults_.fileURL());
    // The list gathers reloads across controllers, so the reload of the first case would otherwise
    // be counted in the second.
    widgets_.reloadedKinds.clear();
    patchState(c.stored ? json::Value{{"antigravityDisplayGroupsID", *c.stored}} : json::Value::object());
    writeLegacy({{"menuBarAntigravityGroups", c.legacy}});

    AppState& state = create();
    EXPECT_EQ(state.store().state().antigravityDisplayGroupsID, c.expectedInStore);
    EXPECT_EQ(state.snapshot.get().antigravityDisplayGroupsID,
              state.store().snapshot().lastSnapshot().antigravityDisplayGroupsID);
    EXPECT_EQ(widgets_.reloadedKinds,
              c.widgetsReloaded ? std::vector<std::string>{"OrvumLargeWidget"} : std::vector<std::string>{});
    state.shutdown();
    state_.reset();
    executor_.runUntilIdle();
  }
}

TEST_F(StartUpTest, MonitoringArmsTheTimerAndObservesSleepWakeAndTheWidget) {
  AppState& state = create();
  ASSERT_TRUE(state.nextRefreshPlan.get());
  EXPECT_TRUE(AppStateTestPeer::timer(state).scheduled());
  EXPECT_EQ(state.nextRefreshPlan.get()->delay, 300);  // the default interval, 5 minutes
  EXPECT_EQ(workspace_.sleepObserverCount(), 1u);
  EXPECT_EQ(workspace_.wakeObserverCount(), 1u);
  EXPECT_EQ(widgets_.refreshObserverCount(), 1u);
  EXPECT_TRUE(AppStateTestPeer::widgetRefreshToken(state));
}

TEST_F(StartUpTest, AFailedWidgetRegistrationLeavesNoToken) {
  // Has to be set before create(), because the controller registers for widget requests while it
  // is being created.
  widgets_.registrationSucceeds = false;
  AppState& state = create();
  EXPECT_FALSE(AppStateTestPeer::widgetRefreshToken(state));
}

TEST_F(StartUpTest, TheStartUpTaskRunsTheFirstAutomaticRefreshOfEveryEnabledProvider) {
  AppState& state = create();
  // Attaching the counter after create() still catches the first refresh, because the start-up
  // task waits until the executor runs.
  RunCounter runs(state);
  // The readers work on the pool: wait for them in real time.
  EXPECT_TRUE(
      executor_.runUntil([&] { return AppStateTestPeer::startUpTaskFinished(state); }, std::chrono::seconds(20)));
  executor_.runUntilIdle();
  EXPECT_EQ(runs.runs(), 1);
  // An automatic refresh of every enabled provider is recorded by the scheduler.
  EXPECT_TRUE(AppStateTestPeer::scheduler(state).lastSignature());
  EXPECT_TRUE(state.refreshingProviders.get().empty());
}

TEST_F(StartUpTest, AControllerShutDownBeforeItsStartUpTaskNeverRefreshes) {
  AppState& state = create();
  RunCounter runs(state);
  // Comes before the executor has had a turn, so the start-up task is still queued and must notice
  // the shutdown when it runs.
  state.shutdown();
  executor_.runUntilIdle();
  EXPECT_EQ(runs.announcements(), 0);
  EXPECT_FALSE(AppStateTestPeer::scheduler(state).lastSignature());
}

TEST_F(StartUpTest, PendingWorkDoesNotKeepAReleasedControllerAlive) {
  std::weak_ptr<AppState> weak;
  {
    create();
    weak = state_;
    state_.reset();
  }
  // Checked before the executor runs: the queued start-up task and the armed timer still exist
  // here, so neither may own the controller. The 3600 seconds below then go well past the default
  // interval of 300.
  EXPECT_TRUE(weak.expired());
  executor_.runUntilIdle();  // the start-up task finds it gone
  executor_.advance(3600);   // and so does the timer
}

// ---- shutdown ----

TEST_F(StartUpTest, ShutdownTearsDownOnceAndRemovesTheLaunchers) {
  AppState& state = start();
  writeFile(support() / std::string(ClaudeAuthChecker::terminalLauncherFileName), "#!/bin/sh\n");
  bool opened = false;
  state.registerOpenDetailWindow([&] { opened = true; });

  state.shutdown();
  // The second call must change nothing, which is why exactly one cancelled widget token is
  // expected below.
  state.shutdown();
  EXPECT_TRUE(AppStateTestPeer::isShuttingDown(state));
  EXPECT_FALSE(state.nextRefreshPlan.get());
  EXPECT_FALSE(AppStateTestPeer::timer(state).scheduled());
  EXPECT_EQ(workspace_.sleepObserverCount(), 0u);
  EXPECT_EQ(workspace_.wakeObserverCount(), 0u);
  EXPECT_EQ(widgets_.cancelledTokens.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(support() / std::string(ClaudeAuthChecker::terminalLauncherFileName)));
  EXPECT_FALSE(std::filesystem::exists(support() / std::string(GoogleAntigravityManager::terminalLauncherFileName)));
  state.openDetailWindow(std::nullopt, std::nullopt);
  EXPECT_FALSE(opened);  // the window action went with the shutdown
  executor_.runUntilIdle();
}

TEST_F(StartUpTest, NothingRefreshesAfterShutdown) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> trigger;
  };
  const Case cases[] = {
      {"timer tick", [](AppState& s) { s.handleRefreshTimerTick().start(); }},
      {"wake", [](AppState& s) { s.handleDidWake(); }},
      {"widget request", [](AppState& s) { s.handleRefreshRequestSignal().start(); }},
      {"direct request", [](AppState& s) { s.refresh(kAllProviders, true, RefreshTrigger::manual).start(); }},
      {"empty scope before shutdown", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& state = start();
    RunCounter runs(state);
    // The case built from nullptr holds an empty function, which tests as false. It leaves the
    // controller running and shows that an empty scope starts no refresh even then.
    if (c.trigger) {
      state.shutdown();
      c.trigger(state);
    } else {
      state.refresh({}, true, RefreshTrigger::manual).start();
    }
    executor_.runUntilIdle();
    EXPECT_EQ(runs.announcements(), 0);
    // A late trigger must not arm the timer again. The case without a trigger is left out, because
    // its controller is still running and may have a plan.
    if (c.trigger) {
      EXPECT_FALSE(state.nextRefreshPlan.get());
    }
    state.shutdown();
    state_.reset();
    executor_.runUntilIdle();
  }
}

// ---- detail window ----

TEST_F(StartUpTest, OpeningTheDetailWindowSetsThePageAndTheHint) {
  AppState& state = start();
  // Both values are set beforehand so that the two effects can be told apart: without a provider
  // the page stays on settings, but without a scope the hint is cleared from code to nothing.
  state.selectedDetailTab.set(DetailSidebarSelection::settings());
  state.selectedScopeHint.set(UsageScope::code);

  // Before the application registers its action nothing opens, but the rest happens.
  state.openDetailWindow(std::nullopt, std::nullopt);
  EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::settings());
  EXPECT_FALSE(state.selectedScopeHint.get());
  EXPECT_EQ(workspace_.activationCount, 1);

  int opened = 0;
  state.registerOpenDetailWindow([&] { ++opened; });
  state.openDetailWindow(AIProvider::openai, UsageScope::chat);
  EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::forProvider(AIProvider::openai));
  EXPECT_EQ(state.selectedScopeHint.get(), UsageScope::chat);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(workspace_.activationCount, 2);
  executor_.runUntilIdle();
}

TEST_F(StartUpTest, ANotificationOpensItsProvidersPageOrTheDashboard) {
  AppState& state = start();
  state.selectedDetailTab.set(DetailSidebarSelection::settings());
  state.selectedScopeHint.set(UsageScope::code);

  state.openDetailWindowFromNotification(AIProvider::google);
  EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::forProvider(AIProvider::google));
  EXPECT_FALSE(state.selectedScopeHint.get());

  // Unlike openDetailWindow, which keeps the current page when no provider is given, a
  // notification without one leads to the dashboard.
  state.openDetailWindowFromNotification(std::nullopt);
  EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::dashboard());
  executor_.runUntilIdle();
}

}  // namespace
}  // namespace app_state_start_up_test
}  // namespace brelt::testing
