/*
 * Checks how usage readings become stored observations, completed cycles and daily records. The
 * first tests call the static window rules of StoreHistory directly: how long a window is, when it
 * has reset and which reading may close it. The others send readings through ingest, which merges
 * them, closes a stored window that has reset and updates the day's record, or call
 * recordCompletedCycles, which closes windows by the clock without a new reading. Results are read
 * from memory and from the files, and a file is marked beforehand where a test must show whether
 * it was written. Times are offsets from one fixed UTC day, so the limits can be tested to the
 * second.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "StoreTestSupport.h"

namespace brelt::testing {
namespace usage_store_observations_test {
namespace {

/// 2026-01-01T00:00:00Z.
constexpr Date kDay{1'767'225'600};

Date clock(int hour, int minute, int second = 0) {
  return kDay.addingTimeInterval(hour * 3600.0 + minute * 60.0 + second);
}

// Works on its own copy, so the caller's reading stays as it was. The reading must have a
// remaining value, because the optional is dereferenced unchecked.
UsageObservation withRemaining(UsageObservation o, double percent) {
  o.remaining->value = percent;
  return o;
}

// A positive duration decides, in minutes: 60 gives 3600 seconds even for the key seven_day.
// Without one the key decides: seven_day, or a key with "week" in any case, gives 604,800 seconds,
// and the other key tried falls back to 18,000.
TEST(UsageStoreWindowTest, WindowLength) {
  struct Case {
    const char* name;
    std::string key;
    std::optional<std::int64_t> minutes;
    double seconds;
  };
  const Case cases[] = {
      {"duration wins", "seven_day", 60, 3600},
      {"zero duration is ignored", "seven_day", 0, 604'800},
      {"seven_day", "seven_day", std::nullopt, 604'800},
      {"week in any case", "Premium-WEEKLY", std::nullopt, 604'800},
      {"anything else is five hours", "monthly", std::nullopt, 18'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Just a carrier for the key and the duration, both overwritten below. It has no reset time,
    // so the length cannot come from one.
    auto o = claudeFiveHour(50, kDay, std::nullopt);
    o.windowKey = c.key;
    o.windowDurationMinutes = c.minutes;
    EXPECT_EQ(StoreHistory::windowDurationSeconds(o), c.seconds);
  }
}

// Two situations are told apart. Once the stored reset time has passed, a reading means a reset
// unless it still reports the old time shortly afterwards. Before that time, the reported reset
// must have moved far enough ahead, and a smaller move needs a rise in the remaining percentage as
// well.
TEST(UsageStoreWindowTest, ResetDetection) {
  const auto fiveHour = [](double remaining, Date observed, std::optional<Date> reset) {
    return claudeFiveHour(remaining, observed, reset);
  };
  // Remaining is 50 in both readings, so there is no rise and the shift of the reset time alone
  // decides. With no duration given, the week's length comes from the key.
  const auto weekly = [](Date observed, Date reset) {
    return observation(AIProvider::anthropic, "anthropic-local-1", "plan-all-models", "seven_day", std::nullopt, 50,
                       observed, reset);
  };
  // The duration of 60 matters here: the key "hourly" alone would make this a five-hour window.
  const auto oneHour = [](Date observed, Date reset) {
    return observation(AIProvider::anthropic, "anthropic-local-1", "plan-all-models", "hourly", 60, 50, observed,
                       reset);
  };
  const Date noon = clock(12, 0);
  // The five-hour cases start from this reading unless they name another: 20 percent left at
  // 11:00, reset due at noon.
  const auto stored = fiveHour(20, clock(11, 0), noon);
  const Date weekEnd = clock(12, 0);
  const auto storedWeek = weekly(clock(10, 0), weekEnd);
  struct Case {
    const char* name;
    UsageObservation previous;
    UsageObservation current;
    bool reset;
  };
  // Many cases stand in pairs on both sides of a limit. For five hours, noon to 14:30 is half the
  // window and enough alone; one second less needs a rise. A shift of 75 minutes passes with a
  // rise of 1.5 points but not with exactly 1. A reading 31 minutes before the reset is too early,
  // even at 90 percent. A week needs a shift of 24 hours rather than half its length, and a
  // one-hour window needs 30 minutes.
  const Case cases[] = {
      {"past the reset, old reset time reported within 5 min", stored, fiveHour(20, clock(12, 3), clock(12, 0, 30)),
       false},
      {"past the reset, old reset time 5 min old", stored, fiveHour(20, clock(12, 5), noon), true},
      {"past the reset, new reset time", stored, fiveHour(20, clock(12, 1), clock(17, 0)), true},
      {"past the reset, no reset time", stored, fiveHour(20, noon, std::nullopt), true},
      {"early, first test", stored, fiveHour(20, clock(11, 56), clock(14, 30)), true},
      {"early, shift one second short", stored, fiveHour(20, clock(11, 56), clock(14, 29, 59)), false},
      {"early, second test with a rise", stored, fiveHour(90, clock(11, 56), clock(14, 29, 59)), true},
      {"early, rise of 1.5 points", stored, fiveHour(21.5, clock(11, 40), clock(13, 15)), true},
      {"early, rise of exactly 1 point", stored, fiveHour(21, clock(11, 40), clock(13, 15)), false},
      {"early, stored at 99.999", withRemaining(stored, 99.999), fiveHour(100, clock(11, 40), clock(13, 15)), false},
      {"early, lead over 30 min", stored, fiveHour(90, clock(11, 29), clock(17, 0)), false},
      {"early, no reset time", stored, fiveHour(90, clock(11, 59), std::nullopt), false},
      {"stored without reset time", fiveHour(20, clock(11, 0), std::nullopt), fiveHour(90, clock(23, 0), clock(23, 30)),
       false},
      {"weekly, 23h59m later", storedWeek, weekly(clock(11, 56), weekEnd.addingTimeInterval(86'340)), false},
      {"weekly, 24h later", storedWeek, weekly(clock(11, 56), weekEnd.addingTimeInterval(86'400)), true},
      {"one-hour window needs 30 min", oneHour(clock(11, 0), noon), oneHour(clock(11, 58), clock(12, 30)), true},
      {"one-hour window, 29 min", oneHour(clock(11, 0), noon), oneHour(clock(11, 58), clock(12, 29)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the arguments matters: the stored reading comes first and supplies the reset
    // time that the new one is measured against.
    EXPECT_EQ(StoreHistory::windowDidReset(c.previous, c.current), c.reset);
  }
}

// Used and wasted add up to 100: a last reading with 40 percent left gives 60 used and 40 wasted.
TEST(UsageStoreWindowTest, ClosedCycleRules) {
  const Date reset = clock(12, 0);
  auto good = claudeFiveHour(40, clock(11, 0), reset);
  auto cycle = StoreHistory::closedCycle(good, reset);
  ASSERT_TRUE(cycle);
  EXPECT_EQ(cycle->usedPercent, 60);
  EXPECT_EQ(cycle->wastedPercent, 40);
  EXPECT_EQ(cycle->windowLabel, "5시간");
  // The id is built from the account, provider, bucket, window key and reset time. The used
  // percentage is not part of it, so a later reading of the same window can find its cycle again.
  EXPECT_EQ(cycle->id, CompletedUsageCycle::cycleID("anthropic-local-1", AIProvider::anthropic, "plan-all-models",
                                                    "five_hour", reset));

  // Four readings that give no cycle: one entered by a manual check, one that holds an amount
  // instead of a percentage, one taken at the reset itself rather than before it, and one with 100
  // percent left, where nothing was used.
  auto manual = good;
  manual.source = ObservationSource::manualCheck;
  auto amount = good;
  amount.remaining = RemainingValue{RemainingKind::amount, 40, "credits"};
  auto afterReset = claudeFiveHour(40, reset, reset);
  auto untouched = claudeFiveHour(100, clock(11, 0), reset);
  for (const auto* o : {&manual, &amount, &afterReset, &untouched}) EXPECT_FALSE(StoreHistory::closedCycle(*o, reset));
}

using UsageStoreIngestTest = StoreTest;

// Neither opening the store nor an empty ingest creates the support directory. The call still
// succeeds, with an empty list of outcomes.
TEST_F(UsageStoreIngestTest, EmptyIngestWritesNothing) {
  auto& store = open();
  auto outcomes = store.history().ingest({}, kT0);
  ASSERT_TRUE(outcomes);
  EXPECT_TRUE(outcomes->empty());
  EXPECT_FALSE(std::filesystem::exists(support()));
}

TEST_F(UsageStoreIngestTest, SecondReadingOfTheSameWindowMergesWithTheFirst) {
  auto& store = open();
  // The newer reading comes first on purpose. The one from 10:00 is then stale against 11:00,
  // although it is later in the list.
  const std::vector readings{claudeFiveHour(40, clock(11, 0), clock(12, 0)),
                             claudeFiveHour(60, clock(10, 0), clock(12, 0))};
  auto outcomes = store.history().ingest(readings, clock(11, 0));
  ASSERT_TRUE(outcomes);
  ASSERT_EQ(outcomes->size(), 2u);
  // Outcomes follow the order of the input. A window's first reading is reported as updated too,
  // though nothing was stored before.
  EXPECT_EQ((*outcomes)[0].kind(), UsageMergeOutcome::Case::updated);
  EXPECT_EQ((*outcomes)[1].kind(), UsageMergeOutcome::Case::ignoredStale);
  ASSERT_EQ(stateOnDisk().observations.size(), 1u);
  EXPECT_EQ(stateOnDisk().observations[0].remaining->value, 40);
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).generatedAt, clock(11, 0));
}

TEST_F(UsageStoreIngestTest, OutOfRangePercentIsRejectedWithADiagnostic) {
  auto& store = open();
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(50, clock(9, 0), clock(12, 0))}, clock(9, 0)));
  // Marked after the valid reading was saved, so a write found later belongs to the batch.
  markWithSentinel(stateFile());

  ASSERT_TRUE(store.performBatch(clock(10, 0), true, [&]() -> Result<Ok, UsageStoreError> {
    // Inside this lambda the checks are EXPECT, because a failing ASSERT returns without a value
    // and the lambda must return a Result.
    auto outcomes = store.history().ingest(std::vector{claudeFiveHour(150, clock(10, 0), clock(12, 0))}, clock(10, 0));
    EXPECT_TRUE(outcomes);
    EXPECT_EQ(outcomes->at(0).kind(), UsageMergeOutcome::Case::rejectedInvalid);
    // The rejection has already been noted, but the batch holds the write back until its function
    // has returned.
    EXPECT_FALSE(writtenSinceMark(stateFile()));
    return Ok{};
  }));
  const auto written = stateOnDisk();
  ASSERT_EQ(written.diagnosticLogs.size(), 1u);
  EXPECT_EQ(written.diagnosticLogs[0].code, "rejected_observation_percent_out_of_range");
  EXPECT_EQ(written.diagnosticLogs[0].provider, AIProvider::anthropic);
  EXPECT_EQ(written.diagnosticLogs[0].timestamp, clock(10, 0));
  // The rejected 150 leaves the stored 50 in place.
  EXPECT_EQ(written.observations.at(0).remaining->value, 50);
}

TEST_F(UsageStoreIngestTest, AResetTimeInMillisecondsIsDroppedAndTheStateSurvivesARestart) {
  auto& store = open();
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(35, clock(11, 30), clock(12, 0))}, clock(11, 30)));
  // This reading closes the first window, so the file also holds a cycle and a daily record that
  // must survive the restart.
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(100, clock(12, 6), clock(17, 0))}, clock(12, 7)));
  ASSERT_EQ(store.state().completedCyclesOrEmpty().size(), 1u);

  // Each source that can hand over a reset time, with milliseconds where seconds belong.
  const Date inMilliseconds(clock(17, 0).secondsSince1970 * 1000);
  struct Source {
    AIProvider provider;
    const char* bucket;
    ObservationSource source;
  };
  const Source sources[] = {
      {AIProvider::openai, "codex", ObservationSource::codexAppServer},
      {AIProvider::google, "gemini-pro", ObservationSource::antigravityUsageCommand},
      {AIProvider::google, "gemini-flash", ObservationSource::antigravityStatusLine},
      {AIProvider::anthropic, "plan-opus", ObservationSource::claudeCodeStatusLine},
  };
  for (const auto& s : sources) {
    // Buckets differ between the sources, so each reading opens a window of its own. Multiplied by
    // 1000, the reset time lies some 56,000 years ahead.
    auto o = observation(s.provider, "local", s.bucket, "five_hour", 300, 40, clock(12, 30), inMilliseconds, s.source);
    auto outcomes = store.history().ingest(std::vector{o}, clock(12, 30));
    ASSERT_TRUE(outcomes);
    // An implausible reset time does not reject the reading: its percentage is stored, without a
    // reset time.
    ASSERT_EQ(outcomes->at(0).kind(), UsageMergeOutcome::Case::updated) << rawValue(s.source);
    EXPECT_FALSE(outcomes->at(0).storedObservation()->resetsAt) << rawValue(s.source);
  }
  // A waiting status-line event keeps its envelope as it came: the file must still read back.
  PendingUnlinkedEvent pending;
  pending.id = "pending-1";
  pending.receivedAt = clock(12, 40);
  pending.reason = std::string(PendingUnlinkedEvent::noMatchingAccountReason);
  pending.envelope.eventId = "event-1";
  pending.envelope.provider = BridgeProvider::claude;
  pending.envelope.observedAt = clock(12, 40);
  BridgeObservationItem item;
  item.bucketId = "plan-all-models";
  item.windowKey = "five_hour";
  item.remaining = BridgeRemainingValue{BridgeRemainingKind::percent, 40, std::string("%")};
  item.resetsAt = inMilliseconds;
  pending.envelope.items.push_back(item);
  ASSERT_TRUE(store.status().addPendingUnlinkedEvent(pending, clock(12, 40)));

  // A full copy, to compare with the state that is read back from the file after reopening.
  const AppPrivateState before = store.state();
  std::int64_t dropped = 0;
  for (const auto& d : before.diagnosticLogs) {
    // Occurrences are summed instead of entries, because a repeated problem of one provider is
    // counted on its newest entry. The two google readings can therefore share one.
    if (d.code == UsageMerger::implausibleResetTimeCode) dropped += d.occurrences();
  }
  // One for each source in the table. The waiting event adds none, since its reset time is kept.
  EXPECT_EQ(dropped, 4);

  auto& reopened = open(clock(13, 0));
  EXPECT_EQ(reopened.state(), before);
  for (const auto& d : reopened.state().diagnosticLogs) EXPECT_NE(d.code, "corrupted_state_reset");
  // Four from the table and the window read at 12:06, which replaced the reading from 11:30.
  EXPECT_EQ(reopened.state().observations.size(), 5u);
  EXPECT_EQ(reopened.state().completedCyclesOrEmpty().size(), 1u);
  EXPECT_FALSE(reopened.state().dailyUsageRecordsOrEmpty().empty());
  ASSERT_EQ(reopened.state().pendingUnlinkedEvents.size(), 1u);
  EXPECT_EQ(reopened.state().pendingUnlinkedEvents[0].envelope.items[0].resetsAt, inMilliseconds);
}

TEST_F(UsageStoreIngestTest, ResetClosesTheStoredWindowIntoACycle) {
  auto& store = open();
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(35, clock(11, 30), clock(12, 0))}, clock(11, 30)));
  // Observed at 12:06 but ingested at 12:07. The cycle takes its last reading and reset time from
  // the stored observation, and its recording time from the ingest.
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(100, clock(12, 6), clock(17, 0))}, clock(12, 7)));
  const auto& cycles = store.state().completedCyclesOrEmpty();
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].usedPercent, 65);
  EXPECT_EQ(cycles[0].wastedPercent, 35);
  EXPECT_EQ(cycles[0].lastObservedAt, clock(11, 30));
  EXPECT_EQ(cycles[0].resetsAt, clock(12, 0));
  EXPECT_EQ(cycles[0].recordedAt, clock(12, 7));
  EXPECT_EQ(store.state().observations.at(0).remaining->value, 100);

  // A stored amount gives no cycle.
  auto amount = claudeFiveHour(0, clock(12, 10), clock(17, 0));
  amount.bucketId = "credits";
  amount.remaining = RemainingValue{RemainingKind::amount, 12, "credits"};
  auto next = amount;
  // 17:10 is past the stored 17:00 and the new reset is 22:00, so the window did reset. It is the
  // kind of value that prevents a cycle.
  next.observedAt = clock(17, 10);
  next.resetsAt = clock(22, 0);
  ASSERT_TRUE(store.history().ingest(std::vector{amount}, clock(12, 10)));
  ASSERT_TRUE(store.history().ingest(std::vector{next}, clock(17, 10)));
  EXPECT_EQ(store.state().completedCyclesOrEmpty().size(), 1u);
}

// No new reading arrives here: the clock reaching the reset time is enough, and exactly 12:00
// counts as reached. The manual reading is due at the same time but gives no cycle.
TEST_F(UsageStoreIngestTest, CyclesRecordedWhenTheResetTimePasses) {
  auto& store = open();
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(40, clock(11, 0), clock(12, 0))}, clock(11, 0)));
  auto manual = claudeFiveHour(10, clock(11, 0), clock(12, 0));
  manual.bucketId = "manual";
  manual.source = ObservationSource::manualCheck;
  ASSERT_TRUE(store.history().ingest(std::vector{manual}, clock(11, 0)));
  markWithSentinel(supportSnapshot());

  auto count = store.history().recordCompletedCycles(clock(12, 0));
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1u);
  const auto cycles = stateOnDisk().completedCyclesOrEmpty();
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].bucketId, "plan-all-models");
  EXPECT_EQ(cycles[0].usedPercent, 60);
  EXPECT_EQ(cycles[0].wastedPercent, 40);
  EXPECT_EQ(cycles[0].recordedAt, clock(12, 0));
  // Recording a cycle writes the state file and leaves the snapshot alone.
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));

  markWithSentinel(stateFile());
  count = store.history().recordCompletedCycles(clock(12, 10));
  ASSERT_TRUE(count);
  // The cycle is already recorded from the same last reading, so it is neither counted nor written
  // again.
  EXPECT_EQ(*count, 0u);
  EXPECT_FALSE(writtenSinceMark(stateFile()));
}

// The bucket can be chosen so that two cycles with the same reset time remain different cycles.
CompletedUsageCycle cycleResettingAt(Date reset, std::string bucket = "plan-all-models") {
  return CompletedUsageCycle(std::nullopt, "anthropic-local-1", AIProvider::anthropic, UsageScope::shared,
                             std::move(bucket), std::nullopt, "five_hour", "5시간", 300, 30, reset,
                             reset.addingTimeInterval(-600), reset);
}

TEST_F(UsageStoreIngestTest, CycleCapDropsTheEarliestResets) {
  auto state = AppPrivateState::defaultState();
  state.completedCycles.emplace();
  for (int i = 0; i < 500; ++i)
    state.completedCycles->push_back(cycleResettingAt(clock(0, 0).addingTimeInterval(i * 3600.0)));
  // Written before the store opens, which then loads exactly 500 cycles, the most it keeps, with
  // resets from hour 0 to hour 499.
  writeState(state);
  auto& store = open(clock(0, 0));
  ASSERT_EQ(store.state().completedCyclesOrEmpty().size(), 500u);

  // Later than all: the earliest goes.
  auto later = claudeFiveHour(20, kDay.addingTimeInterval(600 * 3600.0), kDay.addingTimeInterval(601 * 3600.0));
  ASSERT_TRUE(store.history().ingest(std::vector{later}, later.observedAt));
  // The reset at hour 601 makes 501 cycles, so the one from hour 0 goes and the list starts at
  // 1:00.
  ASSERT_EQ(*store.history().recordCompletedCycles(*later.resetsAt), 1u);
  auto cycles = store.state().completedCyclesOrEmpty();
  ASSERT_EQ(cycles.size(), 500u);
  EXPECT_EQ(cycles.front().resetsAt, clock(1, 0));
  EXPECT_EQ(cycles.back().resetsAt, *later.resetsAt);

  // Earlier than all: added, then dropped again at once; still counted.
  auto earlier = claudeFiveHour(20, kDay.addingTimeInterval(-7200), kDay.addingTimeInterval(-3600));
  // Needs its own bucket: in the other one this reading would be stale against the one from hour
  // 600.
  earlier.bucketId = "old";
  ASSERT_TRUE(store.history().ingest(std::vector{earlier}, earlier.observedAt));
  // The count tells how many cycles were recorded, not how many remain. The window from hour 601
  // was recorded before and does not count again.
  EXPECT_EQ(*store.history().recordCompletedCycles(*later.resetsAt), 1u);
  cycles = store.state().completedCyclesOrEmpty();
  EXPECT_EQ(cycles.size(), 500u);
  EXPECT_EQ(cycles.front().resetsAt, clock(1, 0));
}

TEST_F(UsageStoreIngestTest, ANewCycleGoesInResetOrderAfterThoseWithTheSameReset) {
  // Stored in order, or out of order (a file written otherwise): either way the list ends in reset
  // order, the new cycle after the two that reset at the same time, and ties keep their order.
  const std::vector<std::vector<std::pair<std::string, int>>> storedLists{
      {{"a", 1}, {"b", 2}, {"c", 2}, {"d", 3}},
      {{"d", 3}, {"b", 2}, {"a", 1}, {"c", 2}},
  };
  for (const auto& stored : storedLists) {
    SCOPED_TRACE(stored.front().first);
    // Clears what the previous round left on disk, so the second list is not mixed with the first.
    std::filesystem::remove_all(support());
    auto state = AppPrivateState::defaultState();
    state.completedCycles.emplace();
    for (const auto& [bucket, hour] : stored)
      state.completedCycles->push_back(cycleResettingAt(clock(hour, 0), bucket));
    writeState(state);
    auto& store = open(clock(0, 0));

    auto reading = claudeFiveHour(40, clock(1, 30), clock(2, 0));
    reading.bucketId = "new";
    ASSERT_TRUE(store.history().ingest(std::vector{reading}, clock(1, 30)));
    ASSERT_EQ(*store.history().recordCompletedCycles(clock(2, 0)), 1u);
    std::vector<std::string> buckets;
    for (const auto& cycle : store.state().completedCyclesOrEmpty()) buckets.push_back(cycle.bucketId);
    // The unordered list d, b, a, c becomes a, b, c, d with b still before c, and the new 2:00
    // cycle goes between c and d.
    EXPECT_EQ(buckets, (std::vector<std::string>{"a", "b", "c", "new", "d"}));
  }
}

TEST_F(UsageStoreIngestTest, UpdatedCycleKeepsItsPosition) {
  auto& store = open();
  // Same five-minute slot, later last reading: the same cycle, replaced where it stands even
  // though its new reset time now sorts after the other cycle's.
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(40, clock(11, 0), clock(12, 0, 40))}, clock(11, 0)));
  auto other = claudeFiveHour(40, clock(11, 0), clock(12, 0, 45));
  other.bucketId = "other";
  ASSERT_TRUE(store.history().ingest(std::vector{other}, clock(11, 0)));
  // Both windows are recorded first, at 12:00:40 and 12:00:45, which puts plan-all-models in front
  // of the other.
  ASSERT_EQ(*store.history().recordCompletedCycles(clock(12, 2)), 2u);
  ASSERT_EQ(store.state().completedCyclesOrEmpty()[0].bucketId, "plan-all-models");

  auto later = claudeFiveHour(30, clock(11, 30), clock(12, 0, 50));
  ASSERT_TRUE(store.history().ingest(std::vector{later}, clock(11, 30)));
  // Replacing a cycle counts as one recorded, though the list stays at two. Its new reset,
  // 12:00:50, is now later than the other's 12:00:45.
  ASSERT_EQ(*store.history().recordCompletedCycles(clock(12, 3)), 1u);
  const auto& cycles = store.state().completedCyclesOrEmpty();
  ASSERT_EQ(cycles.size(), 2u);
  EXPECT_EQ(cycles[0].bucketId, "plan-all-models");
  EXPECT_EQ(cycles[0].lastObservedAt, clock(11, 30));
  EXPECT_EQ(cycles[0].resetsAt, clock(12, 0, 50));
}

// Three of the five readings count, with 70, 90 and 80 percent used. The amount has no percentage,
// and the last reading was taken after its own reset.
TEST_F(UsageStoreIngestTest, DailyRecordCountsEveryWindowOfAnAccount) {
  auto& store = open();
  auto nine = claudeFiveHour(30, clock(9, 0), clock(12, 0));
  auto ten = claudeFiveHour(10, clock(10, 0), clock(15, 0));
  ten.bucketId = "opus";
  auto eight = claudeFiveHour(20, clock(8, 0), clock(12, 0));
  eight.windowKey = "seven_day";
  auto amount = claudeFiveHour(0, clock(11, 0), clock(12, 0));
  amount.windowKey = "credits";
  amount.remaining = RemainingValue{RemainingKind::amount, 5, "credits"};
  auto pastReset = claudeFiveHour(0, clock(13, 0), clock(12, 0));
  pastReset.windowKey = "stale";
  ASSERT_TRUE(store.history().ingest(std::vector{nine, ten, eight, amount, pastReset}, clock(13, 0)));

  const auto& records = store.state().dailyUsageRecordsOrEmpty();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].dayKey, "2026-01-01");
  EXPECT_EQ(records[0].peakUsedPercent, 90);
  EXPECT_EQ(records[0].latestUsedPercent, 90);
  // The latest reading goes by observation time, not by place in the list: 10:00 wins although the
  // one from 8:00 comes after it. The uncounted readings from 11:00 and 13:00 do not move it.
  EXPECT_EQ(records[0].lastObservedAt, clock(10, 0));
  EXPECT_EQ(records[0].observationCount, 3);
}

TEST_F(UsageStoreIngestTest, DailyRecordsSplitAtLocalMidnight) {
  ScopedEnvironmentVariable seoul("TZ", "Asia/Seoul");  // UTC+9: local midnight is 15:00 UTC
  auto& store = open();
  // These two minutes are 23:59 and 00:01 in Seoul but fall on one UTC day. They also share a
  // window, so the days are kept apart even where the observations merge.
  auto before = claudeFiveHour(50, clock(14, 59), clock(18, 0));
  auto after = claudeFiveHour(40, clock(15, 1), clock(18, 0));
  ASSERT_TRUE(store.history().ingest(std::vector{before, after}, clock(15, 1)));
  const auto& records = store.state().dailyUsageRecordsOrEmpty();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].dayKey, "2026-01-01");
  EXPECT_EQ(records[1].dayKey, "2026-01-02");
}

TEST_F(UsageStoreIngestTest, DailyRecordCapKeepsTheLatestDays) {
  auto state = AppPrivateState::defaultState();
  state.dailyUsageRecords.emplace();
  const Calendar utc(TimeZone::utc());
  for (int i = 0; i < 540; ++i) {
    // Runs from 540 days before the fixed day up to the day before it, oldest first, which fills
    // the list exactly.
    const Date day = kDay.addingTimeInterval(-(540 - i) * 86'400.0);
    state.dailyUsageRecords->emplace_back(DailyUsageRecord::dayKeyFor(day, utc), "anthropic-local-1",
                                          AIProvider::anthropic, 10, 10, 1, day);
  }
  const std::string oldest = state.dailyUsageRecords->front().dayKey;
  writeState(state);
  auto& store = open();
  // Adds the 541st day, so the oldest record has to go.
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(50, clock(9, 0), clock(12, 0))}, clock(9, 0)));
  const auto& records = store.state().dailyUsageRecordsOrEmpty();
  ASSERT_EQ(records.size(), 540u);
  EXPECT_NE(records.front().dayKey, oldest);
  EXPECT_EQ(records.back().dayKey, "2026-01-01");
}

TEST_F(UsageStoreIngestTest, RemovingAndClearing) {
  auto& store = open();
  ASSERT_TRUE(store.history().ingest(std::vector{claudeFiveHour(40, clock(11, 0), clock(12, 0))}, clock(11, 0)));
  auto other = claudeFiveHour(40, clock(11, 0), clock(12, 0));
  other.accountKey = "anthropic-other";
  ASSERT_TRUE(store.history().ingest(std::vector{other}, clock(11, 0)));
  ASSERT_EQ(*store.history().recordCompletedCycles(clock(12, 0)), 2u);

  markWithSentinel(stateFile());
  // Removing an unknown observation and clearing an account without cycles both succeed, and
  // neither touches the state file.
  ASSERT_TRUE(store.history().removeObservation("nothing::here", clock(12, 0)));
  ASSERT_TRUE(store.history().clearCompletedCycles(std::string("google-local-1")));
  EXPECT_FALSE(writtenSinceMark(stateFile()));

  // Clears the cycle of the named account and leaves the other account's in place.
  ASSERT_TRUE(store.history().clearCompletedCycles(std::string("anthropic-other")));
  ASSERT_EQ(stateOnDisk().completedCyclesOrEmpty().size(), 1u);

  markWithSentinel(supportSnapshot());
  ASSERT_TRUE(store.history().clearCompletedCycles(std::nullopt));
  // Clearing everything leaves an empty list in the file rather than no list at all.
  EXPECT_TRUE(stateOnDisk().completedCycles.has_value());
  EXPECT_TRUE(stateOnDisk().completedCyclesOrEmpty().empty());
  EXPECT_FALSE(writtenSinceMark(supportSnapshot()));

  // Copied before the removal, which takes away the observation it was read from.
  const std::string id = store.state().observations[0].id();
  ASSERT_TRUE(store.history().removeObservation(id, clock(12, 5)));
  EXPECT_EQ(stateOnDisk().observations.size(), 1u);
  // Unlike clearing cycles, removing an observation publishes a new snapshot, stamped with the
  // time passed in.
  EXPECT_EQ(snapshotOnDisk(supportSnapshot()).generatedAt, clock(12, 5));
  EXPECT_EQ(store.state().dailyUsageRecordsOrEmpty().size(), 2u);  // daily records stay
}

}  // namespace
}  // namespace usage_store_observations_test
}  // namespace brelt::testing
