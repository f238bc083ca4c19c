#pragma once

#include <set>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Calendar.h"
#include "base/Date.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/UsageValueBasis.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// Demonstration data of the kind a companion device receives through cloud sync.
struct SampleCompanionDataset {
  WidgetSnapshotV1 snapshot;
  std::vector<CompletedUsageCycle> completedCycles;
  std::vector<DailyUsageRecord> dailyUsageRecords;
  UnderuseAlertSettings underuseAlerts;
  OveruseAlertSettings overuseAlerts;
  NotificationScheduleSettings notificationSchedule;
  friend bool operator==(const SampleCompanionDataset&, const SampleCompanionDataset&) = default;
};

/// Fixed sample data for previews of a companion's screens: three signed-in accounts, a history of
/// cycles, 110 days of daily records and the default alert rules. Every value follows from the
/// given time and calendar, so the same inputs always give the same data.
namespace SampleCompanionData {

/// `enabledProviders` empty: all three.
[[nodiscard]] SampleCompanionDataset make(Date now, ResolvedAppLanguage language, AppAppearance appearance,
                                          ProviderColorStyle colorStyle, UsageValueBasis valueBasis,
                                          MenuBarAntigravityGroups antigravityGroups,
                                          const std::vector<AIProvider>& providerOrder,
                                          const std::set<AIProvider>& enabledProviders, const Calendar& calendar);

}  // namespace SampleCompanionData
}  // namespace brelt
