#pragma once

// What the controller's tests share: a controller on a test executor with a virtual clock (which
// is also its clock), a private home, recording notifications, file-backed preferences in the
// private home, an in-memory cloud, a private CLI latch and a Codex app server answered in memory.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "app/controller/AppState.h"
#include "base/FileUserDefaults.h"
#include "base/WorkerPool.h"
#include "core/sync/InMemoryCloudSyncTransport.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "support/platform/RecordingNotificationCenter.h"
#include "support/providers/ScriptedCodexTransport.h"

namespace brelt::testing {

/// Monday 5 January 2026, 12:00 UTC.
inline constexpr Date kNoon{1'767'614'400};

class ControllerHarness {
 public:
  explicit ControllerHarness(Date start = kNoon, bool makeState = true) : executor(start) {
    if (makeState) makeController();
  }
  ~ControllerHarness() {
    releaseController(state, executor, [this] { pool.reset(); });
  }
  ControllerHarness(const ControllerHarness&) = delete;
  ControllerHarness& operator=(const ControllerHarness&) = delete;

  void makeController() {
    AppStateServices services;
    services.executor = &executor;
    services.workerPool = &*pool;
    services.clock = &executor;
    services.notificationCenter = &notifications;
    if (injectsUserDefaults) services.userDefaults = &defaults;
    services.cloudSyncTransport = cloudTransport ? cloudTransport : cloud;
    services.cliUsageLatch = &latch;
    if (bundle) services.bundle = &*bundle;
    services.codexTransportFactory = [this] {
      auto transport = std::make_shared<ScriptedCodexTransport>(
          [this](const nlohmann::json& message) { return answerCodex(message); });
      codexTransports.push_back(transport);
      return std::shared_ptr<CodexTransport>(transport);
    };
    state = AppState::make(std::move(services));
    settleStartUp();
  }

  /// Lets the start-up task (the first automatic refresh, on the pool in real time) end, so that a
  /// test sees only the work it starts itself.
  void settleStartUp() {
    EXPECT_TRUE(
        executor.runUntil([this] { return AppStateTestPeer::startUpTaskFinished(*state); }, std::chrono::seconds(20)));
    executor.runUntilIdle();
  }

  UsageStore& store() { return state->store(); }

  /// Runs the executor, waiting in real time for the readers on the pool, until no refresh runs.
  bool settleRefreshes() {
    const bool settled =
        executor.runUntil([this] { return !AppStateTestPeer::refreshRun(*state); }, std::chrono::seconds(20));
    executor.runUntilIdle();
    return settled;
  }

  /// Runs `task` to its end (in real time for work on the pool; the clock stands still).
  bool await(Task<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto done = std::make_shared<bool>(false);
    auto runner = [](Task<void> t, std::shared_ptr<bool> flag) -> Task<void> {
      co_await std::move(t);
      *flag = true;
    }(std::move(task), done);
    runner.start();
    executor.runUntil([&] { return *done; }, timeout);
    executor.runUntilIdle();
    return *done;
  }

  /// Answers of the Codex app server by method; "initialize" gets {} unless listed; a method not
  /// listed gets no answer.
  std::map<std::string, nlohmann::json> codexAnswers;

  std::vector<std::string> answerCodex(const nlohmann::json& message) {
    if (!message.contains("id") || !message.contains("method")) return {};
    const auto method = message["method"].get<std::string>();
    nlohmann::json reply;
    if (auto it = codexAnswers.find(method); it != codexAnswers.end()) {
      reply = it->second;
    } else if (method == "initialize") {
      reply = {{"result", nlohmann::json::object()}};
    } else {
      return {};
    }
    reply["id"] = message["id"];
    return {reply.dump()};
  }

  ScopedEnvironmentVariable timeZone{"TZ", "UTC"};
  ScopedHome home;
  TestExecutor executor;
  std::optional<WorkerPool> pool{std::in_place, 2};
  RecordingNotificationCenter notifications;
  FileUserDefaults defaults{home.home() / "defaults.json"};
  std::shared_ptr<InMemoryCloudSyncTransport> cloud =
      std::make_shared<InMemoryCloudSyncTransport>(CloudSyncAvailability::available());
  /// Off: the controller is made without `defaults` and falls back to the standard ones.
  bool injectsUserDefaults = true;
  /// The transport the controller is made with; none: `cloud` itself.
  std::shared_ptr<CloudSyncTransport> cloudTransport;
  /// The information dictionary the controller is made with; none: the program's.
  std::optional<BundleInfo> bundle;
  CLIUsageSafetyLatch latch;
  std::vector<std::shared_ptr<ScriptedCodexTransport>> codexTransports;
  std::shared_ptr<AppState> state;
};

}  // namespace brelt::testing
