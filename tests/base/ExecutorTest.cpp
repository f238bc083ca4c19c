/*
 * Drives a TestExecutor by hand and checks in which order posted work runs, what time it sees and
 * what stays pending. Tests post closures that write to a local log, counter or flag, then call
 * runUntilIdle for work already due, or advance to carry the clock through later due times. The
 * same object is both Executor and Clock, so a component given both reads the due time while its
 * timer runs.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Executor.h"
#include "support/TestExecutor.h"

namespace brelt {
namespace executor_test {
namespace {

TEST(TestExecutorTest, RunsByDueTimeThenPostingOrderWithTheClockAtEachTime) {
  TestExecutor executor(Date(1000));
  std::vector<std::string> log;
  // Copies name into the closure, since the parameter is gone by the time the work runs. The clock
  // is read when the work runs, not when it is posted.
  auto record = [&](std::string name) {
    return [&, name] { log.push_back(name + "@" + std::to_string(static_cast<int>(executor.now().secondsSince1970))); };
  };
  executor.postAt(Date(1010), record("b"));
  executor.postAt(Date(1005), record("a"));
  executor.postAt(Date(1010), record("c"));
  executor.post(record("now1"));
  executor.postAt(Date(900), record("past"));  // already due
  executor.post(record("now2"));

  // Overdue work gets no priority: "past", due at 900, runs between the two plain posts, and the
  // clock stays at 1000 instead of going back.
  EXPECT_EQ(executor.runUntilIdle(), 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"now1@1000", "past@1000", "now2@1000"}));
  log.clear();

  // 1000 + 7 reaches 1005 but not 1010, and the clock ends at 1007, not at the last due time.
  executor.advance(7);
  EXPECT_EQ(log, (std::vector<std::string>{"a@1005"}));
  EXPECT_EQ(executor.now(), Date(1007));

  executor.advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"a@1005", "b@1010", "c@1010"}));
  EXPECT_EQ(executor.now(), Date(1107));
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(TestExecutorTest, WorkPostedWhileRunningWaitsForItsTurnAndNeverRunsInsideThePost) {
  TestExecutor executor(Date(0));
  std::vector<int> order;
  executor.post([&] {
    order.push_back(1);
    executor.post([&] { order.push_back(3); });
    executor.postAt(Date(2), [&] { order.push_back(5); });
    order.push_back(2);
  });
  executor.postAt(Date(1), [&] { order.push_back(4); });
  // The end of the step is inclusive: the work due at exactly 2 runs, although it was posted
  // during this same advance.
  executor.advance(2);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(TestExecutorTest, NonFiniteDatesDoNotBreakTheQueue) {
  TestExecutor executor(Date(100));
  int ran = 0;
  executor.postAt(Date(std::numeric_limits<double>::quiet_NaN()), [&] { ++ran; });
  executor.postAt(Date(-std::numeric_limits<double>::infinity()), [&] { ++ran; });
  executor.postAt(Date(std::numeric_limits<double>::infinity()), [&] { ran += 100; });
  // NaN and minus infinity count as due at once; plus infinity stays pending however far the clock
  // goes.
  executor.runUntilIdle();
  EXPECT_EQ(ran, 2);
  executor.advance(1e12);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(executor.pendingCount(), 1u);
}

TEST(TestExecutorTest, RecordsLeeway) {
  TestExecutor executor(Date(0));
  executor.postAt(
      Date(60), [] {}, 3);
  ASSERT_EQ(executor.pending().size(), 1u);
  EXPECT_EQ(executor.pending()[0].at, Date(60));
  EXPECT_EQ(executor.pending()[0].leewaySeconds, 3);
}

TEST(TestExecutorTest, IsCurrentOnlyOnItsThreadAndAcceptsPostsFromOthers) {
  TestExecutor executor;
  EXPECT_TRUE(executor.isCurrent());
  bool otherThreadSaysCurrent = true;
  bool ranOnExecutorThread = false;
  std::thread other([&] {
    otherThreadSaysCurrent = executor.isCurrent();
    executor.post([&] { ranOnExecutorThread = executor.isCurrent(); });
  });
  EXPECT_TRUE(executor.runUntil([&] { return ranOnExecutorThread; }));
  // The join must come before otherThreadSaysCurrent is read, as the other thread writes it
  // without a lock.
  other.join();
  EXPECT_FALSE(otherThreadSaysCurrent);
}

// Each change restarts a 3-second wait; only the last one's timer acts.
class Debouncer {
 public:
  Debouncer(Executor& executor, Clock& clock) : executor_(executor), clock_(clock) {}
  void noteChange() {
    // Each timer keeps the number of its own change. A later change raises generation_, so older
    // timers still run but find a mismatch.
    const auto generation = ++generation_;
    executor_.postAt(clock_.now().addingTimeInterval(3), [this, generation] {
      if (generation == generation_) fired.push_back(clock_.now());
    });
  }
  std::vector<Date> fired;

 private:
  Executor& executor_;
  Clock& clock_;
  int generation_ = 0;
};

TEST(TestExecutorTest, ChainOfThreeSecondDebouncesFiresOnce) {
  TestExecutor executor(Date(0));
  Debouncer debouncer(executor, executor);
  debouncer.noteChange();
  executor.advance(1);
  debouncer.noteChange();
  executor.advance(2.5);  // the first wait would have ended at 3
  debouncer.noteChange();
  // Changes at 0, 1 and 3.5 set timers for 3, 4 and 6.5. The clock is now at 6.499, so two timers
  // have passed without effect.
  executor.advance(2.999);
  EXPECT_TRUE(debouncer.fired.empty());
  executor.advance(60);
  EXPECT_EQ(debouncer.fired, (std::vector<Date>{Date(6.5)}));
}

struct Owner {
  int calls = 0;
};

TEST(ExecutorTest, WorkOfAnOwnerThatIsGoneDoesNothing) {
  TestExecutor executor;
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> watch = owner;
  // Lives outside the owner, so it can still be checked after the owner is gone.
  int ran = 0;
  auto work = [&ran](Owner& o) {
    ++o.calls;
    ++ran;
  };
  executor.post(weakly(owner, work));
  executor.postAt(executor.now().addingTimeInterval(5), weakly(owner, work));
  executor.runUntilIdle();
  EXPECT_EQ(owner->calls, 1);

  owner.reset();
  EXPECT_TRUE(watch.expired()) << "pending work must not keep its owner alive";
  executor.advance(10);  // the timer comes and finds nobody
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

}  // namespace
}  // namespace executor_test
}  // namespace brelt
