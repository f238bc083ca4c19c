#include <algorithm>

#include "app/controller/AppState.h"
#include "core/store/UsageStore.h"
#include "snapshot/UsageBucketOrder.h"

namespace brelt {

namespace {

/// Assigns (and announces) only when the stored value differs from the published one, comparing
/// before copying: an unchanged long list costs a comparison, not a copy.
template <class T, class Source>
void publishIfChanged(Published<T>& published, const Source& stored) {
  if (!(published.get() == stored)) published.set(T(stored));
}

}  // namespace

void AppState::reloadPublishedState() {
  std::map<AIProvider, std::vector<AccountProfile>> accounts;
  std::map<AIProvider, AccountProfile> activeAccounts;
  std::map<AIProvider, std::vector<UsageObservation>> observations;
  const AppPrivateState& state = store_->state();
  for (const auto& [provider, raw] : EnumTraits<AIProvider>::cases) {
    accounts[provider] = store_->accounts().accounts(provider);
    AccountProfile active = store_->accounts().activeAccount(provider);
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
  // Sorted again only when the store's cycles may have changed since they were last published: with a
  // long history the comparison and the sort are most of what publishing a reading costs.
  if (const std::uint64_t revision = store_->completedCyclesRevision(); revision != publishedCyclesRevision_) {
    std::vector<CompletedUsageCycle> cycles = state.completedCyclesOrEmpty();
    std::stable_sort(cycles.begin(), cycles.end(), [](const CompletedUsageCycle& a, const CompletedUsageCycle& b) {
      return a.resetsAt > b.resetsAt;
    });
    completedCycles.assignIfChanged(std::move(cycles));
    publishedCyclesRevision_ = revision;
  }
  // Earliest day first: a reading changes the last day, so the lists are compared from the end.
  if (const auto& stored = state.dailyUsageRecordsOrEmpty();
      !std::equal(stored.rbegin(), stored.rend(), dailyUsageRecords.get().rbegin(), dailyUsageRecords.get().rend())) {
    dailyUsageRecords.set(stored);
  }
  publishIfChanged(authStates, store_->status().authStates());
  publishIfChanged(pendingUnlinkedEvents, state.pendingUnlinkedEvents);
  // Newest first.
  const auto& logs = state.diagnosticLogs;
  const auto& shownLogs = diagnosticLogs.get();
  if (!std::equal(shownLogs.begin(), shownLogs.end(), logs.rbegin(), logs.rend())) {
    diagnosticLogs.set(std::vector<DiagnosticLogEntry>(logs.rbegin(), logs.rend()));
  }
  publishIfChanged(snapshot, store_->snapshot().lastSnapshot());
  appAppearance.assignIfChanged(state.appAppearance());
  appLanguage.assignIfChanged(state.appLanguage());
}

}  // namespace brelt
