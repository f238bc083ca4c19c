/*
 * Drives the coroutine type Task with a TestExecutor whose clock moves only when a test calls
 * advance. Small coroutines append to a log vector or write through a pointer, and the tests read
 * back the order of events. Tasks reach the executor through spawn, which only queues them, or
 * start, which runs them in the caller up to the first suspension. Frames may stay suspended
 * across several executor calls, so whatever they point to must outlive the run. The fixture
 * resets a count of live objects before each test and expects zero after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Task.h"
#include "support/TestExecutor.h"

namespace brelt {
namespace task_test {
namespace {

/// Counts live copies, to show that frames and results are destroyed.
struct Counted {
  // Every constructor, moves included, adds one and the destructor takes one away, so a moved-from
  // object still counts until it is destroyed. Assignment creates no object and leaves the count
  // alone.
  static inline int alive = 0;
  int value = 0;
  explicit Counted(int v = 0) : value(v) { ++alive; }
  Counted(const Counted& o) : value(o.value) { ++alive; }
  Counted(Counted&& o) noexcept : value(o.value) { ++alive; }
  Counted& operator=(const Counted&) = default;
  ~Counted() { --alive; }
};

class TaskTest : public ::testing::Test {
 protected:
  // The counter is static and shared by all tests, so a leak in one test would otherwise fail the
  // next ones too.
  void SetUp() override { Counted::alive = 0; }
  // Runs after the test body's locals are gone but before the fixture's members are destroyed, so
  // a frame still suspended with a Counted inside fails the test.
  void TearDown() override { EXPECT_EQ(Counted::alive, 0) << "a frame or a result was not destroyed"; }

  // The clock starts at 0, so the times written to the log are also the seconds advanced so far.
  TestExecutor executor{Date(0)};
  std::vector<std::string> log;
};

// The unnamed parameter is there for its lifetime: a coroutine keeps its by-value parameters in
// its frame, so the count of live objects shows whether the frame exists.
Task<int> answer(std::vector<std::string>* log, Counted) {
  log->push_back("body");
  co_return 42;
}

// Holds its own handle to the task in its frame. The optional behind the pointer must live until
// the executor has run this coroutine to its end.
Task<void> store(Task<int> task, std::optional<int>* out) { *out = co_await task; }

TEST_F(TaskTest, DoesNotStartUntilAwaited) {
  auto task = answer(&log, Counted(1));
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(task.isStarted());

  std::optional<int> result;
  spawn(executor, store(task, &result));
  EXPECT_TRUE(log.empty()) << "spawn never runs inside the caller";
  executor.runUntilIdle();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(log, (std::vector<std::string>{"body"}));
  EXPECT_TRUE(task.isDone());
}

TEST_F(TaskTest, DroppingATaskThatNeverStartedDestroysItsFrameWithoutRunningIt) {
  {
    // The argument object is gone by the end of this statement, so the one still counted
    // afterwards belongs to the frame.
    auto task = answer(&log, Counted(1));
    EXPECT_EQ(Counted::alive, 1);  // the parameter lives in the frame
  }
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_TRUE(log.empty());
}

// The deadline is taken from the clock when the body begins, not when the task is created.
// Returning a Counted puts the stored result under the leak check as well.
Task<Counted> slowValue(TestExecutor* executor, std::vector<std::string>* log, double seconds) {
  log->push_back("body begins");
  co_await sleepUntil(*executor, executor->now().addingTimeInterval(seconds));
  log->push_back("body ends");
  co_return Counted(7);
}

// The name is taken by value because the frame outlives the temporary string made at the call.
Task<void> waitFor(Task<Counted> task, std::vector<std::string>* log, std::string name) {
  log->push_back(name + " waits");
  Counted value = co_await task;
  log->push_back(name + " got " + std::to_string(value.value));
}

TEST_F(TaskTest, WaitersJoinOneRunAndResumeInOrderAfterTheBodyFinished) {
  auto task = slowValue(&executor, &log, 10);
  // The first waiter's await starts the body, which suspends on its timer. The second finds it
  // running and only joins, so "body begins" falls between the two "waits" entries.
  spawn(executor, waitFor(task, &log, "first"));
  spawn(executor, waitFor(task, &log, "second"));
  executor.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"first waits", "body begins", "second waits"}));

  executor.advance(9.9);
  EXPECT_EQ(log.size(), 3u) << "nobody resumes before the body has finished";

  executor.advance(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"first waits", "body begins", "second waits", "body ends", "first got 7",
                                           "second got 7"}));

  // A late waiter gets the stored result without a new run.
  spawn(executor, waitFor(task, &log, "late"));
  executor.runUntilIdle();
  EXPECT_EQ(log.back(), "late got 7");
  EXPECT_EQ(std::count(log.begin(), log.end(), "body begins"), 1);
}

/// Counts the copies of a result (moves are free).
struct CopyCounted {
  // Only the copy constructor raises this; copy assignment does not. No fixture resets it, so a
  // test must set it to 0 itself.
  static inline int copies = 0;
  int value = 0;
  explicit CopyCounted(int v) : value(v) {}
  CopyCounted(const CopyCounted& o) : value(o.value) { ++copies; }
  CopyCounted(CopyCounted&&) noexcept = default;
  CopyCounted& operator=(const CopyCounted&) = default;
  CopyCounted& operator=(CopyCounted&&) noexcept = default;
};

Task<CopyCounted> countedValue(int v) { co_return CopyCounted(v); }

Task<void> takeValue(Task<CopyCounted> task, std::vector<int>* got) {
  // Awaiting an rvalue gives up this coroutine's handle, which lets the result be moved out when
  // no one else holds the task. The value is read before the temporary dies at the end of the
  // statement.
  got->push_back((co_await std::move(task)).value);
}

TEST_F(TaskTest, ALastHandleTakesTheResultAndOtherHoldersCopyIt) {
  std::vector<int> got;
  CopyCounted::copies = 0;
  spawn(executor, takeValue(countedValue(1), &got));
  executor.runUntilIdle();
  EXPECT_EQ(CopyCounted::copies, 0) << "the only waiter takes the result";

  // While another handle is held the result stays, and each waiter gets it whole.
  auto kept = countedValue(2);
  // Each call copies the handle, and the local one stays, so neither waiter is the last holder.
  // Two waiters make two copies.
  spawn(executor, takeValue(kept, &got));
  spawn(executor, takeValue(kept, &got));
  executor.runUntilIdle();
  EXPECT_EQ(CopyCounted::copies, 2);
  spawn(executor, takeValue(std::move(kept), &got));
  executor.runUntilIdle();
  EXPECT_EQ(got, (std::vector<int>{1, 2, 2, 2}));
  EXPECT_EQ(CopyCounted::copies, 2) << "the last handle takes what is left";
}

TEST_F(TaskTest, StartRunsNowAndAWaiterJoinsTheRun) {
  auto task = slowValue(&executor, &log, 5);
  // Unlike spawn, this enters the body at once: the log has its first entry before the executor
  // has run anything.
  task.start();
  EXPECT_EQ(log, (std::vector<std::string>{"body begins"}));
  task.start();  // no second run
  spawn(executor, waitFor(task, &log, "waiter"));
  // The spawned waiter has not run yet. The expected log shows that advance runs this queued work
  // before it fires the timer due at 5.
  executor.advance(5);
  EXPECT_EQ(log, (std::vector<std::string>{"body begins", "waiter waits", "body ends", "waiter got 7"}));
}

TEST_F(TaskTest, AStartedRunOutlivesItsLastHandle) {
  {
    auto task = slowValue(&executor, &log, 5);
    // After this scope no handle is left, yet the timer must still find a live frame to resume.
    task.start();
  }
  executor.advance(5);
  EXPECT_EQ(log, (std::vector<std::string>{"body begins", "body ends"}));
}

Task<int> failsLater(TestExecutor* executor) {
  co_await sleepUntil(*executor, executor->now().addingTimeInterval(1));
  throw std::runtime_error("broken");
}

Task<void> expectFailure(Task<int> task, std::vector<std::string>* log) {
  // The await has to be inside the try block, since a stored exception is thrown again at that
  // point in each waiter.
  try {
    (void)co_await task;
    log->push_back("no error");
  } catch (const std::runtime_error& e) {
    log->push_back(e.what());
  }
}

TEST_F(TaskTest, AnExceptionIsRethrownToEveryWaiter) {
  auto task = failsLater(&executor);
  spawn(executor, expectFailure(task, &log));
  spawn(executor, expectFailure(task, &log));
  executor.advance(1);
  EXPECT_EQ(log, (std::vector<std::string>{"broken", "broken"}));
}

TEST_F(TaskTest, AnExceptionOfASpawnedTaskSurfacesFromTheExecutor) {
  spawn(executor, failsLater(&executor));
  // Starts the task and leaves it waiting on its one-second timer. Nobody awaits it, so the
  // exception comes out of the later call to advance.
  executor.runUntilIdle();
  EXPECT_THROW(executor.advance(1), std::runtime_error);
}

Task<int> one() { co_return 1; }

Task<int> sumOfSynchronousTasks(int count) {
  int sum = 0;
  // Each awaited task completes without suspending. If every completion resumed this loop through
  // a nested call, a million rounds would overflow the stack.
  for (int i = 0; i < count; ++i) sum += co_await one();
  co_return sum;
}

TEST_F(TaskTest, ManySynchronousCompletionsDoNotGrowTheStack) {
  std::optional<int> result;
  spawn(executor, store(sumOfSynchronousTasks(1'000'000), &result));
  executor.runUntilIdle();
  EXPECT_EQ(result, 1'000'000);
}

// Each level adds 1 to the result below it: nested(2) gives 1 + (1 + 0) = 2. All the outer frames
// stay alive until depth 0 returns.
Task<int> nested(int depth) {
  if (depth == 0) co_return 0;
  co_return 1 + co_await nested(depth - 1);
}

TEST_F(TaskTest, NestedTasksPassTheirResultsUp) {
  std::optional<int> result;
  spawn(executor, store(nested(1000), &result));
  executor.runUntilIdle();
  EXPECT_EQ(result, 1000);
}

// The await yields true when the time came and false when the stop request ended the sleep. The
// clock is logged in whole seconds.
Task<void> sleeper(TestExecutor* executor, Date until, std::stop_token stop, std::vector<std::string>* log) {
  bool cameOnTime = co_await sleepUntil(*executor, until, stop);
  log->push_back((cameOnTime ? "on time @" : "stopped @") +
                 std::to_string(static_cast<int>(executor->now().secondsSince1970)));
}

TEST_F(TaskTest, SleepUntilEndsEarlyWhenStoppedAndOnlyOnce) {
  std::stop_source stop;
  spawn(executor, sleeper(&executor, Date(100), stop.get_token(), &log));
  executor.advance(10);
  stop.request_stop();
  // Draining the executor first keeps the check independent of whether request_stop resumes the
  // sleeper directly or queues it.
  executor.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"stopped @10"}));
  executor.advance(200);  // the timer comes and must not resume it again
  EXPECT_EQ(log.size(), 1u);

  spawn(executor, sleeper(&executor, Date(300), stop.get_token(), &log));  // already stopped
  executor.runUntilIdle();
  // The clock stands at 10 + 200 = 210. The token was stopped beforehand, so the sleep ends there
  // and does not wait for 300.
  EXPECT_EQ(log.back(), "stopped @210");

  std::stop_source other;
  spawn(executor, sleeper(&executor, Date(250), other.get_token(), &log));
  // Moves the clock from 210 to 260, past the deadline. The log still says 250, so a sleeper sees
  // its own due time while advance is under way.
  executor.advance(50);
  other.request_stop();  // after the time came: no effect
  executor.runUntilIdle();
  EXPECT_EQ(log.back(), "on time @250");
}

Task<void> hop(Executor* executor, std::vector<std::string>* log) {
  log->push_back("before");
  co_await resumeOn(*executor);
  log->push_back("after");
}

TEST_F(TaskTest, ResumeOnContinuesAfterWorkAlreadyPosted) {
  executor.post([&] { log.push_back("other work"); });
  // Started directly, the body logs "before" at once, then queues itself behind the lambda posted
  // earlier. That gives the order before, other work, after.
  auto task = hop(&executor, &log);
  task.start();
  executor.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"before", "other work", "after"}));
}

}  // namespace
}  // namespace task_test
}  // namespace brelt
