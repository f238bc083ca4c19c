/*
 * Checks how the large widget picks a density from its sections and how its stack divides height
 * among them. The helpers build sections whose window counts make them light or heavy, and the
 * tests follow those through weight, density and flex weight. The stack tests use fixed-height
 * children, so the expected frames can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "WidgetTestValues.h"
#include "widget/LargeWidgetDensity.h"

namespace brelt {
namespace large_widget_density_test {
namespace {

using namespace brelt::testing;
using Groups = MenuBarAntigravityGroups;
constexpr auto en = ResolvedAppLanguage::en;

ProviderSnapshotSection withFirstRow(AIProvider provider, std::size_t windows) {
  std::vector<DisplayWindowSnapshot> list;
  for (std::size_t i = 0; i < windows; ++i) list.push_back(percentWindow("w" + std::to_string(i), 50, 300));
  return section(provider, {row("r", "b", list, UsageScope::code, provider)});
}

ProviderSnapshotSection googleTwoRows() {
  return section(AIProvider::google, {row("a", "gemini-pro", {fiveHour(50)}), row("b", "gemini-flash", {weekly(40)})});
}

TEST(LargeWidgetDensityTest, DensityBySectionsAndWeights) {
  const auto openai = withFirstRow(AIProvider::openai, 1);
  const auto claude2 = withFirstRow(AIProvider::anthropic, 2);
  const auto claude3 = withFirstRow(AIProvider::anthropic, 3);
  const auto google = googleTwoRows();
  // Two windows spread over two rows stay light, while three windows in one row make a section
  // heavy.
  EXPECT_EQ(sectionWeight(google, Groups::gemini, kNow, en), 1);
  EXPECT_EQ(sectionWeight(claude3, Groups::gemini, kNow, en), 2);
  EXPECT_EQ(sectionWeight(section(AIProvider::openai, {}), Groups::gemini, kNow, en), 1);

  struct Case {
    const char* name;
    std::vector<ProviderSnapshotSection> sections;
    LargeWidgetDensity density;
  };
  // With one or two sections even heavy ones keep the roomy layouts. With three, a single heavy
  // section (1 + 2 + 1) is enough to turn the layout compact.
  const std::vector<Case> cases{
      {"none", {}, LargeWidgetDensity::focusSingle},
      {"one", {claude3}, LargeWidgetDensity::focusSingle},
      {"two heavy", {claude3, claude3}, LargeWidgetDensity::spaciousDouble},
      {"three light", {openai, claude2, google}, LargeWidgetDensity::regularTriple},
      {"three with a heavy one", {openai, claude3, google}, LargeWidgetDensity::compactTriple},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(densityForSections(c.sections, Groups::gemini, kNow, en), c.density);
  }
  EXPECT_EQ(sectionFlexWeight(claude3, Groups::gemini, kNow, en), 1.65);
  EXPECT_EQ(sectionFlexWeight(openai, Groups::gemini, kNow, en), 1.0);
}

TEST(LargeWidgetDensityTest, ClaudeGPTGroupWeighsItsGroupCount) {
  auto google =
      section(AIProvider::google, {row("g5", "gemini-5h", {fiveHour(80)}), row("c5", "3p-5h", {fiveHour(50)})});
  // The chosen groups decide the weight: the same section weighs 2 when both groups are shown and
  // 1 when only one is.
  EXPECT_EQ(sectionWeight(google, Groups::geminiAndClaudeGPT, kNow, en), 2);
  EXPECT_EQ(sectionWeight(google, Groups::claudeGPT, kNow, en), 1);
  const auto openai = withFirstRow(AIProvider::openai, 1);
  EXPECT_EQ(densityForSections({openai, openai, google}, Groups::geminiAndClaudeGPT, kNow, en),
            LargeWidgetDensity::compactTriple);
}

// The height ignores the offered width. A child without a weight shares spare height as if it had
// 1.0.
AdaptiveWidgetVStack::Child child(double height, std::optional<double> weight = std::nullopt) {
  return {[height](double) { return height; }, weight};
}

TEST(LargeWidgetDensityTest, AdaptiveStackSharesSpareHeightByWeight) {
  const AdaptiveWidgetVStack stack{10};
  auto frames = stack.placeSubviews({0, 0, 200, 310}, {child(100, 1.65), child(50)});
  ASSERT_EQ(frames.size(), 2u);
  // The spacing leaves 300, the children need 150, and the spare 150 is split 1.65 to 1: 100 +
  // 93.4 and 50 + 56.6.
  EXPECT_NEAR(frames[0].height, 193.4, 0.05);
  EXPECT_NEAR(frames[1].height, 106.6, 0.05);
  EXPECT_NEAR(frames[1].y, frames[0].height + 10, 1e-9);
  EXPECT_EQ(frames[0].width, 200);

  // Too little room: everyone shrinks in proportion, the spacing stays.
  frames = stack.placeSubviews({0, 5, 200, 160}, {child(200), child(100), child(-5)});
  // After two gaps 140 remains and 300 is wanted, so the scale is 0.467; the negative height
  // counts as 0.
  EXPECT_NEAR(frames[0].height, 93.333, 0.01);
  EXPECT_NEAR(frames[1].height, 46.667, 0.01);
  EXPECT_EQ(frames[2].height, 0);
  EXPECT_NEAR(frames[1].y, 5 + frames[0].height + 10, 1e-9);

  // A weight below 0.5 counts as 0.5.
  frames = stack.placeSubviews({0, 0, 100, 110}, {child(0, 0.1), child(0, 1.5)});
  // 0.5 of a total 2.0 is a quarter of the 100 left after spacing; an unraised 0.1 would give
  // 6.25.
  EXPECT_NEAR(frames[0].height, 25, 1e-9);
  EXPECT_TRUE(stack.placeSubviews({0, 0, 100, 100}, {}).empty());
}

TEST(LargeWidgetDensityTest, AdaptiveStackSize) {
  const AdaptiveWidgetVStack stack{6};
  // 40 + 6 + 60 is 106, and an open width falls back to 320. A proposed height wins even when it
  // is smaller than the content.
  EXPECT_EQ(stack.sizeThatFits(std::nullopt, std::nullopt, {child(40), child(60)}),
            (std::pair<double, double>{320, 106}));
  EXPECT_EQ(stack.sizeThatFits(200, 90, {child(40), child(60)}), (std::pair<double, double>{200, 90}));
  EXPECT_EQ(stack.sizeThatFits(200, std::nullopt, {}), (std::pair<double, double>{200, 0}));
}

}  // namespace
}  // namespace large_widget_density_test
}  // namespace brelt
