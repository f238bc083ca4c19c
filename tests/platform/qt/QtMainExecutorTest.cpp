/*
 * Checks that QtMainExecutor runs posted work on the event loop's thread: later and in order, not
 * before a given date, and not at all once its context object is destroyed. Nothing posted runs
 * until a test calls runLoop, so what happens before and after that call can be told apart.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/qt/QtMainExecutor.h"
#include "support/qt/QtTestApplication.h"

namespace brelt::testing {
namespace qt_main_executor_test {
namespace {

/// Runs the event loop until `done` or until `seconds` have passed.
void runLoop(const std::function<bool()>& done, double seconds = 5) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  // Ends the loop without reporting a failure, so each test asserts its outcome afterwards.
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(QtMainExecutorTest, PostedWorkRunsLaterInOrderOnTheLoopThread) {
  qtTestApplication();
  QObject context;
  QtMainExecutor executor(context);
  std::vector<int> order;
  bool ranInline = true;
  executor.post([&] { order.push_back(1); });
  executor.post([&] {
    order.push_back(2);
    EXPECT_TRUE(executor.isCurrent());
  });
  // Read before the loop has turned: any entry here would mean post ran the work inside the call.
  ranInline = !order.empty();
  EXPECT_FALSE(ranInline);

  // Work from another thread lands on the loop's thread.
  std::atomic<bool> fromWorkerRanHere{false};
  std::thread worker([&] {
    EXPECT_FALSE(executor.isCurrent());
    executor.post([&] {
      fromWorkerRanHere = executor.isCurrent();
      order.push_back(3);
    });
  });
  // The loop is not running yet, so this would hang if post waited for its work to finish.
  worker.join();
  runLoop([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(fromWorkerRanHere);
}

TEST(QtMainExecutorTest, TimedWorkWaitsForItsDateAndPastDatesRunAtOnce) {
  qtTestApplication();
  QObject context;
  QtMainExecutor executor(context);
  const Date start = executor.now();
  std::optional<Date> ranAt;
  bool pastRan = false;
  executor.postAt(Date(start.secondsSince1970 + 0.2), [&] { ranAt = executor.now(); });
  executor.postAt(Date(start.secondsSince1970 - 100), [&] { pastRan = true; });
  runLoop([&] { return ranAt.has_value() && pastRan; });
  ASSERT_TRUE(ranAt.has_value());
  EXPECT_TRUE(pastRan);
  // Allows 10 ms less than the 0.2 seconds asked for, to leave room for timer rounding.
  EXPECT_GE(ranAt->secondsSince1970 - start.secondsSince1970, 0.19);
}

TEST(QtMainExecutorTest, NothingRunsOnceTheContextIsGone) {
  qtTestApplication();
  bool ran = false;
  {
    // Declared before the executor, so it outlives it. Both are gone before the loop first turns,
    // while the flag the work would set still exists.
    QObject context;
    QtMainExecutor executor(context);
    executor.post([&] { ran = true; });
    executor.postAt(Date(executor.now().secondsSince1970 + 0.05), [&] { ran = true; });
  }
  // Waits well past the 0.05 second date, so a timer left behind would have fired.
  runLoop([] { return false; }, 0.2);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qt_main_executor_test
}  // namespace brelt::testing
