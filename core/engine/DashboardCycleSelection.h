#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/Date.h"
#include "core/engine/CompletedUsageCycle.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// Which stored history the dashboard and the heatmap count: only the accounts the snapshot shows
/// (each provider's active account), the chosen provider, and for Google the chosen model groups.
class DashboardCycleSelection {
 public:
  /// Resets up to this long after now still count (a window that resets within the next minutes).
  static constexpr double kFutureAllowanceSeconds = 300;

  /// The active accounts are read from every section before the provider filter; when a snapshot
  /// holds two sections of one provider the first one names its account.
  DashboardCycleSelection(const WidgetSnapshotV1& snapshot, std::optional<AIProvider> providerFilter, Date now);

  /// No filter, or the filter's provider.
  [[nodiscard]] bool passesProviderFilter(AIProvider provider) const;

  /// The account key of the provider's section; absent when the snapshot has no section for it.
  [[nodiscard]] const std::optional<std::string>& activeAccount(AIProvider provider) const;

  /// The snapshot has a section for the provider and its account is `accountKey`.
  [[nodiscard]] bool isActiveAccount(AIProvider provider, std::string_view accountKey) const;

  [[nodiscard]] MenuBarAntigravityGroups groups() const { return groups_; }

  /// A valid cycle that reset no later than now + 5 min, of the filter's provider and its active
  /// account, and for Google of a bucket in the chosen groups. No time range is applied here.
  [[nodiscard]] bool selects(const CompletedUsageCycle& cycle) const;

 private:
  std::optional<AIProvider> providerFilter_;
  std::array<std::optional<std::string>, 3> activeAccounts_{};
  MenuBarAntigravityGroups groups_ = MenuBarAntigravityGroups::gemini;
  Date cutoff_;
};

}  // namespace brelt
