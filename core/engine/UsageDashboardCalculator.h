#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Calendar.h"
#include "base/Date.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DashboardSummary.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "snapshot/AIProvider.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// The dashboard's figures from the current snapshot and the stored cycles. Pure: no clock, no
/// input or output; any thread.
namespace UsageDashboardCalculator {

/// Open windows of the selected sections as they stand at `now` (with their pace and alert chips),
/// and the history of the cycles of each provider's active account that reset within `range`
/// (up to five minutes after now), newest first. `provider` limits both; absent means every
/// provider. The alert tests use the rules' thresholds even where the alert is turned off.
[[nodiscard]] DashboardSummary dashboardSummary(const WidgetSnapshotV1& snapshot,
                                                const std::vector<CompletedUsageCycle>& completedCycles,
                                                DashboardTimeRange range, std::optional<AIProvider> provider,
                                                const UnderuseAlertSettings& underuseSettings,
                                                const OveruseAlertSettings& overuseSettings, Date now,
                                                const Calendar& calendar);

/// The engine's one window-class rule (the same as `CompletedUsageCycle::isWeeklyWindow`).
[[nodiscard]] bool isWeeklyWindow(std::string_view windowKey, std::optional<std::int64_t> durationMinutes);

}  // namespace UsageDashboardCalculator
}  // namespace brelt
