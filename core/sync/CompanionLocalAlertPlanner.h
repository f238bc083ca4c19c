#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Calendar.h"
#include "base/Date.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/engine/RefreshNotificationText.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "snapshot/AIProvider.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// One local under-use notification planned ahead. Not written anywhere.
struct ScheduledLocalAlert {
  /// "brelt.local.underuse." and the first 16 hex digits of the SHA-256 of the cycle key.
  std::string id;
  Date fireDate{};
  AIProvider provider = AIProvider::openai;
  std::string cycleKey;
  Date resetsAt{};
  RefreshNotificationText::Message message;
  friend bool operator==(const ScheduledLocalAlert&, const ScheduledLocalAlert&) = default;
};

/// Plans, from a received widget snapshot, the under-use notifications that a device without its
/// own readings would schedule: one per window resetting within seven days while at least the
/// configured share is left. A pure calculation.
namespace CompanionLocalAlertPlanner {

inline constexpr std::string_view identifierPrefix = "brelt.local.underuse.";
inline constexpr double horizonSeconds = 604'800;
inline constexpr double earliestFireSeconds = 60;
inline constexpr double minimumSecondsBeforeReset = 30;
inline constexpr double remainingTolerance = 0.0001;

/// Earliest fire time first (then by id), at most `maxScheduled` (none below 1).
[[nodiscard]] std::vector<ScheduledLocalAlert> plan(const WidgetSnapshotV1& snapshot,
                                                    const UnderuseAlertSettings& underuseSettings,
                                                    const NotificationScheduleSettings& notificationSchedule,
                                                    const std::set<std::string>& notifiedCycleKeys, Date now,
                                                    ResolvedAppLanguage language, const Calendar& calendar,
                                                    std::int64_t maxScheduled);

}  // namespace CompanionLocalAlertPlanner
}  // namespace brelt
