#include "core/store/StoreHistory.h"

#include <algorithm>
#include <cmath>

#include "base/Text.h"
#include "base/UsageTimeFormatter.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/store/UsageStore.h"

namespace brelt {
namespace {

constexpr double kWeekSeconds = 604'800;

/// The sync fingerprint of the profile with that key, when it has one.
std::optional<std::string> syncFingerprintOf(const std::vector<AccountProfile>& accounts,
                                             const std::string& accountKey) {
  for (const auto& a : accounts) {
    if (a.accountKey == accountKey && a.syncFingerprint && !a.syncFingerprint->empty()) return a.syncFingerprint;
  }
  return std::nullopt;
}
constexpr double kFiveHourSeconds = 18'000;
constexpr double kResetTimeDrift = 60;
constexpr double kResetGrace = 300;
constexpr double kEarlyResetFirstLead = 300;
constexpr double kEarlyResetSecondLead = 1'800;
constexpr double kMinimumShift = 1'800;
constexpr double kMaximumShift = 86'400;
constexpr double kSecondTestStoredBelow = 99.999;
constexpr double kSecondTestRise = 1;

/// The usable percent of a reading: a finite percent within 0...100.
std::optional<double> usablePercent(const UsageObservation& o) {
  if (!o.remaining || o.remaining->kind != RemainingKind::percent) return std::nullopt;
  const double value = o.remaining->value;
  if (!std::isfinite(value) || value < 0 || value > 100) return std::nullopt;
  return value;
}

double requiredShift(double windowSeconds, double fraction) {
  return std::min(std::max(windowSeconds * fraction, kMinimumShift), kMaximumShift);
}

/// Puts `item` into `items`, kept in `before` order, after the items it ties with: what a stable
/// sort after appending it gives. A list in order (the normal case) takes it at its place instead
/// of being sorted again whole.
template <class T, class Before>
void insertInOrder(std::vector<T>& items, T item, Before before) {
  if (std::is_sorted(items.begin(), items.end(), before)) {
    items.insert(std::upper_bound(items.begin(), items.end(), item, before), std::move(item));
    return;
  }
  items.push_back(std::move(item));
  std::stable_sort(items.begin(), items.end(), before);
}

}  // namespace

double StoreHistory::windowDurationSeconds(const UsageObservation& observation) {
  if (observation.windowDurationMinutes && *observation.windowDurationMinutes > 0) {
    return static_cast<double>(*observation.windowDurationMinutes) * 60;
  }
  if (observation.windowKey == "seven_day") return kWeekSeconds;
  if (lowercased(observation.windowKey).find("week") != std::string::npos) return kWeekSeconds;
  return kFiveHourSeconds;
}

bool StoreHistory::windowDidReset(const UsageObservation& previous, const UsageObservation& current) {
  if (!previous.resetsAt) return false;
  const Date storedReset = *previous.resetsAt;
  const double window = windowDurationSeconds(previous);

  if (current.observedAt >= storedReset) {
    if (!current.resetsAt) return true;
    if (std::fabs(current.resetsAt->timeIntervalSince(storedReset)) > kResetTimeDrift) return true;
    // The provider still reports the old reset time: the window counts as reset once that time is
    // five minutes or more in the past.
    return current.observedAt.timeIntervalSince(storedReset) >= kResetGrace;
  }

  if (!current.resetsAt) return false;
  const double lead = storedReset.timeIntervalSince(current.observedAt);
  const double shift = current.resetsAt->timeIntervalSince(storedReset);
  if (lead <= kEarlyResetFirstLead && shift >= requiredShift(window, 0.5)) return true;
  if (lead <= kEarlyResetSecondLead && shift >= requiredShift(window, 0.25) && previous.remaining &&
      previous.remaining->kind == RemainingKind::percent && previous.remaining->value < kSecondTestStoredBelow &&
      current.remaining && current.remaining->kind == RemainingKind::percent &&
      current.remaining->value > previous.remaining->value + kSecondTestRise) {
    return true;
  }
  return false;
}

std::optional<CompletedUsageCycle> StoreHistory::closedCycle(const UsageObservation& o, Date recordedAt) {
  if (o.source == ObservationSource::manualCheck) return std::nullopt;
  const auto percent = usablePercent(o);
  if (!percent || !o.resetsAt || !(o.observedAt < *o.resetsAt)) return std::nullopt;
  // The label is fixed in Korean whatever the application's language; views translate it.
  CompletedUsageCycle cycle(
      std::nullopt, o.accountKey, o.provider, o.scope, o.bucketId, o.bucketLabel, o.windowKey,
      UsageTimeFormatter::windowLabel(o.windowKey, o.windowDurationMinutes, ResolvedAppLanguage::ko),
      o.windowDurationMinutes, *percent, *o.resetsAt, o.observedAt, recordedAt);
  if (!cycle.isValidCycle()) return std::nullopt;
  return cycle;
}

bool StoreHistory::upsertCompletedCycle(CompletedUsageCycle cycle) {
  // Looked up first: a cycle already held as it is leaves the cycles (and their revision) alone.
  const auto& held = store_.state().completedCyclesOrEmpty();
  const auto found =
      std::find_if(held.begin(), held.end(), [&](const CompletedUsageCycle& c) { return c.id == cycle.id; });
  if (found != held.end() && !(cycle.lastObservedAt > found->lastObservedAt)) return false;
  const auto at = found - held.begin();
  AppPrivateState& state = store_.editableState();
  if (!state.completedCycles) state.completedCycles.emplace();
  auto& cycles = *state.completedCycles;
  if (found != held.end()) {
    cycles[static_cast<std::size_t>(at)] = std::move(cycle);
    return true;
  }
  insertInOrder(cycles, std::move(cycle),
                [](const CompletedUsageCycle& a, const CompletedUsageCycle& b) { return a.resetsAt < b.resetsAt; });
  if (cycles.size() > AppPrivateState::kMaxCompletedCycles) {
    cycles.erase(cycles.begin(), cycles.end() - static_cast<std::ptrdiff_t>(AppPrivateState::kMaxCompletedCycles));
  }
  return true;
}

void StoreHistory::updateDailyRecord(const UsageObservation& o, const Calendar& calendar) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  if (o.source == ObservationSource::manualCheck) return;
  const auto percent = usablePercent(o);
  if (!percent) return;
  // A reading taken after its own window's reset time says nothing about that day's usage.
  if (o.resetsAt && o.observedAt >= *o.resetsAt) return;

  const double used = 100 - *percent;
  DailyUsageRecord candidate(DailyUsageRecord::dayKeyFor(o.observedAt, calendar), o.accountKey, o.provider, used, used,
                             1, o.observedAt);
  if (!state.dailyUsageRecords) state.dailyUsageRecords.emplace();
  auto& records = *state.dailyUsageRecords;
  const std::string id = candidate.id();
  if (auto it = std::find_if(records.begin(), records.end(), [&](const DailyUsageRecord& r) { return r.hasID(id); });
      it != records.end()) {
    it->peakUsedPercent = std::max(it->peakUsedPercent, used);
    if (o.observedAt >= it->lastObservedAt) {
      it->latestUsedPercent = used;
      it->lastObservedAt = o.observedAt;
    }
    it->observationCount += 1;
    return;
  }
  insertInOrder(records, std::move(candidate),
                [](const DailyUsageRecord& a, const DailyUsageRecord& b) { return a.dayKey < b.dayKey; });
  if (records.size() > AppPrivateState::kMaxDailyUsageRecords) {
    records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(AppPrivateState::kMaxDailyUsageRecords));
  }
}

Result<std::vector<UsageMergeOutcome>, UsageStoreError> StoreHistory::ingest(std::span<const UsageObservation> incoming,
                                                                             Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  std::vector<UsageMergeOutcome> outcomes;
  outcomes.reserve(incoming.size());
  bool changed = false;
  const Calendar calendar = Calendar::current();
  // Times that reach the cloud copy are cut to whole seconds here, where they are made: the copy
  // keeps no fractions, and a fraction kept here would make every sync pass see a difference.
  const Date recordedAt = now.wholeSeconds();
  for (UsageObservation observation : incoming) {
    observation.observedAt = observation.observedAt.wholeSeconds();
    // A reset time that cannot be meant (milliseconds read as seconds, say) would end the window
    // at once or never and would date its cycle nowhere: it is dropped, the reading kept.
    if (UsageMerger::hasImplausibleResetTime(observation)) {
      observation.resetsAt.reset();
      observation.resetBasis.reset();
      store_.status().appendDiagnostic(observation.provider, std::string(UsageMerger::implausibleResetTimeCode), now);
      changed = true;
    }
    if (observation.resetsAt) observation.resetsAt = observation.resetsAt->wholeSeconds();
    const ObservationRecordKey key = observation.recordKey();
    auto stored = std::find_if(state.observations.begin(), state.observations.end(),
                               [&](const UsageObservation& o) { return o.recordKey() == key; });
    std::optional<UsageObservation> existing;
    if (stored != state.observations.end()) existing = *stored;

    UsageMergeOutcome outcome = UsageMerger::mergeObservation(existing, observation);
    switch (outcome.kind()) {
      case UsageMergeOutcome::Case::rejectedInvalid:
        store_.status().appendDiagnostic(
            observation.provider, std::string(rejectedObservationCodePrefix) + outcome.reason().value_or(std::string()),
            now);
        changed = true;
        break;
      case UsageMergeOutcome::Case::updated: {
        const UsageObservation& updated = *outcome.storedObservation();
        if (existing && windowDidReset(*existing, updated)) {
          if (auto cycle = closedCycle(*existing, recordedAt)) upsertCompletedCycle(std::move(*cycle));
        }
        if (existing) {
          *stored = updated;
        } else {
          state.observations.push_back(updated);
        }
        updateDailyRecord(updated, calendar);
        changed = true;
        break;
      }
      case UsageMergeOutcome::Case::ignoredDuplicate:
      case UsageMergeOutcome::Case::ignoredStale:
        break;
    }
    outcomes.push_back(std::move(outcome));
  }
  if (changed) {
    if (auto committed = store_.commit(now); !committed) return committed.error();
  }
  return outcomes;
}

Result<std::size_t, UsageStoreError> StoreHistory::recordCompletedCycles(Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  std::size_t count = 0;
  for (const UsageObservation& observation : state.observations) {
    if (!observation.resetsAt || *observation.resetsAt > now) continue;
    if (auto cycle = closedCycle(observation, now.wholeSeconds())) {
      if (upsertCompletedCycle(std::move(*cycle))) ++count;
    }
  }
  if (count > 0) {
    if (auto persisted = store_.persistUnlessBatching(); !persisted) return persisted.error();
  }
  return count;
}

Result<Ok, UsageStoreError> StoreHistory::removeObservation(const std::string& id, Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  const auto found = std::find_if(state.observations.begin(), state.observations.end(),
                                  [&](const UsageObservation& o) { return o.id() == id; });
  if (found == state.observations.end()) return Ok{};
  const UsageObservation removed = *found;
  std::erase_if(state.observations, [&](const UsageObservation& o) { return o.id() == id; });
  // Recorded so that the reading stays gone on the other devices (cloud sync); an account without
  // a sync fingerprint never travelled.
  if (const auto fingerprint = syncFingerprintOf(state.accounts, removed.accountKey)) {
    auto& deleted =
        state.deletedObservations.emplace(state.deletedObservations.value_or(std::vector<SyncObservationTombstone>{}));
    std::erase_if(deleted, [&](const SyncObservationTombstone& t) {
      return t.provider == removed.provider && t.syncFingerprint == *fingerprint && t.bucketId == removed.bucketId &&
             t.windowKey == removed.windowKey;
    });
    // Whole seconds, rounded up, as a record written for the other devices holds them.
    deleted.push_back(SyncObservationTombstone{removed.provider, *fingerprint, removed.bucketId, removed.windowKey,
                                               Date(std::ceil(removed.observedAt.secondsSince1970)),
                                               now.wholeSeconds()});
    if (deleted.size() > SyncState::kMaxDeletedObservations) {
      deleted.erase(deleted.begin(), deleted.end() - static_cast<std::ptrdiff_t>(SyncState::kMaxDeletedObservations));
    }
  }
  return store_.commit(now);
}

Result<Ok, UsageStoreError> StoreHistory::clearCompletedCycles(const std::optional<std::string>& accountKey) {
  AppPrivateState& state = store_.editableState();
  if (!state.completedCycles || state.completedCycles->empty()) return Ok{};
  auto& cycles = *state.completedCycles;
  const auto before = cycles.size();
  if (accountKey) {
    std::erase_if(cycles, [&](const CompletedUsageCycle& c) { return c.accountKey == *accountKey; });
    // Recorded so that the account's cleared cycles stay gone on the other devices (cloud sync).
    const auto provider = std::find_if(state.accounts.begin(), state.accounts.end(),
                                       [&](const AccountProfile& a) { return a.accountKey == *accountKey; });
    if (const auto fingerprint = syncFingerprintOf(state.accounts, *accountKey);
        fingerprint && provider != state.accounts.end()) {
      auto& cleared = state.accountCyclesCleared.emplace(
          state.accountCyclesCleared.value_or(std::vector<SyncAccountCyclesClear>{}));
      std::erase_if(cleared, [&](const SyncAccountCyclesClear& c) {
        return c.provider == provider->provider && c.syncFingerprint == *fingerprint;
      });
      cleared.push_back(SyncAccountCyclesClear{provider->provider, *fingerprint,
                                               Date(std::ceil(store_.clock().now().secondsSince1970))});
      if (cleared.size() > SyncState::kMaxDeletedAccounts) {
        cleared.erase(cleared.begin(), cleared.end() - static_cast<std::ptrdiff_t>(SyncState::kMaxDeletedAccounts));
      }
    }
  } else {
    cycles.clear();
    // Recorded so that the cleared cycles stay gone on the other devices (cloud sync).
    state.completedCyclesClearedAt = store_.clock().now().wholeSeconds();
  }
  if (cycles.size() == before) return Ok{};
  return store_.persistUnlessBatching();
}

}  // namespace brelt
