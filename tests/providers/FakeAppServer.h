#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ProcessProbes.h"
#include "support/TempDir.h"

namespace brelt::testing {

/// The scripted stand-in for `codex app-server` (tests/providers/fake), copied into a private folder so
/// that it passes the trusted-executable check wherever the build folder lies. The script and the
/// log of received lines are handed over through the environment while the object lives.
class FakeAppServer {
 public:
  FakeAppServer();
  ~FakeAppServer();
  FakeAppServer(const FakeAppServer&) = delete;
  FakeAppServer& operator=(const FakeAppServer&) = delete;

  /// The script for the children started from now on (see the fake's source for its form).
  void setScript(const nlohmann::json& script);

  [[nodiscard]] std::string path() const { return executable_.string(); }
  /// Every line the children received, in order, the start markers left out.
  [[nodiscard]] std::vector<std::string> receivedLines() const;
  /// The pids of the children started so far.
  [[nodiscard]] std::vector<pid_t> startedPids() const;

 private:
  TempDir dir_;
  std::filesystem::path executable_;
  std::filesystem::path script_;
  std::filesystem::path log_;
};

}  // namespace brelt::testing
