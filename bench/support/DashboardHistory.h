#pragma once

// A full stored history for the dashboard benchmarks: 500 completed cycles of the three active
// accounts within the last 16 weeks (so every one lands on a heatmap cell, the costliest case),
// oldest reset first as the store keeps them, and 180 days of daily records per AI.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Calendar.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "snapshot/DisplayWindowSnapshot.h"

namespace brelt::bench_history {

inline constexpr double kNow = 1'767'787'200;  // 2026-01-07 12:00 UTC
inline constexpr double kDay = 86400;
inline constexpr int kCycles = 500;
inline constexpr int kDailyRecordDays = 180;  // three providers: 540 records

inline std::string account(AIProvider provider) { return std::string(rawValue(provider)) + "-local-1"; }

inline DisplayWindowSnapshot window(std::string key, std::int64_t minutes, double remaining, double resetIn) {
  DisplayWindowSnapshot w;
  w.windowKey = std::move(key);
  w.windowLabel = w.windowKey;
  w.windowDurationMinutes = minutes;
  w.remaining = RemainingValue{RemainingKind::percent, remaining, "%"};
  w.observedAt = Date(kNow - 60);
  w.resetsAt = Date(kNow + resetIn);
  return w;
}

/// The cycles, their window labels in `language`.
inline std::vector<CompletedUsageCycle> cycles(ResolvedAppLanguage language) {
  const bool english = language == ResolvedAppLanguage::en;
  const AIProvider providers[] = {AIProvider::openai, AIProvider::anthropic, AIProvider::google};
  const char* buckets[] = {"codex", "plan-all-models", "gemini-5h"};
  std::vector<CompletedUsageCycle> out;
  const double span = 16 * 7 * kDay;
  for (int i = 0; i < kCycles; ++i) {
    const int p = i % 3;
    const bool weekly = i % 10 == 0;
    const double resetsAt = kNow - span + span * i / kCycles;
    const char* label = weekly ? (english ? "Weekly" : "주간") : (english ? "5h" : "5시간");
    out.emplace_back(std::nullopt, account(providers[p]), providers[p], UsageScope::code, buckets[p], std::nullopt,
                     weekly ? "seven_day" : "five_hour", label, weekly ? 10080 : 300, (i * 37) % 90, Date(resetsAt),
                     Date(resetsAt - 900), Date(resetsAt + 5));
  }
  return out;
}

inline std::vector<DailyUsageRecord> dailyRecords(const Calendar& calendar) {
  std::vector<DailyUsageRecord> records;
  for (int d = kDailyRecordDays - 1; d >= 0; --d) {
    const Date day(kNow - d * kDay);
    for (AIProvider p : allCases<AIProvider>()) {
      const double peak = (d * 13 + static_cast<int>(p) * 29) % 100;
      records.emplace_back(DailyUsageRecord::dayKeyFor(day, calendar), account(p), p, peak, peak / 2, 12, day);
    }
  }
  return records;
}

}  // namespace brelt::bench_history
