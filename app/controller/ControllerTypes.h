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

/// When a store batch writes the widget snapshot: at its end, or with the refresh run it belongs
/// to (which writes it once, when it ends; the batch only rebuilds it in memory).
enum class SnapshotWrite { atOnce, withRun };

/// Whether a reading after a sign-in the person started may move the signed-in account onto a
/// profile of its own (`bindSignedIn`), or only fills in the profile it belongs to.
enum class AccountBinding { keepProfiles, bindSignedIn };

/// Whether a Codex reading may be answered from the client's short cache.
enum class CodexCache { allowed, bypassed };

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
