/*
 * Builds provider sections by hand and checks the card models made from them: tile styles, texts,
 * links and fallbacks for the medium and large widgets. The sections differ in window count, model
 * group or missing data, which are the inputs that switch a card's content. Cards that print reset
 * times are given the UTC zone, so the expected clock texts do not depend on the machine.
 */
#include <gtest/gtest.h>

#include "WidgetTestValues.h"
#include "widget/ProviderCards.h"

namespace brelt {
namespace provider_cards_test {
namespace {

using namespace brelt::testing;
using Groups = MenuBarAntigravityGroups;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;

// The windows all hold 60 percent and reset one hour after kNow, so only their number can change
// the card.
ProviderSnapshotSection claudeWith(std::size_t windows) {
  std::vector<DisplayWindowSnapshot> list;
  for (std::size_t i = 0; i < windows; ++i) list.push_back(percentWindow("w" + std::to_string(i), 60, 300, at(3600)));
  return section(AIProvider::anthropic, {row("c", "b", list, UsageScope::code, AIProvider::anthropic)});
}

TEST(ProviderCardsTest, SingleMediumCardTurnsCompactAtThreeTiles) {
  auto card = SingleProviderMediumCard::make(claudeWith(2), kNow, Groups::gemini, en);
  EXPECT_FALSE(card.isCompact);
  EXPECT_EQ(card.tileStyle, QuotaTileStyle::mediumHero);
  EXPECT_EQ(card.header.titleFont.style, WidgetTextStyle::callout);
  EXPECT_EQ(card.stackSpacing, 7);
  EXPECT_EQ(card.verticalPadding, 8);
  EXPECT_EQ(card.content, CardContentKind::tileGrid);
  EXPECT_FALSE(card.header.showsTrailingMeta);

  // The third window is the threshold: title font, spacing and padding shrink together with the
  // tile style.
  card = SingleProviderMediumCard::make(claudeWith(3), kNow, Groups::gemini, en);
  EXPECT_TRUE(card.isCompact);
  EXPECT_EQ(card.tileStyle, QuotaTileStyle::mediumCompact);
  EXPECT_EQ(card.header.titleFont.style, WidgetTextStyle::subheadline);
  EXPECT_EQ(card.stackSpacing, 4);
  EXPECT_EQ(card.verticalPadding, 6);
}

TEST(ProviderCardsTest, PlaceholdersAndGoogleMessage) {
  auto empty = section(AIProvider::anthropic, {row("c", "b", {}, UsageScope::code, AIProvider::anthropic)});
  auto card = SingleProviderMediumCard::make(empty, kNow, Groups::gemini, ko);
  EXPECT_EQ(card.content, CardContentKind::placeholder);
  EXPECT_EQ(card.primaryText, "확인 필요");
  EXPECT_EQ(card.secondaryText, "연결 필요");
  EXPECT_EQ(card.linkURL, "brelt://service/anthropic");
  // A notice on the section replaces the default second line.
  empty.authNotice = "Sign in";
  EXPECT_EQ(SingleProviderMediumCard::make(empty, kNow, Groups::gemini, en).secondaryText, "Sign in");

  // Google rows with windows, none in the chosen model group.
  auto google = section(AIProvider::google, {row("g", "gemini-5h", {fiveHour(50)}, UsageScope::chat)});
  // The section has a window, but its model belongs to the Gemini group, so choosing Claude·GPT
  // gives a message about the group and not the connect placeholder.
  card = SingleProviderMediumCard::make(google, kNow, Groups::claudeGPT, en);
  EXPECT_EQ(card.content, CardContentKind::googleMessage);
  EXPECT_EQ(card.primaryText, "No limits received for Claude·GPT models.");
  EXPECT_EQ(card.linkURL, "brelt://service/google");
  EXPECT_EQ(receivedLimitsMessage(Groups::gemini, ko), "선택한 그룹(Gemini 모델)의 수신된 한도가 없습니다.");

  // Three rows lack windows and two are listed, so the section view caps its empty rows at two.
  auto section3 = ProviderWidgetSectionView::make(
      section(AIProvider::openai,
              {row("a", "x", {}, UsageScope::chat, AIProvider::openai), row("b", "x", {}), row("c", "x", {})}),
      kNow, Groups::gemini, LargeWidgetDensity::regularTriple, en);
  EXPECT_EQ(section3.content, CardContentKind::placeholder);
  ASSERT_EQ(section3.emptyRows.size(), 2u);
  // The link of a row carries its scope as a query; the card links above name only the provider.
  EXPECT_EQ(section3.emptyRows[0].linkURL, "brelt://service/openai?scope=chat");
}

TEST(ProviderCardsTest, MediumColumnShowsFirstTwoWindowsShortestFirst) {
  auto first = row("one", "b", {weekly(70)}, UsageScope::code, AIProvider::openai);
  auto second = row("two", "b", {weekly(40), percentWindow("daily", 90, 1440), fiveHour(49.5, std::nullopt)},
                    UsageScope::code, AIProvider::openai);
  auto s = section(AIProvider::openai, {first, second});
  s.planLabel = "pro";
  auto card = MediumProviderCard::make(s, kNow, Groups::gemini, UsageValueBasis::remaining, false, en, utcZone());
  // Sorting happens inside each row, and the rows keep their order. Row one gives its weekly
  // window; row two, once sorted, begins with five_hour before daily and seven_day, and the limit
  // of two ends the list there. Sorting across rows would have put five_hour first.
  ASSERT_EQ(card.items.size(), 2u);
  EXPECT_EQ(card.items[0].label, "one title · seven_day");
  EXPECT_EQ(card.items[1].label, "two title · five_hour");
  EXPECT_EQ(card.linkURL, "brelt://service/openai");
  ASSERT_EQ(card.rows.size(), 2u);
  // 49.5 rounds up to 50, and a window without a reset time gets no footnote.
  EXPECT_EQ(card.rows[1].valueText, "50%");
  EXPECT_EQ(card.rows[1].footnote, std::nullopt);
  EXPECT_EQ(card.rows[0].footnote, "Reset 11/15 22:13");
  // Two rows use a fixed size of 13.5; a lone row gets the title3 font, as the next test checks.
  EXPECT_EQ(card.rows[0].valueFont, WidgetFont::system(13.5, WidgetFontWeight::bold));
  // The first candidate carries the full name and the last a short name without a plan; the
  // compact card below offers a single one.
  ASSERT_EQ(card.headerCandidates.size(), 5u);
  EXPECT_EQ(card.headerCandidates[0].name, "ChatGPT / Codex");
  EXPECT_EQ(card.headerCandidates[4], (MediumProviderCard::HeaderCandidate{"ChatGPT", std::nullopt}));

  auto compact = MediumProviderCard::make(s, kNow, Groups::gemini, UsageValueBasis::used, true, en, utcZone());
  EXPECT_EQ(compact.headerCandidates.size(), 1u);
  EXPECT_FALSE(compact.showsWarningMark);
  // 70 percent left is 30 percent used, and both text and bar follow the chosen basis.
  EXPECT_EQ(compact.rows[0].valueText, "30%");
  EXPECT_EQ(compact.rows[0].bar->percent, 30);
  EXPECT_EQ(compact.rows[0].bar->tint, WidgetColor::green);
  // A failure time on one row is enough to show the mark.
  s.rows[0].lastFailureAt = kNow;
  EXPECT_TRUE(
      MediumProviderCard::make(s, kNow, Groups::gemini, UsageValueBasis::used, true, en, utcZone()).showsWarningMark);
}

TEST(ProviderCardsTest, MediumColumnSingleAndNoItems) {
  auto one =
      MediumProviderCard::make(claudeWith(1), kNow, Groups::gemini, UsageValueBasis::remaining, false, ko, utcZone());
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0].valueFont, WidgetFont::named(WidgetTextStyle::title3, WidgetFontWeight::bold));
  // kNow is 22:13 UTC, so a reset 3600 seconds later is 23:13, on the same day and therefore
  // without a date.
  EXPECT_EQ(one.rows[0].footnote, "초기화 23:13");

  auto none = MediumProviderCard::make(section(AIProvider::anthropic, {}), kNow, Groups::gemini,
                                       UsageValueBasis::remaining, false, en, utcZone());
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.emptyTitle, "Check");
  EXPECT_EQ(none.emptyDetail, "Connect");

  auto google = section(AIProvider::google, {row("g", "gemini-5h", {fiveHour(50)}, UsageScope::chat)});
  // Windows outside the chosen group give a different empty text from having no windows at all.
  none = MediumProviderCard::make(google, kNow, Groups::claudeGPT, UsageValueBasis::remaining, false, en, utcZone());
  EXPECT_EQ(none.emptyTitle, "No limits");
  EXPECT_EQ(none.emptyDetail, "Claude·GPT models");
  EXPECT_EQ(cardResetText("09:00", std::string("5h"), en), "5h reset 09:00");
  EXPECT_EQ(cardResetText("09:00", std::string("5시간"), ko), "5시간 초기화 09:00");
}

TEST(ProviderCardsTest, LargeSectionStylesByDensity) {
  struct Case {
    LargeWidgetDensity density;
    std::size_t tiles;
    QuotaTileStyle style;
    CardContentKind content;
  };
  // Density sets the base style and the tile count can step it down: the focus style holds for two
  // tiles and gives way at three, and the double layout has dropped from spacious to regular by
  // four.
  const std::vector<Case> cases{
      {LargeWidgetDensity::focusSingle, 2, QuotaTileStyle::largeFocus, CardContentKind::focusTiles},
      {LargeWidgetDensity::focusSingle, 3, QuotaTileStyle::spacious, CardContentKind::tileGrid},
      {LargeWidgetDensity::spaciousDouble, 2, QuotaTileStyle::spacious, CardContentKind::tileGrid},
      {LargeWidgetDensity::spaciousDouble, 4, QuotaTileStyle::regular, CardContentKind::tileGrid},
      {LargeWidgetDensity::regularTriple, 1, QuotaTileStyle::regular, CardContentKind::tileGrid},
      {LargeWidgetDensity::compactTriple, 3, QuotaTileStyle::compact, CardContentKind::tileGrid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(AIProvider::anthropic)) + std::to_string(c.tiles));
    auto view = ProviderWidgetSectionView::make(claudeWith(c.tiles), kNow, Groups::gemini, c.density, en);
    EXPECT_EQ(view.tileStyle, c.style);
    EXPECT_EQ(view.content, c.content);
  }
  const auto compact = SectionDensityMetrics::of(LargeWidgetDensity::compactTriple);
  EXPECT_EQ(compact.stackSpacing, 4);
  EXPECT_FALSE(compact.showsAccountAlias);
  EXPECT_EQ(SectionDensityMetrics::of(LargeWidgetDensity::focusSingle).groupedPlacement,
            GroupedLimitRows::Placement::above);
}

TEST(ProviderCardsTest, WindowOrder) {
  // A known duration comes before an unknown one whatever the name, and equal durations fall back
  // to the name.
  auto a = percentWindow("b", 1, 300), b = percentWindow("a", 1, std::nullopt), c = percentWindow("a", 1, 300);
  EXPECT_TRUE(widgetWindowOrder(a, b));
  EXPECT_FALSE(widgetWindowOrder(b, a));
  EXPECT_TRUE(widgetWindowOrder(c, a));
  // Sorting needs a strict order, so a window must not come before itself.
  EXPECT_FALSE(widgetWindowOrder(c, c));
}

}  // namespace
}  // namespace provider_cards_test
}  // namespace brelt
