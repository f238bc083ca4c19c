/*
 * Checks how one usage window turns into a tile: value text, colour, bar, detail lines and reset
 * footer, and how style, usage basis and language change them. The tile tests go through one
 * helper that fixes the label, time and zone, so their results differ by window and the chosen
 * options alone. The later tests cover single parts: the warning rule, bar geometry, grouped rows
 * and empty rows.
 */
#include <gtest/gtest.h>

#include "WidgetTestValues.h"
#include "widget/QuotaTile.h"

namespace brelt {
namespace quota_tile_test {
namespace {

using namespace brelt::testing;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;

QuotaTileModel tile(const DisplayWindowSnapshot& w, UsageValueBasis basis, QuotaTileStyle style,
                    ResolvedAppLanguage language = en) {
  return QuotaTileModel::make("5h", w, kNow, basis, style, language, utcZone());
}

// A five-hour window halfway through its time (reset in 2.5 h).
DisplayWindowSnapshot halfway(double percent) { return fiveHour(percent, at(9000)); }

TEST(QuotaTileTest, PercentTileInLargeAndSmallStyles) {
  auto hero = tile(halfway(62), UsageValueBasis::remaining, QuotaTileStyle::hero);
  EXPECT_EQ(hero.valueText, "62% left");
  EXPECT_EQ(hero.valueColor, WidgetColor::green);
  EXPECT_EQ(hero.valueFont, WidgetFont::system(34, WidgetFontWeight::bold));
  ASSERT_TRUE(hero.bar);
  EXPECT_EQ(hero.bar->percent, 62);
  EXPECT_EQ(hero.bar->tint, WidgetColor::green);
  // 9000 of the window's 18000 seconds remain, which puts the marker at 50.
  ASSERT_TRUE(hero.bar->elapsedMarkerPercent);
  EXPECT_NEAR(*hero.bar->elapsedMarkerPercent, 50, 0.01);  // remaining-time percent for `remaining`
  ASSERT_TRUE(hero.detail);
  // The detail gives the other side of the value, 100 - 62 = 38, first with the elapsed time and
  // then in a shorter form.
  EXPECT_EQ(hero.detail->usageCandidates, (std::vector<std::string>{"Used 38% · Elapsed 50%", "Used 38%"}));
  EXPECT_EQ(hero.detail->sourceText, "Auto");
  ASSERT_TRUE(hero.paceBadge);
  EXPECT_EQ(hero.paceBadge->fontSize, 11);
  ASSERT_EQ(hero.footerForms.size(), 4u);
  EXPECT_EQ(hero.footerForms[0], (ResetFooterForm{"in 2h 30m", "Resets 11/15 00:43"}));
  // The reset falls on the next day in UTC: the date is shown.
  EXPECT_EQ(hero.footerForms[1], (ResetFooterForm{"in 2h 30m", "11/15 00:43"}));

  // The regular style keeps the number but drops the word after it, the detail and the pace badge,
  // and has three footer forms in place of four.
  auto regular = tile(halfway(62), UsageValueBasis::remaining, QuotaTileStyle::regular);
  EXPECT_EQ(regular.valueText, "62%");
  EXPECT_EQ(regular.detail, std::nullopt);
  EXPECT_EQ(regular.paceBadge, std::nullopt);
  ASSERT_EQ(regular.footerForms.size(), 3u);
  EXPECT_EQ(regular.footerForms[0].text, "in 2h 30m · 11/15 00:43");
  EXPECT_EQ(regular.footerForms[1].text, "Reset 11/15 00:43");
  EXPECT_EQ(regular.footerForms[2].text, "11/15 00:43");

  auto compact = tile(halfway(62), UsageValueBasis::remaining, QuotaTileStyle::compact);
  EXPECT_EQ(compact.bar->elapsedMarkerPercent, std::nullopt);
}

TEST(QuotaTileTest, UsedBasisFlipsValueNotTint) {
  // The bar length follows the basis, 100 - 10 = 90, but the tint still reflects the 10 percent
  // left. The detail then names the remaining share.
  auto t = tile(halfway(10), UsageValueBasis::used, QuotaTileStyle::largeFocus, ko);
  EXPECT_EQ(t.valueText, "사용 90%");
  EXPECT_EQ(t.bar->percent, 90);
  EXPECT_EQ(t.bar->tint, WidgetColor::red);
  EXPECT_NEAR(*t.bar->elapsedMarkerPercent, 50, 0.01);
  EXPECT_EQ(t.detail->usageCandidates.back(), "잔여 10%");
  // Halves round up: 14.5 shows as 15 and 49.5 as 50.
  EXPECT_EQ(tile(halfway(14.5), UsageValueBasis::remaining, QuotaTileStyle::compact).valueText, "15%");
  EXPECT_EQ(numberOnlyValueText(halfway(49.5), kNow, UsageValueBasis::remaining, en), "50%");
  EXPECT_EQ(numberOnlyValueText(halfway(30), kNow, UsageValueBasis::used, en), "70%");
}

TEST(QuotaTileTest, StatesWithoutANumber) {
  // The reset passed ten seconds before kNow, so the stored 40 percent no longer counts as a
  // current value and the bar disappears.
  auto expired = fiveHour(40, at(-10));
  expired.previousNumericObservation =
      PreviousNumericSnapshot{RemainingValue{RemainingKind::amount, 7, "credits"}, at(-100)};
  auto t = tile(expired, UsageValueBasis::remaining, QuotaTileStyle::extraLargeColumn);
  // The expected text comes from the window itself, so this checks that the tile passes it on
  // unchanged, not its wording.
  EXPECT_EQ(t.valueText, expired.formattedPrimaryValue(kNow, UsageValueBasis::remaining, en));
  EXPECT_EQ(t.valueColor, WidgetColor::orange);
  EXPECT_EQ(t.valueFont, WidgetFont::system(13.5, WidgetFontWeight::semibold));
  EXPECT_EQ(t.bar, std::nullopt);
  ASSERT_EQ(t.footerForms.size(), 2u);  // no countdown once the reset passed
  EXPECT_EQ(t.footerForms[0].text, "Reset 22:13");
  // The note is checked only if the window still offers an earlier number in this state.
  if (expired.effectiveStatus(kNow).previousNumeric()) {
    ASSERT_TRUE(t.detail && t.detail->note);
    EXPECT_EQ(*t.detail->note, "Prev 7% left · awaiting refresh");
    EXPECT_EQ(t.detail->noteColor, WidgetColor::orange);
  }

  // With no number to show, the hero tile explains the state in a note and has no footer.
  auto unavailable = statusWindow("seven_day", 10080, "unavailable");
  t = tile(unavailable, UsageValueBasis::remaining, QuotaTileStyle::hero, ko);
  EXPECT_EQ(t.valueColor, WidgetColor::secondary);
  ASSERT_TRUE(t.detail);
  EXPECT_EQ(*t.detail->note, "현재 요금제는 이 기간 한도를 별도 제공하지 않습니다.");
  EXPECT_TRUE(t.footerForms.empty());
  EXPECT_EQ(t.blankLineSize, std::nullopt);

  t = tile(unavailable, UsageValueBasis::remaining, QuotaTileStyle::mediumCompact);
  EXPECT_EQ(t.blankLineSize, 8);
  EXPECT_EQ(tile(unavailable, UsageValueBasis::remaining, QuotaTileStyle::spacious).blankLineSize, std::nullopt);
}

TEST(QuotaTileTest, WarningOnlyWithoutColour) {
  const auto low = EffectiveWindowStatus::availablePercent(30);
  // The second argument tells whether colour is available: the same 30 percent warns only when it
  // is not.
  EXPECT_FALSE(windowValueShowsWarning(low, true));
  EXPECT_TRUE(windowValueShowsWarning(low, false));
  // The limit lies between 30, which warns, and 36, which does not. A needed check or a missing
  // status does not warn, while waiting for a refresh does.
  EXPECT_FALSE(windowValueShowsWarning(EffectiveWindowStatus::availablePercent(36), false));
  EXPECT_FALSE(windowValueShowsWarning(EffectiveWindowStatus::needsCheck(), false));
  EXPECT_FALSE(windowValueShowsWarning(std::nullopt, false));
  EXPECT_TRUE(windowValueShowsWarning(EffectiveWindowStatus::awaitingRefresh(kNow, std::nullopt), false));
  EXPECT_FALSE(windowValueShowsWarning(
      EffectiveWindowStatus::statusOrResetOnly("unavailable", std::nullopt, std::nullopt, std::nullopt), false));
  EXPECT_EQ(windowValueColor(std::nullopt), WidgetColor::secondary);
}

TEST(QuotaTileTest, ProgressBarGeometry) {
  // A non-zero share is at least 3 wide, where 0.4 percent of 100 would be 0.4; zero stays 0, and
  // 150 percent is held to the full width.
  EXPECT_EQ((WidgetProgressBar{0.4, WidgetColor::red, {}}).fillWidth(100), 3);
  EXPECT_EQ((WidgetProgressBar{0, WidgetColor::red, {}}).fillWidth(100), 0);
  EXPECT_EQ((WidgetProgressBar{150, WidgetColor::red, {}}).fillWidth(100), 100);
  // Close to either end the marker is left out: 1 and 99 give none, 2 and 98 do. The offset is the
  // position less 1, so 50 percent of 100 lands at 49.
  EXPECT_EQ((WidgetProgressBar{50, WidgetColor::red, 1}).markerOffset(100), std::nullopt);
  EXPECT_EQ((WidgetProgressBar{50, WidgetColor::red, 99}).markerOffset(100), std::nullopt);
  EXPECT_EQ((WidgetProgressBar{50, WidgetColor::red, 2}).markerOffset(100), 1);
  EXPECT_EQ((WidgetProgressBar{50, WidgetColor::red, 50}).markerOffset(100), 49);
  EXPECT_EQ((WidgetProgressBar{50, WidgetColor::red, 98}).markerOffset(100), 97);
}

TEST(QuotaTileTest, GroupedRowsAndEmptyRows) {
  WidgetLimitGroup three{AIProvider::google, AntigravityModelGroup::claudeGPT, {}};
  for (int i = 0; i < 3; ++i) three.windows.push_back({std::to_string(i), "l", fiveHour(50), row("r", "3p-5h", {})});
  // The single window is borrowed from the Claude·GPT list, yet its caption below is Gemini,
  // because the caption comes from the group.
  WidgetLimitGroup one{AIProvider::google, AntigravityModelGroup::gemini, {three.windows[0]}};
  auto rows = GroupedLimitRows::rows({one, three}, GroupedLimitRows::Placement::above, en);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].caption, "Gemini models");
  // A row has room for two tiles: one window leaves a gap for the filler, and of three windows two
  // are kept.
  EXPECT_TRUE(rows[0].hasFiller);
  EXPECT_EQ(rows[1].caption, "Claude·GPT models");
  EXPECT_EQ(rows[1].tiles.size(), 2u);
  EXPECT_FALSE(rows[1].hasFiller);
  // A leading caption is the short group name; one above the tiles is the full name.
  EXPECT_EQ(GroupedLimitRows::rows({three}, GroupedLimitRows::Placement::leading, ko)[0].caption, "Claude·GPT");
  EXPECT_EQ(GroupedLimitRows::rows({three}, GroupedLimitRows::Placement::above, ko)[0].caption, "Claude·GPT 모델");

  auto r = row("r", "b", {}, UsageScope::chat, AIProvider::openai);
  auto empty = WidgetEmptyRowView::make(r, std::nullopt, ko);
  EXPECT_EQ(empty.trailing, "확인 필요");
  EXPECT_EQ(empty.trailingColor, WidgetColor::secondary);
  EXPECT_EQ(empty.linkURL, "brelt://service/openai?scope=chat");
  // A notice replaces the default text and turns it orange.
  empty = WidgetEmptyRowView::make(r, std::string("Sign in"), en);
  EXPECT_EQ(empty.trailing, "Sign in");
  EXPECT_EQ(empty.trailingColor, WidgetColor::orange);
}

}  // namespace
}  // namespace quota_tile_test
}  // namespace brelt
