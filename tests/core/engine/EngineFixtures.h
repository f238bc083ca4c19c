/*
 * Builds snapshots from the inside out for tests: windows go into rows, rows into provider
 * sections, and sections into a snapshot, with a separate builder for completed cycles. Times are
 * offsets from one fixed instant, so results do not depend on the clock. Sections and cycles
 * derive the same default account key from the provider, so they match without the test naming an
 * account.
 */
#pragma once

// Small builders of snapshots and cycles for the engine's tests.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt::fixtures {

/// 2026-01-07 12:00:00 UTC, a Wednesday; a multiple of 300.
inline constexpr double kNow = 1'767'787'200;

inline std::string accountOf(AIProvider provider) { return std::string(rawValue(provider)) + "-local-1"; }

/// A window showing `remaining` percent, observed a minute before now, resetting `resetIn` seconds
/// after now (none when absent).
inline DisplayWindowSnapshot percentWindow(std::string key, std::optional<std::int64_t> duration, double remaining,
                                           std::optional<double> resetIn, double now = kNow) {
  DisplayWindowSnapshot w;
  w.windowKey = std::move(key);
  // The label is copied from the member because key has already been moved from.
  w.windowLabel = w.windowKey;
  w.windowDurationMinutes = duration;
  w.remaining = RemainingValue{RemainingKind::percent, remaining, "%"};
  w.observedAt = Date(now - 60);
  if (resetIn) w.resetsAt = Date(now + *resetIn);
  return w;
}

inline DisplayWindowSnapshot amountWindow(std::string key, double amount, double resetIn) {
  // The 0 percent is a placeholder that the next line overwrites; the call supplies the key, the
  // 300-minute duration and the times.
  DisplayWindowSnapshot w = percentWindow(std::move(key), 300, 0, resetIn);
  w.remaining = RemainingValue{RemainingKind::amount, amount, "credits"};
  return w;
}

inline DisplayWindowSnapshot statusWindow(std::string key, double resetIn) {
  DisplayWindowSnapshot w = percentWindow(std::move(key), 300, 0, resetIn);
  // Clearing the figure leaves a window that has a status but no number to compute with.
  w.remaining.reset();
  w.providerStatus = "limited";
  return w;
}

inline DisplayRowSnapshot row(AIProvider provider, std::string bucketId, std::vector<DisplayWindowSnapshot> windows,
                              UsageScope scope = UsageScope::code) {
  DisplayRowSnapshot r;
  // The id and the title both read bucketId, so they must be set before it is moved into the row.
  r.id = std::string(rawValue(provider)) + "::" + bucketId;
  r.provider = provider;
  r.scope = scope;
  r.title = bucketId + " title";
  r.bucketId = std::move(bucketId);
  r.windows = std::move(windows);
  return r;
}

inline ProviderSnapshotSection section(AIProvider provider, std::vector<DisplayRowSnapshot> rows,
                                       std::optional<std::string> accountKey = std::nullopt) {
  ProviderSnapshotSection s;
  s.provider = provider;
  s.accountKey = accountKey.value_or(accountOf(provider));
  s.accountAlias = "개인 계정";
  s.planLabel = "pro";
  s.rows = std::move(rows);
  return s;
}

inline WidgetSnapshotV1 snapshot(std::vector<ProviderSnapshotSection> sections,
                                 std::optional<std::string> groups = std::nullopt, std::string language = "en") {
  WidgetSnapshotV1 s;
  // This stays at kNow even if a window was built with another now, so such a window is older or
  // newer relative to the snapshot.
  s.generatedAt = Date(kNow);
  s.providers = std::move(sections);
  s.antigravityDisplayGroupsID = std::move(groups);
  s.appLanguageID = std::move(language);
  return s;
}

/// A valid cycle of the provider's first account that reset at `resetsAt` with `used` percent used.
inline CompletedUsageCycle cycle(AIProvider provider, double resetsAt, double used, std::string windowKey = "five_hour",
                                 std::optional<std::int64_t> duration = 300, std::string bucketId = "plan-all-models",
                                 std::optional<std::string> accountKey = std::nullopt) {
  // windowKey serves as key and label and is therefore copied, not moved. A reading 600 s before
  // the reset and a recording 5 s after it meet the time rules for a valid cycle, but a five-hour
  // cycle also needs at least 0.01 used, so passing 0 makes one that is not valid.
  return CompletedUsageCycle(std::nullopt, accountKey.value_or(accountOf(provider)), provider, UsageScope::code,
                             std::move(bucketId), std::nullopt, windowKey, windowKey, duration, 100 - used,
                             Date(resetsAt), Date(resetsAt - 600), Date(resetsAt + 5));
}

}  // namespace brelt::fixtures
