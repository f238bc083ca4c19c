/*
 * Sends widget signals through a SignalWidgetCenter and checks that they arrive: reloads at an
 * observer of the application's widget kind, refresh requests at a callback run by an executor.
 * Each test has its own ScopedHome and registers its observer before anything is sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/WidgetCenter.h"
#include "snapshot/WidgetRefreshSignal.h"
#include "snapshot/WidgetReloadSignal.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace brelt::testing {
namespace widget_center_test {
namespace {

TEST(SignalWidgetCenterTest, ReloadsReachTheWidgetHostsOfTheApplicationsKind) {
  ScopedHome home;
  auto observer = WidgetReloadSignal::observe(WidgetCenter::applicationWidgetKind);
  ASSERT_TRUE(observer);
  SignalWidgetCenter center;

  center.reloadTimelines(WidgetCenter::applicationWidgetKind);
  bool received = false;
  // Delivery is polled, not assumed to be immediate: up to 100 tries 10 ms apart, so about one
  // second before the test fails.
  for (int i = 0; i < 100 && !received; ++i) {
    received = observer->drain();
    if (!received) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(received);

  center.reloadAllTimelines();
  // Without this reset the loop would be skipped and the first reload would count for the second.
  received = false;
  for (int i = 0; i < 100 && !received; ++i) {
    received = observer->drain();
    if (!received) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(received);
}

TEST(SignalWidgetCenterTest, RefreshRequestsArriveOnTheExecutorUntilCancelled) {
  ScopedHome home;
  TestExecutor executor;
  SignalWidgetCenter center;
  int requests = 0;
  const auto token = center.observeRefreshRequests(executor, [&] { ++requests; });
  ASSERT_TRUE(token);

  WidgetRefreshSignal::post();
  EXPECT_TRUE(executor.runUntil([&] { return requests == 1; }));

  center.cancelRefreshRequests(*token);
  EXPECT_FALSE(WidgetRefreshSignal::hasObserver());
}

}  // namespace
}  // namespace widget_center_test
}  // namespace brelt::testing
