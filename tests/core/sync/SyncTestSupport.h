#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "base/Task.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/store/SyncState.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/UsageObservation.h"
#include "support/TestExecutor.h"
#include "support/UsageReadings.h"

namespace brelt::synctest {

/// 2026-01-01T12:00:00Z.
inline constexpr Date kNow{1'767'268'800};

namespace detail {
template <class T>
Task<void> store(Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}
}  // namespace detail

/// Runs a task whose awaits all complete at once (the in-memory transport never waits) and returns
/// its value.
template <class T>
T await(Task<T> task) {
  std::optional<T> out;
  auto runner = detail::store(std::move(task), &out);
  runner.start();
  EXPECT_TRUE(runner.isDone());
  return std::move(*out);
}

/// Runs a task whose requests go to a worker pool and resume on `executor` until it is done (at
/// most 30 s in real time) and returns its value.
template <class T>
T completeOn(TestExecutor& executor, Task<T> task) {
  std::optional<T> out;
  auto runner = detail::store(std::move(task), &out);
  runner.start();
  EXPECT_TRUE(executor.runUntil([&] { return out.has_value(); }, std::chrono::seconds(30)));
  return std::move(*out);
}

inline AccountProfile profile(std::string key, AIProvider provider, std::optional<std::string> syncFingerprint,
                              std::optional<std::string> planLabel = std::nullopt) {
  AccountProfile p;
  p.accountKey = std::move(key);
  p.provider = provider;
  p.alias = "Account";
  p.syncFingerprint = std::move(syncFingerprint);
  p.planLabel = std::move(planLabel);
  return p;
}

/// A five-hour reading that resets an hour after it was taken.
inline UsageObservation observation(std::string accountKey, AIProvider provider, std::string bucketId,
                                    std::string windowKey, double remaining, Date observedAt) {
  return testing::observation(provider, std::move(accountKey), std::move(bucketId), std::move(windowKey), 300,
                              remaining, observedAt, observedAt.addingTimeInterval(3600));
}

/// A valid five-hour cycle (used 60 %) of `accountKey` that reset at `resetsAt`.
inline CompletedUsageCycle cycle(std::string accountKey, Date resetsAt, double wasted = 40,
                                 std::optional<Date> lastObservedAt = std::nullopt) {
  return CompletedUsageCycle(std::nullopt, std::move(accountKey), AIProvider::anthropic, UsageScope::shared,
                             "plan-all-models", std::nullopt, "five_hour", "5h", 300, wasted, resetsAt,
                             lastObservedAt.value_or(resetsAt.addingTimeInterval(-600)),
                             resetsAt.addingTimeInterval(5));
}

inline DailyUsageRecord daily(std::string dayKey, std::string accountKey, double peak, double latest,
                              std::int64_t count, Date lastObservedAt) {
  return DailyUsageRecord(std::move(dayKey), std::move(accountKey), AIProvider::anthropic, peak, latest, count,
                          lastObservedAt);
}

template <class T>
SyncStamped<T> stamped(T value, double at) {
  return SyncStamped<T>{std::move(value), Date(at)};
}

}  // namespace brelt::synctest
