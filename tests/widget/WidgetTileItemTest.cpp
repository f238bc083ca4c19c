/*
 * Tests how snapshot rows become tiles and how card and widget headers choose their text. Tiles
 * come from a section, the group setting, a date and a language, and are then paired into rows or
 * gathered into model groups. The header tests follow reading times, failures and notices into
 * candidate texts, from which the view takes the first that fits. Fixed dates and the UTC zone
 * keep the expected clock texts stable.
 */
#include <gtest/gtest.h>

#include "WidgetTestValues.h"
#include "widget/WidgetHeader.h"
#include "widget/WidgetTileItem.h"

namespace brelt {
namespace widget_tile_item_test {
namespace {

using namespace brelt::testing;
using Groups = MenuBarAntigravityGroups;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;

// Reduces tiles to their labels so that a single comparison covers count, order and wording.
std::vector<std::string> labels(const std::vector<WidgetTileItem>& tiles) {
  std::vector<std::string> out;
  for (const auto& t : tiles) out.push_back(t.label);
  return out;
}

// Weekly is stored before five-hour and must stay first, so tiles are not sorted by period. The id
// joins row and window to stay unique within a row, while the link holds just provider and scope
// and is therefore shared by both tiles.
TEST(WidgetTileItemTest, OtherProvidersGiveOneTilePerWindowInStoredOrder) {
  auto claude = row("claude", "b", {weekly(40), fiveHour(70)}, UsageScope::code, AIProvider::anthropic);
  auto tiles = WidgetTileItem::makeTiles(section(AIProvider::anthropic, {claude}), Groups::gemini, kNow, en);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(labels(tiles), (std::vector<std::string>{"seven_day", "five_hour"}));
  EXPECT_EQ(tiles[0].id, "claude::seven_day");
  EXPECT_EQ(tiles[1].id, "claude::five_hour");
  EXPECT_EQ(tiles[0].linkURL, "brelt://service/anthropic?scope=code");
  EXPECT_EQ(tiles[1].linkURL, tiles[0].linkURL);

  // A second row, even an empty one, makes every label name its row.
  tiles = WidgetTileItem::makeTiles(section(AIProvider::anthropic, {claude, row("e", "x", {}, UsageScope::chat)}),
                                    Groups::gemini, kNow, en);
  EXPECT_EQ(labels(tiles), (std::vector<std::string>{"claude title · seven_day", "claude title · five_hour"}));

  EXPECT_TRUE(
      WidgetTileItem::makeTiles(section(AIProvider::openai, {row("e", "x", {})}), Groups::gemini, kNow, en).empty());
}

// Here the row is the unit: three windows still give one tile, and its id is the row id without a
// window part. A bucket such as "gemini-5h" is labelled by its period, an unrecognised one by the
// row title, and a row without windows is skipped.
TEST(WidgetTileItemTest, GoogleRowsGiveOnePrimaryTileEach) {
  auto captioned = row("g5", "gemini-5h", {fiveHour(80), weekly(20), fiveHour(90)});
  auto plain = row("other", "gemini-pro", {fiveHour(60)});
  auto empty = row("none", "gemini-weekly", {});
  auto tiles =
      WidgetTileItem::makeTiles(section(AIProvider::google, {captioned, plain, empty}), Groups::gemini, kNow, ko);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].id, "g5");
  EXPECT_EQ(tiles[0].label, "5시간");
  // Compared with the row's own choice of primary window, so the test does not fix which of 80, 20
  // or 90 wins; tile and row must merely agree.
  EXPECT_EQ(tiles[0].window, *captioned.primaryWindowForWidget(kNow));
  EXPECT_EQ(tiles[1].label, "other title");
  EXPECT_EQ(tiles[1].linkURL, "brelt://service/google?scope=code");
}

TEST(WidgetTileItemTest, LinkUsesTheRowsOwnProviderAndScope) {
  auto r = row("x", "b", {}, UsageScope::code, AIProvider::anthropic);
  EXPECT_EQ(widgetLinkURL(r), "brelt://service/anthropic?scope=code");
  // The link is computed from the row's current fields, so changing provider and scope changes it
  // without any section being involved.
  r.provider = AIProvider::openai;
  r.scope = UsageScope::shared;
  EXPECT_EQ(widgetLinkURL(r), "brelt://service/openai?scope=shared");
  EXPECT_EQ(widgetServiceURL(AIProvider::google), "brelt://service/google");
}

// Five tiles give rows of 2, 2 and 1 in their original order, so the last row holds tile "4"
// alone. An empty input gives no rows, not one empty row.
TEST(WidgetTileItemTest, TileRowsArePairs) {
  std::vector<WidgetTileItem> tiles(5);
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles[i].id = std::to_string(i);
  auto rows = tileRows(tiles);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 2u);
  EXPECT_EQ(rows[2].size(), 1u);
  EXPECT_EQ(rows[2][0].id, "4");
  EXPECT_EQ(tileRows({tiles[0]}).size(), 1u);
  EXPECT_TRUE(tileRows({}).empty());
}

// Choosing both groups is not enough: with gemini rows alone the result is empty, which leaves the
// section to the ungrouped display. Adding one "3p-" row produces two groups, gemini first. A
// section of another provider gives none, whatever the setting.
TEST(WidgetTileItemTest, GroupedRowsOnlyWithAClaudeGPTGroup) {
  auto gemini =
      section(AIProvider::google, {row("g5", "gemini-5h", {fiveHour(80)}), row("gw", "gemini-weekly", {weekly(60)})});
  EXPECT_TRUE(groupedLimitGroups(gemini, Groups::geminiAndClaudeGPT, kNow, en).empty());
  auto both = gemini;
  both.rows.push_back(row("c5", "3p-5h", {fiveHour(50)}));
  auto groups = groupedLimitGroups(both, Groups::geminiAndClaudeGPT, kNow, en);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].group, AntigravityModelGroup::gemini);
  EXPECT_EQ(groups[1].group, AntigravityModelGroup::claudeGPT);
  auto claude =
      section(AIProvider::anthropic, {row("c", "b", {fiveHour(50)}, UsageScope::code, AIProvider::anthropic)});
  EXPECT_TRUE(groupedLimitGroups(claude, Groups::claudeGPT, kNow, en).empty());
}

// The limits belong to the more severe colour: exactly 15 is red and exactly 35 is orange, while
// 35.5 is already green. An amount has no percentage to judge and takes the primary colour. Among
// the status texts, "unavailable" is muted, whereas "limited" or a missing text is orange.
TEST(WidgetTileItemTest, StatusTintThresholds) {
  struct Case {
    const char* name;
    EffectiveWindowStatus status;
    WidgetColor tint;
  };
  const std::vector<Case> cases{
      {"15 is red", EffectiveWindowStatus::availablePercent(15), WidgetColor::red},
      {"14.5 is red", EffectiveWindowStatus::availablePercent(14.5), WidgetColor::red},
      {"35 is orange", EffectiveWindowStatus::availablePercent(35), WidgetColor::orange},
      {"35.5 is green", EffectiveWindowStatus::availablePercent(35.5), WidgetColor::green},
      {"amount", EffectiveWindowStatus::availableAmount(3, "credits"), WidgetColor::primary},
      {"unavailable", EffectiveWindowStatus::statusOrResetOnly("unavailable", std::nullopt, std::nullopt, std::nullopt),
       WidgetColor::secondary},
      {"other status", EffectiveWindowStatus::statusOrResetOnly("limited", std::nullopt, std::nullopt, std::nullopt),
       WidgetColor::orange},
      {"no status", EffectiveWindowStatus::statusOrResetOnly(std::nullopt, kNow, std::nullopt, std::nullopt),
       WidgetColor::orange},
      {"awaiting refresh", EffectiveWindowStatus::awaitingRefresh(kNow, std::nullopt), WidgetColor::orange},
      {"needs check", EffectiveWindowStatus::needsCheck(), WidgetColor::secondary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(widgetStatusTint(c.status), c.tint);
  }
}

// Holds a section with one row and a plan label. Tests copy it before editing, and GoogleTest
// creates a new fixture per test, so changes do not leak between them.
class CardHeaderTest : public ::testing::Test {
 protected:
  // Takes the section by value and moves it into the header, leaving the caller's copy untouched.
  // Other header fields keep their defaults, which a test may override on the result.
  ProviderCardHeader header(ProviderSnapshotSection s) {
    ProviderCardHeader h;
    h.section = std::move(s);
    h.entryDate = kNow;  // 22:13:20 UTC
    return h;
  }
  ProviderSnapshotSection openai_ = [] {
    auto s = section(AIProvider::openai, {row("codex", "b", {fiveHour(50)}, UsageScope::code, AIProvider::openai)});
    // The plan label must be set, or the step from candidate 4 to 5, which drops it, would have
    // nothing to show.
    s.planLabel = "pro";
    return s;
  }();
};

// Candidates run from most to least detail: the account alias goes by index 2, the word before the
// time at 3, the long service name at 4 and the plan label at 5. The trailing time survives to the
// last form, so the order matters to whoever picks by width.
TEST_F(CardHeaderTest, SixCandidatesDropDetailInOrder) {
  auto candidates = header(openai_).candidates(en, utcZone());
  ASSERT_EQ(candidates.size(), 6u);
  EXPECT_EQ(candidates[0].name, "ChatGPT / Codex");
  EXPECT_EQ(candidates[0].accountAlias, "Personal");
  EXPECT_EQ(candidates[1].accountAlias, "Personal");
  EXPECT_EQ(candidates[2].accountAlias, std::nullopt);
  ASSERT_TRUE(candidates[2].trailing);
  EXPECT_EQ(candidates[2].trailing->text, "Checked 22:12");
  EXPECT_EQ(candidates[3].trailing->text, "22:12");
  EXPECT_EQ(candidates[3].name, "ChatGPT / Codex");
  EXPECT_EQ(candidates[4].name, "ChatGPT");
  EXPECT_TRUE(candidates[4].planLabel.has_value());
  EXPECT_EQ(candidates[5].planLabel, std::nullopt);
  EXPECT_EQ(candidates[5].trailing->color, WidgetColor::secondary);

  // The "first form that fits" rule picks by width, the last when none fits.
  const std::vector<double> widths{300, 250, 200, 150, 120, 100};
  // Stands in for real text measurement by looking up a fixed width for each candidate index.
  auto measure = [&](std::size_t i) { return widths[i]; };
  EXPECT_EQ(firstFittingIndex(6, 400, measure), 0u);
  // With 210 available, 300 and 250 are too wide and 200 is the first to fit, giving index 2. With
  // 50 nothing fits, and the last index, 5, is returned instead of a failure.
  EXPECT_EQ(firstFittingIndex(6, 210, measure), 2u);
  EXPECT_EQ(firstFittingIndex(6, 50, measure), 5u);
}

TEST_F(CardHeaderTest, NoticeWinsOverTimeAndDelayIsMarked) {
  auto noticed = openai_;
  // The section still has a 22:12 reading, so this shows the notice replacing the time rather than
  // filling a gap.
  noticed.authNotice = "Sign in";
  auto meta = header(noticed).trailingMeta(ProviderCardHeader::TrailingForm::longForm, en, utcZone());
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->text, "Sign in");
  EXPECT_EQ(meta->color, WidgetColor::orange);

  auto delayed = openai_;
  // The failure at 22:13:20 is later than the 22:12 reading, so the old time stays visible but is
  // marked as delayed and coloured orange.
  delayed.rows[0].lastFailureAt = kNow;
  meta = header(delayed).trailingMeta(ProviderCardHeader::TrailingForm::longForm, ko, utcZone());
  EXPECT_EQ(meta->text, "지연 · 22:12 확인");
  EXPECT_EQ(meta->color, WidgetColor::orange);

  auto unread = section(AIProvider::anthropic, {row("a", "b", {})});
  // Without any reading even the short form has nothing to say, so the result is nullopt and not
  // an empty text.
  EXPECT_EQ(header(unread).trailingMeta(ProviderCardHeader::TrailingForm::shortForm, en, utcZone()), std::nullopt);
  auto noMeta = header(openai_);
  // Switching the flag off removes the trailing text from the candidates, although the section
  // does have a reading.
  noMeta.showsTrailingMeta = false;
  EXPECT_EQ(noMeta.candidates(en, utcZone())[0].trailing, std::nullopt);
}

// One summary covers all sections: the newest reading supplies the time, 22:03 over 21:43. A
// failure in one section marks the whole summary as delayed, even when the newest time comes from
// another section.
TEST(WidgetHeaderTest, UpdatedSummaryTakesTheLatestReading) {
  auto early = section(AIProvider::openai, {row("o", "b", {fiveHour(50)}, UsageScope::code, AIProvider::openai)});
  auto late = section(AIProvider::anthropic, {row("a", "b", {fiveHour(50)}, UsageScope::code, AIProvider::anthropic)});
  early.rows[0].windows[0].observedAt = at(-1800);  // 21:43
  late.rows[0].windows[0].observedAt = at(-600);    // 22:03
  auto summary = WidgetUpdatedSummary::make({early, late}, kNow, en, utcZone());
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (WidgetUpdatedSummary{"Checked 22:03", false}));

  early.rows[0].lastFailureAt = kNow;
  // The call receives copies of the sections, so the failure set above shows up only by making the
  // summary again.
  summary = WidgetUpdatedSummary::make({early, late}, kNow, ko, utcZone());
  EXPECT_EQ(*summary, (WidgetUpdatedSummary{"지연 · 22:03 확인", true}));
  summary = WidgetUpdatedSummary::make({early, late}, kNow, en, utcZone());
  EXPECT_EQ(summary->text, "Delayed · Checked 22:03");

  // A section without readings gives no summary at all, which callers must tell apart from an
  // empty text.
  EXPECT_EQ(WidgetUpdatedSummary::make({section(AIProvider::google, {row("g", "b", {})})}, kNow, en, utcZone()),
            std::nullopt);
  EXPECT_EQ(basisBadgeText(en), "Used");
  EXPECT_EQ(basisBadgeText(ko), "사용량");
  EXPECT_EQ(refreshAllText(ko), "전체 새로고침");
  // "Remaining" is shown without a badge; the badge marks the "used" basis, where the same
  // percentage means the opposite.
  EXPECT_TRUE(showsBasisBadge(UsageValueBasis::used));
  EXPECT_FALSE(showsBasisBadge(UsageValueBasis::remaining));
}

}  // namespace
}  // namespace widget_tile_item_test
}  // namespace brelt
