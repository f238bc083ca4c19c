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

inline UsageObservation observation(std::string accountKey, AIProvider provider, std::string bucketId,
                                    std::string windowKey, double remaining, Date observedAt) {
  UsageObservation o;
  o.accountKey = std::move(accountKey);
  o.provider = provider;
  o.scope = UsageScope::shared;
  o.bucketId = std::move(bucketId);
  o.windowKey = std::move(windowKey);
  o.windowDurationMinutes = 300;
  o.remaining = RemainingValue{RemainingKind::percent, remaining, std::string("%")};
  o.source = ObservationSource::claudeUsageCommand;
  o.observedAt = observedAt;
  o.resetsAt = observedAt.addingTimeInterval(3600);
  o.resetBasis = ResetBasis::absolute;
  return o;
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
