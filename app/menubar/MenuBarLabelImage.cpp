/*
 * Works out the menu-bar label as plain numbers. `image()` looks in a one-entry cache and, on a
 * miss, measures each segment's text, builds an `Image` that does not change afterwards and stores
 * it; `Image::plan()` later turns it into drawing instructions for a light or dark bar. The total
 * width and the positions in the plan are added up separately from the same `geometry()`, so the
 * two sums must be changed together.
 */
#include "app/menubar/MenuBarLabelImage.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <utility>

#include "base/NumberFormat.h"

namespace brelt::MenuBarLabelImage {
namespace {

constexpr std::string_view kEnDash = "\u2013";

RGBColor textColor(bool dark) { return dark ? RGBColor{1, 1, 1} : RGBColor{0, 0, 0}; }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

/// The single-entry cache: the key of the last call that missed and the image made for it.
struct ImageCache {
  std::mutex lock;
  // Empty until the first store, so that a first call with no segments is not taken for a hit on a
  // null image.
  std::optional<std::vector<Segment>> lastSegments;
  Layout lastLayout = Layout::full;
  bool lastShowsWarning = false;
  std::shared_ptr<const Image> lastImage;
};

ImageCache& sharedCache() {
  static ImageCache* cache = new ImageCache();  // kept for the life of the process
  return *cache;
}

std::shared_ptr<const Image> cachedImage(const std::vector<Segment>& segments, Layout layout, bool showsWarning) {
  ImageCache& cache = sharedCache();
  std::lock_guard guard(cache.lock);
  // The text measure is not part of the key: a hit returns the image with the widths measured when
  // it was made.
  if (cache.lastSegments && cache.lastLayout == layout && cache.lastShowsWarning == showsWarning &&
      *cache.lastSegments == segments) {
    return cache.lastImage;
  }
  return nullptr;
}

void storeImage(const std::shared_ptr<const Image>& image) {
  ImageCache& cache = sharedCache();
  std::lock_guard guard(cache.lock);
  cache.lastSegments = image->segments();
  cache.lastLayout = image->layout();
  cache.lastShowsWarning = image->showsWarning();
  cache.lastImage = image;
}

}  // namespace

Geometry geometry(Layout layout) {
  switch (layout) {
    case Layout::compact:
      // The second number must stay 16 plus the first (16 + 8 = 24 here, 16 + 9 = 25 below): the
      // width is summed from `lead`, but the dots are placed from `firstDotX`.
      return {8.0, 24.0, 5.75, 6.5, 9.0, 5.5};
    case Layout::full:
      return {9.0, 25.0, 5.5, 7.0, 10.5, 7.5};
  }
  return {};
}

std::string figureText(const std::optional<double>& figure) {
  if (!figure) return std::string(kEnDash);
  const std::optional<std::int64_t> rounded = roundedToInt64(*figure);
  if (!rounded) return std::string(kEnDash);
  return formatInteger(*rounded);
}

std::vector<FigureRun> attributedFigures(const MenuBarFigures& figures, Layout layout) {
  switch (layout) {
    case Layout::full:
      return {{figureText(figures.fiveHour), 1}, {"/", 0.45}, {figureText(figures.weekly), 1}};
    case Layout::compact:
      return {{figureText(figures.binding), 1}};
  }
  return {};
}

std::string joinedText(const std::vector<FigureRun>& runs) {
  std::string text;
  for (const FigureRun& run : runs) text += run.text;
  return text;
}

double imageWidth(Layout layout, const std::vector<double>& textWidths) {
  if (textWidths.empty()) return kIconSize;
  const Geometry g = geometry(layout);
  double sum = 0;
  for (double width : textWidths) sum += std::ceil(width) + g.textOffset;
  // Full layout with texts 30.2 and 28 wide: 16 + 9 + (31 + 10.5) + (28 + 10.5) + 7.5 = 112.5, so
  // 113. The early return above keeps `size() - 1` from wrapping round.
  return std::ceil(kIconSize + g.lead + sum + g.gap * static_cast<double>(textWidths.size() - 1));
}

GaugeGlyph gaugeGlyph(bool dark, RGBColor text, double x, double y, double width) {
  // Lengths below are in sixteenths of the width. The call in `plan()`, (0, 1, 16), gives a scale
  // of 1 and a centre at (8, 8.4).
  const double s = width / 16.0;
  const double cx = x + width / 2.0;
  const double cy = y + 7.4 * s;
  GaugeGlyph glyph;
  const double arcRadius = 6.5 * s;
  const double lineWidth = 1.85 * s;
  // Order matters: green is stroked over the faint track, both starting at 114°, and leaves the
  // track showing beyond 52°. The needle's tip uses the same 52°, so it points at the end of the
  // green arc.
  glyph.arcs = {
      {cx, cy, arcRadius, 164, 134, lineWidth, {dark ? RGBColor{0.98, 0.30, 0.36} : RGBColor{0.92, 0.22, 0.28}, 1}},
      {cx, cy, arcRadius, 114, 16, lineWidth, {text, dark ? 0.24 : 0.18}},
      {cx, cy, arcRadius, 114, 52, lineWidth, {dark ? RGBColor{0.20, 0.86, 0.62} : RGBColor{0.11, 0.68, 0.48}, 1}},
  };
  glyph.needle.cx = cx;
  glyph.needle.cy = cy;
  glyph.needle.hubRadius = 0.95 * s;
  glyph.needle.tipX = cx + 4.85 * s * std::cos(radians(52));
  glyph.needle.tipY = cy + 4.85 * s * std::sin(radians(52));
  glyph.needle.tipRadius = 0.38 * s;
  glyph.needle.color = {dark ? RGBColor{0.24, 0.90, 0.66} : RGBColor{0.08, 0.56, 0.39}, 1};
  glyph.discs = {
      {cx, cy, 1.45 * s, {text, dark ? 0.95 : 0.88}},
      {cx, cy, 0.52 * s, {dark ? RGBColor{0.10, 0.12, 0.12} : RGBColor{1, 1, 1}, 1}},
      {cx - 4.2 * s, y + 2.2 * s, 1.35 * s, {menuBarDotRGB(AIProvider::openai, dark), 1}},
      {cx, y + 2.2 * s, 1.35 * s, {menuBarDotRGB(AIProvider::anthropic, dark), 1}},
      {cx + 4.2 * s, y + 2.2 * s, 1.35 * s, {menuBarDotRGB(AIProvider::google, dark), 1}},
  };
  return glyph;
}

// `width_` is computed from the members, as the parameter has been moved from by then; it must
// therefore stay declared after `layout_` and `textWidths_`.
Image::Image(std::vector<Segment> segments, Layout layout, bool showsWarning, std::vector<double> textWidths)
    : segments_(std::move(segments)),
      layout_(layout),
      showsWarning_(showsWarning),
      textWidths_(std::move(textWidths)),
      width_(imageWidth(layout_, textWidths_)) {
  textWidths_.resize(segments_.size(), 0);
}

DrawingPlan Image::plan(bool dark, const FontMetrics& font) const {
  DrawingPlan plan;
  plan.width = width_;
  const RGBColor text = textColor(dark);
  if (showsWarning_) {
    plan.warning = WarningSymbol{8, 9, 13, {dark ? RGBColor{1.0, 0.82, 0.25} : RGBColor{0.92, 0.45, 0.05}, 1}};
  } else {
    plan.gauge = gaugeGlyph(dark, text, 0, 1, 16);
  }
  // Drawing the text's box at (x, (18 − capHeight) / 2 + descender) puts its baseline at
  // (18 − capHeight) / 2, which centres the digits' cap height in the label.
  const double baseline = (kHeight - font.capHeight) / 2.0;
  const Geometry g = geometry(layout_);
  double x = g.firstDotX;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    DotItem dot;
    dot.x = x;
    dot.y = g.dotY;
    dot.diameter = g.dotDiameter;
    dot.outlined = segment.outlined;
    dot.color = {menuBarDotRGB(segment.provider, dark), 1};
    if (segment.outlined) {
      // The inset is half the stroke width, here and for the filled disc below, so the stroke's
      // outer edge meets the dot rectangle and both kinds look equally large.
      dot.stroke = dot.color;
      dot.strokeWidth = 1.5;
      dot.strokeInset = 0.75;
    } else {
      dot.stroke = {text, dark ? 0.28 : 0.18};
      dot.strokeWidth = 0.6;
      dot.strokeInset = 0.3;
    }
    plan.dots.push_back(dot);
    x += g.textOffset;
    plan.texts.push_back({x, baseline, attributedFigures(segment.figures, layout_), text});
    // Advances as `imageWidth` adds up: in the full layout a first text 30.2 wide starts at 25 +
    // 10.5 = 35.5, and the next dot at 35.5 + 31 + 7.5 = 74.
    x += std::ceil(textWidths_[i]) + g.gap;
  }
  return plan;
}

std::shared_ptr<const Image> image(const std::vector<Segment>& segments, Layout layout, bool showsWarning,
                                   const TextMeasure& measure) {
  if (std::shared_ptr<const Image> hit = cachedImage(segments, layout, showsWarning)) return hit;
  std::vector<double> widths;
  widths.reserve(segments.size());
  for (const Segment& segment : segments) {
    const double width = measure ? measure(joinedText(attributedFigures(segment.figures, layout))) : 0;
    // No measure, or a width that is negative or not finite, counts as 0, so it cannot spoil the
    // sum or the positions after it.
    widths.push_back(std::isfinite(width) && width > 0 ? width : 0);
  }
  auto created = std::make_shared<const Image>(segments, layout, showsWarning, std::move(widths));
  // The lock is not held while measuring: two threads that miss together each make an image, and
  // the one stored last stays cached.
  storeImage(created);
  return created;
}

}  // namespace brelt::MenuBarLabelImage
