/*
 * Checks when UsageRefreshTimer ticks, how much leeway it asks for and what ends a pending tick.
 * The fixture pairs the timer with a TestExecutor that serves as both clock and queue: a test arms
 * the timer, moves time with advance, then reads the names its handlers left in ticks. One-shot
 * and repeating schedules share a single pending slot, so arming one can displace the other. The
 * lifetime tests work without the fixture because they must destroy the timer themselves while the
 * executor lives on.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "snapshot/UsageRefreshTimer.h"
#include "support/TestExecutor.h"

namespace brelt {
namespace usage_refresh_timer_test {
namespace {

class UsageRefreshTimerTest : public ::testing::Test {
 protected:
  // The name is captured by value, so the handler may outlive the caller's string; the fixture
  // itself is captured by pointer and must still exist when the tick runs.
  UsageRefreshTimer::TickHandler record(std::string name) {
    return [this, name] { ticks.push_back(name); };
  }

  // Declared before the timer, which is built from it. Members are destroyed in reverse order, so
  // the executor is still there when the timer ends.
  TestExecutor executor{Date(1'000'000)};
  UsageRefreshTimer timer{executor};
  std::vector<std::string> ticks;
};

TEST_F(UsageRefreshTimerTest, OneShotDelayAndTolerance) {
  struct Case {
    const char* name;
    double offset;  // of `at` from `now`
    double delay;
    double tolerance;
  };
  // The delay has a floor of one second, which also catches past dates and NaN. The tolerance is
  // 5% of the delay held between 1 and 15 seconds: 10 gives 0.5 and is raised to 1, 60 gives 3,
  // and 3600 gives 180 and is cut to 15.
  const Case cases[] = {
      {"in the past", -30, 1, 1},
      {"equal to now", 0, 1, 1},
      {"half a second ahead", 0.5, 1, 1},
      {"ten seconds: the floor", 10, 10, 1},
      {"twenty seconds", 20, 20, 1},
      {"one minute", 60, 60, 3},
      {"five minutes: the cap", 300, 300, 15},
      {"one hour", 3600, 3600, 15},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh in each round, because the previous case moved the executor's clock forward by
    // its delay.
    const Date now = executor.now();
    auto armed = timer.scheduleOnce(now.addingTimeInterval(c.offset), now, record(c.name));
    EXPECT_EQ(armed->fireDate(), now.addingTimeInterval(c.delay));
    EXPECT_DOUBLE_EQ(armed->tolerance(), c.tolerance);
    EXPECT_FALSE(armed->repeatInterval().has_value());
    EXPECT_EQ(timer.scheduled(), armed);

    // The executor gets the fire date, not `at`, with the tolerance as leeway.
    auto pending = executor.pending();
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending.back().at, armed->fireDate());
    EXPECT_DOUBLE_EQ(pending.back().leewaySeconds, c.tolerance);

    // Stops a millisecond short of the fire date to show that nothing runs early; the next advance
    // covers the rest.
    executor.advance(c.delay - 0.001);
    EXPECT_TRUE(ticks.empty());
    executor.advance(0.001);
    EXPECT_EQ(ticks, std::vector<std::string>{c.name});
    EXPECT_EQ(timer.scheduled(), nullptr);
    EXPECT_FALSE(armed->isValid());
    ticks.clear();
  }
}

TEST_F(UsageRefreshTimerTest, ASecondScheduleReplacesTheFirst) {
  const Date now = executor.now();
  auto first = timer.scheduleOnce(now.addingTimeInterval(10), now, record("first"));
  auto second = timer.scheduleOnce(now.addingTimeInterval(20), now, record("second"));
  EXPECT_FALSE(first->isValid());
  EXPECT_EQ(timer.scheduled(), second);
  // Runs far past both dates, so a first timer that was still queued would show up in ticks.
  executor.advance(3600);
  EXPECT_EQ(ticks, std::vector<std::string>{"second"});
}

TEST_F(UsageRefreshTimerTest, StopPreventsTheTickAndDoesNothingWhenIdle) {
  timer.stop();
  EXPECT_EQ(timer.scheduled(), nullptr);

  const Date now = executor.now();
  timer.scheduleOnce(now.addingTimeInterval(5), now, record("tick"));
  timer.stop();
  EXPECT_EQ(timer.scheduled(), nullptr);
  executor.advance(60);
  EXPECT_TRUE(ticks.empty());
}

TEST_F(UsageRefreshTimerTest, TheHandlerSeesNoPendingTimerAndItsReArmStays) {
  std::shared_ptr<const UsageRefreshTimer::Timer> seenInHandler = nullptr;
  std::shared_ptr<const UsageRefreshTimer::Timer> reArmed;
  const Date now = executor.now();
  // The slot must already be empty when the handler runs. If it were cleared afterwards, the timer
  // armed inside the handler would be wiped out with it.
  timer.scheduleOnce(now.addingTimeInterval(5), now, [&] {
    ticks.push_back("first");
    seenInHandler = timer.scheduled();
    reArmed = timer.scheduleOnce(executor.now().addingTimeInterval(30), executor.now(), record("second"));
  });
  executor.advance(5);
  EXPECT_EQ(seenInHandler, nullptr);
  ASSERT_NE(reArmed, nullptr);
  EXPECT_EQ(timer.scheduled(), reArmed);
  EXPECT_TRUE(reArmed->isValid());
  executor.advance(30);
  EXPECT_EQ(ticks, (std::vector<std::string>{"first", "second"}));
}

TEST_F(UsageRefreshTimerTest, RepeatingTimerPeriodAndTolerance) {
  struct Case {
    const char* name;
    UsageRefreshInterval interval;
    double tolerance;
  };
  // Repeating timers get 10% of the period, capped at 30 seconds: 60 gives 6, 300 gives 30, and
  // 3600 would give 360 but stays at 30.
  const Case cases[] = {
      {"one minute", UsageRefreshInterval::oneMinute, 6},
      {"five minutes", UsageRefreshInterval::fiveMinutes, 30},
      {"one hour: the cap", UsageRefreshInterval::oneHour, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Date now = executor.now();
    const double period = seconds(c.interval);
    auto armed = timer.start(c.interval, now, record(c.name));
    EXPECT_EQ(armed->repeatInterval(), period);
    EXPECT_DOUBLE_EQ(armed->tolerance(), c.tolerance);
    EXPECT_EQ(armed->fireDate(), now.addingTimeInterval(period));

    executor.advance(period * 3);
    EXPECT_EQ(ticks, (std::vector<std::string>(3, c.name)));
    EXPECT_EQ(timer.scheduled(), armed) << "a repeating timer stays pending";
    timer.stop();
    executor.advance(period * 3);
    EXPECT_EQ(ticks.size(), 3u);
    ticks.clear();
  }
}

TEST_F(UsageRefreshTimerTest, StartingAgainAtTheSamePeriodKeepsTheFirstTimer) {
  const Date now = executor.now();
  auto first = timer.start(UsageRefreshInterval::oneMinute, now, record("first"));
  // Half a period passes before the second start. Since the first timer is kept, its tick falls at
  // 60 seconds; a restarted period would put it at 90.
  executor.advance(30);
  auto again = timer.start(UsageRefreshInterval::oneMinute, executor.now(), record("again"));
  EXPECT_EQ(again, first);
  executor.advance(30);
  EXPECT_EQ(ticks, std::vector<std::string>{"first"}) << "the period was not restarted";

  auto other = timer.start(UsageRefreshInterval::threeMinutes, executor.now(), record("other"));
  EXPECT_NE(other, first);
  EXPECT_FALSE(first->isValid());
  executor.advance(180);
  EXPECT_EQ(ticks, (std::vector<std::string>{"first", "other"}));

  // A one-shot also displaces a repeating timer. Had the three-minute timer survived, the 600
  // seconds below would have added three more "other" ticks.
  timer.scheduleOnce(executor.now().addingTimeInterval(10), executor.now(), record("once"));
  executor.advance(600);
  EXPECT_EQ(ticks, (std::vector<std::string>{"first", "other", "once"}));
}

TEST(UsageRefreshTimerLifetimeTest, EndingOnTheExecutorWithdrawsTheTick) {
  TestExecutor executor;
  int ticks = 0;
  {
    UsageRefreshTimer timer(executor);
    timer.scheduleOnce(executor.now().addingTimeInterval(5), executor.now(), [&] { ++ticks; });
  }
  executor.advance(10);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(UsageRefreshTimerLifetimeTest, EndingOnAnotherThreadWithdrawsTheTickThroughTheExecutor) {
  TestExecutor executor;
  int ticks = 0;
  auto timer = std::make_unique<UsageRefreshTimer>(executor);
  auto armed = timer->scheduleOnce(executor.now().addingTimeInterval(5), executor.now(), [&] { ++ticks; });
  // The join makes the destructor finish on the other thread first. The timer stays valid until
  // runUntilIdle lets the executor carry out the withdrawal, and the armed pointer keeps the
  // object readable after its owner is gone.
  std::thread([&] { timer.reset(); }).join();
  EXPECT_TRUE(armed->isValid()) << "only the executor's thread touches the timer";
  executor.runUntilIdle();
  EXPECT_FALSE(armed->isValid());
  executor.advance(10);
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace usage_refresh_timer_test
}  // namespace brelt
