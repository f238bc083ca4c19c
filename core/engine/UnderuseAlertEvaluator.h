#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "snapshot/AIProvider.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// A window that resets soon while much of it is still unused: one under-use alert due now. A plain
/// value, never stored.
struct UnderuseAlertCandidate {
  /// The cycle key of the window (account, provider, bucket, window and reset slot): the alert's key.
  std::string cycleKey;
  AIProvider provider = AIProvider::openai;
  std::string accountKey;
  std::string bucketId;
  std::string windowKey;
  std::optional<std::int64_t> windowDurationMinutes;
  /// 0...100.
  double remainingPercent = 0;
  /// 100 − `remainingPercent`.
  double usedPercent = 0;
  Date resetsAt;

  /// The window's name as the dashboard shows it (see `windowDisplayTitle`).
  [[nodiscard]] std::string windowTitle(ResolvedAppLanguage language) const;

  friend bool operator==(const UnderuseAlertCandidate&, const UnderuseAlertCandidate&) = default;
};

namespace UnderuseAlertEvaluator {

/// The windows of the snapshot that meet their provider's enabled under-use rule now and whose key
/// is not in `notifiedKeys`; soonest reset first, equal resets by key (stable). Google rows outside
/// the snapshot's Antigravity groups are left out; two windows with the same key both appear.
[[nodiscard]] std::vector<UnderuseAlertCandidate> underuseCandidates(const WidgetSnapshotV1& snapshot,
                                                                     const UnderuseAlertSettings& settings,
                                                                     const std::set<std::string>& notifiedKeys,
                                                                     Date now);

/// Whether the window shows a percent now, resets within the lead time of its class (five-hour:
/// `fiveHourLeadMinutes`, weekly: `weeklyLeadHours`; 0 or less turns the class off) but after now,
/// and has at least `minRemainingPercent` left (0.0001 of slack).
[[nodiscard]] bool isImminentUnderuse(const DisplayWindowSnapshot& window, std::int64_t minRemainingPercent,
                                      std::int64_t fiveHourLeadMinutes, std::int64_t weeklyLeadHours, Date now);

}  // namespace UnderuseAlertEvaluator
}  // namespace brelt
