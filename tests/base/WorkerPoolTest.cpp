/*
 * Checks how offload() moves a job onto a WorkerPool thread and brings its value, cancellation or
 * exception back to a coroutine on a TestExecutor. The coroutine helpers await the job and write
 * what they saw into variables owned by the test body, which pumps the executor with runUntil or
 * runUntilIdle until those variables change. Latches, promises and stop sources fix the order
 * between test thread and worker, so the cases need no sleeps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/Task.h"
#include "base/WorkerPool.h"
#include "support/TestExecutor.h"

namespace brelt {
namespace worker_pool_test {
namespace {

/// A gate that worker jobs wait on until the test opens it.
class Latch {
 public:
  // Setting the flag under the mutex closes the gap in which a waiter has tested it but is not yet
  // asleep and would miss the notification.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // The predicate makes a late caller return at once when the gate is already open, and sends a
  // spurious wakeup back to sleep.
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Filled in by offloadText after its await and read by the test once done is true.
struct Outcome {
  bool done = false;
  bool cancelled = false;
  std::string value;
  bool resumedOnExecutor = false;
};

// The coroutine outlives the call that creates it, so the token and the job are taken by value and
// live in its frame. Pool, executor and out are plain pointers and must outlive the coroutine.
Task<void> offloadText(WorkerPool* pool, TestExecutor* executor, std::stop_token stop,
                       std::function<std::string(std::stop_token)> job, Outcome* out) {
  auto result = co_await offload(*pool, *executor, stop, std::move(job));
  out->resumedOnExecutor = executor->isCurrent();
  out->cancelled = !result.ok();
  if (result) out->value = *result;
  // Set last, because the tests stop pumping on done and then read the other fields.
  out->done = true;
}

TEST(WorkerPoolTest, RunsOnAWorkerAndResumesOnTheExecutor) {
  TestExecutor executor;
  WorkerPool pool(2);
  Outcome outcome;
  std::thread::id jobThread;
  spawn(executor, offloadText(
                      &pool, &executor, {},
                      [&](std::stop_token) {
                        jobThread = std::this_thread::get_id();
                        return std::string("read");
                      },
                      &outcome));
  ASSERT_TRUE(executor.runUntil([&] { return outcome.done; }));
  EXPECT_EQ(outcome.value, "read");
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_TRUE(outcome.resumedOnExecutor);
  EXPECT_NE(jobThread, std::this_thread::get_id());
}

TEST(WorkerPoolTest, CancellingTheTaskDropsTheQueuedJobItAwaits) {
  TestExecutor executor;
  WorkerPool pool(1);
  Latch blocker;
  // With one worker held here, the job offloaded below can only sit in the queue.
  pool.submit([&] { blocker.wait(); });  // keeps the only worker busy

  std::stop_source stop;
  Outcome outcome;
  // Atomic because the job would write it on the worker while the test thread reads it.
  std::atomic<bool> jobRan = false;
  spawn(executor, offloadText(
                      &pool, &executor, stop.get_token(),
                      [&](std::stop_token) {
                        jobRan = true;
                        return std::string("late");
                      },
                      &outcome));
  // Lets the coroutine reach its await and queue the job before the stop is requested; otherwise
  // this would test a stop that came before the await.
  executor.runUntilIdle();
  EXPECT_FALSE(outcome.done);

  stop.request_stop();
  // The blocker is still closed, so the cancelled result has to arrive without help from the
  // worker.
  ASSERT_TRUE(executor.runUntil([&] { return outcome.done; }));
  EXPECT_TRUE(outcome.cancelled);

  blocker.open();
  std::promise<void> drained;
  // A marker job behind the dropped one: once the only worker has run it, a job still queued ahead
  // of it would have run too and set jobRan.
  pool.submit([&] { drained.set_value(); });
  drained.get_future().wait();
  EXPECT_FALSE(jobRan) << "a job cancelled in the queue must never run";
}

TEST(WorkerPoolTest, CancellingTheTaskStopsTheRunningJobAndWaitsForIt) {
  TestExecutor executor;
  WorkerPool pool(1);
  std::stop_source stop;
  Outcome outcome;
  std::promise<void> started;
  spawn(executor, offloadText(
                      &pool, &executor, stop.get_token(),
                      [&](std::stop_token token) {
                        started.set_value();
                        std::mutex m;
                        std::condition_variable_any cv;
                        std::unique_lock lock(m);
                        // Nobody notifies cv and the predicate stays false, so only a stop request
                        // on the token can end this wait.
                        cv.wait(lock, token, [] { return false; });  // a blocking read that honours the token
                        return std::string("stopped by token");
                      },
                      &outcome));
  executor.runUntilIdle();
  // Makes sure the job is running rather than queued; a stop before this point could drop it,
  // which is the case of the previous test.
  started.get_future().wait();

  stop.request_stop();
  ASSERT_TRUE(executor.runUntil([&] { return outcome.done; }));
  EXPECT_FALSE(outcome.cancelled) << "a job that ran delivers its own result";
  EXPECT_EQ(outcome.value, "stopped by token");
}

TEST(WorkerPoolTest, AStopRequestedBeforeAwaitingSubmitsNothing) {
  TestExecutor executor;
  WorkerPool pool(1);
  std::stop_source stop;
  stop.request_stop();
  Outcome outcome;
  bool jobRan = false;
  spawn(executor, offloadText(
                      &pool, &executor, stop.get_token(),
                      [&](std::stop_token) {
                        jobRan = true;
                        return std::string();
                      },
                      &outcome));
  // No worker takes part, so pumping until idle is enough to finish the coroutine.
  executor.runUntilIdle();
  EXPECT_TRUE(outcome.done);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_FALSE(jobRan);
}

// The job's lambda only throws, so without the explicit int return type it would be deduced as
// void and use the form covered by offloadVoid.
Task<void> offloadThrowing(WorkerPool* pool, TestExecutor* executor, std::string* caught) {
  try {
    (void)co_await offload(*pool, *executor, {}, []() -> int { throw std::runtime_error("job failed"); });
  } catch (const std::runtime_error& e) {
    *caught = e.what();
  }
}

TEST(WorkerPoolTest, AnExceptionOfTheJobIsRethrownAtTheAwait) {
  TestExecutor executor;
  WorkerPool pool(1);
  std::string caught;
  spawn(executor, offloadThrowing(&pool, &executor, &caught));
  ASSERT_TRUE(executor.runUntil([&] { return !caught.empty(); }));
  EXPECT_EQ(caught, "job failed");
}

Task<void> offloadVoid(WorkerPool* pool, TestExecutor* executor, std::atomic<int>* counter, bool* resumed) {
  // Up to three workers may increment at once, hence the atomic counter; the resumed flag is
  // written after the await.
  auto result = co_await offload(*pool, *executor, {}, [counter] { ++*counter; });
  *resumed = result.ok();
}

TEST(WorkerPoolTest, VoidJobsGiveOk) {
  TestExecutor executor;
  WorkerPool pool(3);
  std::atomic<int> counter = 0;
  // Eight jobs on three workers, so some have to share a thread. Each coroutine gets its own
  // element to write.
  bool resumed[8] = {};
  for (bool& r : resumed) spawn(executor, offloadVoid(&pool, &executor, &counter, &r));
  ASSERT_TRUE(
      executor.runUntil([&] { return std::all_of(std::begin(resumed), std::end(resumed), [](bool r) { return r; }); }));
  EXPECT_EQ(counter, 8);
}

TEST(WorkerPoolTest, EndingThePoolCancelsJobsThatHaveNotBegun) {
  TestExecutor executor;
  Outcome outcome;
  Latch blocker;
  {
    // The pool lives in an inner scope while executor, outcome and blocker outlive it, because the
    // worker uses the blocker until the pool ends and the coroutine resumes only afterwards.
    WorkerPool pool(1);
    pool.submit([&] { blocker.wait(); });
    spawn(executor, offloadText(
                        &pool, &executor, {}, [](std::stop_token) { return std::string("never"); }, &outcome));
    executor.runUntilIdle();
    // Dropped after the offloaded job, so the busy worker is freed only once that job was dropped.
    pool.submit([] {}, [&] { blocker.open(); });
  }  // drops the queued job, then waits for the blocker
  ASSERT_TRUE(executor.runUntil([&] { return outcome.done; }));
  EXPECT_TRUE(outcome.cancelled);
}

}  // namespace
}  // namespace worker_pool_test
}  // namespace brelt
