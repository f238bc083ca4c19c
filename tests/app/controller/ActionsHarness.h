#pragma once

// What the tests of the sign-in, install, status-line, account and deep-link operations share: a
// controller on a test executor (virtual clock) in a temporary home, a recording desktop, recorded
// Terminal launches, a folder for stand-in executables and an in-memory Codex app server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ControllerTestSupport.h"
#include "app/controller/AppState.h"
#include "base/WorkerPool.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "support/platform/RecordingWorkspace.h"
#include "support/providers/ScriptedCodexTransport.h"

namespace brelt::testing {

/// An app server without a process: each request is answered by `respond` (a `result` object, or
/// an `error` object when the answer holds "error"); requests it answers with nothing stay
/// unanswered until `reply`. Every request is recorded.
class FakeCodexServer {
 public:
  using Responder =
      std::function<std::optional<nlohmann::json>(const std::string& method, const nlohmann::json& params)>;

  /// The line that answers request `id` with `answer` (an `error` object when it holds "error").
  static std::string replyLine(const nlohmann::json& id, const nlohmann::json& answer) {
    nlohmann::json line = {{"id", id}};
    if (answer.contains("error")) {
      line["error"] = answer["error"];
    } else {
      line["result"] = answer;
    }
    return line.dump();
  }

  /// Answers a request later (one that `respond` left unanswered).
  void reply(const nlohmann::json& id, const nlohmann::json& answer) { transport->deliver(replyLine(id, answer)); }

  CodexAppServerClient::TransportFactory factory() {
    return [this] {
      transport =
          std::make_shared<ScriptedCodexTransport>([this](const nlohmann::json& parsed) { return answer(parsed); });
      return transport;
    };
  }

  Responder respond = [](const std::string&, const nlohmann::json&) {
    return std::optional<nlohmann::json>(nlohmann::json::object());
  };
  std::vector<std::string> methods;
  std::vector<nlohmann::json> requests;
  std::shared_ptr<ScriptedCodexTransport> transport;

 private:
  std::vector<std::string> answer(const nlohmann::json& parsed) {
    if (!parsed.is_object() || !parsed.contains("method")) return {};
    const std::string method = parsed["method"].get<std::string>();
    methods.push_back(method);
    requests.push_back(parsed);
    if (!parsed.contains("id")) return {};
    const auto params = parsed.contains("params") ? parsed["params"] : nlohmann::json::object();
    const auto body =
        method == "initialize" ? std::optional<nlohmann::json>(nlohmann::json::object()) : respond(method, params);
    if (!body) return {};
    return {replyLine(parsed["id"], *body)};
  }
};

class ActionsHarness {
 public:
  ActionsHarness() {
    AppStateServices services;
    services.executor = &executor;
    services.workerPool = &*pool;
    services.clock = &executor;
    services.workspace = &desktop;
    services.desktopAppLauncher = [this](const Path& appFolder) {
      appLaunches.push_back(appFolder);
      return true;
    };
    services.terminalLauncherOpener = [this](const Path& launcher) {
      terminalLaunches.push_back(launcher);
      return terminalResult;
    };
    services.installScriptSessionFactory = [this] {
      ++installSessionsMade;
      return installSessionFactory();
    };
    services.programDirectory = programDir.path();
    services.codexTransportFactory = codex.factory();
    services.cliUsageLatch = &latch;
    app = AppState::make(std::move(services));
    // The start-up task (the first automatic refresh) ends before a test starts its own work.
    EXPECT_TRUE(
        executor.runUntil([this] { return AppStateTestPeer::startUpTaskFinished(*app); }, std::chrono::seconds(20)));
    executor.runUntilIdle();
  }

  ~ActionsHarness() {
    // Nothing is left waiting: every started operation ends before the controller goes.
    executor.runUntil([this] { return allDone(); }, std::chrono::seconds(20));
    running_.clear();
    releaseController(app, executor, [this] { pool.reset(); });
  }

  ActionsHarness(const ActionsHarness&) = delete;
  ActionsHarness& operator=(const ActionsHarness&) = delete;

  /// Starts an operation now; it goes on while the executor runs.
  std::shared_ptr<Task<void>> start(Task<void> task) {
    auto handle = std::make_shared<Task<void>>(std::move(task));
    handle->start();
    running_.push_back(handle);
    return handle;
  }

  /// Runs an operation to its end (real time, the virtual clock standing still); true when it ended.
  bool run(Task<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto handle = start(std::move(task));
    return executor.runUntil([&] { return handle->isDone(); }, timeout);
  }

  /// Runs the executor while waiting, in real time, for something that no posted work announces
  /// (a file that a child process writes).
  bool poll(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      executor.runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool allDone() const {
    for (const auto& task : running_) {
      if (!task->isDone()) return false;
    }
    return true;
  }

  /// Texts of the controller in English.
  void useEnglish() {
    ASSERT_TRUE(app->store().settings().setAppLanguage(AppLanguage::en));
    app->appLanguage.set(AppLanguage::en);
  }
  void useKorean() {
    ASSERT_TRUE(app->store().settings().setAppLanguage(AppLanguage::ko));
    app->appLanguage.set(AppLanguage::ko);
  }

  /// A stand-in executable (mode 0755) in the private tools folder.
  Path writeTool(const std::string& name, const std::string& script) const {
    const Path path = tools.path() / name;
    writeFile(path, script);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  [[nodiscard]] std::optional<std::string> banner() const { return app->statusBannerMessage.get(); }
  UsageStore& store() const { return app->store(); }

  /// Makes every later write of the store fail: its folder becomes a file.
  void breakStoreFolder() const {
    const Path folder = store().appSupportDirectory();
    std::filesystem::remove_all(folder);
    writeFile(folder, "not a folder");
  }

  ScopedHome home;
  TempDir tools;
  TempDir programDir;
  TestExecutor executor;
  std::optional<WorkerPool> pool{std::in_place, 2};
  RecordingWorkspace desktop;
  std::vector<Path> terminalLaunches;
  std::vector<Path> appLaunches;
  bool terminalResult = true;
  int installSessionsMade = 0;
  std::function<std::unique_ptr<InstallScriptSession>()> installSessionFactory;
  FakeCodexServer codex;
  CLIUsageSafetyLatch latch;
  std::shared_ptr<AppState> app;

 private:
  std::vector<std::shared_ptr<Task<void>>> running_;
};

}  // namespace brelt::testing
