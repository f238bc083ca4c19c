#pragma once

// What the Codex client's tests share: a client on a test executor with a virtual clock, a way to
// run its tasks to the end; the in-memory transport is support/providers/ScriptedCodexTransport.h.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/WorkerPool.h"
#include "providers/CodexAppServerClient.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "support/providers/ScriptedCodexTransport.h"

namespace brelt::testing {

/// A client on a test executor whose clock is also the client's clock. HOME and the XDG folders
/// point into a temporary folder (the fingerprint key lives there).
class ClientHarness {
 public:
  explicit ClientHarness(CodexAppServerClient::TransportFactory factory, double cacheTTL = 30)
      : client(CodexAppServerClient::make(
            executor, pool, std::move(factory), [this] { return executor.now(); }, cacheTTL)) {}

  ~ClientHarness() {
    // Every request still waiting ends, so that no task is left suspended.
    client->stop();
    executor.runUntilIdle();
  }

  /// Starts `task` now and runs the executor (in real time, the clock standing still) until it
  /// ends.
  template <class T>
  std::optional<T> await(Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto handle = started(std::move(task));
    executor.runUntil([&] { return handle->has_value(); }, timeout);
    return *handle;
  }

  /// The same for a task without a result: true when it ended.
  bool await(Task<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto wrapped = [](Task<void> t) -> Task<bool> {
      co_await std::move(t);
      co_return true;
    }(std::move(task));
    return await(std::move(wrapped), timeout).has_value();
  }

  /// Starts `task` now; its result appears in the returned slot when it ends.
  template <class T>
  std::shared_ptr<std::optional<T>> started(Task<T> task) {
    auto slot = std::make_shared<std::optional<T>>();
    auto runner = [](Task<T> t, std::shared_ptr<std::optional<T>> out) -> Task<void> {
      out->emplace(co_await std::move(t));
    }(std::move(task), slot);
    runner.start();
    // Finished runs are let go, so that a long test does not hold every result it ever had.
    std::erase_if(running_, [](const Task<void>& t) { return t.isDone(); });
    running_.push_back(std::move(runner));
    return slot;
  }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return executor.runUntil(done, timeout);
  }

  ScopedHome home;
  TestExecutor executor;
  WorkerPool pool{2};
  std::shared_ptr<CodexAppServerClient> client;

 private:
  std::vector<Task<void>> running_;
};

}  // namespace brelt::testing
