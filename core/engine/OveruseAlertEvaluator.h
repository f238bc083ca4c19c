#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "core/engine/OveruseAlertSettings.h"
#include "snapshot/AIProvider.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// A window already largely used while its reset is still far away: one over-use alert due now. A
/// plain value, never stored.
struct OveruseAlertCandidate {
  /// "overuse::" followed by the cycle key of the window: the alert's key.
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

  friend bool operator==(const OveruseAlertCandidate&, const OveruseAlertCandidate&) = default;
};

namespace OveruseAlertEvaluator {

/// The prefix that sets over-use keys apart from under-use keys of the same window.
inline constexpr std::string_view kKeyPrefix = "overuse::";

/// The windows of the snapshot that meet their provider's enabled over-use rule now and whose
/// prefixed key is not in `notifiedKeys`; most used first, equal shares by key (stable). Google rows
/// outside the snapshot's Antigravity groups are left out; two windows with the same key both
/// appear.
[[nodiscard]] std::vector<OveruseAlertCandidate> overuseCandidates(const WidgetSnapshotV1& snapshot,
                                                                   const OveruseAlertSettings& settings,
                                                                   const std::set<std::string>& notifiedKeys, Date now);

/// Whether the window shows a percent now, has at least the minimum time of its class left
/// (five-hour: `fiveHourMinRemainingMinutes`, weekly: `weeklyMinRemainingHours`; 0 or less turns
/// the class off) and has at least `minUsedPercent` used (0.0001 of slack; a negative remaining
/// share counts as all used).
[[nodiscard]] bool isEarlyOveruse(const DisplayWindowSnapshot& window, std::int64_t minUsedPercent,
                                  std::int64_t fiveHourMinRemainingMinutes, std::int64_t weeklyMinRemainingHours,
                                  Date now);

}  // namespace OveruseAlertEvaluator
}  // namespace brelt
