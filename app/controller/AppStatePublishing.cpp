#include <algorithm>

#include "app/controller/AppState.h"
#include "core/store/UsageStore.h"
#include "snapshot/UsageBucketOrder.h"

namespace brelt {

void AppState::reloadPublishedState() {
  std::map<AIProvider, std::vector<AccountProfile>> accounts;
  std::map<AIProvider, AccountProfile> activeAccounts;
  std::map<AIProvider, std::vector<UsageObservation>> observations;
  const AppPrivateState& state = store_->state();
  for (const auto& [provider, raw] : EnumTraits<AIProvider>::cases) {
    accounts[provider] = store_->accounts(provider);
    AccountProfile active = store_->activeAccount(provider);
    std::vector<UsageObservation> readings;
    for (const UsageObservation& observation : state.observations) {
      if (observation.provider == provider && observation.accountKey == active.accountKey) {
        readings.push_back(observation);
      }
    }
    std::stable_sort(readings.begin(), readings.end(), UsageBucketOrder::sortObservations);
    observations[provider] = std::move(readings);
    activeAccounts.emplace(provider, std::move(active));
  }

  accountsByProvider.assignIfChanged(std::move(accounts));
  activeAccountByProvider.assignIfChanged(std::move(activeAccounts));
  observationsByProvider.assignIfChanged(std::move(observations));

  // Latest reset first; equal resets keep their stored order, so an unchanged store never looks changed.
  std::vector<CompletedUsageCycle> cycles = state.completedCyclesOrEmpty();
  std::stable_sort(cycles.begin(), cycles.end(),
                   [](const CompletedUsageCycle& a, const CompletedUsageCycle& b) { return a.resetsAt > b.resetsAt; });
  completedCycles.assignIfChanged(std::move(cycles));
  dailyUsageRecords.assignIfChanged(state.dailyUsageRecordsOrEmpty());
  authStates.assignIfChanged(store_->authStates());
  pendingUnlinkedEvents.assignIfChanged(state.pendingUnlinkedEvents);
  diagnosticLogs.assignIfChanged(std::vector<DiagnosticLogEntry>(state.diagnosticLogs.rbegin(), state.diagnosticLogs.rend()));
  snapshot.assignIfChanged(store_->lastSnapshot());
  appAppearance.assignIfChanged(state.appAppearance());
  appLanguage.assignIfChanged(state.appLanguage());
}

}  // namespace brelt
