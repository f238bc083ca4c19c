/*
 * Checks the texts, warnings and bar widths that the row types compute from plain usage data, with
 * nothing drawn. Two helpers build an active window and a completed cycle whose two shares add up
 * to 100, and tables of cases feed them to the rows. The first test keeps one row object and
 * changes its language and windows as it goes, so its later checks depend on the settings made
 * before them.
 */
#include <gtest/gtest.h>

#include "app/dashboard/DashboardBarRows.h"

namespace brelt {
namespace dashboard_bar_rows_test {
namespace {

// The two warning flags are passed in, not worked out from the usage, so a case can combine them
// freely, such as both flags at 50%.
ActiveWindowMetric metric(double used, bool overuse, bool underuse) {
  ActiveWindowMetric m;
  m.id = "m";
  m.displayTitle = "5h";
  m.usedPercent = used;
  m.remainingPercent = 100 - used;
  m.elapsedFraction = 0.5;
  m.isEarlyOveruse = overuse;
  m.isImminentUnderuse = underuse;
  return m;
}

TEST(DashboardBarRowsTest, ProviderRowHeaderAndLines) {
  CompactProviderBarsRow row;
  row.language = ResolvedAppLanguage::en;
  row.item.provider = AIProvider::anthropic;
  EXPECT_EQ(row.name(), "Claude");
  EXPECT_EQ(row.detailsTitle(), "Details");
  // A missing plan label and an empty one both give no plan text, so a caller needs only one
  // check.
  EXPECT_FALSE(row.planText());
  row.item.planLabel = "";
  EXPECT_FALSE(row.planText());
  row.item.planLabel = "Max 5x";
  EXPECT_EQ(row.planText(), "Max 5x");
  EXPECT_TRUE(row.lines().empty());

  using W = CompactProviderBarsRow::Warning;
  struct Case {
    const char* name;
    ActiveWindowMetric metric;
    std::string percent;
    W warning;
    DashboardColor color;
    std::string help;
  };
  // Percentages are rounded to whole numbers, so 0.4 shows as 0% and 99.6 as 100%. When both flags
  // are set, over-use decides the colour and the help text. A window without a warning still has a
  // colour, the clear one, and an empty help string.
  const Case cases[] = {
      {"over-use wins over under-use", metric(50, true, true), "50%", W::earlyOveruse, DashboardColor::red(),
       "Far from reset \u00B7 heavy use"},
      {"under-use", metric(10, false, true), "10%", W::imminentUnderuse, DashboardColor::orange(),
       "Reset soon \u00B7 mostly unused"},
      {"no warning keeps a clear space", metric(0.4, false, false), "0%", W::none, DashboardColor::clear(), ""},
      {"rounds up", metric(99.6, false, false), "100%", W::none, DashboardColor::clear(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    row.item.activeWindows = {c.metric};
    const auto lines = row.lines();
    // Stops the test on a wrong count, because the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].percentText, c.percent);
    EXPECT_EQ(lines[0].warning, c.warning);
    EXPECT_EQ(lines[0].warningColor, c.color);
    EXPECT_EQ(lines[0].warningHelp, c.help);
    EXPECT_EQ(lines[0].bar.tint, DashboardColor::accent(AIProvider::anthropic));
  }
  row.language = ResolvedAppLanguage::ko;
  row.item.activeWindows = {metric(50, true, false), metric(5, false, true)};
  EXPECT_EQ(row.lines()[0].warningHelp, "초기화 여유 \u00B7 과다 사용");
  EXPECT_EQ(row.lines()[1].warningHelp, "초기화 임박 \u00B7 미사용 주의");
  EXPECT_EQ(row.detailsTitle(), "상세");
  // The stub of a pace bar shows although the text rounds to 0%.
  row.item.activeWindows = {metric(0.4, false, false)};
  // 0.4% of 200 points is 0.8 points, which is raised to the 4-point minimum.
  EXPECT_EQ(row.lines()[0].bar.drawing(200, 8).fillWidth, 4.0);
}

// The wasted share is the plain complement and is not clamped: 130 used gives -30 wasted, which
// the bar has to cope with.
CompletedUsageCycle cycle(AIProvider provider, std::string bucket, std::string key, std::optional<std::int64_t> minutes,
                          double used) {
  CompletedUsageCycle c;
  c.provider = provider;
  c.bucketId = std::move(bucket);
  c.windowKey = std::move(key);
  c.windowDurationMinutes = minutes;
  c.usedPercent = used;
  c.wastedPercent = 100 - used;
  c.resetsAt = Date(1'767'787'200);  // 2026-01-07 12:00 UTC
  return c;
}

TEST(DashboardBarRowsTest, CycleRowTexts) {
  struct Case {
    const char* name;
    CompletedUsageCycle cycle;
    ResolvedAppLanguage language;
    std::string title, percents;
  };
  // For Gemini the bucket supplies the caption, and an unknown bucket leaves the choice to the
  // window. The Claude case carries a Gemini bucket name, which must be ignored, and has no
  // duration, so the key alone yields "Weekly". The two shares are rounded separately: 37.5 and
  // 62.5 become 38% and 63%, which add up to 101.
  const Case cases[] = {
      {"gemini bucket caption", cycle(AIProvider::google, "3p-weekly", "seven_day", 10080, 37.5),
       ResolvedAppLanguage::en, "Gemini Claude\u00B7GPT \u00B7 Weekly", "38% / 63%"},
      {"gemini without a caption falls back to the window", cycle(AIProvider::google, "other", "five_hour", 300, 20),
       ResolvedAppLanguage::ko, "Gemini 5시간", "20% / 80%"},
      {"claude by key", cycle(AIProvider::anthropic, "gemini-5h", "seven_day", std::nullopt, 100),
       ResolvedAppLanguage::en, "Claude Weekly", "100% / 0%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompletedCycleBarRow row{c.language, c.cycle};
    EXPECT_EQ(row.title(), c.title);
    EXPECT_EQ(row.percentsText(), c.percents);
  }
  const CompletedCycleBarRow en{ResolvedAppLanguage::en, cycle(AIProvider::openai, "codex", "five_hour", 300, 10)};
  EXPECT_EQ(en.resetTimeText(TimeZone::utc()), "Jan 7, 12:00");
  // The same instant is used again: 12:00 UTC is 21:00 in Seoul, nine hours ahead.
  const CompletedCycleBarRow ko{ResolvedAppLanguage::ko, en.cycle};
  EXPECT_EQ(ko.resetTimeText(*TimeZone::fromIdentifier("Asia/Seoul")), "1월 7일 21:00");
}

TEST(DashboardBarRowsTest, CycleBarSegments) {
  struct Case {
    const char* name;
    double used;
    std::optional<double> usedWidth, wasteWidth;
  };
  // Widths are shares of 200 points, so 37.5% used gives 75 and leaves 125 for waste. A segment of
  // no length is absent instead of having width 0.
  const Case cases[] = {
      {"all used", 100, 200.0, std::nullopt},
      {"nothing used", 0, std::nullopt, 200.0},
      {"part used", 37.5, 75.0, 125.0},
      {"beyond 100 clamps", 130, 200.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bar =
        CompletedCycleBarRow{ResolvedAppLanguage::en, cycle(AIProvider::openai, "b", "k", 300, c.used)}.bar(200);
    EXPECT_EQ(bar.usedWidth, c.usedWidth);
    EXPECT_EQ(bar.wasteWidth, c.wasteWidth);
  }
}

}  // namespace
}  // namespace dashboard_bar_rows_test
}  // namespace brelt
