/*
 * Checks that SyncState::assignFrom gives the same record as constructing one from the private
 * state. Each case builds a record from one state, assigns a second state over it and compares the
 * result with a record made directly from the second. The expected flags are worked out from a
 * copy taken before the assignment, so a case states its two inputs and no expected outcome.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/store/AppPrivateState.h"
#include "core/store/SyncState.h"

namespace brelt {
namespace sync_state_test {
namespace {

constexpr Date kNow{1'767'236'400};

CompletedUsageCycle cycle(int n) {
  // A larger n gives a later reset: cycle(1) ends 99 hours before kNow and cycle(3) 97 hours
  // before, so the cycles differ from each other.
  const Date reset = kNow.addingTimeInterval(-(100 - n) * 3600.0);
  return CompletedUsageCycle(std::nullopt, "anthropic-local-1", AIProvider::anthropic, UsageScope::shared,
                             "plan-all-models", std::nullopt, "five_hour", "5시간", 300, 40, reset,
                             reset.addingTimeInterval(-300), reset);
}

// Fills the lists and optional values of the default state, so that a value left behind or lost by
// an assignment shows up in the comparison.
AppPrivateState full() {
  AppPrivateState state = AppPrivateState::defaultState();
  state.completedCycles = std::vector{cycle(1), cycle(2), cycle(3)};
  state.dailyUsageRecords =
      std::vector{DailyUsageRecord("2025-10-10", "anthropic-local-1", AIProvider::anthropic, 64.25, 40.5, 3, kNow),
                  DailyUsageRecord("2025-10-11", "anthropic-local-1", AIProvider::anthropic, 12, 10, 1, kNow)};
  state.notifiedUnderuseCycleKeys = std::vector<std::string>{"a", "b"};
  state.notifiedOveruseCycleKeys = std::vector<std::string>{"c"};
  state.deletedAccounts = std::vector{SyncAccountTombstone{AIProvider::openai, "fp-1", kNow}};
  state.completedCyclesClearedAt = kNow;
  state.deletedObservations =
      std::vector{SyncObservationTombstone{AIProvider::openai, "fp-1", "codex", "five_hour", kNow, kNow}};
  state.accountCyclesCleared = std::vector{SyncAccountCyclesClear{AIProvider::google, "fp-2", kNow}};
  state.refreshIntervalMinutes = 15;
  state.settingsUpdatedAt = std::map<std::string, Date>{{"refreshIntervalMinutes", kNow}};
  return state;
}

// A record assigned over another one is the record made afresh, whatever each list held before:
// longer, shorter, absent or empty; it tells whether anything, and whether the cycles, differed.
TEST(SyncStateTest, AssigningOverARecordGivesTheRecordMadeAfresh) {
  struct Case {
    const char* name;
    std::function<AppPrivateState()> before;
    std::function<AppPrivateState()> after;
  };
  const Case cases[] = {
      {"every list filled over empty ones", [] { return AppPrivateState::defaultState(); }, full},
      {"every list emptied", full, [] { return AppPrivateState::defaultState(); }},
      {"lists shorter and longer, a setting gone", full,
       [] {
         AppPrivateState state = full();
         // Cycles shrink from three to two while daily records grow from two to three. The added
         // record copies the first one and gets its own day, so it is not a duplicate.
         state.completedCycles->pop_back();
         state.dailyUsageRecords->push_back(state.dailyUsageRecords->front());
         state.dailyUsageRecords->back().dayKey = "2025-10-12";
         state.notifiedUnderuseCycleKeys = std::vector<std::string>{};
         // Reset makes the list absent, whereas the underuse keys above stay present but empty;
         // both forms have to replace a filled list.
         state.deletedAccounts.reset();
         state.completedCyclesClearedAt.reset();
         // The value goes while its entry in settingsUpdatedAt stays.
         state.refreshIntervalMinutes.reset();
         state.accounts.push_back(AppPrivateState::defaultAccount(AIProvider::google));
         state.accounts.back().accountKey = "google-2";
         return state;
       }},
      {"the same record", full, full},
      {"a day changed in place, the cycles kept", full,
       [] {
         AppPrivateState state = full();
         // Both lists keep their lengths, so a comparison of sizes alone would miss this change;
         // the cycles flag has to stay false.
         state.dailyUsageRecords->back().latestUsedPercent = 11;
         return state;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncState record(c.before());
    // This copy has to be taken first, because assignFrom changes the record in place.
    const SyncState before = record;
    const AppPrivateState after = c.after();
    const SyncState::Assigned assigned = record.assignFrom(after);
    EXPECT_EQ(record, SyncState(after));
    EXPECT_EQ(assigned.changed, before != record);
    EXPECT_EQ(assigned.completedCyclesChanged, before.completedCycles != record.completedCycles);
  }
}

}  // namespace
}  // namespace sync_state_test
}  // namespace brelt
