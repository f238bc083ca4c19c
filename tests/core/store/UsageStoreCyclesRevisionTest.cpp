// The completed cycles' revision moves with every operation that may change them, and only then:
// the state file and the views keep what they built from the cycles while it stands still, so a
// change that did not move it would never be written or shown.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "core/store/UsageStore.h"

namespace brelt::testing {
namespace usage_store_cycles_revision_test {
namespace {

Date at(int hour, int minute) { return kT0.addingTimeInterval(hour * 3600.0 + minute * 60.0); }

// The first argument, an empty optional, gives no id. Tests pass the account key and the reset
// time, so the cycle can belong to an account made during the run.
CompletedUsageCycle cycleOf(std::string accountKey, Date reset) {
  return CompletedUsageCycle(std::nullopt, std::move(accountKey), AIProvider::anthropic, UsageScope::shared,
                             "plan-all-models", std::nullopt, "five_hour", "5시간", 300, 30, reset,
                             reset.addingTimeInterval(-600), reset);
}

/// Takes in a synced record; the record the store then holds, as handed back, is the one it holds.
void applySynced(UsageStore& store, const SyncState& synced, std::optional<Date> syncedAt, Date now) {
  // A failed ASSERT here leaves this helper but not the test, so the loop below still compares
  // cycles and revision for the step.
  auto taken = store.applySyncedState(synced, syncedAt, now);
  ASSERT_TRUE(taken);
  // The comparison is with the store's state after the call, not with the record passed in, so it
  // also holds when the store drops an invalid entry.
  EXPECT_EQ(taken->held, SyncState(store.state()));
}

void applySynced(UsageStore& store, const SyncState& synced, Date now) { applySynced(store, synced, now, now); }

// The steps run in order on one store and build on each other: the reading after the reset needs
// the window stored by the first two, and the deletion needs the account added earlier.
TEST_F(StoreTest, TheCyclesRevisionMovesExactlyWhenTheCyclesMayChange) {
  struct Step {
    const char* name;
    std::function<void(UsageStore&)> run;
    bool changesCycles;
  };
  // Declared outside the table because two steps capture it by reference: one fills it with the
  // new account's key, a later one deletes that account.
  std::string otherAccount;
  const std::vector<Step> steps{
      {"a reading",
       [](UsageStore& s) {
         ASSERT_TRUE(s.history().ingest(std::vector{claudeFiveHour(60, at(1, 0), at(2, 0))}, at(1, 0)));
       },
       false},
      {"the next reading of the same window",
       [](UsageStore& s) {
         // The reset time is still 2:00, so this replaces the stored 60 with 50 and closes
         // nothing.
         ASSERT_TRUE(s.history().ingest(std::vector{claudeFiveHour(50, at(1, 10), at(2, 0))}, at(1, 10)));
       },
       false},
      {"a diagnostic",
       [](UsageStore& s) { ASSERT_TRUE(s.status().recordDiagnostic(std::nullopt, "claude_usage_timeout", at(1, 11))); },
       false},
      {"the cycles check before the reset",
       [](UsageStore& s) { ASSERT_TRUE(s.history().recordCompletedCycles(at(1, 20))); }, false},
      {"a reading of the window after its reset",
       [](UsageStore& s) {
         // Read at 2:05, past the stored 2:00 reset, and with a new reset at 7:00: the stored
         // window closes into a cycle with 50 percent used.
         ASSERT_TRUE(s.history().ingest(std::vector{claudeFiveHour(90, at(2, 5), at(7, 0))}, at(2, 5)));
       },
       true},
      {"the cycles check once the next reset passed",
       [](UsageStore& s) { ASSERT_TRUE(s.history().recordCompletedCycles(at(7, 1))); }, true},
      {"the cycles check again", [](UsageStore& s) { ASSERT_TRUE(s.history().recordCompletedCycles(at(7, 2))); },
       false},
      {"a synced record with the same cycles and a new reading",
       [](UsageStore& s) {
         SyncState synced(s.state());
         synced.observations.push_back(observation(AIProvider::anthropic, "anthropic-local-1", "plan-all-models",
                                                   "seven_day", 10080, 70, at(7, 3), at(96, 0)));
         applySynced(s, synced, at(7, 3));
       },
       false},
      {"a synced record with the same cycles and a reading changed",
       [](UsageStore& s) {
         SyncState synced(s.state());
         synced.observations.back().remaining->value = 65;
         applySynced(s, synced, at(7, 3), at(7, 3));
       },
       false},
      {"a synced record with one cycle changed",
       [](UsageStore& s) {
         SyncState synced(s.state());
         // The new value must differ from the one held. The cycles so far used 50 and 10 percent,
         // so 12 is a change whichever comes first.
         synced.completedCycles.front().usedPercent = 12;
         applySynced(s, synced, at(7, 4));
       },
       true},
      {"a synced record with a cycle of another account",
       [&otherAccount](UsageStore& s) {
         auto added = s.accounts().addAccount(AIProvider::anthropic, "Work", at(7, 5));
         ASSERT_TRUE(added);
         otherAccount = added->accountKey;
         // Copied after the account was added, so the record names the account its new cycle
         // belongs to. The cycle resets at 0:30, before the others, hence the insertion at the
         // front.
         SyncState synced(s.state());
         synced.completedCycles.insert(synced.completedCycles.begin(), cycleOf(otherAccount, at(0, 30)));
         applySynced(s, synced, std::nullopt, at(7, 5));
       },
       true},
      {"a synced record with an invalid cycle, dropped on taking it in",
       [](UsageStore& s) {
         SyncState synced(s.state());
         CompletedUsageCycle invalid = cycleOf("anthropic-local-1", at(0, 40));
         invalid.usedPercent = -5;
         synced.completedCycles.push_back(invalid);
         applySynced(s, synced, std::nullopt, at(7, 6));
       },
       false},
      {"the account with its cycle deleted",
       [&otherAccount](UsageStore& s) { ASSERT_TRUE(s.accounts().deleteAccount(otherAccount, at(7, 7))); }, true},
      {"one account's cycles cleared",
       [](UsageStore& s) { ASSERT_TRUE(s.history().clearCompletedCycles(std::string("anthropic-local-1"))); }, true},
  };
  UsageStore& store = open(kT0);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Held by value, since the step may change the store's own list.
    const auto cyclesBefore = store.state().completedCyclesOrEmpty();
    const auto revisionBefore = store.completedCyclesRevision();
    step.run(store);
    // Checks the table's own claim against the real cycles first. A mismatch ends the test, as
    // later steps would start from the wrong state.
    ASSERT_EQ(store.state().completedCyclesOrEmpty() != cyclesBefore, step.changesCycles);
    EXPECT_EQ(store.completedCyclesRevision() != revisionBefore, step.changesCycles);
    // What the state file holds follows the cycles whatever the revision did.
    ASSERT_TRUE(store.persistPrivateState());
    // Compares the optionals themselves, so a missing list and an empty one count as different.
    EXPECT_EQ(stateOnDisk().completedCycles, store.state().completedCycles);
  }
}

}  // namespace
}  // namespace usage_store_cycles_revision_test
}  // namespace brelt::testing
