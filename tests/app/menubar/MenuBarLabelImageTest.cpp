#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/menubar/MenuBarLabelImage.h"

namespace brelt {
namespace menu_bar_label_image_test {
namespace {

using namespace MenuBarLabelImage;

/// Every character is 7 points wide (the en dash counts as one).
double fixedMeasure(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the three-byte en dash
  // adds 1 and measures 7, not 21.
  double count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count * 7.0;
}

Segment segment(AIProvider provider, std::optional<double> fiveHour, std::optional<double> weekly,
                std::optional<double> binding, bool outlined = false) {
  return {provider, {fiveHour, weekly, binding}, outlined};
}

// 12.5 must give 13, where rounding half to even would give 12. Absent, NaN, infinite and
// out-of-range values all give the dash, so 1e300 must be caught before any conversion to a 64-bit
// integer.
TEST(MenuBarLabelImageTest, FigureTextRoundsHalfAwayFromZeroAndDashesWhatItCannotShow) {
  struct Case {
    const char* name;
    std::optional<double> figure;
    std::string expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"absent", std::nullopt, "\u2013"}, {"half up", 12.5, "13"},           {"half to hundred", 99.5, "100"},
      {"small rounds down", 0.4, "0"},    {"negative half", -0.5, "-1"},     {"nan", std::nan(""), "\u2013"},
      {"infinite", inf, "\u2013"},        {"beyond int64", 1e300, "\u2013"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(figureText(c.figure), c.expected);
  }
}

TEST(MenuBarLabelImageTest, FullShowsBothFiguresWithFaintSlashCompactOnlyTheBinding) {
  const MenuBarFigures figures{62, std::nullopt, 48};
  EXPECT_EQ(attributedFigures(figures, Layout::full), (std::vector<FigureRun>{{"62", 1}, {"/", 0.45}, {"\u2013", 1}}));
  EXPECT_EQ(attributedFigures(figures, Layout::compact), (std::vector<FigureRun>{{"48", 1}}));
  // Compact does not fall back to the other two figures: with no binding value it shows a dash
  // even though 62 and 40 are present.
  EXPECT_EQ(attributedFigures(MenuBarFigures{62, 40, std::nullopt}, Layout::compact),
            (std::vector<FigureRun>{{"\u2013", 1}}));
}

TEST(MenuBarLabelImageTest, WidthFollowsTheLayoutSpacing) {
  struct Case {
    const char* name;
    Layout layout;
    // Unrounded text widths, one per segment; an empty list leaves just the 16-point icon.
    std::vector<double> widths;
    double expected;
  };
  // Each text width is rounded up before summing, and the total is rounded up again. For 37.2 that
  // gives 16 + 9 + 38 + 10.5 = 73.5, so 74; rounding only the total would give 72.7, so 73.
  const Case cases[] = {
      {"no segments", Layout::full, {}, 16},
      {"one full segment", Layout::full, {37.2}, 74},               // ceil(16 + 9 + 38 + 10.5)
      {"two compact segments", Layout::compact, {14.1, 14.0}, 77},  // ceil(16 + 8 + 15 + 9 + 14 + 9 + 5.5)
      {"two full segments", Layout::full, {30, 30.2}, 115},         // ceil(16 + 9 + 40.5 + 41.5 + 7.5)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(imageWidth(c.layout, c.widths), c.expected);
  }
}

TEST(MenuBarLabelImageTest, SameInputsReturnTheSameImageAnyChangeMakesANewOne) {
  const std::vector<Segment> base{segment(AIProvider::openai, 62, 48, 48),
                                  segment(AIProvider::google, 10, 20, 10, true)};
  const auto first = image(base, Layout::full, false, fixedMeasure);
  EXPECT_EQ(image(base, Layout::full, false, fixedMeasure), first);

  struct Case {
    const char* name;
    std::vector<Segment> segments;
    Layout layout;
    bool warning;
  };
  std::vector<Segment> figureChanged = base;
  figureChanged[0].figures.weekly = 47;
  std::vector<Segment> outlineChanged = base;
  outlineChanged[1].outlined = false;
  const std::vector<Segment> reordered{base[1], base[0]};
  // Each case differs from the base in a single input, so a failure names the input that was
  // ignored.
  const Case cases[] = {
      {"figure", figureChanged, Layout::full, false}, {"outlined", outlineChanged, Layout::full, false},
      {"order", reordered, Layout::full, false},      {"layout", base, Layout::compact, false},
      {"warning", base, Layout::full, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requested again in every round because the previous round asked for other inputs; the check
    // therefore does not rely on the first image still being kept.
    const auto reference = image(base, Layout::full, false, fixedMeasure);
    const auto changed = image(c.segments, c.layout, c.warning, fixedMeasure);
    EXPECT_NE(changed, reference);
    EXPECT_EQ(image(c.segments, c.layout, c.warning, fixedMeasure), changed);
  }
}

TEST(MenuBarLabelImageTest, PlanPlacesDotsAndTextsAndFollowsTheAppearance) {
  const std::vector<Segment> segments{segment(AIProvider::anthropic, 62, 48, 48),
                                      segment(AIProvider::google, 5, 10, 5, true)};
  // 35 and 28 match "62/48" and "5/10" at 7 points a character. The sum is 116.5, so the width is
  // 117.
  const Image label(segments, Layout::full, false, {35, 28});
  EXPECT_EQ(label.width(), std::ceil(16 + 9 + (35 + 10.5) + (28 + 10.5) + 7.5));

  const DrawingPlan dark = label.plan(true, {9, -3});
  // Stops the test here if an entry is missing, since the lines below index both vectors.
  ASSERT_EQ(dark.dots.size(), 2u);
  ASSERT_EQ(dark.texts.size(), 2u);
  EXPECT_EQ(dark.dots[0].x, 25.0);
  // y is the edge of the dot, so half the diameter is added to reach its centre, whatever its
  // size.
  EXPECT_EQ(dark.dots[0].y + dark.dots[0].diameter / 2, 9.0);  // centred in the 18-point height
  EXPECT_EQ(dark.texts[0].x, 35.5);
  // The second segment starts after the first text's 35 points plus a 7.5 gap, at 78.
  EXPECT_EQ(dark.dots[1].x, 35.5 + 35 + 7.5);
  EXPECT_EQ(dark.texts[0].baselineY, 4.5);  // (18 − 9) / 2
  EXPECT_FALSE(dark.dots[0].outlined);
  EXPECT_EQ(dark.dots[0].stroke, (Color{{1, 1, 1}, 0.28}));
  EXPECT_TRUE(dark.dots[1].outlined);
  EXPECT_EQ(dark.dots[1].strokeWidth, 1.5);
  // An outlined dot is stroked in a colour of its own instead of the neutral rim used for plain
  // dots, which is white on dark and black on light.
  EXPECT_EQ(dark.dots[1].stroke.rgb, (RGBColor{0.36, 0.65, 1.0}));
  EXPECT_EQ(dark.texts[0].color, (RGBColor{1, 1, 1}));

  const DrawingPlan light = label.plan(false, {9, -3});
  EXPECT_EQ(light.dots[0].color.rgb, (RGBColor{0.85, 0.47, 0.34}));
  EXPECT_EQ(light.dots[0].stroke, (Color{{0, 0, 0}, 0.18}));
  EXPECT_EQ(light.texts[0].color, (RGBColor{0, 0, 0}));

  const Image compact(segments, Layout::compact, false, {14, 14});
  const DrawingPlan c = compact.plan(false, {9, -3});
  EXPECT_EQ(c.dots[0].x, 24.0);
  EXPECT_EQ(c.dots[0].y + c.dots[0].diameter / 2, 9.0);
  // Compact uses tighter spacing: 8 after the icon, 9 from dot to text and 5.5 between segments,
  // which puts this dot at 52.5.
  EXPECT_EQ(c.dots[1].x, 24.0 + 9 + 14 + 5.5);
}

// Gauge and warning are optionals of which one is set per plan, chosen by the flag given to the
// constructor; the appearance passed to plan() changes only the colours.
TEST(MenuBarLabelImageTest, IconIsTheGaugeOrTheWarningTriangle) {
  const Image plain({}, Layout::full, false, {});
  EXPECT_EQ(plain.width(), 16);
  const DrawingPlan gauge = plain.plan(true, {9, -3});
  ASSERT_TRUE(gauge.gauge.has_value());
  EXPECT_FALSE(gauge.warning.has_value());
  EXPECT_EQ(gauge.gauge->arcs.size(), 3u);
  EXPECT_EQ(gauge.gauge->arcs[0].cy, 8.4);
  // The needle leans 52 degrees from the horizontal around x = 8, putting its tip near 10.99; the
  // tolerance absorbs rounding in the cosine.
  EXPECT_NEAR(gauge.gauge->needle.tipX, 8 + 4.85 * std::cos(52 * M_PI / 180), 1e-9);
  ASSERT_EQ(gauge.gauge->discs.size(), 5u);
  EXPECT_EQ(gauge.gauge->discs[2].cx, 8 - 4.2);
  EXPECT_EQ(gauge.gauge->discs[2].color.rgb, (RGBColor{1, 1, 1}));

  const Image warned({}, Layout::compact, true, {});
  const DrawingPlan warning = warned.plan(false, {9, -3});
  EXPECT_FALSE(warning.gauge.has_value());
  ASSERT_TRUE(warning.warning.has_value());
  EXPECT_EQ(warning.warning->color.rgb, (RGBColor{0.92, 0.45, 0.05}));
  EXPECT_EQ(warned.plan(true, {9, -3}).warning->color.rgb, (RGBColor{1.0, 0.82, 0.25}));
}

}  // namespace
}  // namespace menu_bar_label_image_test
}  // namespace brelt
