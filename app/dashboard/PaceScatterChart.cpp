/*
 * Turns the dashboard's metrics into a list of shapes with finished coordinates and colours,
 * without painting any of them. The work runs in two passes: the first lays out backdrop and
 * points from the chart's size, the second moves each label off its circle once text sizes can be
 * measured. Hit-testing and the comparison of two drawings read such a finished drawing, so they
 * rely on the centres and sizes the second pass stored. The hovered id is the only state changed
 * here, and it shows up in the next drawing made.
 */
#include "app/dashboard/PaceScatterChart.h"

#include <algorithm>
#include <cmath>

#include "base/Text.h"

namespace brelt {
namespace {

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  // Strict comparisons: boxes that merely share an edge do not intersect, so labels may touch. A
  // box of zero size still intersects one that surrounds it.
  [[nodiscard]] bool intersects(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  [[nodiscard]] bool inside(const Box& o) const {
    return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom;
  }
  // Zero for a point inside or on the edge, otherwise the straight distance to the nearest edge or
  // corner. For a box from (0, 0) to (10, 10) and the point (13, 14), dx is 3, dy is 4 and the
  // result 5.
  [[nodiscard]] double distanceTo(const PaceMapPoint2D& p) const {
    const double dx = std::max({left - p.x, 0.0, p.x - right});
    const double dy = std::max({top - p.y, 0.0, p.y - bottom});
    return std::hypot(dx, dy);
  }
};

Box boxAround(const PaceMapPoint2D& center, double width, double height) {
  return {center.x - width / 2, center.y - height / 2, center.x + width / 2, center.y + height / 2};
}

// The finite check comes first because std::clamp would hand NaN through. Infinity also becomes 0,
// not 1.
double clampFinite01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

PaceMapColor color(PaceMapColor::Kind kind, double opacity) { return {kind, {}, opacity}; }

PaceMapText axisLabel(std::string text, double x, double y) {
  PaceMapText label;
  label.text = std::move(text);
  label.center = {x, y};
  label.fontSize = 8.5;
  label.color = color(PaceMapColor::Kind::secondary, 1);
  return label;
}

}  // namespace

std::vector<ActiveWindowMetric> PaceScatterChart::plottableMetrics() const {
  std::vector<ActiveWindowMetric> kept;
  for (const ActiveWindowMetric& metric : metrics) {
    if (metric.elapsedFraction) kept.push_back(metric);
  }
  return kept;
}

std::string PaceScatterChart::pointLabel(const ActiveWindowMetric& metric, ResolvedAppLanguage language) {
  std::string letter;
  switch (metric.provider) {
    case AIProvider::openai:
      letter = "O";
      break;
    case AIProvider::anthropic:
      letter = "C";
      break;
    // One provider value covers two letters here, so the bucket id's prefix decides between them.
    case AIProvider::google:
      letter = startsWith(metric.bucketId, "3p-") ? "3P" : "G";
      break;
  }
  return letter + "\u00B7" + (metric.isWeekly ? text(language, "주", "Wk") : std::string("5h"));
}

// The plot starts at (24, 8), so taking off 34 and 26 leaves 10 free on the right and 18 below for
// the axis texts: a chart of 334 × 226 gets a plot of 300 × 200. Below the minimum the plot no
// longer shrinks and runs past the chart's edge. A non-finite size counts as 0 and gives the
// minimum.
PaceScatterChart::Plot PaceScatterChart::plot(double width, double height) {
  Plot plot;
  const double w = std::isfinite(width) ? width : 0;
  const double h = std::isfinite(height) ? height : 0;
  plot.width = std::max(w - 34, 40.0);
  plot.height = std::max(h - 26, 40.0);
  return plot;
}

PaceMapPoint2D PaceScatterChart::fractions(double elapsedFraction, double usedPercent) {
  // The share is flipped because y grows downwards: 80 percent used gives 0.2, near the top.
  // Anything over 100 percent stays on the top edge.
  return {clampFinite01(elapsedFraction), 1 - clampFinite01(usedPercent / 100)};
}

PaceMapDrawing PaceScatterChart::drawing(double width, double height) const {
  using Kind = PaceMapColor::Kind;
  const Plot p = plot(width, height);
  const double x0 = p.x0, y0 = p.y0, pw = p.width, ph = p.height;
  PaceMapDrawing d;
  d.x0 = x0;
  d.y0 = y0;
  d.plotWidth = pw;
  d.plotHeight = ph;
  // Both triangles share the diagonal from bottom left to top right. A metric with more used than
  // elapsed lies above it: 50 percent elapsed and 80 percent used gives (0.5, 0.2), while even
  // pace would be (0.5, 0.5).
  d.overuseZone = {{x0, y0}, {x0 + pw, y0}, {x0, y0 + ph}};
  d.underuseZone = {{x0 + pw, y0}, {x0 + pw, y0 + ph}, {x0, y0 + ph}};
  d.overuseFill = color(Kind::red, 0.065);
  d.underuseFill = color(Kind::orange, 0.065);
  for (double q : {0.25, 0.5, 0.75}) {
    d.grid.push_back({{x0, y0 + ph - q * ph}, {x0 + pw, y0 + ph - q * ph}, color(Kind::primary, 0.07), 1, {}});
    d.grid.push_back({{x0 + q * pw, y0}, {x0 + q * pw, y0 + ph}, color(Kind::primary, 0.07), 1, {}});
  }
  d.frameColor = color(Kind::primary, 0.14);
  d.evenPace = {{x0, y0 + ph}, {x0 + pw, y0}, color(Kind::primary, 0.32), 1.2, {4, 4}};

  PaceMapText over;
  over.text = text(language, "과다 페이스", "Overuse pace");
  over.center = {x0 + pw / 2, y0 + 12};
  over.fontSize = 9;
  over.weight = PaceMapText::Weight::medium;
  over.color = color(Kind::red, 0.75);
  over.frameWidth = std::max(pw - 8, 0.0);
  over.frameHeight = 14;
  over.alignment = PaceMapAlignment::leading;
  d.labels.push_back(over);
  // Copied from the upper label to keep its font, weight and frame size. Its text goes to the
  // lower right, the corner its own triangle fills, as the upper one sits at the upper left.
  PaceMapText under = over;
  under.text = text(language, "미사용 위험", "Underuse risk");
  under.center = {x0 + pw / 2, y0 + ph - 12};
  under.color = color(Kind::orange, 0.8);
  under.alignment = PaceMapAlignment::trailing;
  d.labels.push_back(under);
  // The vertical axis texts are centred in the 24 wide margin left of the plot. Those at the ends
  // of either axis are shifted inwards from the exact position of their value.
  d.labels.push_back(axisLabel("100", 11, y0 + 5));
  d.labels.push_back(axisLabel("50", 11, y0 + ph / 2));
  d.labels.push_back(axisLabel("0", 11, y0 + ph - 4));
  d.labels.push_back(axisLabel("50%", x0 + pw / 2, y0 + ph + 10));
  d.labels.push_back(axisLabel("100%", x0 + pw - 10, y0 + ph + 10));

  const std::vector<ActiveWindowMetric> plottable = plottableMetrics();
  // The drawing then carries the hint and no points, so hit-testing finds nothing in it.
  if (plottable.empty()) {
    PaceMapText hint;
    hint.text = text(language, "초기화 시각이 있는 활성 한도가 생기면 표시됩니다",
                     "Appears once an active limit has a reset time");
    hint.center = {x0 + pw / 2, y0 + ph / 2};
    hint.fontSize = 10;  // caption2
    hint.color = color(Kind::secondary, 1);
    d.emptyHint = hint;
    return d;
  }
  for (const ActiveWindowMetric& metric : plottable) {
    // The elapsed fraction has a value here, since plottableMetrics dropped the metrics without
    // one.
    const PaceMapPoint2D f = fractions(*metric.elapsedFraction, metric.usedPercent);
    PaceMapPointItem point;
    point.metricID = metric.id;
    // With a plot of 300 × 200 at (24, 8), fractions of (0.5, 0.2) land at (174, 48).
    point.center = {x0 + pw * f.x, y0 + ph * f.y};
    point.hovered = hoveredMetricID == metric.id;
    point.circleSize = point.hovered ? 13 : 10;
    point.fill = {Kind::accent, accentColor(metric.provider), 1};
    point.ring = point.hovered ? color(Kind::primary, 1) : color(Kind::windowBackground, 1);
    point.ringWidth = point.hovered ? 2 : 1.5;
    point.label.text = pointLabel(metric, language);
    // Provisional: the label lies on its circle, with a size of zero, until placeLabels moves it.
    point.label.center = point.center;
    point.label.fontSize = 8.5;
    point.label.weight = PaceMapText::Weight::semibold;
    point.label.color = color(Kind::primary, 0.85);
    d.points.push_back(std::move(point));
  }
  return d;
}

PaceMapDrawing PaceScatterChart::drawing(double width, double height, const LabelSize& labelSize) const {
  PaceMapDrawing d = drawing(width, height);
  placeLabels(d, labelSize);
  return d;
}

void PaceScatterChart::placeLabels(PaceMapDrawing& drawing, const LabelSize& labelSize) {
  const Box plotBox{drawing.x0, drawing.y0, drawing.x0 + drawing.plotWidth, drawing.y0 + drawing.plotHeight};
  // Collected for all points up front, so that an early label also keeps off the circles of points
  // whose labels come later.
  std::vector<Box> circles;
  for (const PaceMapPointItem& point : drawing.points)
    circles.push_back(boxAround(point.center, point.circleSize, point.circleSize));
  std::vector<Box> placed;
  for (std::size_t i = 0; i < drawing.points.size(); ++i) {
    PaceMapPointItem& point = drawing.points[i];
    const PaceMapPoint2D size = labelSize ? labelSize(point.label) : PaceMapPoint2D{};
    const double w = size.x, h = size.y, r = point.circleSize / 2;
    const double cx = point.center.x, cy = point.center.y;
    // Labels already placed and the other points' circles rule a box out in both passes. The
    // strict pass also wants it inside the plot and nearer to its own point than to any other. A
    // tie fails too, so two points at the same place never pass strictly and get their labels from
    // the second pass.
    const auto fits = [&](const Box& box, bool strict) {
      for (const Box& other : placed) {
        if (box.intersects(other)) return false;
      }
      const double own = box.distanceTo(point.center);
      for (std::size_t j = 0; j < drawing.points.size(); ++j) {
        if (j == i) continue;
        if (box.intersects(circles[j])) return false;
        if (strict && box.distanceTo(drawing.points[j].center) <= own) return false;
      }
      return !strict || box.inside(plotBox);
    };
    std::optional<PaceMapPoint2D> chosen;
    // Strictly first (inside the plot, nearest its own point, clear of circles), then, for a crowd
    // that leaves no such place, anywhere further out that covers no other label.
    for (const bool strict : {true, false}) {
      for (int ring = 0; ring < (strict ? 6 : 40) && !chosen; ++ring) {
        // Each ring moves out by half a label height plus 1. For a height of 10 the gaps are 1, 7,
        // 13 and so on, up to 31 in the strict pass and 235 in the loose one.
        const double gap = 1 + ring * (h / 2 + 1);
        // The order is the preference within a ring. With a circle radius of 5, a gap of 1 and a
        // height of 10, the first centre is 11 below the point, which leaves 1 between circle and
        // label.
        const PaceMapPoint2D candidates[] = {
            {cx, cy + r + gap + h / 2},           {cx, cy - r - gap - h / 2},
            {cx + r + gap + w / 2, cy},           {cx - r - gap - w / 2, cy},
            {cx + r + gap + w / 2, cy + r + gap}, {cx - r - gap - w / 2, cy + r + gap},
            {cx + r + gap + w / 2, cy - r - gap}, {cx - r - gap - w / 2, cy - r - gap},
        };
        for (const PaceMapPoint2D& candidate : candidates) {
          if (fits(boxAround(candidate, w, h), strict)) {
            chosen = candidate;
            break;
          }
        }
      }
      if (chosen) break;
    }
    // If both passes find nothing, the label takes the very first candidate's place, whatever it
    // covers there.
    point.label.center = chosen.value_or(PaceMapPoint2D{cx, cy + r + 1 + h / 2});
    point.labelSize = size;
    placed.push_back(boxAround(point.label.center, w, h));
  }
}

std::optional<std::vector<PaceMapBox>> PaceScatterChart::changedArea(const PaceMapDrawing& before,
                                                                     const PaceMapDrawing& after) {
  // Compares every field of the drawing except its points. A field added to PaceMapDrawing has to
  // be added here as well, or a change in it would go unnoticed.
  const auto sameBackdrop = [](const PaceMapDrawing& a, const PaceMapDrawing& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.plotWidth == b.plotWidth && a.plotHeight == b.plotHeight &&
           a.overuseZone == b.overuseZone && a.underuseZone == b.underuseZone && a.overuseFill == b.overuseFill &&
           a.underuseFill == b.underuseFill && a.grid == b.grid && a.frameColor == b.frameColor &&
           a.frameCornerRadius == b.frameCornerRadius && a.evenPace == b.evenPace && a.labels == b.labels &&
           a.emptyHint == b.emptyHint;
  };
  if (!sameBackdrop(before, after)) return std::nullopt;
  std::vector<PaceMapBox> area;
  const auto add = [&area](const PaceMapPointItem& point) {
    // A ring stroked along the circle's edge reaches half its width outwards on each side, so a
    // circle of 10 with a ring of 1.5 needs 11.5.
    const double circle = point.circleSize + point.ringWidth;
    for (const Box& box : {boxAround(point.center, circle, circle),
                           boxAround(point.label.center, point.labelSize.x, point.labelSize.y)}) {
      area.push_back({box.left, box.top, box.right, box.bottom});
    }
  };
  // Points are paired by position, not by id: if the first one goes, each later position is
  // compared with a different metric and both are added. Equal drawings give an empty list, which
  // is not the same as no value.
  for (std::size_t i = 0; i < std::max(before.points.size(), after.points.size()); ++i) {
    const PaceMapPointItem* was = i < before.points.size() ? &before.points[i] : nullptr;
    const PaceMapPointItem* is = i < after.points.size() ? &after.points[i] : nullptr;
    if (was && is && *was == *is) continue;
    if (was) add(*was);
    if (is) add(*is);
  }
  return area;
}

std::optional<std::string> PaceScatterChart::pointAt(const PaceMapDrawing& drawing, double x, double y,
                                                     const LabelSize& labelSize) {
  // Backwards, because later points are drawn over earlier ones.
  for (auto it = drawing.points.rbegin(); it != drawing.points.rend(); ++it) {
    // The size stored at placement wins; measuring is only for a label that has none yet.
    const PaceMapPoint2D label = it->labelSize.x > 0 || !labelSize ? it->labelSize : labelSize(it->label);
    const PaceMapPoint2D at{x, y};
    // The circle is tested as its bounding square, edges included, so the square's corners count
    // as hits.
    if (boxAround(it->center, it->circleSize, it->circleSize).distanceTo(at) == 0 ||
        boxAround(it->label.center, label.x, label.y).distanceTo(at) == 0) {
      return it->metricID;
    }
  }
  return std::nullopt;
}

void PaceScatterChart::pointerEntered(const std::string& metricID) { hoveredMetricID = metricID; }

void PaceScatterChart::pointerLeft(const std::string& metricID) {
  // When points overlap, the next one may be entered before the last one is left. The late leave
  // must not clear the new hover.
  if (hoveredMetricID == metricID) hoveredMetricID.reset();
}

}  // namespace brelt
