// The dashboard and the heatmap are recomputed on the main thread whenever their inputs change, so
// each must stay well inside one display frame. This program times both over a full stored history
// (the store keeps at most 500 completed cycles and 540 daily records) and prints each figure as a
// share of a 60 Hz frame (16.7 ms).
//
//   build/bench/engine_bench [--benchmark_repetitions=5 ...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/Calendar.h"
#include "core/engine/UsageDashboardCalculator.h"
#include "core/engine/UsageHeatmapBuilder.h"
#include "support/DashboardHistory.h"

namespace brelt {
namespace {

using namespace bench_history;

// About 0.016667 s. The heading that Finalize prints spells out 16.7 ms as plain text, so a change
// here needs the same change there.
constexpr double kFrameSeconds = 1.0 / 60.0;
DisplayRowSnapshot row(AIProvider provider, std::string bucket, std::vector<DisplayWindowSnapshot> windows) {
  DisplayRowSnapshot r;
  r.provider = provider;
  r.scope = UsageScope::code;
  r.bucketId = std::move(bucket);
  // The bucket argument has been moved from by now, so the id and the title are built from
  // r.bucketId, which must be set first.
  r.id = std::string(rawValue(provider)) + "::" + r.bucketId;
  r.title = r.bucketId;
  r.windows = std::move(windows);
  return r;
}

// Builds three provider sections with seven rows and nine windows in all, five of the rows under
// google. The snapshot is stamped with kNow, the same instant both benchmarks pass as the current
// time.
WidgetSnapshotV1 makeSnapshot() {
  WidgetSnapshotV1 s;
  s.generatedAt = Date(kNow);
  s.appLanguageID = "ko";
  s.antigravityDisplayGroupsID = "geminiAndClaudeGPT";
  auto section = [](AIProvider p, std::vector<DisplayRowSnapshot> rows) {
    ProviderSnapshotSection out;
    out.provider = p;
    out.accountKey = account(p);
    out.accountAlias = "개인 계정";
    out.rows = std::move(rows);
    return out;
  };
  s.providers = {
      section(AIProvider::openai, {row(AIProvider::openai, "codex",
                                       {window("five_hour", 300, 40, 9000), window("seven_day", 10080, 70, 300000)})}),
      section(AIProvider::anthropic,
              {row(AIProvider::anthropic, "plan-all-models",
                   {window("five_hour", 300, 20, 3000), window("seven_day", 10080, 55, 200000)})}),
      section(AIProvider::google,
              {row(AIProvider::google, "gemini-5h", {window("five_hour", 300, 90, 12000)}),
               row(AIProvider::google, "gemini-weekly", {window("seven_day", 10080, 60, 400000)}),
               row(AIProvider::google, "3p-5h", {window("five_hour", 300, 75, 6000)}),
               row(AIProvider::google, "3p-weekly", {window("seven_day", 10080, 35, 100000)}),
               row(AIProvider::google, "antigravity-default", {window("window_1440m", 1440, 80, 40000)})}),
  };
  return s;
}

// Members are initialised in the order they are declared, and records reads calendar, so calendar
// must stay above it.
struct History {
  Calendar calendar{*TimeZone::fromIdentifier("Asia/Seoul")};
  WidgetSnapshotV1 snapshot = makeSnapshot();
  std::vector<CompletedUsageCycle> cycles = bench_history::cycles(ResolvedAppLanguage::ko);
  std::vector<DailyUsageRecord> records = bench_history::dailyRecords(calendar);
};

// The static is built on the first call and then shared. Both benchmarks call this before their
// timed loop, so building the history is not part of any measured time.
const History& history() {
  static const History h;
  return h;
}

void BM_Dashboard(benchmark::State& state) {
  const History& h = history();
  // Benchmark arguments are plain integers, so the registration casts the enum to int and this
  // casts it back.
  const auto range = static_cast<DashboardTimeRange>(state.range(0));
  for (auto _ : state) {
    auto summary =
        UsageDashboardCalculator::dashboardSummary(h.snapshot, h.cycles, range, std::nullopt, UnderuseAlertSettings{},
                                                   OveruseAlertSettings{}, Date(kNow), h.calendar);
    // Makes the result count as used, so the compiler can't drop the call being timed.
    benchmark::DoNotOptimize(summary);
  }
  state.SetLabel(std::string(rawValue(range)));
}
BENCHMARK(BM_Dashboard)
    ->Arg(static_cast<int>(DashboardTimeRange::all))
    ->Arg(static_cast<int>(DashboardTimeRange::thirtyDays))
    ->Arg(static_cast<int>(DashboardTimeRange::today))
    ->Unit(benchmark::kMicrosecond);

void BM_Heatmap(benchmark::State& state) {
  const History& h = history();
  const auto mode = static_cast<HeatmapMetricMode>(state.range(0));
  const std::int64_t weeks = state.range(1);
  for (auto _ : state) {
    auto heatmap = UsageHeatmapBuilder::buildHeatmap(h.snapshot, h.cycles, h.records, mode, std::nullopt, weeks,
                                                     Date(kNow), h.calendar);
    benchmark::DoNotOptimize(heatmap);
  }
  state.SetLabel(std::string(rawValue(mode)) + ", " + std::to_string(weeks) + " weeks");
}
// Each pair is a metric mode and a number of weeks. The first two runs differ only in mode, the
// first and third only in weeks (16 against 26).
BENCHMARK(BM_Heatmap)
    ->Args({static_cast<int>(HeatmapMetricMode::usage), 16})
    ->Args({static_cast<int>(HeatmapMetricMode::waste), 16})
    ->Args({static_cast<int>(HeatmapMetricMode::usage), 26})
    ->Unit(benchmark::kMicrosecond);

/// The console table, followed by each benchmark's time per run (with repetitions: the mean) as a
/// share of one frame.
class FrameShareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With --benchmark_repetitions=5 the five individual runs fail this test and only the mean
      // aggregate passes the next, so a benchmark still gives one line. Without repetitions its
      // single run is taken.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (!single && !mean) continue;
      // The adjusted time is per iteration in the run's own unit, and the multiplier is units per
      // second. For example 500 µs gives 500 / 1e6 = 0.0005 s, printed as 0.500 ms, 3.00 % of a
      // frame and 1/33.
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      char line[256];
      std::snprintf(line, sizeof line, "%-22s %-18s %8.3f ms per run = %6.2f %% of a frame (1/%.0f)",
                    run.benchmark_name().c_str(), run.report_label.c_str(), seconds * 1e3,
                    seconds / kFrameSeconds * 100, kFrameSeconds / seconds);
      // Lines are held back until Finalize, so they follow the whole console table instead of
      // breaking it up.
      lines_.emplace_back(line);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nAgainst one display frame (16.7 ms):\n");
    for (const std::string& line : lines_) std::printf("  %s\n", line.c_str());
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace
}  // namespace brelt

int main(int argc, char** argv) {
  // Initialize takes the flags it knows out of argv, so whatever is left for the next check is a
  // mistyped or unsupported argument and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brelt::FrameShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
