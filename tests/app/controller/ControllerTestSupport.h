#pragma once

// Shared by the controller's tests: a controller over temporary folders, a virtual clock and
// recording stand-ins for the desktop, plus a peer that reaches the controller's bookkeeping.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/controller/AppState.h"
#include "app/controller/AppStateServices.h"
#include "app/controller/CLIIntegration.h"
#include "app/controller/CloudSyncController.h"
#include "app/controller/RefreshCoordinator.h"
#include "app/controller/SignInFlows.h"
#include "base/FileUserDefaults.h"
#include "base/Json.h"
#include "base/WorkerPool.h"
#include "core/store/UsageStore.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "snapshot/UsageRefreshTimer.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "support/platform/RecordingWidgetCenter.h"
#include "support/platform/RecordingWorkspace.h"

namespace brelt {

/// Reaches what the controller keeps to itself.
class AppStateTestPeer {
 public:
  static std::optional<RefreshRun>& refreshRun(AppState& s) { return s.refreshes_->refreshRun_; }
  static UsageRefreshScheduler& scheduler(AppState& s) { return *s.refreshes_->refreshScheduler_; }
  static UsageRefreshTimer& timer(AppState& s) { return *s.refreshes_->refreshTimer_; }
  static std::optional<WidgetSnapshotV1>& lastWidgetReloadedSnapshot(AppState& s) {
    return s.refreshes_->lastWidgetReloadedSnapshot_;
  }
  static std::optional<std::int32_t> widgetRefreshToken(const AppState& s) { return s.refreshes_->widgetRefreshToken_; }
  static bool isShuttingDown(const AppState& s) { return s.isShuttingDown_; }
  static bool startUpTaskFinished(const AppState& s) { return s.startUpTaskFinished_; }
  static const CloudSyncController& cloudSync(const AppState& s) { return *s.cloudSync_; }
  static bool hasClaudeOAuthProcess(const AppState& s) { return s.signIn_->claudeOAuthProcess_ != nullptr; }
  static void repairStatusLineIntegrations(AppState& s, const std::optional<Path>& helperURL) {
    s.cliIntegration_->repairStatusLineIntegrations(helperURL);
  }
};

namespace testing {

/// Ends a test's controller the same way in every fixture: its shutdown stops the watches, timers
/// and child processes; `stopWorkers` ends the worker pool, whose finished jobs resume their tasks
/// on the executor; then, once no suspended task holds the controller any more (a read's last
/// steps are posted a little later by the client's threads), it is released and what it leaves
/// behind runs. Call before the executor goes.
inline void releaseController(std::shared_ptr<AppState>& state, TestExecutor& executor,
                              const std::function<void()>& stopWorkers) {
  if (state) state->shutdown();
  // Work already posted may still hand a job to the pool: let it, while the pool exists.
  executor.runUntilIdle();
  stopWorkers();
  executor.runUntilIdle();
  if (state) (void)executor.runUntil([&state] { return state.use_count() == 1; }, std::chrono::seconds(10));
  state.reset();
  executor.runUntilIdle();
}

/// 2026-01-01T03:00:00Z.
inline constexpr Date kStart{1'767'236'400};

inline const std::set<AIProvider> kAllProviders{AIProvider::openai, AIProvider::anthropic, AIProvider::google};

/// Counts the change announcements of one published property.
class ChangeCounter {
 public:
  template <class T>
  explicit ChangeCounter(Published<T>& property) : subscription_(property.subscribe([this] { ++changes_; })) {}
  [[nodiscard]] int changes() const { return changes_; }

 private:
  ChangeHandlers::Subscription subscription_;
  int changes_ = 0;
};

/// Counts the refresh runs the controller starts: each run announces `refreshingProviders` twice,
/// when it starts (its scope) and when it ends (empty).
class RunCounter {
 public:
  explicit RunCounter(AppState& state) : counter_(state.refreshingProviders) {}
  [[nodiscard]] int runs() const { return counter_.changes() / 2; }
  [[nodiscard]] int announcements() const { return counter_.changes(); }

 private:
  ChangeCounter counter_;
};

/// One controller over its own folders. Fakes are declared before the controller, so they outlive it.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() { std::filesystem::create_directories(support()); }

  /// Lets the background work end before the executor goes: a detection still on the pool resumes
  /// its task, which then finishes instead of being left suspended.
  ~ControllerTest() override {
    releaseController(state_, executor_, [this] { pool_.reset(); });
  }

  [[nodiscard]] Path support() const { return home_.home() / "support"; }
  [[nodiscard]] Path group() const { return home_.home() / "group"; }
  [[nodiscard]] Path inbox() const { return support() / "inbox"; }
  [[nodiscard]] Path stateFile() const { return support() / "state-v1.json"; }
  [[nodiscard]] Path legacyDefaultsFile() const { return home_.home() / "legacy-defaults.json"; }

  /// Changes fields of the state file before the controller reads it (a default state is written
  /// first when none exists).
  void patchState(const json::Value& fields) {
    if (!std::filesystem::exists(stateFile())) {
      writeFile(stateFile(), json::encode(AppPrivateState::defaultState()).value());
    }
    json::Value state = json::Value::parse(readFile(stateFile()));
    for (const auto& [key, value] : fields.items()) state[key] = value;
    writeFile(stateFile(), state.dump());
  }

  AppStateServices services() {
    AppStateServices s;
    s.executor = &executor_;
    s.workerPool = pool_.get();
    s.clock = &executor_;
    s.userDefaults = &defaults_;
    s.workspace = &workspace_;
    s.widgetCenter = &widgets_;
    s.appSupportDirectory = support();
    s.appGroupDirectory = group();
    s.codexTransportFactory = [] { return std::shared_ptr<CodexTransport>(); };
    s.cloudDatabaseFactory = [this]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
      return std::shared_ptr<CloudDatabase>(SQLiteCloudDatabase::openInMemory([this] { return executor_.now(); }));
    };
    s.bundle = &bundle_;
    return s;
  }

  /// Creates the controller without letting its start-up task run.
  AppState& create() {
    state_ = AppState::make(services());
    return *state_;
  }

  /// Creates the controller and lets the start-up task (and its first refresh) run.
  AppState& start() {
    create();
    EXPECT_TRUE(executor_.runUntil([this] { return AppStateTestPeer::startUpTaskFinished(*state_); },
                                   std::chrono::seconds(20)));
    executor_.runUntilIdle();
    return *state_;
  }

  /// Runs the executor, waiting in real time for the readers on the pool, until no refresh runs.
  /// The virtual clock stands still.
  bool settleRefreshes() {
    const bool settled = executor_.runUntil([this] { return !state_ || !AppStateTestPeer::refreshRun(*state_); },
                                            std::chrono::seconds(20));
    executor_.runUntilIdle();
    return settled;
  }

  ScopedHome home_;
  ScopedEnvironmentVariable timeZone_{"TZ", "UTC"};
  ScopedEnvironmentVariable language_{"LANGUAGE", "en"};
  TestExecutor executor_{kStart};
  std::unique_ptr<WorkerPool> pool_ = std::make_unique<WorkerPool>(1);
  FileUserDefaults defaults_{home_.home() / "config" / "defaults.json",
                             {{std::string(FileUserDefaults::legacyDomainName), legacyDefaultsFile()}}};
  RecordingWorkspace workspace_;
  RecordingWidgetCenter widgets_;
  BundleInfo bundle_{json::Value::object()};
  std::shared_ptr<AppState> state_;
};

}  // namespace testing
}  // namespace brelt

namespace brelt::testing {

/// The body of a run that the test controls: it ends at `until` on the virtual clock and then
/// removes itself, as a real run does.
inline Task<void> fakeRunBody(std::weak_ptr<AppState> weak, Executor& executor, Date until, std::string id) {
  co_await sleepUntil(executor, until);
  auto state = weak.lock();
  if (!state) co_return;
  auto& run = AppStateTestPeer::refreshRun(*state);
  if (run && run->id == id) {
    run.reset();
    state->refreshingProviders.set({});
  }
}

/// Makes the controller believe that a refresh of `scope` runs for another `seconds`.
inline void installFakeRun(AppState& state, TestExecutor& executor, std::set<AIProvider> scope, double seconds) {
  const std::string id = "fake-run";
  Task<void> task = fakeRunBody(state.weak_from_this(), executor, executor.now().addingTimeInterval(seconds), id);
  task.start();
  AppStateTestPeer::refreshRun(state) = RefreshRun{id, ControllerTask{}, task, scope, executor.now()};
  state.refreshingProviders.set(std::move(scope));
}

}  // namespace brelt::testing
