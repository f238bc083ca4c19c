#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/CodexClientError.h"
#include "providers/CodexTransport.h"

namespace brelt::testing {

/// A `codex app-server` without a process: what the client sends is recorded and answered by
/// `respond` (lines handed straight to the client, as the reader thread would); the test can also
/// deliver lines later and end the "child" itself.
class ScriptedCodexTransport final : public CodexTransport {
 public:
  using Responder = std::function<std::vector<std::string>(const nlohmann::json& message)>;

  explicit ScriptedCodexTransport(Responder respond) : respond_(std::move(respond)) {}

  Result<Ok, CodexError> start(const std::string& executablePath, LineHandler onLine,
                               TerminationHandler onTermination) override {
    stop();
    startedPaths.push_back(executablePath);
    ++starts;
    onLine_ = std::move(onLine);
    onTermination_ = std::move(onTermination);
    running_ = true;
    return Ok{};
  }

  Result<Ok, CodexError> send(std::string_view message) override {
    if (!running_) return CodexError(CodexClientError::transportClosed());
    if (sendFailure) return *sendFailure;
    sent.emplace_back(message);
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_object() && parsed.contains("method") && parsed["method"].is_string()) {
      methods.push_back(parsed["method"].get<std::string>());
    }
    if (respond_) {
      for (const auto& line : respond_(parsed)) onLine_(line);
    }
    return Ok{};
  }

  void stop() override {
    if (!running_) return;
    running_ = false;
    ++stops;
    onTermination_(15);  // a stopped child still reports its exit
  }

  [[nodiscard]] bool isRunning() const override { return running_; }

  /// A line from the "child".
  void deliver(const std::string& line) { onLine_(line); }
  /// The "child" exits by itself.
  void exit(int status) {
    running_ = false;
    onTermination_(status);
  }

  std::vector<std::string> startedPaths;
  std::vector<std::string> sent;
  std::vector<std::string> methods;
  int starts = 0;
  int stops = 0;
  /// When set, every send fails with it.
  std::optional<CodexError> sendFailure;

 private:
  Responder respond_;
  LineHandler onLine_;
  TerminationHandler onTermination_;
  bool running_ = false;
};

}  // namespace brelt::testing
