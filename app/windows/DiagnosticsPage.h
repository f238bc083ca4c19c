#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/BundleInfo.h"
#include "base/Date.h"
#include "base/TimeZone.h"
#include "core/sync/CloudSyncStatus.h"
#include "snapshot/DiagnosticLogEntry.h"

namespace brelt {

/// The diagnostics page: the data folders and helper paths, the two widget repair actions, the cloud-sync
/// set-up and the recent diagnostic log. Plain values; the Qt page draws them.
namespace DiagnosticsPage {

/// Page state filled when the page comes on screen.
struct Locations {
  std::optional<std::string> appGroupId;
  std::optional<std::filesystem::path> appGroupURL;
  std::optional<std::filesystem::path> bridgeURL;
};

/// The App Group identifier and container of the bundle (the bridge is the caller's to add).
[[nodiscard]] Locations appGroupLocations(const BundleInfo& bundle);

struct Input {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  Locations locations;
  /// The store's `lastAppGroupWriteError` and `appSupportDirectory`.
  std::optional<std::string> lastAppGroupWriteError;
  std::filesystem::path appSupportDirectory;
  /// `generatedAt` of the published snapshot.
  Date snapshotGeneratedAt{};
  bool isCloudKitProvisioned = false;
  /// The embedded sync database file; absent when a PostgreSQL server is configured in its place.
  std::optional<std::filesystem::path> syncDatabaseFile;
  CloudSyncStatus cloudSyncStatus{};
  std::string cloudSyncKeyID;
  std::string cloudSyncDeviceID;
  std::optional<Date> lastCloudSyncAt;
  /// Newest first.
  std::vector<DiagnosticLogEntry> diagnosticLogs;
  /// The time the sync status is worded against.
  Date now{};
};

struct Actions {
  /// Called each time the page comes on screen; fills the page's locations.
  std::function<Locations()> locate;
  /// The controller's `forceSyncSnapshotToWidget()`.
  std::function<void()> forceSyncSnapshotToWidget;
  /// The store's `lastAppGroupWriteError` as it is now.
  std::function<std::optional<std::string>()> lastAppGroupWriteError;
  /// Asks the widget host to reload every widget timeline.
  std::function<void()> reloadAllTimelines;
  /// The current time and zone for the result line's time stamp.
  std::function<Date()> currentTime;
  std::function<TimeZone()> currentTimeZone;
};

struct ValueRow {
  std::string label;
  std::string value;
  friend bool operator==(const ValueRow&, const ValueRow&) = default;
};

struct ActionRow {
  std::string title;
  std::string description;
  bool prominent = false;
  friend bool operator==(const ActionRow&, const ActionRow&) = default;
};

struct LogRow {
  std::string id;
  std::string time;
  std::string service;
  std::string code;
  std::optional<std::string> reason;
  friend bool operator==(const LogRow&, const LogRow&) = default;
};

/// At most this many log entries are listed.
inline constexpr std::size_t kMaxLogRows = 40;

struct Model {
  std::string navigationTitle;
  std::string heading;
  std::string pathsTitle;
  std::string pathsExplanation;
  std::vector<ValueRow> pathRows;
  std::string widgetTitle;
  std::string widgetExplanation;
  ActionRow forceSync;
  ActionRow requestTimelines;
  std::string cloudTitle;
  std::string cloudExplanation;
  std::vector<ValueRow> cloudRows;
  std::string logTitle;
  std::string logExplanation;
  /// Set when the log is empty.
  std::optional<std::string> emptyLogText;
  std::vector<LogRow> logRows;
  friend bool operator==(const Model&, const Model&) = default;
};

[[nodiscard]] Model model(const Input& input);
/// The page's title alone (`Model::navigationTitle`).
[[nodiscard]] std::string navigationTitle(ResolvedAppLanguage language);

/// The result line after "Force Widget Sync Now", given the write error the store reports after the call.
[[nodiscard]] std::string forceSyncResult(ResolvedAppLanguage language, const std::optional<std::string>& writeError,
                                          Date now, const TimeZone& timeZone);
/// The result line after "Request Widget Timelines Now".
[[nodiscard]] std::string requestTimelinesResult(ResolvedAppLanguage language, Date now, const TimeZone& timeZone);

/// The two buttons: each performs its action and returns the new result line.
[[nodiscard]] std::string forceSync(ResolvedAppLanguage language, const Actions& actions);
[[nodiscard]] std::string requestTimelines(ResolvedAppLanguage language, const Actions& actions);

}  // namespace DiagnosticsPage
}  // namespace brelt
