// One redraw of the dashboard page over a full stored history (500 completed cycles, 540 daily
// records): every section the page shows, with its texts, as the page's widget asks for them,
// including the reset time of each of the twelve recent cycles. Target: under 1 ms.
//
// The baseline, measured in the same run, is making one ICU date formatter from a skeleton (the
// pattern generator and the formatter), which each date text once cost. The program prints the
// redraw as a share of the target and as a multiple of that baseline.
//
//   bench/dashboard-redraw.sh          or   build-release/bench/dashboard_bench [--benchmark_repetitions=5]

#include <benchmark/benchmark.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dashboard/DashboardBarRows.h"
#include "app/dashboard/DashboardPage.h"
#include "base/Calendar.h"
#include "support/DashboardHistory.h"

namespace brelt {
namespace dashboard_redraw_benchmark {
namespace {

using namespace bench_history;

constexpr double kTargetSeconds = 1e-3;

ProviderSnapshotSection section(AIProvider provider, const std::string& bucket) {
  DisplayRowSnapshot row;
  row.provider = provider;
  row.scope = UsageScope::code;
  row.bucketId = bucket;
  row.id = std::string(rawValue(provider)) + "::" + bucket;
  row.title = bucket;
  row.windows = {window("five_hour", 300, 40, 9000), window("seven_day", 10080, 70, 300000)};
  ProviderSnapshotSection out;
  out.provider = provider;
  out.accountKey = account(provider);
  out.accountAlias = "Personal";
  out.rows = {row};
  return out;
}

DashboardPageInputs makeInputs() {
  DashboardPageInputs inputs;
  inputs.language = ResolvedAppLanguage::en;
  inputs.timeZone = *TimeZone::fromIdentifier("Asia/Seoul");
  inputs.snapshot.generatedAt = Date(kNow);
  inputs.snapshot.appLanguageID = "en";
  inputs.snapshot.providers = {section(AIProvider::openai, "codex"), section(AIProvider::anthropic, "plan-all-models"),
                               section(AIProvider::google, "gemini-5h")};
  inputs.completedCycles = bench_history::cycles(ResolvedAppLanguage::en);
  inputs.dailyUsageRecords = bench_history::dailyRecords(Calendar(inputs.timeZone));
  return inputs;
}

/// Everything one redraw of the page computes, texts included.
void BM_Redraw(benchmark::State& state) {
  const DashboardPageInputs inputs = makeInputs();
  DashboardPage page{Date(kNow)};
  page.state.selectedRange = DashboardTimeRange::all;
  const DashboardPageActions actions;
  std::size_t cycleRows = 0;
  for (auto _ : state) {
    const DashboardSummary summary = page.summary(inputs);
    const DashboardHeatmap heatmap = page.heatmap(inputs);
    auto header = page.header(inputs, summary);
    auto rings = page.ringsSection(inputs, summary, actions);
    auto efficiency = page.efficiencyCard(inputs, summary);
    auto heatmapSection = page.heatmapSection(inputs, heatmap);
    auto detail = page.heatmapDetail(inputs, heatmap);
    auto pace = page.paceSection(inputs, summary, actions);
    auto recent = page.recentCyclesSection(inputs, summary);
    std::string texts;
    for (const auto& row : recent.rows) {
      texts += row.title();
      texts += row.resetTimeText(inputs.timeZone);
      texts += row.percentsText();
    }
    cycleRows = recent.rows.size();
    benchmark::DoNotOptimize(header);
    benchmark::DoNotOptimize(rings);
    benchmark::DoNotOptimize(efficiency);
    benchmark::DoNotOptimize(heatmapSection);
    benchmark::DoNotOptimize(detail);
    benchmark::DoNotOptimize(pace);
    benchmark::DoNotOptimize(texts);
  }
  state.SetLabel(std::to_string(cycleRows) + " recent cycles");
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMicrosecond);

/// The baseline: one date formatter made from a skeleton, as every date text once made its own.
void BM_MakeOneDateFormatter(benchmark::State& state) {
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale("en", "US");
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMdjmm", -1, US_INV), status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    benchmark::DoNotOptimize(formatter);
  }
}
BENCHMARK(BM_MakeOneDateFormatter)->Unit(benchmark::kMicrosecond);

/// The console table, then the redraw against the target and against the baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (!single && !mean) continue;
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      seconds_[run.run_name.function_name] = run.GetAdjustedRealTime() / unit;
      cpuSeconds_[run.run_name.function_name] = run.GetAdjustedCPUTime() / unit;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Wall time is the figure; on a busy shared machine the processor time is the steadier one.
    for (const auto* times : {&seconds_, &cpuSeconds_}) {
      const double redraw = (*times).at("BM_Redraw");
      const double formatter = (*times).at("BM_MakeOneDateFormatter");
      if (redraw <= 0 || formatter <= 0) continue;
      const char* kind = times == &seconds_ ? "wall" : "processor";
      std::printf("\n%s time: redraw %.3f ms = %.2f of the 1 ms target (%s)\n", kind, redraw * 1e3,
                  redraw / kTargetSeconds, redraw <= kTargetSeconds ? "met" : "NOT met");
      std::printf("%s time: redraw / making one date formatter (%.3f ms): %.2f\n", kind, formatter * 1e3,
                  redraw / formatter);
    }
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpuSeconds_;
};

}  // namespace
}  // namespace dashboard_redraw_benchmark
}  // namespace brelt

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brelt::dashboard_redraw_benchmark::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
