/*
 * Builds day-by-day heatmaps from a snapshot, completed cycles and daily records, and checks the
 * grid, the value and level of its cells, the summary and the labels. Inputs holds a full set of
 * arguments with usable defaults; a test changes a few fields, calls build and looks cells up by
 * day key through findCell. Dates are fixed by kNow, a Wednesday noon in UTC, and by kSunday, the
 * start of that week. One overload of build goes through a cache, whose results must equal a fresh
 * build; it also takes a revision that has to be raised when cycles or records change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "core/engine/UsageHeatmapBuilder.h"

namespace brelt {
namespace usage_heatmap_builder_test {
namespace {

using namespace fixtures;

// Stepping by 86400 s lands on midnight again in a zone without clock changes, such as UTC or
// Seoul. The daylight saving test asks the calendar for each day's start instead.
constexpr double kDay = 86400;
constexpr double kHour = 3600;
const Calendar kUTC(TimeZone::utc());
// 2026-01-04 00:00 UTC, a Sunday.
constexpr double kSunday = kNow - 3 * kDay - 12 * kHour;

// Without an account the record belongs to the provider's active one, and so counts if that
// provider has a section. Pass another key to get history that must be ignored.
DailyUsageRecord record(AIProvider provider, std::string dayKey, double peak,
                        std::optional<std::string> accountKey = std::nullopt) {
  // The date at the end is the same for each record, whatever its day key, so it is the key that
  // places a record on the grid.
  return DailyUsageRecord(std::move(dayKey), accountKey.value_or(accountOf(provider)), provider, peak, peak, 1,
                          Date(kNow - kDay));
}

// The default sections have no rows. They let the history of the three providers count without
// adding a value of their own to today's cell.
struct Inputs {
  // The qualified name is needed: inside the struct, plain snapshot would mean this member and not
  // the fixture function.
  WidgetSnapshotV1 snapshot = fixtures::snapshot(
      {section(AIProvider::openai, {}), section(AIProvider::anthropic, {}), section(AIProvider::google, {})});
  std::vector<CompletedUsageCycle> cycles;
  std::vector<DailyUsageRecord> records;
  HeatmapMetricMode mode = HeatmapMetricMode::usage;
  std::optional<AIProvider> provider;
  // The smallest grid the builder gives, which keeps the expected dates short.
  std::int64_t weeks = 4;
  double now = kNow;
  Calendar calendar = kUTC;

  /// Raised by a case that changes `cycles` or `records`.
  std::uint64_t revision = 0;

  [[nodiscard]] DashboardHeatmap build() const {
    return UsageHeatmapBuilder::buildHeatmap(snapshot, cycles, records, mode, provider, weeks, Date(now), calendar);
  }
  // Passes the same arguments plus the revision. The cache belongs to the caller, so one cache can
  // be asked with several Inputs in turn, as the cache test does.
  [[nodiscard]] DashboardHeatmap build(UsageHeatmapCache& cache) const {
    return cache.build(snapshot, cycles, records, revision, mode, provider, weeks, Date(now), calendar);
  }
};

// The result points into the heatmap, so it must not be kept after the heatmap is reassigned or
// destroyed. Called on a temporary it is good only within the same expression. A day outside the
// grid gives nullptr.
const HeatmapDayCell* findCell(const DashboardHeatmap& heatmap, const std::string& dayKey) {
  for (const auto& week : heatmap.weeks) {
    for (const auto& cell : week) {
      if (cell.dayKey == dayKey) return &cell;
    }
  }
  return nullptr;
}

TEST(UsageHeatmapBuilderTest, WeekCountIsClamped) {
  struct Case {
    std::int64_t asked;
    std::size_t weeks;
  };
  // Requests are held between 4 and 26 weeks: 2 and -5 both become 4, and 40 becomes 26.
  for (const Case c : {Case{2, 4}, Case{-5, 4}, Case{4, 4}, Case{16, 16}, Case{26, 26}, Case{40, 26}}) {
    SCOPED_TRACE(c.asked);
    Inputs in;
    in.weeks = c.asked;
    const auto heatmap = in.build();
    ASSERT_EQ(heatmap.weeks.size(), c.weeks);
    // Weeks are whole even when the current one is not over; its later days are present and marked
    // as future.
    for (const auto& week : heatmap.weeks) EXPECT_EQ(week.size(), 7u);
  }
}

TEST(UsageHeatmapBuilderTest, GridRunsSundayToSaturdayAndEndsWithTheCurrentWeek) {
  struct Case {
    const char* name;
    double now;
    std::string firstDay;
    std::string lastDay;
    std::int64_t todayIndex;
  };
  // The three instants lie in one week, from a second after it begins to a second before it ends.
  // The grid must therefore stay the same, from three Sundays before 2026-01-04 to the Saturday
  // after it, and only today's index moves.
  const Case cases[] = {
      {"Wednesday", kNow, "2025-12-14", "2026-01-10", 3},
      {"Sunday, just after midnight", kSunday + 1, "2025-12-14", "2026-01-10", 0},
      {"Saturday, just before midnight", kSunday + 7 * kDay - 1, "2025-12-14", "2026-01-10", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inputs in;
    in.now = c.now;
    const auto heatmap = in.build();
    ASSERT_EQ(heatmap.weeks.size(), 4u);
    EXPECT_EQ(heatmap.weeks.front().front().dayKey, c.firstDay);
    EXPECT_EQ(heatmap.weeks.back().back().dayKey, c.lastDay);
    const auto& lastWeek = heatmap.weeks.back();
    for (std::int64_t d = 0; d < 7; ++d) {
      const HeatmapDayCell& cell = lastWeek[static_cast<std::size_t>(d)];
      EXPECT_EQ(cell.weekdayIndex, d);
      // A cell's date is the first instant of its day, not noon or the time of now.
      EXPECT_EQ(cell.date, Date(kSunday + static_cast<double>(d) * kDay));
      EXPECT_EQ(cell.isToday, d == c.todayIndex) << d;
      // Today itself is not future; the flag starts with the day after.
      EXPECT_EQ(cell.isFuture, d > c.todayIndex) << d;
    }
  }
}

TEST(UsageHeatmapBuilderTest, TheCalendarsZoneDecidesTheDays) {
  // 20:00 UTC on Wednesday is 05:00 on Thursday in Seoul.
  Inputs in;
  in.now = kNow + 8 * kHour;
  in.calendar = Calendar(*TimeZone::fromIdentifier("Asia/Seoul"));
  const auto heatmap = in.build();
  const HeatmapDayCell& thursday = heatmap.weeks.back()[4];
  EXPECT_TRUE(thursday.isToday);
  EXPECT_EQ(thursday.dayKey, "2026-01-08");
  // Thursday begins in Seoul nine hours before it does in UTC, which is Wednesday 15:00 UTC. Using
  // UTC days would mark Wednesday as today.
  EXPECT_EQ(thursday.date, Date(kSunday + 4 * kDay - 9 * kHour));
}

TEST(UsageHeatmapBuilderTest, UsageModeTakesEachProvidersHighestAndAveragesProviders) {
  Inputs in;
  in.records = {record(AIProvider::anthropic, "2026-01-05", 40), record(AIProvider::openai, "2026-01-05", 20)};
  in.cycles = {cycle(AIProvider::anthropic, kSunday + kDay + 10 * kHour, 70)};
  const auto heatmap = in.build();
  const HeatmapDayCell* monday = findCell(heatmap, "2026-01-05");
  ASSERT_NE(monday, nullptr);
  // Anthropic's record says 40 and its cycle 70, so its highest is 70. With OpenAI's 20 that makes
  // (70 + 20) / 2 = 45. Averaging the three figures directly would give about 43.3.
  EXPECT_EQ(monday->valuePercent, 45);
  EXPECT_EQ(monday->level, 2);
  // Counts completed cycles only; the two daily records add nothing here.
  EXPECT_EQ(monday->cycleCount, 1);
  EXPECT_EQ(monday->providerBreakdown,
            (std::map<AIProvider, double>{{AIProvider::openai, 20}, {AIProvider::anthropic, 70}}));
}

TEST(UsageHeatmapBuilderTest, WasteModeAveragesCyclesAndIgnoresDailyRecords) {
  Inputs in;
  in.mode = HeatmapMetricMode::waste;
  const double monday = kSunday + kDay;
  // These waste 30, 50 and 100 %. The untouched seven_day window counts as fully wasted.
  in.cycles = {cycle(AIProvider::anthropic, monday + 2 * kHour, 70),
               cycle(AIProvider::anthropic, monday + 8 * kHour, 50),
               cycle(AIProvider::openai, monday + 9 * kHour, 0.0, "seven_day", 10080, "codex")};
  // A high share on a day without cycles, so that a record wrongly used in this mode would show up
  // on Tuesday.
  in.records = {record(AIProvider::anthropic, "2026-01-06", 90)};
  const auto heatmap = in.build();
  const HeatmapDayCell* cell = findCell(heatmap, "2026-01-05");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->providerBreakdown,
            (std::map<AIProvider, double>{{AIProvider::openai, 100}, {AIProvider::anthropic, 40}}));
  // Averaged in two steps, by provider and then across providers: (30 + 50) / 2 = 40, then (40 +
  // 100) / 2 = 70. A flat average of the three cycles would be 60, so a provider with many cycles
  // does not outweigh the others.
  EXPECT_EQ(cell->valuePercent, 70);
  EXPECT_EQ(cell->level, 3);
  EXPECT_EQ(cell->cycleCount, 3);
  const HeatmapDayCell* tuesday = findCell(heatmap, "2026-01-06");
  ASSERT_NE(tuesday, nullptr);
  EXPECT_FALSE(tuesday->valuePercent);
  EXPECT_TRUE(tuesday->providerBreakdown.empty());
  EXPECT_EQ(heatmap.activeDayCount, 1);
}

TEST(UsageHeatmapBuilderTest, TodaysOpenWindowsCountInUsageModeOnly) {
  Inputs in;
  in.snapshot =
      snapshot({section(AIProvider::anthropic,
                        {row(AIProvider::anthropic, "plan-all-models",
                             {percentWindow("five_hour", 300, 30, kHour), percentWindow("seven_day", 10080, 80, kDay),
                              statusWindow("limited", kHour), amountWindow("credits", 1, kHour)})}),
                section(AIProvider::openai, {row(AIProvider::openai, "codex", {statusWindow("five_hour", kHour)})})});
  // Below the 70 % that the five-hour window has used, so the open window must win over the stored
  // peak.
  in.records = {record(AIProvider::anthropic, "2026-01-07", 50)};
  auto heatmap = in.build();
  const HeatmapDayCell* today = findCell(heatmap, "2026-01-07");
  ASSERT_NE(today, nullptr);
  EXPECT_TRUE(today->isToday);
  // The candidates are 50 from the record, 70 from five_hour and 20 from seven_day, and the
  // highest is kept. OpenAI has only a status, which has no percent, so it gets no entry rather
  // than a 0.
  EXPECT_EQ(today->providerBreakdown, (std::map<AIProvider, double>{{AIProvider::anthropic, 70}}));

  in.mode = HeatmapMetricMode::waste;
  heatmap = in.build();
  // A window still open has not wasted anything yet, and records do not count in this mode. The
  // cell is looked up anew because the assignment above replaced the heatmap that today pointed
  // into.
  EXPECT_FALSE(findCell(heatmap, "2026-01-07")->valuePercent);
}

TEST(UsageHeatmapBuilderTest, HistoryOfOtherAccountsProvidersAndGroupsLeavesNoTrace) {
  Inputs in;
  in.snapshot = snapshot({section(AIProvider::anthropic, {}), section(AIProvider::google, {})});
  const double monday = kSunday + kDay;
  // The first record belongs to an account other than the active one, the second to a provider
  // without a section here.
  in.records = {record(AIProvider::anthropic, "2026-01-05", 40, "anthropic-9f8e7d6c"),
                record(AIProvider::openai, "2026-01-05", 40)};
  in.cycles = {cycle(AIProvider::anthropic, monday, 60, "five_hour", 300, "plan-all-models", "anthropic-9f8e7d6c"),
               cycle(AIProvider::openai, monday, 60, "five_hour", 300, "codex"),
               cycle(AIProvider::google, monday, 60, "five_hour", 300, "3p-5h")};
  // Both modes are tried because usage also reads the records, while waste looks at cycles alone.
  for (HeatmapMetricMode mode : allCases<HeatmapMetricMode>()) {
    SCOPED_TRACE(rawValue(mode));
    in.mode = mode;
    const auto heatmap = in.build();
    EXPECT_EQ(findCell(heatmap, "2026-01-05")->cycleCount, 0);
    EXPECT_EQ(heatmap.activeDayCount, 0);
  }
  // The same Google cycle counts once its group is shown; the provider filter then picks providers.
  in.snapshot.antigravityDisplayGroupsID = "geminiAndClaudeGPT";
  in.mode = HeatmapMetricMode::waste;
  // Only the Google cycle appears: the other two still fail on account and on section.
  EXPECT_EQ(findCell(in.build(), "2026-01-05")->cycleCount, 1);
  in.provider = AIProvider::anthropic;
  // Anthropic's only cycle belongs to another account, so filtering by Anthropic leaves none.
  EXPECT_EQ(findCell(in.build(), "2026-01-05")->cycleCount, 0);
}

TEST(UsageHeatmapBuilderTest, SummaryCountsEveryValueAndKeepsTheEarliestPeak) {
  Inputs in;
  // Two equal peaks test the tie, 0.5 tests a value too small for a colour level, 2026-01-09 is
  // still to come and 2024-01-01 lies before the grid. The two 99s would take the peak if they
  // were let in.
  in.records = {record(AIProvider::anthropic, "2025-12-20", 80),  record(AIProvider::anthropic, "2026-01-02", 80),
                record(AIProvider::anthropic, "2026-01-03", 0.5), record(AIProvider::anthropic, "2026-01-04", 20.5),
                record(AIProvider::anthropic, "2026-01-09", 99),  record(AIProvider::anthropic, "2024-01-01", 99)};
  const auto heatmap = in.build();
  EXPECT_EQ(heatmap.activeDayCount, 4) << "future days and days outside the grid have no value";
  ASSERT_TRUE(heatmap.averagePercent);
  EXPECT_DOUBLE_EQ(*heatmap.averagePercent, (80 + 80 + 0.5 + 20.5) / 4);
  ASSERT_TRUE(heatmap.peakDay);
  // Both 80s are in the grid; a tie goes to the earlier day, so a later equal value must not
  // replace the peak.
  EXPECT_EQ(heatmap.peakDay->dayKey, "2025-12-20");
  const HeatmapDayCell* half = findCell(heatmap, "2026-01-03");
  EXPECT_EQ(half->valuePercent, 0.5);
  // Level 0 does not mean no data: this day has a value and is one of the four active days.
  EXPECT_EQ(half->level, 0);
  EXPECT_FALSE(findCell(heatmap, "2026-01-09")->valuePercent);
}

TEST(UsageHeatmapBuilderTest, NoDataGivesEmptyCellsAndNoSummary) {
  Inputs in;
  const auto heatmap = in.build();
  ASSERT_EQ(heatmap.weeks.size(), 4u);
  EXPECT_EQ(heatmap.activeDayCount, 0);
  EXPECT_FALSE(heatmap.averagePercent);
  EXPECT_FALSE(heatmap.peakDay);
  for (const auto& week : heatmap.weeks) {
    for (const auto& cell : week) {
      EXPECT_FALSE(cell.valuePercent);
      EXPECT_EQ(cell.level, 0);
      EXPECT_EQ(cell.cycleCount, 0);
    }
  }
}

TEST(UsageHeatmapBuilderTest, AnUnplaceableNowGivesTheEmptyHeatmap) {
  // Neither number can be turned into a calendar day, and converting either to an integer is
  // undefined in C++. The result is a plain default heatmap, not a grid of empty cells.
  for (double now : {std::nan(""), 1e30}) {
    Inputs in;
    in.now = now;
    EXPECT_EQ(in.build(), DashboardHeatmap{});
  }
}

TEST(UsageHeatmapBuilderTest, ACycleJustAfterMidnightCountsOnTomorrowsCellWithoutValue) {
  Inputs in;
  in.now = kSunday + 4 * kDay - 120;  // Wednesday 23:58
  // The reset is 180 s after now, within the 300 s allowed ahead, but falls past midnight on
  // Thursday. The cycle is counted there, while the value is held back because the day is still
  // future.
  in.cycles = {cycle(AIProvider::anthropic, kSunday + 4 * kDay + 60, 50)};
  const auto heatmap = in.build();
  const HeatmapDayCell* thursday = findCell(heatmap, "2026-01-08");
  ASSERT_NE(thursday, nullptr);
  EXPECT_TRUE(thursday->isFuture);
  EXPECT_EQ(thursday->cycleCount, 1);
  EXPECT_FALSE(thursday->valuePercent);
}

TEST(UsageHeatmapBuilderTest, CyclesLandOnTheDayOfTheirResetAcrossDaylightSavingChanges) {
  // Clocks that change at 02:00 (New York) or skip and repeat midnight itself (Santiago: 2025-09-07
  // begins at 01:00); grids of 26 weeks ending in October 2025 and in April 2026 span the changes
  // of both hemispheres.
  for (const double now : {kNow - 84 * kDay, kSunday + 15 * 7 * kDay + 3 * kDay}) {
    // New York changes its clocks away from midnight and Santiago at midnight, so a build that
    // assumes days of 24 hours, or that each day starts at 00:00, goes wrong in at least one of
    // them.
    for (const char* zone : {"America/New_York", "America/Santiago"}) {
      SCOPED_TRACE(zone);
      Inputs in;
      in.calendar = Calendar(*TimeZone::fromIdentifier(zone));
      in.weeks = 26;
      in.now = now;
      std::map<std::string, std::int64_t> expected;
      // Around each local midnight: a second before and on it.
      for (int d = 1; d < 27 * 7; ++d) {
        // Going back in steps of 24 hours shifts the local time by an hour at a clock change. The
        // two instants fall at 07:00 to 09:00 and 19:00 to 21:00 local time, far enough from
        // midnight that no day is skipped or hit twice.
        const double start = in.calendar.startOfDay(Date(in.now - d * kDay))->secondsSince1970;
        for (double t : {start - 1, start}) {
          in.cycles.push_back(cycle(AIProvider::anthropic, t, 50));
          // The expectation comes from the day key of the reset itself, so the grid is checked
          // against a separate way of finding the day. Inside the range a day normally gets two:
          // its own first second and its last.
          ++expected[DailyUsageRecord::dayKeyFor(Date(t), in.calendar)];
        }
      }
      const auto heatmap = in.build();
      for (const auto& week : heatmap.weeks) {
        for (const auto& cell : week) {
          // Where midnight is skipped the cell must carry the day's real first instant, such as
          // 01:00.
          EXPECT_EQ(in.calendar.startOfDay(cell.date), cell.date) << cell.dayKey;
          // Reading a missing key from the map yields 0, which is right for days without a cycle,
          // such as those still to come.
          EXPECT_EQ(cell.cycleCount, expected[cell.dayKey]) << cell.dayKey;
        }
      }
    }
  }
}

TEST(UsageHeatmapBuilderTest, MonthMarkersFollowEachWeeksSunday) {
  Inputs in;
  in.weeks = 16;
  in.now = kSunday + 15 * 7 * kDay + 3 * kDay;  // Wednesday 2026-04-22: the grid begins on 2026-01-04
  const auto heatmap = in.build();
  EXPECT_EQ(heatmap.weeks.front().front().dayKey, "2026-01-04");
  // Each pair is a week's index and a month. A week is marked when its Sunday is in a new month:
  // weeks 0, 4, 8 and 13 start on January 4, February 1, March 1 and April 5. Week 12 contains
  // April 1 but starts on March 29, so it gets no marker.
  const std::vector<HeatmapMonthMarker> expected{{0, 1}, {4, 2}, {8, 3}, {13, 4}};
  EXPECT_EQ(heatmap.monthMarkers, expected);
  EXPECT_EQ(heatmap.monthMarkers[1].id(), "4-2");
  EXPECT_EQ((HeatmapMonthMarker{3, 12}).id(), "3-12");
}

TEST(UsageHeatmapBuilderTest, TheCacheBuildsWhatAFreshBuildBuildsAfterEveryKindOfChange) {
  // Today is Wednesday 2026-01-07, noon.
  Inputs base;
  // Each part of this base exists for some change below: a window that can be used further, a
  // Google cycle outside the shown group, a record of another account and cycles on both sides of
  // the five-minute limit.
  base.snapshot =
      snapshot({section(AIProvider::anthropic,
                        {row(AIProvider::anthropic, "plan-all-models", {percentWindow("five_hour", 300, 60, kHour)})}),
                section(AIProvider::openai, {}), section(AIProvider::google, {})});
  const double monday = kSunday + kDay + 10 * kHour;
  base.cycles = {cycle(AIProvider::anthropic, monday, 40),
                 cycle(AIProvider::google, monday, 70, "five_hour", 300, "3p-5h"),
                 cycle(AIProvider::anthropic, kNow + 200, 80),   // counts: within the five minutes to come
                 cycle(AIProvider::anthropic, kNow + 600, 95)};  // waits until now is five minutes before it
  base.records = {record(AIProvider::anthropic, "2026-01-07", 30), record(AIProvider::openai, "2026-01-05", 20),
                  record(AIProvider::anthropic, "2026-01-06", 50, "anthropic-9f8e7d6c")};
  base.revision = 1;

  struct Case {
    const char* change;
    std::function<void(Inputs&)> apply;
  };
  // Only the first two cases raise the revision, as only they touch cycles or records; the rest
  // must be noticed from the other arguments. At kNow + 400 the waiting cycle is 200 s ahead and
  // starts to count. At kNow - 150 the one at kNow + 200 is 350 s ahead and stops counting.
  const Case cases[] = {
      {"a daily record rises", [](Inputs& in) { in.records[1].peakUsedPercent = 35, ++in.revision; }},
      {"a cycle is added",
       [&](Inputs& in) { in.cycles.push_back(cycle(AIProvider::openai, monday + kDay, 60)), ++in.revision; }},
      {"the active account changes", [](Inputs& in) { in.snapshot.providers[0].accountKey = "anthropic-9f8e7d6c"; }},
      {"the provider filter", [](Inputs& in) { in.provider = AIProvider::openai; }},
      {"the mode", [](Inputs& in) { in.mode = HeatmapMetricMode::waste; }},
      {"today's open window", [](Inputs& in) { in.snapshot.providers[0].rows[0].windows[0].remaining->value = 5; }},
      {"now passes a waiting cycle's reset", [](Inputs& in) { in.now = kNow + 400; }},
      {"now falls back before a counted cycle's reset", [](Inputs& in) { in.now = kNow - 150; }},
      {"now moves to the next day", [](Inputs& in) { in.now = kNow + kDay; }},
      {"the zone", [](Inputs& in) { in.calendar = Calendar(*TimeZone::fromIdentifier("Asia/Seoul")); }},
      {"the week count", [](Inputs& in) { in.weeks = 5; }},
      {"the model groups", [](Inputs& in) { in.snapshot.antigravityDisplayGroupsID = "geminiAndClaudeGPT"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // A new cache for each case, so that nothing kept from an earlier change can hide a failure.
    UsageHeatmapCache cache;
    const DashboardHeatmap before = base.build(cache);
    ASSERT_EQ(before, base.build());
    ASSERT_EQ(base.build(cache), before) << "the same inputs again";
    Inputs changed = base;
    c.apply(changed);
    const DashboardHeatmap fresh = changed.build();
    // Without this a case that changes nothing would pass even if the cache returned its old
    // result.
    ASSERT_NE(fresh, before) << "the case changes the heatmap";
    EXPECT_EQ(changed.build(cache), fresh);
    // For the first two cases the revision goes back from 2 to 1, so the cache must react to a
    // different revision, not just to a higher one.
    EXPECT_EQ(base.build(cache), before) << "and back";
  }
}

TEST(UsageHeatmapBuilderTest, Levels) {
  struct Case {
    std::optional<double> value;
    std::int64_t level;
  };
  // Lower bounds are inclusive from 25 on (25, 50 and 75 start levels 2, 3 and 4), but 0.5 itself
  // still belongs to level 0. NaN is treated like an absent value.
  const Case cases[] = {{std::nullopt, 0}, {0, 0},  {0.5, 0},  {0.51, 1}, {24.9, 1}, {25, 2},
                        {49.99, 2},        {50, 3}, {74.9, 3}, {75, 4},   {100, 4},  {std::nan(""), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::to_string(*c.value) : "absent");
    EXPECT_EQ(UsageHeatmapBuilder::level(c.value), c.level);
  }
}

TEST(UsageHeatmapBuilderTest, MonthLabelsAndModeLabels) {
  struct Case {
    std::int64_t month;
    const char* en;
    const char* ko;
  };
  // A number outside 1 to 12 comes back as plain digits in both languages, without the Korean
  // suffix.
  const Case cases[] = {{1, "Jan", "1월"}, {3, "Mar", "3월"}, {12, "Dec", "12월"}, {13, "13", "13"}, {0, "0", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    EXPECT_EQ(UsageHeatmapBuilder::monthLabel(c.month, ResolvedAppLanguage::en), c.en);
    EXPECT_EQ(UsageHeatmapBuilder::monthLabel(c.month, ResolvedAppLanguage::ko), c.ko);
  }
  EXPECT_EQ(label(HeatmapMetricMode::usage, ResolvedAppLanguage::en), "Usage");
  EXPECT_EQ(label(HeatmapMetricMode::usage, ResolvedAppLanguage::ko), "사용량");
  EXPECT_EQ(label(HeatmapMetricMode::waste, ResolvedAppLanguage::en), "Wasted");
  EXPECT_EQ(label(HeatmapMetricMode::waste, ResolvedAppLanguage::ko), "버려진 량");
  EXPECT_EQ(fromRawValue<HeatmapMetricMode>("waste"), HeatmapMetricMode::waste);
  // Raw values are matched by exact case, and a miss gives no value instead of a default mode.
  EXPECT_EQ(fromRawValue<HeatmapMetricMode>("Waste"), std::nullopt);
}

}  // namespace
}  // namespace usage_heatmap_builder_test
}  // namespace brelt
