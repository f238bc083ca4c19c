/*
 * Judges finished cycles against facts read once from a snapshot. The constructor fixes the
 * account per provider, the model groups and the latest reset accepted; `selects` then tests a
 * cycle against these alone, so a changed snapshot needs a new object.
 */
#include "core/engine/DashboardCycleSelection.h"

#include <cstddef>

#include "base/Text.h"

namespace brelt {
namespace {

// The enumerator's number is the array index, so it must stay below the three places of
// `activeAccounts_`.
std::size_t slot(AIProvider provider) { return static_cast<std::size_t>(provider); }

}  // namespace

DashboardCycleSelection::DashboardCycleSelection(const WidgetSnapshotV1& snapshot,
                                                 std::optional<AIProvider> providerFilter, Date now)
    : providerFilter_(providerFilter),
      groups_(snapshot.antigravityDisplayGroups()),
      cutoff_(now.addingTimeInterval(kFutureAllowanceSeconds)) {
  for (const ProviderSnapshotSection& section : snapshot.providers) {
    auto& account = activeAccounts_[slot(section.provider)];
    // Tests whether a key is set, not whether it has text, so an empty key from the first section
    // still holds its place.
    if (!account) account = section.accountKey;
  }
}

bool DashboardCycleSelection::passesProviderFilter(AIProvider provider) const {
  return !providerFilter_ || *providerFilter_ == provider;
}

const std::optional<std::string>& DashboardCycleSelection::activeAccount(AIProvider provider) const {
  return activeAccounts_[slot(provider)];
}

bool DashboardCycleSelection::isActiveAccount(AIProvider provider, std::string_view accountKey) const {
  const auto& account = activeAccount(provider);
  return account && canonicallyEqual(*account, accountKey);
}

bool DashboardCycleSelection::selects(const CompletedUsageCycle& cycle) const {
  if (!cycle.isValidCycle()) return false;
  // The bound is inclusive: a reset exactly 300 seconds ahead passes.
  if (cycle.resetsAt > cutoff_) return false;
  if (!passesProviderFilter(cycle.provider)) return false;
  if (!isActiveAccount(cycle.provider, cycle.accountKey)) return false;
  if (cycle.provider == AIProvider::google && !includes(groups_, cycle.bucketId)) return false;
  return true;
}

}  // namespace brelt
