/*
 * Tests the small widget from snapshot to displayed values. A snapshot is turned into limit lines,
 * one per provider or per model group, and the line count picks the layout while the providers
 * involved decide the link. Further tests follow a line's windows into cell text, bars and blocks,
 * and the reading times into the label and top bar. Clock texts are compared in UTC against the
 * fixed kNow, so results do not depend on the machine's zone.
 */
#include <gtest/gtest.h>

#include "WidgetTestValues.h"
#include "widget/SmallWidget.h"

namespace brelt {
namespace small_widget_test {
namespace {

using namespace brelt::testing;

// The result is a plain value whose entry can be edited afterwards; tests change language, basis
// or group settings that way and ask again.
SmallUsageWidget widgetWith(std::vector<ProviderSnapshotSection> sections, const char* language = "en") {
  WidgetSnapshotV1 snapshot;
  snapshot.providers = std::move(sections);
  snapshot.appLanguageID = language;
  return {{kNow, snapshot}};
}

// Defaults to a five-hour window with 60 percent left and a weekly one with 30. Both carry the
// builders' reading time, which shows as 22:12.
ProviderSnapshotSection read(AIProvider provider,
                             std::vector<DisplayWindowSnapshot> windows = {fiveHour(60), weekly(30)}) {
  return section(provider, {row("r", "b", std::move(windows), UsageScope::code, provider)});
}

TEST(SmallWidgetTest, LinesLayoutAndLink) {
  auto none = widgetWith({});
  EXPECT_TRUE(none.lines().empty());
  EXPECT_EQ(SmallUsageWidget::layoutKind(0), SmallLayoutKind::empty);
  EXPECT_EQ(none.widgetLink(), "brelt://dashboard");

  auto unread = widgetWith({section(AIProvider::anthropic, {row("r", "b", {})})});
  ASSERT_EQ(unread.lines().size(), 1u);
  EXPECT_EQ(unread.lines()[0].id(), "anthropic");
  EXPECT_EQ(unread.lines()[0].title(), "Claude");
  EXPECT_EQ(unread.widgetLink(), "brelt://service/anthropic");

  auto google =
      section(AIProvider::google, {row("g5", "gemini-5h", {fiveHour(80)}), row("c5", "3p-5h", {fiveHour(50)})});
  auto both = widgetWith({google});
  // This setting splits the one google section into two lines. The link still names the service,
  // since both lines belong to one provider; two different providers lead to the dashboard
  // instead.
  both.entry.snapshot.antigravityDisplayGroupsID = "geminiAndClaudeGPT";
  ASSERT_EQ(both.lines().size(), 2u);
  EXPECT_EQ(both.lines()[1].title(), "Claude·GPT");
  EXPECT_EQ(both.widgetLink(), "brelt://service/google");
  EXPECT_EQ(SmallUsageWidget::layoutKind(2), SmallLayoutKind::pair);
  EXPECT_EQ(widgetWith({read(AIProvider::openai), read(AIProvider::anthropic)}).widgetLink(), "brelt://dashboard");
  EXPECT_EQ(SmallUsageWidget::layoutKind(5), SmallLayoutKind::table);
}

TEST(SmallWidgetTest, LatestReadingLabel) {
  auto one = widgetWith({read(AIProvider::anthropic)});
  auto lines = one.lines();
  auto label = one.latestReadingLabel(&lines[0], utcZone());
  ASSERT_TRUE(label);
  EXPECT_EQ(*label, (SmallLatestReadingLabel{"Checked 22:12", "22:12", false}));
  // The lines fetched earlier are a separate copy and stay valid; the label takes its language
  // from the snapshot at the time of the call.
  one.entry.snapshot.appLanguageID = "ko";
  EXPECT_EQ(one.latestReadingLabel(&lines[0], utcZone())->main, "22:12 확인");

  auto late = read(AIProvider::openai);
  // Both windows are moved back, because the latest reading counts and an untouched one could
  // still show 22:12.
  late.rows[0].windows[0].observedAt = at(-1400);  // 21:50 of the same day in UTC
  late.rows[0].windows[1].observedAt = at(-1400);
  auto delayed = read(AIProvider::anthropic);
  // 90000 seconds is 25 hours, so the reading falls on the previous day and the label adds the
  // date.
  delayed.rows[0].windows[0].observedAt = at(-90000);  // 21:13 the day before
  delayed.rows[0].windows[1].observedAt = at(-90000);
  delayed.rows[0].lastFailureAt = kNow;
  auto several = widgetWith({delayed});
  label = several.latestReadingLabel(nullptr, utcZone());
  EXPECT_EQ(*label, (SmallLatestReadingLabel{"Delayed · 11/13 21:13", std::nullopt, true}));
  // Time and delay mark can come from different sections: 21:50 is the newer reading, from the
  // section that did not fail, while the failed one supplies the mark.
  several = widgetWith({late, delayed}, "ko");
  EXPECT_EQ(several.latestReadingLabel(nullptr, utcZone())->main, "지연 · 21:50");

  EXPECT_EQ(widgetWith({section(AIProvider::openai, {})}).latestReadingLabel(nullptr, utcZone()), std::nullopt);
}

TEST(SmallWidgetTest, CellsFollowBasisAndStatus) {
  auto used = widgetWith({read(AIProvider::anthropic, {fiveHour(30)})});
  auto line = used.lines()[0];
  auto five = line.window(WidgetLimitPeriod::fiveHour, kNow);
  // The builder takes the percentage left, so 30 left reads as 70 used. The first size is for
  // numbers and the second for status text, as the expired case below shows with 8.5.
  auto value = SmallValue::make(five, kNow, UsageValueBasis::used, 14.5, 9.5, ResolvedAppLanguage::en);
  EXPECT_EQ(value.text, "70%");
  EXPECT_EQ(value.font, WidgetFont::system(14.5, WidgetFontWeight::bold));
  auto bar = smallBar(five, kNow, UsageValueBasis::used);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->percent, 70);
  // Orange goes with the 30 percent left, even though the bar is filled to the 70 used.
  EXPECT_EQ(bar->tint, WidgetColor::orange);

  auto blocks = smallSingleBlocks(line, kNow, UsageValueBasis::used, ResolvedAppLanguage::ko, utcZone());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].valueText, "사용 70%");
  EXPECT_EQ(blocks[0].resetText, "초기화 23:13");

  // The row has no weekly window: the cell falls back to a dash and there is no bar to draw.
  auto weeklyMissing = line.window(WidgetLimitPeriod::weekly, kNow);
  EXPECT_EQ(SmallValue::make(weeklyMissing, kNow, UsageValueBasis::used, 14.5, 9.5, ResolvedAppLanguage::en).text, "—");
  EXPECT_EQ(smallBar(weeklyMissing, kNow, UsageValueBasis::used), std::nullopt);

  // Two hours after kNow is 00:13, past the 23:13 reset, so the old percentage no longer holds.
  // The cell switches to the smaller status font and the bar disappears.
  auto expired = SmallValue::make(five, at(7200), UsageValueBasis::remaining, 12, 8.5, ResolvedAppLanguage::en);
  EXPECT_EQ(expired.font, WidgetFont::system(8.5, WidgetFontWeight::semibold));
  EXPECT_EQ(expired.color, WidgetColor::orange);
  EXPECT_EQ(smallBar(five, at(7200), UsageValueBasis::remaining), std::nullopt);

  EXPECT_EQ(SmallNeedsCheck::make(std::nullopt, ResolvedAppLanguage::ko).text, "확인 필요");
  EXPECT_EQ(SmallNeedsCheck::make(std::string("Sign in"), ResolvedAppLanguage::en).color, WidgetColor::orange);
  EXPECT_EQ(periodShortTitle(WidgetLimitPeriod::weekly, ResolvedAppLanguage::en), "Wk");
  EXPECT_EQ(periodShortTitle(WidgetLimitPeriod::weekly, ResolvedAppLanguage::ko), "주간");
  EXPECT_EQ(SmallTableMetrics::forLines(3).numericSize, 13);
  EXPECT_EQ(SmallTableMetrics::forLines(4).rowSpacing, 4.5);
}

// With neither a five-hour nor a weekly window, the first two stored ones are taken and "c" is
// dropped. When both known periods exist, five-hour leads even if weekly is stored first.
TEST(SmallWidgetTest, SingleLayoutFallsBackToFirstTwoWindows) {
  auto daily = widgetWith({read(AIProvider::anthropic, {percentWindow("a", 50, 1440), percentWindow("b", 60, 1440),
                                                        percentWindow("c", 70, 1440)})});
  auto windows = smallSingleWindows(daily.lines()[0], kNow);
  ASSERT_EQ(windows.size(), 2u);
  auto both = widgetWith({read(AIProvider::anthropic, {weekly(30), fiveHour(60)})});
  windows = smallSingleWindows(both.lines()[0], kNow);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].window.windowKey, "five_hour");
  // A line without a row has no windows to offer and must give an empty list.
  EXPECT_TRUE(smallSingleWindows(SmallLimitLine{section(AIProvider::openai, {}), std::nullopt}, kNow).empty());
}

TEST(SmallWidgetTest, TopBarShowsNoticeOrTimeCandidates) {
  auto noticed = read(AIProvider::anthropic);
  noticed.authNotice = "Sign in again";
  auto widget = widgetWith({noticed});
  auto lines = widget.lines();
  // A notice takes the place of the time, so no candidates remain. Otherwise they run from long to
  // short, letting the view choose by width.
  auto bar = SmallTopBar::make(widget, &lines[0], utcZone());
  EXPECT_EQ(bar.lineTitle, "Claude");
  EXPECT_EQ(bar.notice, "Sign in again");
  EXPECT_TRUE(bar.timeCandidates.empty());

  widget = widgetWith({read(AIProvider::anthropic)});
  // The lines are fetched again because the widget was replaced, and the pointer passed next must
  // refer to a live element of the matching list.
  lines = widget.lines();
  bar = SmallTopBar::make(widget, &lines[0], utcZone());
  EXPECT_EQ(bar.timeCandidates, (std::vector<std::string>{"Checked 22:12", "22:12"}));
  EXPECT_EQ(bar.timeColor, WidgetColor::secondary);

  auto empty = widgetWith({});
  // The badge depends on the value basis alone and appears even when there are no lines.
  empty.entry.snapshot.usageValueBasisID = "used";
  bar = SmallTopBar::make(empty, nullptr, utcZone());
  EXPECT_EQ(bar.lineTitle, std::nullopt);
  EXPECT_TRUE(bar.showsBasisBadge);
  EXPECT_TRUE(bar.timeCandidates.empty());
  EXPECT_EQ(bar.notice, std::nullopt);
}

}  // namespace
}  // namespace small_widget_test
}  // namespace brelt
