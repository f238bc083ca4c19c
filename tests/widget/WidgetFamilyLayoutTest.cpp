/*
 * Checks the layout values computed for the medium, large and extra-large widgets, along with
 * family names and the root appearance. Each layout is built by a static make function from an
 * entry or section plus a time zone, and the tests compare plain fields such as spacing, density
 * and body kind. The number of sections or columns is the main switch, with window count and the
 * model-group setting refining the result. Layouts are snapshots of their input, so a changed
 * entry needs a new make call.
 */
#include <gtest/gtest.h>

#include "WidgetTestValues.h"
#include "widget/WidgetFamilyLayout.h"

namespace brelt {
namespace widget_family_layout_test {
namespace {

using namespace brelt::testing;

// Leaves language, appearance and value basis unset, so tests also see the defaults unless they
// fill those fields in.
OrvumWidgetEntry entryWith(std::vector<ProviderSnapshotSection> sections) {
  WidgetSnapshotV1 snapshot;
  snapshot.generatedAt = kNow;
  snapshot.providers = std::move(sections);
  return {kNow, snapshot};
}

ProviderSnapshotSection read(AIProvider provider) {
  return section(provider, {row("r", "b", {fiveHour(60)}, UsageScope::code, provider)});
}

// A stored appearance takes effect in full-colour rendering; accented rendering drops both the
// forced scheme and the background. Identifiers are matched exactly, so "Dark" counts as unknown
// and forces nothing, just like an absent value.
TEST(WidgetFamilyLayoutTest, RootAppearanceFollowsSnapshotAndRenderingMode) {
  WidgetSnapshotV1 snapshot;
  snapshot.appAppearanceID = "dark";
  auto root = WidgetRootAppearance::make(snapshot, WidgetRenderingMode::fullColor);
  EXPECT_EQ(root.forcedScheme, ColorScheme::dark);
  EXPECT_EQ(root.themeBackground, (RGBColor{0.165, 0.165, 0.175}));
  root = WidgetRootAppearance::make(snapshot, WidgetRenderingMode::accented);
  EXPECT_EQ(root.forcedScheme, std::nullopt);
  EXPECT_EQ(root.themeBackground, std::nullopt);
  snapshot.appAppearanceID = "light";
  EXPECT_EQ(WidgetRootAppearance::make(snapshot, WidgetRenderingMode::fullColor).themeBackground,
            (RGBColor{0.965, 0.965, 0.972}));
  snapshot.appAppearanceID.reset();
  EXPECT_EQ(WidgetRootAppearance::make(snapshot, WidgetRenderingMode::fullColor).forcedScheme, std::nullopt);
  snapshot.appAppearanceID = "Dark";
  EXPECT_EQ(WidgetRootAppearance::make(snapshot, WidgetRenderingMode::fullColor).forcedScheme, std::nullopt);
}

// An unknown name gives nullopt rather than a default family, leaving the fallback to the caller.
TEST(WidgetFamilyLayoutTest, FamilyNames) {
  EXPECT_EQ(widgetFamilyFromName("small"), WidgetFamily::small);
  EXPECT_EQ(widgetFamilyFromName("extra-large"), WidgetFamily::extraLarge);
  EXPECT_EQ(widgetFamilyFromName("huge"), std::nullopt);
}

// One section is shown as the single card and leaves the column list empty, so "one" expects 0
// columns. Columns begin at two sections; at three they turn compact and the spacing shrinks from
// 8 to 7.
TEST(WidgetFamilyLayoutTest, MediumCardsBySectionCount) {
  struct Case {
    const char* name;
    std::size_t sections;
    bool single;
    std::size_t columns;
    double spacing;
  };
  const std::vector<Case> cases{
      {"none", 0, false, 0, 8}, {"one", 1, true, 0, 8}, {"two", 2, false, 2, 8}, {"three", 3, false, 3, 7}};
  // Cases take their first sections from this list, so it must hold at least as many as the
  // largest case asks for; otherwise the iterator range runs past its end.
  const std::vector<ProviderSnapshotSection> all{read(AIProvider::openai), read(AIProvider::anthropic),
                                                 read(AIProvider::google)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout =
        MediumWidgetLayout::make(entryWith({all.begin(), all.begin() + static_cast<long>(c.sections)}), utcZone());
    EXPECT_EQ(layout.singleCard.has_value(), c.single);
    EXPECT_EQ(layout.columns.size(), c.columns);
    EXPECT_EQ(layout.columnSpacing, c.spacing);
    // Runs zero times for "none" and "one", so compactness is tested with two and three sections.
    for (const auto& column : layout.columns) EXPECT_EQ(column.isCompactColumn, c.sections >= 3);
  }
}

TEST(WidgetFamilyLayoutTest, HeadersInBothLanguages) {
  auto entry = entryWith({read(AIProvider::anthropic)});
  auto medium = MediumWidgetLayout::make(entry, utcZone());
  EXPECT_FALSE(medium.showsBasisBadge);
  ASSERT_TRUE(medium.summary);
  EXPECT_EQ(medium.summary->text, "22:12 확인");  // no language set: Korean
  entry.snapshot.appLanguageID = "en";
  entry.snapshot.usageValueBasisID = "used";
  // Built anew because the earlier layout does not follow later edits to the entry.
  medium = MediumWidgetLayout::make(entry, utcZone());
  EXPECT_TRUE(medium.showsBasisBadge);
  EXPECT_EQ(medium.summary->text, "Checked 22:12");

  // A row without windows has no reading time, so there is no summary and the large header needs
  // no separator. The refresh label does not depend on readings and remains.
  auto unread = entryWith({section(AIProvider::openai, {row("r", "b", {})})});
  unread.snapshot.appLanguageID = "en";
  medium = MediumWidgetLayout::make(unread, utcZone());
  EXPECT_EQ(medium.summary, std::nullopt);
  EXPECT_EQ(medium.refreshLabel, "Refresh All");
  auto large = LargeWidgetLayout::make(unread, utcZone());
  EXPECT_FALSE(large.header.showsSeparator());
}

TEST(WidgetFamilyLayoutTest, LargeSpacingFollowsDensity) {
  // Three windows against one in its neighbours make this section the heavy one.
  auto heavy = section(AIProvider::anthropic, {row("r", "b", {fiveHour(60), weekly(50), percentWindow("x", 1, 60)},
                                                   UsageScope::code, AIProvider::anthropic)});
  auto compact =
      LargeWidgetLayout::make(entryWith({read(AIProvider::openai), heavy, read(AIProvider::google)}), utcZone());
  EXPECT_EQ(compact.density, LargeWidgetDensity::compactTriple);
  EXPECT_EQ(compact.outerSpacing, 6);
  EXPECT_EQ(compact.sectionSpacing, 6);
  // The heavy section sits in the middle, and so does the larger weight: it gets 1.65 shares of
  // the flexible height for each single share of the others.
  EXPECT_EQ(compact.flexWeights, (std::vector<double>{1.0, 1.65, 1.0}));
  auto two = LargeWidgetLayout::make(entryWith({read(AIProvider::openai), heavy}), utcZone());
  // Two sections stay spacious although one is heavy, with more room between sections (10) than in
  // the triple layout (6).
  EXPECT_EQ(two.density, LargeWidgetDensity::spaciousDouble);
  EXPECT_EQ(two.outerSpacing, 8);
  EXPECT_EQ(two.sectionSpacing, 10);
}

// The number after the group setting is the column count. A lone column puts its three windows
// into rows of hero tiles; with three columns the tiles become a plain list with tighter metrics.
TEST(WidgetFamilyLayoutTest, ExtraLargeColumns) {
  auto s = read(AIProvider::anthropic);
  s.rows[0].windows.push_back(weekly(30));
  s.rows[0].windows.push_back(percentWindow("daily", 80, 1440));
  auto one =
      ExtraLargeProviderColumn::make(s, kNow, MenuBarAntigravityGroups::gemini, 1, ResolvedAppLanguage::en, utcZone());
  EXPECT_EQ(one.body, ExtraLargeProviderColumn::Body::tileRows);
  EXPECT_EQ(one.metrics.tileListStyle, QuotaTileStyle::hero);
  EXPECT_EQ(one.scopeBadge, "Coding");
  EXPECT_EQ(one.trailing->text, "Checked 22:12");
  EXPECT_EQ(one.nameCandidates.size(), 4u);

  auto three = ExtraLargeProviderColumn::make(read(AIProvider::openai), kNow, MenuBarAntigravityGroups::gemini, 3,
                                              ResolvedAppLanguage::ko, utcZone());
  EXPECT_EQ(three.body, ExtraLargeProviderColumn::Body::tileList);
  EXPECT_EQ(three.metrics.paddingHorizontal, 10);
  EXPECT_EQ(three.metrics.dotSize, 8.5);
  EXPECT_EQ(three.metrics.tileListStyle, QuotaTileStyle::extraLargeColumn);
  EXPECT_EQ(three.metrics.groupedStyle, QuotaTileStyle::regular);
  EXPECT_EQ(three.scopeBadge, "코딩");

  auto google = section(AIProvider::google, {row("g5", "gemini-5h", {fiveHour(80)}), row("c5", "3p-5h", {fiveHour(50)}),
                                             row("cw", "3p-weekly", {weekly(40)})});
  // The setting selects one group, so the gemini row is left out and the two "3p-" rows supply the
  // two tiles. With both groups selected, the same section is shown as grouped rows.
  auto single = ExtraLargeProviderColumn::make(google, kNow, MenuBarAntigravityGroups::claudeGPT, 2,
                                               ResolvedAppLanguage::en, utcZone());
  EXPECT_EQ(single.body, ExtraLargeProviderColumn::Body::singleGroup);
  EXPECT_EQ(single.singleGroupTitle, "Claude·GPT models");
  EXPECT_EQ(single.tiles.size(), 2u);
  auto grouped = ExtraLargeProviderColumn::make(google, kNow, MenuBarAntigravityGroups::geminiAndClaudeGPT, 2,
                                                ResolvedAppLanguage::en, utcZone());
  EXPECT_EQ(grouped.body, ExtraLargeProviderColumn::Body::groupedRows);
}

}  // namespace
}  // namespace widget_family_layout_test
}  // namespace brelt
