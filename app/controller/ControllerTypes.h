#pragma once

// Small values the controller publishes or keeps about its own work.

#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "base/Date.h"
#include "base/Task.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// The page the detail window shows.
struct DetailSidebarSelection {
  enum class Case { dashboard, settings, provider, diagnostics };

  Case kind = Case::dashboard;
  AIProvider provider = AIProvider::openai;  // only for `provider`

  [[nodiscard]] static DetailSidebarSelection dashboard() { return {Case::dashboard, AIProvider::openai}; }
  [[nodiscard]] static DetailSidebarSelection settings() { return {Case::settings, AIProvider::openai}; }
  [[nodiscard]] static DetailSidebarSelection forProvider(AIProvider p) { return {Case::provider, p}; }
  [[nodiscard]] static DetailSidebarSelection diagnostics() { return {Case::diagnostics, AIProvider::openai}; }

  friend bool operator==(const DetailSidebarSelection& a, const DetailSidebarSelection& b) {
    return a.kind == b.kind && (a.kind != Case::provider || a.provider == b.provider);
  }
};

/// A piece of asynchronous controller work that can be asked to stop.
struct ControllerTask {
  std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
  void cancel() const { stop->request_stop(); }
  [[nodiscard]] bool isCancelled() const { return stop->stop_requested(); }
};

/// The running refresh.
struct RefreshRun {
  std::string id;  // a UUID
  ControllerTask task;
  /// Completes when the run has finished and its results are published; joinable by several waiters
  /// (each awaits a copy).
  Task<void> completion;
  std::set<AIProvider> scope;
  Date startedAt;
};

/// One detection of the tools and status-line connections.
struct EnvironmentStatusSnapshot {
  std::optional<std::string> detectedCodexPath;
  std::optional<std::string> detectedClaudePath;
  std::optional<std::string> detectedAgyPath;
  std::optional<std::string> antigravityAppURL;
  bool isClaudeStatusLineConnected = false;
  bool isAntigravityStatusLineConnected = false;
  friend bool operator==(const EnvironmentStatusSnapshot&, const EnvironmentStatusSnapshot&) = default;
};

}  // namespace brelt
