/*
 * Runs the dashboard calculator over hand-built snapshots and completed cycles, seen from the
 * fixed instant kNow in UTC, and compares the summaries with values worked out by hand. Most tests
 * call summarize, which fills in the arguments a test does not care about. The snapshot plays two
 * parts: its sections decide which accounts, providers and Google groups count, and its open
 * windows become the active metrics. Completed cycles feed the recent list and the two histories,
 * one for five-hour and one for weekly windows. The weekly test and the time range test call their
 * functions directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "core/engine/UsageDashboardCalculator.h"

namespace brelt {
namespace usage_dashboard_calculator_test {
namespace {

using namespace fixtures;

// Seconds, as a double, so that it can be added to kNow or passed as a window's time to reset
// without a cast.
constexpr double kHour = 3600;
// kNow is noon in this zone, which puts the start of its day exactly 12 hours earlier. The day
// boundary cases rely on that.
const Calendar kUTC(TimeZone::utc());

// The defaults mean no lower time limit, no provider filter and the alert settings as constructed.
// Arguments are positional and under-use comes before over-use, so a test that changes only the
// over-use rule still has to pass {} for the other.
DashboardSummary summarize(const WidgetSnapshotV1& s, const std::vector<CompletedUsageCycle>& cycles,
                           DashboardTimeRange range = DashboardTimeRange::all,
                           std::optional<AIProvider> provider = std::nullopt, UnderuseAlertSettings underuse = {},
                           OveruseAlertSettings overuse = {}) {
  return UsageDashboardCalculator::dashboardSummary(s, cycles, range, provider, underuse, overuse, Date(kNow), kUTC);
}

/// Sections for OpenAI, Anthropic and Google (groups left at Gemini), one open window each.
WidgetSnapshotV1 threeSections() {
  // In percentWindow the second argument is the period in minutes, the third the percent remaining
  // (not used) and the fourth the seconds from kNow to the reset. The first window here is
  // therefore 30 % used and resets in an hour.
  return snapshot(
      {section(AIProvider::openai, {row(AIProvider::openai, "codex", {percentWindow("five_hour", 300, 70, kHour)})}),
       section(AIProvider::anthropic,
               {row(AIProvider::anthropic, "plan-all-models", {percentWindow("seven_day", 10080, 40, 50 * kHour)})}),
       section(AIProvider::google,
               {row(AIProvider::google, "gemini-5h", {percentWindow("five_hour", 300, 90, kHour)})})});
}

TEST(UsageDashboardCalculatorTest, NoSectionsOrAMissingProviderGiveTheEmptySummary) {
  // A cycle that would count if its provider had a section, so an empty summary below comes from
  // the sections and the filter, not from a lack of history.
  const std::vector<CompletedUsageCycle> cycles{cycle(AIProvider::anthropic, kNow - kHour, 60)};
  EXPECT_EQ(summarize(snapshot({}), cycles), DashboardSummary{});
  const auto onlyOpenAI = snapshot({section(AIProvider::openai, {})});
  // The filter names a provider that the snapshot lacks. The result must equal a default summary
  // as a whole, with no entry left for OpenAI either.
  EXPECT_EQ(summarize(onlyOpenAI, cycles, DashboardTimeRange::all, AIProvider::anthropic), DashboardSummary{});
  const DashboardSummary empty = summarize(snapshot({}), {});
  EXPECT_EQ(empty.activeWindowCount, 0);
  // With nothing to average the value is absent rather than 0, which keeps "no data" distinct from
  // "nothing used".
  EXPECT_FALSE(empty.averageActiveUsedPercent);
  EXPECT_EQ(empty.fiveHourHistory, WindowClassWasteSummary{});
  EXPECT_FALSE(empty.fiveHourHistory.averageWastedPercent);
}

// Each case feeds one cycle and asks whether it is counted. The time cases come in pairs one
// second apart, which fixes both the limit and that it is inclusive.
TEST(UsageDashboardCalculatorTest, CycleSelection) {
  const double startOfToday = kNow - 12 * kHour;
  struct Case {
    const char* name;
    CompletedUsageCycle cycle;
    DashboardTimeRange range;
    std::optional<AIProvider> provider;
    bool selected;
  };
  // The arguments of cycle are provider, reset time, percent used, window key, period in minutes,
  // row and account. A case spells out the later ones only where they decide the outcome.
  const Case cases[] = {
      {"active account", cycle(AIProvider::anthropic, kNow - kHour, 60), DashboardTimeRange::all, std::nullopt, true},
      {"another account of the provider",
       cycle(AIProvider::anthropic, kNow - kHour, 60, "five_hour", 300, "plan-all-models", "anthropic-1a2b3c4d"),
       DashboardTimeRange::all, std::nullopt, false},
      {"a provider without a section", cycle(AIProvider::openai, kNow - kHour, 60, "five_hour", 300, "codex"),
       DashboardTimeRange::all, std::nullopt, false},
      {"the filter's provider", cycle(AIProvider::anthropic, kNow - kHour, 60), DashboardTimeRange::all,
       AIProvider::anthropic, true},
      {"another provider than the filter's", cycle(AIProvider::google, kNow - kHour, 60, "five_hour", 300, "gemini-5h"),
       DashboardTimeRange::all, AIProvider::anthropic, false},
      {"reset 300 s after now", cycle(AIProvider::anthropic, kNow + 300, 60), DashboardTimeRange::all, std::nullopt,
       true},
      {"reset 301 s after now", cycle(AIProvider::anthropic, kNow + 301, 60), DashboardTimeRange::all, std::nullopt,
       false},
      {"today, at the start of the day", cycle(AIProvider::anthropic, startOfToday, 60), DashboardTimeRange::today,
       std::nullopt, true},
      {"today, a second earlier", cycle(AIProvider::anthropic, startOfToday - 1, 60), DashboardTimeRange::today,
       std::nullopt, false},
      {"seven days, exactly 604800 s", cycle(AIProvider::anthropic, kNow - 604800, 60), DashboardTimeRange::sevenDays,
       std::nullopt, true},
      {"seven days, a second more", cycle(AIProvider::anthropic, kNow - 604801, 60), DashboardTimeRange::sevenDays,
       std::nullopt, false},
      {"thirty days, exactly 2592000 s", cycle(AIProvider::anthropic, kNow - 2592000, 60),
       DashboardTimeRange::thirtyDays, std::nullopt, true},
      {"thirty days, a second more", cycle(AIProvider::anthropic, kNow - 2592001, 60), DashboardTimeRange::thirtyDays,
       std::nullopt, false},
      {"all, years ago", cycle(AIProvider::anthropic, kNow - 1000 * 86400, 60), DashboardTimeRange::all, std::nullopt,
       true},
      {"Google bucket in the groups", cycle(AIProvider::google, kNow - kHour, 60, "five_hour", 300, "gemini-5h"),
       DashboardTimeRange::all, std::nullopt, true},
      {"Google bucket outside the groups", cycle(AIProvider::google, kNow - kHour, 60, "five_hour", 300, "3p-5h"),
       DashboardTimeRange::all, std::nullopt, false},
      {"not a valid cycle (untouched five-hour window)", cycle(AIProvider::anthropic, kNow - kHour, 0),
       DashboardTimeRange::all, std::nullopt, false},
  };
  // The sections hold no rows: a section alone is enough for its provider's history to count,
  // without an open window. OpenAI is left out on purpose, for the case that needs a provider
  // without a section.
  const auto s = snapshot({section(AIProvider::anthropic, {}), section(AIProvider::google, {})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto summary = summarize(s, {c.cycle}, c.range, c.provider);
    EXPECT_EQ(summary.recentCompletedCycles.size(), c.selected ? 1u : 0u);
    // A selected cycle must land in exactly one of the two histories. Checking the sum beside the
    // recent list shows that the two apply the same selection.
    const std::int64_t histories = summary.fiveHourHistory.cycleCount + summary.weeklyHistory.cycleCount;
    EXPECT_EQ(histories, c.selected ? 1 : 0);
  }
}

TEST(UsageDashboardCalculatorTest, RecentCyclesAreLimitedAndOrderedNewestFirst) {
  std::vector<CompletedUsageCycle> cycles;
  // Resets run from 3 to 180 hours ago, and the shares stay between 10 and 16 %. None is 0,
  // because an untouched five-hour window would be dropped and upset the counts below.
  for (int i = 0; i < 60; ++i) cycles.push_back(cycle(AIProvider::anthropic, kNow - (i + 1) * 3 * kHour, 10 + i % 7));
  // Two with the same reset time, told apart by the share used: they keep their input order.
  cycles.push_back(cycle(AIProvider::anthropic, kNow - 30 * 60, 11));
  // Both late additions are newer than the 60 before them yet stand last in the input, so they
  // reach the front only if the list is really sorted, and keep their order only if that sort is
  // stable.
  cycles.push_back(cycle(AIProvider::anthropic, kNow - 30 * 60, 22));
  const auto summary = summarize(snapshot({section(AIProvider::anthropic, {})}), cycles);
  // The recent list stops at 50 of the 62 cycles. This has to be an ASSERT, since the next lines
  // index into the list.
  ASSERT_EQ(summary.recentCompletedCycles.size(), 50u);
  EXPECT_EQ(summary.recentCompletedCycles[0].usedPercent, 11);
  EXPECT_EQ(summary.recentCompletedCycles[1].usedPercent, 22);
  for (std::size_t i = 1; i < summary.recentCompletedCycles.size(); ++i) {
    // Greater or equal, not strictly greater, because the first two entries share a reset time.
    EXPECT_GE(summary.recentCompletedCycles[i - 1].resetsAt, summary.recentCompletedCycles[i].resetsAt);
  }
  ASSERT_EQ(summary.providerSummaries.size(), 1u);
  // The limit of 50 applies to the recent list alone. The provider's own list and the histories
  // still cover all 62 cycles, so averages must not be computed from the shortened list.
  EXPECT_EQ(summary.providerSummaries[0].completedCycles.size(), 62u);
  EXPECT_EQ(summary.fiveHourHistory.cycleCount, 62);
  EXPECT_EQ(summary.providerSummaries[0].fiveHourHistory.cycleCount, 62);
  EXPECT_EQ(summary.weeklyHistory.cycleCount, 0);
}

TEST(UsageDashboardCalculatorTest, HistoriesSplitByWindowClass) {
  const std::vector<CompletedUsageCycle> cycles{
      cycle(AIProvider::anthropic, kNow - kHour, 50, "seven_day", 10080),
      cycle(AIProvider::anthropic, kNow - 2 * kHour, 50, "seven_day", 10080),
      cycle(AIProvider::anthropic, kNow - 3 * kHour, 90, "five_hour", 300),
      cycle(AIProvider::google, kNow - 3 * kHour, 30, "five_hour", 300, "gemini-5h"),
  };
  const auto summary =
      summarize(snapshot({section(AIProvider::anthropic, {}), section(AIProvider::google, {})}), cycles);
  EXPECT_EQ(summary.weeklyHistory.cycleCount, 2);
  // One unit is a whole window's quota: two cycles that each wasted 50 % add up to 0.5 + 0.5 =
  // 1.0.
  EXPECT_DOUBLE_EQ(summary.weeklyHistory.totalWastedQuotaUnits, 1.0);
  EXPECT_EQ(summary.weeklyHistory.averageWastedPercent, 50);
  EXPECT_EQ(summary.weeklyHistory.averageUsedPercent, 50);
  EXPECT_EQ(summary.fiveHourHistory.cycleCount, 2);
  // The overall history pools the cycles of both providers: (90 + 30) / 2 = 60.
  EXPECT_DOUBLE_EQ(*summary.fiveHourHistory.averageUsedPercent, 60);
  // Index 0 below is Anthropic and index 1 is Google, the same order as the sections in the
  // snapshot.
  ASSERT_EQ(summary.providerSummaries.size(), 2u);
  EXPECT_EQ(summary.providerSummaries[0].weeklyHistory.cycleCount, 2);
  EXPECT_EQ(summary.providerSummaries[0].fiveHourHistory.cycleCount, 1);
  // Google has a single five-hour cycle with 30 % used, which leaves 70 % wasted. Anthropic's
  // cycle must not leak into this figure.
  EXPECT_EQ(summary.providerSummaries[1].fiveHourHistory.averageWastedPercent, 70);
  EXPECT_EQ(summary.providerSummaries[1].weeklyHistory, WindowClassWasteSummary{});
}

TEST(UsageDashboardCalculatorTest, PaceOfOpenWindows) {
  struct Case {
    const char* name;
    DisplayWindowSnapshot window;
    // An empty elapsed or waste means that the metric must have no value, which is a different
    // result from 0.
    std::optional<double> elapsed;
    std::optional<double> waste;
  };
  // Elapsed is (period - time left) / period, and projected waste is 100 - used / elapsed, not
  // below 0. With an hour left of five, elapsed is 4 / 5 = 0.8, and 40 % used projects to 40 / 0.8
  // = 50 % used, so 50 % wasted. With 60 % used at 0.4 the projection is 150 %, which gives 0
  // waste. Below 0.15 there is no projection: 8940 s of 60000 s is 0.149. A missing duration is
  // filled in for five_hour and seven_day but not for daily, and a reset beyond the period gives
  // elapsed 0.
  const Case cases[] = {
      {"five_hour without a duration, an hour left, 40 % used", percentWindow("five_hour", std::nullopt, 60, kHour),
       0.8, 50},
      {"60 % through with 30 % used", percentWindow("window_100m", 100, 70, 40 * 60), 0.6, 50},
      {"40 % through with 60 % used projects no waste", percentWindow("window_100m", 100, 40, 60 * 60), 0.4, 0},
      {"exactly 15 % through", percentWindow("five_hour", 300, 100, 15300), 0.15, 100},
      {"just under 15 % through", percentWindow("window_1000m", 1000, 100, 51060), 0.149, std::nullopt},
      {"seven_day without a duration", percentWindow("seven_day", std::nullopt, 50, 302400), 0.5, 0},
      {"no reset time", percentWindow("five_hour", 300, 50, std::nullopt), std::nullopt, std::nullopt},
      {"daily without a duration", percentWindow("daily", std::nullopt, 50, kHour), std::nullopt, std::nullopt},
      {"reset further away than the period", percentWindow("five_hour", std::nullopt, 50, 6 * kHour), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto summary = summarize(
        snapshot({section(AIProvider::anthropic, {row(AIProvider::anthropic, "plan-all-models", {c.window})})}), {});
    // The window stays an active metric even when its pace is unknown, as with no reset time.
    ASSERT_EQ(summary.activeWindowCount, 1);
    const ActiveWindowMetric& m = summary.providerSummaries[0].activeWindows[0];
    // Presence is compared first and with ASSERT, so the dereferences below are reached only when
    // both sides hold a value.
    ASSERT_EQ(m.elapsedFraction.has_value(), c.elapsed.has_value());
    if (c.elapsed) {
      EXPECT_NEAR(*m.elapsedFraction, *c.elapsed, 1e-12);
    }
    ASSERT_EQ(m.projectedWastePercent.has_value(), c.waste.has_value());
    if (c.waste) {
      EXPECT_NEAR(*m.projectedWastePercent, *c.waste, 1e-9);
    }
  }
}

// Of six windows two become metrics. An amount and a status carry no percent, the reset at -1 has
// already passed, and 150 % lies outside the valid range.
TEST(UsageDashboardCalculatorTest, OnlyAvailablePercentsMakeMetrics) {
  const auto s = snapshot(
      {section(AIProvider::anthropic,
               {row(AIProvider::anthropic, "plan-all-models",
                    {percentWindow("five_hour", 300, 80, kHour), amountWindow("credits", 5, kHour),
                     statusWindow("limited", kHour), percentWindow("seven_day", 10080, 80, -1),
                     percentWindow("broken", 300, 150, kHour), percentWindow("seven_day", 10080, 20, 100 * kHour)})})});
  const auto summary = summarize(s, {});
  EXPECT_EQ(summary.activeWindowCount, 2);
  // The remaining windows have 80 and 20 % left, so 20 and 80 % used: both averages come to 50. A
  // dropped window that slipped in would also raise the count above.
  EXPECT_DOUBLE_EQ(*summary.averageActiveUsedPercent, 50);
  EXPECT_DOUBLE_EQ(*summary.averageActiveRemainingPercent, 50);
  ASSERT_EQ(summary.providerSummaries.size(), 1u);
  EXPECT_EQ(summary.providerSummaries[0].averageUsedPercent(), 50);
  EXPECT_EQ(summary.providerSummaries[0].averageRemainingPercent(), 50);
  EXPECT_EQ(summary.providerSummaries[0].id(), "anthropic");
  // Indexes count the metrics that were kept, so position 1 is the last of the six windows. The id
  // joins provider, row and window key with "::".
  EXPECT_EQ(summary.providerSummaries[0].activeWindows[1].id, "anthropic::plan-all-models::seven_day");
}

TEST(UsageDashboardCalculatorTest, MetricFieldsAndTitlesInTheSnapshotLanguage) {
  auto window = percentWindow("five_hour", 300, 62.5, kHour);
  // A label that matches none of the expected titles, to show that windowLabel is passed through
  // as stored while displayTitle is worked out from the window and the language.
  window.windowLabel = "stored label";
  // The "fr" entry expects the Korean titles: a language that is neither "ko" nor "en" falls back
  // to Korean.
  for (const auto& [language, title, googleTitle] :
       {std::tuple{"ko", "5시간", "5시간"}, std::tuple{"en", "5h", "5h"}, std::tuple{"fr", "5시간", "5시간"}}) {
    SCOPED_TRACE(language);
    const auto s = snapshot(
        {section(AIProvider::anthropic, {row(AIProvider::anthropic, "plan-all-models", {window}, UsageScope::shared)}),
         section(AIProvider::google,
                 {row(AIProvider::google, "antigravity-default", {percentWindow("window_90m", 90, 50, 600)}),
                  row(AIProvider::google, "gemini-5h", {window})})},
        std::nullopt, language);
    const auto summary = summarize(s, {});
    ASSERT_EQ(summary.providerSummaries.size(), 2u);
    const ActiveWindowMetric& m = summary.providerSummaries[0].activeWindows.at(0);
    EXPECT_EQ(m.id, "anthropic::plan-all-models::five_hour");
    EXPECT_EQ(m.provider, AIProvider::anthropic);
    EXPECT_EQ(m.scope, UsageScope::shared);
    EXPECT_EQ(m.rowTitle, "plan-all-models title");
    EXPECT_EQ(m.windowLabel, "stored label");
    EXPECT_EQ(m.displayTitle, title);
    EXPECT_FALSE(m.isWeekly);
    // 62.5 and 37.5 have exact binary forms, so plain equality is enough here.
    EXPECT_EQ(m.remainingPercent, 62.5);
    EXPECT_EQ(m.usedPercent, 37.5);
    EXPECT_EQ(m.resetsAt, Date(kNow + kHour));
    EXPECT_EQ(m.observedAt, Date(kNow - 60));
    const auto& google = summary.providerSummaries[1].activeWindows;
    ASSERT_EQ(google.size(), 2u);
    // The std::string matters: language is a const char*, and comparing it with a literal would
    // compare addresses instead of text.
    EXPECT_EQ(google[0].displayTitle, std::string(language) == "en" ? "90m" : "90분") << "no caption: the window label";
    EXPECT_EQ(google[1].displayTitle, googleTitle);
  }
}

TEST(UsageDashboardCalculatorTest, WeeklyTest) {
  struct Case {
    const char* key;
    std::optional<std::int64_t> duration;
    bool weekly;
  };
  // The key is asked before the duration: seven_day is weekly even at 60 minutes, and five_hour is
  // not even at 10080. A key containing "week" in either case needs no duration. Other keys go by
  // length, with the cut above 1440 minutes (one day exactly is not weekly) and no higher than
  // 1500.
  const Case cases[] = {
      {"seven_day", 60, true},        {"five_hour", 10080, false},  {"weekly_limit", std::nullopt, true},
      {"WEEK", std::nullopt, true},   {"window_1500m", 1500, true}, {"window_1440m", 1440, false},
      {"daily", std::nullopt, false}, {"primary", 10080, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(UsageDashboardCalculator::isWeeklyWindow(c.key, c.duration), c.weekly);
  }
}

TEST(UsageDashboardCalculatorTest, AlertChipsIgnoreTheEnabledFlag) {
  // The default rules are off: under-use 50 % / 60 min / 24 h, over-use 70 % / 180 min / 72 h.
  const auto s = snapshot({section(AIProvider::openai, {row(AIProvider::openai, "codex",
                                                            {percentWindow("five_hour", 300, 80, 30 * 60),
                                                             percentWindow("seven_day", 10080, 10, 100 * kHour),
                                                             percentWindow("seven_day", 10080, 50, 50 * kHour)})})});
  const auto summary = summarize(s, {});
  // The first window has 80 % left with 30 minutes to go, inside 50 % and 60 minutes, so it is
  // under-used.
  EXPECT_EQ(summary.imminentUnderuseCount, 1);
  // The second window is 90 % used with 100 hours to go, beyond 70 % and 72 hours. The third
  // misses both rules: 50 % used is under 70, and 50 hours left is over the 24 for under-use.
  EXPECT_EQ(summary.earlyOveruseCount, 1);
  const auto& windows = summary.providerSummaries.at(0).activeWindows;
  EXPECT_TRUE(windows[0].isImminentUnderuse);
  EXPECT_TRUE(windows[1].isEarlyOveruse);
  EXPECT_FALSE(windows[2].isImminentUnderuse || windows[2].isEarlyOveruse);

  OveruseAlertSettings strict;
  // The first argument keeps the rule disabled, yet its threshold still takes effect: 90 % used no
  // longer reaches 95, and the chip goes away.
  strict.openai = ProviderOveruseRule(false, 95, 180, 72);
  EXPECT_EQ(summarize(s, {}, DashboardTimeRange::all, std::nullopt, {}, strict).earlyOveruseCount, 0);
}

TEST(UsageDashboardCalculatorTest, GoogleRowsOutsideTheGroupsCountNowhere) {
  const auto s = threeSections();
  EXPECT_EQ(summarize(s, {}).activeWindowCount, 3);
  // A copy, because the filter check below needs the original groups again.
  auto claudeOnly = s;
  claudeOnly.antigravityDisplayGroupsID = "claudeGPT";
  // The gemini-5h row is outside this group, so its window drops out of the total of three.
  EXPECT_EQ(summarize(claudeOnly, {}).activeWindowCount, 2);
  const auto filtered = summarize(s, {}, DashboardTimeRange::all, AIProvider::google);
  ASSERT_EQ(filtered.providerSummaries.size(), 1u);
  EXPECT_EQ(filtered.providerSummaries[0].provider, AIProvider::google);
  EXPECT_EQ(filtered.activeWindowCount, 1);
}

TEST(DashboardTimeRangeTest, LabelsRawValuesAndStarts) {
  struct Case {
    DashboardTimeRange range;
    const char* raw;
    const char* en;
    const char* ko;
  };
  // The order of the rows matters, since the loop compares each with the entry at the same index
  // in allCases.
  const Case cases[] = {{DashboardTimeRange::today, "today", "Today", "오늘"},
                        {DashboardTimeRange::sevenDays, "sevenDays", "7D", "7일"},
                        {DashboardTimeRange::thirtyDays, "thirtyDays", "30D", "30일"},
                        {DashboardTimeRange::all, "all", "All", "전체"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(allCases<DashboardTimeRange>()[i], c.range);
    EXPECT_EQ(rawValue(c.range), c.raw);
    // The raw value must lead back to the same range, so a stored choice can be read again. Text
    // that matches no range gives no value, as the check after the loop shows.
    EXPECT_EQ(fromRawValue<DashboardTimeRange>(c.raw), c.range);
    EXPECT_EQ(label(c.range, ResolvedAppLanguage::en), c.en);
    EXPECT_EQ(label(c.range, ResolvedAppLanguage::ko), c.ko);
  }
  EXPECT_EQ(fromRawValue<DashboardTimeRange>("week"), std::nullopt);
  // 12:00 UTC is 21:00 in Seoul: its day began at 15:00 UTC the day before.
  EXPECT_EQ(startDate(DashboardTimeRange::today, Date(kNow), Calendar(*TimeZone::fromIdentifier("Asia/Seoul"))),
            Date(kNow - 21 * kHour));
  // No start means no lower limit. The starts for seven and thirty days are pinned by the
  // one-second pairs in CycleSelection.
  EXPECT_EQ(startDate(DashboardTimeRange::all, Date(kNow), kUTC), std::nullopt);
}

}  // namespace
}  // namespace usage_dashboard_calculator_test
}  // namespace brelt
