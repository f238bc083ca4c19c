#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "core/sync/CloudSyncStatus.h"
#include "snapshot/AIProvider.h"
#include "snapshot/UsageRefreshScheduler.h"

namespace brelt {

/// The "Sync" section of the general settings page: the refresh interval (a picker supplied by the
/// caller), its easing, the next planned refresh, the time of the shown figures and cloud sync.
namespace SyncSettingsSection {

struct Input {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  std::optional<UsageRefreshPlan> nextRefreshPlan;
  std::set<AIProvider> refreshingProviders;
  bool isRefreshingCodex = false;
  /// `generatedAt` of the published snapshot.
  Date snapshotGeneratedAt{};
  bool iCloudSyncEnabled = false;
  CloudSyncStatus cloudSyncStatus{};
  bool isSyncingCloud = false;
  /// Sync goes through the embedded database (no server is configured), which keeps its copy on
  /// this computer only.
  bool syncThisComputerOnly = false;
  /// The stored `adaptiveRefreshBackoffEnabled` (absent reads as off).
  std::optional<bool> adaptiveRefreshBackoffEnabled;
  /// The page's current time and the zone times are shown in.
  Date now{};
  TimeZone timeZone = TimeZone::utc();
};

struct Actions {
  std::function<void(bool)> setAdaptiveIntervalEnabled;
  std::function<void(bool)> setICloudSyncEnabled;
  /// Starts a reported cloud sync (`syncCloudNow` with the manual trigger) in a task and returns.
  std::function<void()> syncCloudNow;
};

struct Model {
  std::string intervalLabel;  ///< "Check Interval"
  std::string easingTitle;
  bool easingOn = false;
  std::string nextSyncLabel;
  /// Absent while no refresh is planned: the row is left out.
  std::optional<std::string> nextSyncTime;
  std::optional<std::string> nextSyncBadge;
  std::string listUpdatedLabel;
  bool listUpdatedSpinner = false;
  std::string listUpdatedTime;
  std::string iCloudTitle;
  bool iCloudOn = false;
  std::string statusLabel;
  bool statusSpinner = false;
  std::string statusText;
  /// Only while iCloud sync is on; disabled while a sync runs.
  bool showsSyncNow = false;
  bool syncNowEnabled = false;
  std::string syncNowTitle;
  std::string footer;
  friend bool operator==(const Model&, const Model&) = default;
};

[[nodiscard]] Model model(const Input& input);

}  // namespace SyncSettingsSection
}  // namespace brelt
