/*
 * Turns the geometry and colours computed by the dashboard's gauge, donut, bar and heatmap types
 * into QPainter calls. Rings and donuts go through an intermediate step: their arcs become stroke
 * values with Qt angles and resolved colours, which a separate function then draws, so the values
 * can be had without painting. Colours pass through resolve, which picks the light or dark
 * variant. Most functions leave their pen and brush set on the painter, so each sets its own
 * before drawing.
 */
#include "app/dashboard/qt/DashboardChartPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace brelt {
namespace {

/// The stroke of an arc of the circle from share `from` to share `to` of the turn, starting at
/// 12 o'clock and running clockwise.
DashboardChartPainter::ArcStroke arcStroke(double from, double to, const QColor& color, bool roundCaps) {
  DashboardChartPainter::ArcStroke stroke;
  stroke.color = color;
  stroke.roundCaps = roundCaps;
  // A full turn is drawn as an ellipse, which has no ends and so no caps. The angles keep their
  // defaults and must not be read when wholeCircle is set.
  if (to - from >= 1) {
    stroke.wholeCircle = true;
    return stroke;
  }
  // Qt: angles in 1/16 degree, 0 at 3 o'clock, positive counter-clockwise.
  stroke.start = int(std::lround((90.0 - from * 360.0) * 16));
  // Negative because shares run clockwise. From 0 to 0.25 gives start 1440 (90 degrees, 12
  // o'clock) and span -1440, a quarter turn ending at 3 o'clock.
  stroke.span = int(std::lround(-(to - from) * 360.0 * 16));
  return stroke;
}

/// `stroke` on the circle of `radius` around `center`, `width` wide.
void strokeArc(QPainter& p, QPointF center, double radius, double width,
               const DashboardChartPainter::ArcStroke& stroke) {
  // The pen is centred on the radius: half of the width lies outside the circle and half inside.
  p.setPen(QPen(stroke.color, width, Qt::SolidLine, stroke.roundCaps ? Qt::RoundCap : Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
  if (stroke.wholeCircle) {
    p.drawEllipse(box);
  } else {
    p.drawArc(box, stroke.start, stroke.span);
  }
}

}  // namespace

QColor DashboardChartPainter::resolve(const DashboardColor& c, bool dark) {
  QColor base;
  switch (c.kind) {
    case DashboardColor::Kind::primary:
      base = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
      break;
    case DashboardColor::Kind::secondary:
      base = dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
      break;
    case DashboardColor::Kind::red:
      base = dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
      break;
    case DashboardColor::Kind::orange:
      base = dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
      break;
    case DashboardColor::Kind::windowBackground:
      base = dark ? QColor(30, 30, 30) : QColor(236, 236, 236);
      break;
    case DashboardColor::Kind::clear:
      // Returns before the opacity step, as there is nothing left to fade.
      return QColor(0, 0, 0, 0);
    case DashboardColor::Kind::fixed:
      base = QColor::fromRgbF(float(c.rgb.red), float(c.rgb.green), float(c.rgb.blue));
      break;
  }
  // NaN has to be caught before the clamp, which would let it through; it makes the colour
  // invisible.
  const double opacity = std::isnan(c.opacity) ? 0.0 : std::clamp(c.opacity, 0.0, 1.0);
  // Multiplied, not replaced, because the secondary colours carry an alpha of their own: 153 of
  // 255 is 0.6, and an opacity of 0.5 turns it into 0.3.
  base.setAlphaF(float(base.alphaF() * opacity));
  return base;
}

DashboardChartPainter::RingStrokes DashboardChartPainter::ringStrokes(const QRectF& frame, const RingGaugeTrack& ring,
                                                                      bool dark) {
  // The ring works in coordinates that start at the frame's corner, so its centre and dot are
  // shifted by the frame's left and top below.
  const RingGaugeTrack::Drawing d = ring.drawing(frame.width(), frame.height());
  RingStrokes strokes;
  strokes.center = QPointF(frame.left() + d.center.x, frame.top() + d.center.y);
  strokes.radius = d.circleRadius;
  strokes.lineWidth = d.lineWidth;
  strokes.track = arcStroke(0, 1, resolve(d.trackColor, dark), false);
  // Without an end there is no arc at all, rather than one of zero length, whose round caps could
  // still show as a spot.
  if (d.arcEnd) strokes.arc = arcStroke(0, *d.arcEnd, resolve(d.arcColor, dark), true);
  if (d.dotCenter) {
    // Snaps to eighths of a point: 10.3 becomes 82 / 8 = 10.25. The dot moves by at most a
    // sixteenth, and tiny changes of the value often leave it at the same coordinates.
    const auto onGrid = [](double v) { return std::round(v * 8) / 8; };
    strokes.dot = QPointF(onGrid(frame.left() + d.dotCenter->x), onGrid(frame.top() + d.dotCenter->y));
    strokes.dotRim = resolve(DashboardColor::windowBackground(), dark);
    strokes.dotFill = resolve(DashboardColor::primary(), dark);
  }
  return strokes;
}

void DashboardChartPainter::paintRingTrack(QPainter& p, const RingStrokes& ring) {
  strokeArc(p, ring.center, ring.radius, ring.lineWidth, ring.track);
}

// Expects the track to be painted already, since arc and dot lie over it. The dot comes last so
// that the arc does not cover it.
void DashboardChartPainter::paintRingValue(QPainter& p, const RingStrokes& ring) {
  if (ring.arc) strokeArc(p, ring.center, ring.radius, ring.lineWidth, *ring.arc);
  if (ring.dot) {
    // The dot size is a diameter. The rim's pen straddles the circle's edge, so the dot reaches
    // half a rim width beyond this radius.
    const double r = RingGaugeTrack::Drawing::kDotSize / 2;
    p.setPen(QPen(ring.dotRim, RingGaugeTrack::Drawing::kDotRimWidth));
    p.setBrush(ring.dotFill);
    p.drawEllipse(*ring.dot, r, r);
  }
}

void DashboardChartPainter::paintRing(QPainter& p, const QRectF& frame, const RingGaugeTrack& ring, bool dark) {
  const RingStrokes strokes = ringStrokes(frame, ring, dark);
  paintRingTrack(p, strokes);
  paintRingValue(p, strokes);
}

void DashboardChartPainter::paintGaugeRings(QPainter& p, const QRectF& frame, const ProviderDualRingGauge& gauge,
                                            bool dark) {
  // Both rings have fixed sizes around the frame's centre. A smaller frame does not shrink them;
  // they reach past it.
  const QPointF c = frame.center();
  const double outer = ProviderDualRingGauge::kOuterSize, inner = ProviderDualRingGauge::kInnerSize;
  paintRing(p, QRectF(c.x() - outer / 2, c.y() - outer / 2, outer, outer), gauge.outerRing(), dark);
  paintRing(p, QRectF(c.x() - inner / 2, c.y() - inner / 2, inner, inner), gauge.innerRing(), dark);
}

std::vector<DashboardChartPainter::ArcStroke> DashboardChartPainter::donutStrokes(const EfficiencyDonutChart& donut,
                                                                                  bool dark) {
  // The full track comes first and the arcs follow in their own order, so each is drawn over those
  // before it.
  std::vector<ArcStroke> strokes{arcStroke(0, 1, resolve(EfficiencyDonutChart::trackColor(), dark), false)};
  for (const EfficiencyDonutChart::Arc& arc : donut.arcs()) {
    strokes.push_back(arcStroke(arc.from, arc.to, resolve(arc.color, dark), arc.roundCaps));
  }
  return strokes;
}

void DashboardChartPainter::paintDonut(QPainter& p, const QRectF& frame, const EfficiencyDonutChart& donut, bool dark) {
  paintDonutStrokes(p, frame, donutStrokes(donut, dark));
}

void DashboardChartPainter::paintDonutStrokes(QPainter& p, const QRectF& frame, const std::vector<ArcStroke>& strokes) {
  // The stroke is centred on the edge of the largest circle that fits, so half the line width
  // falls outside the frame. The caller has to leave that much room.
  const double radius = std::min(frame.width(), frame.height()) / 2;
  for (const ArcStroke& stroke : strokes)
    strokeArc(p, frame.center(), radius, EfficiencyDonutChart::kLineWidth, stroke);
}

void DashboardChartPainter::paintPaceBar(QPainter& p, const QRectF& frame, const UtilizationPaceBar& bar, bool dark) {
  const UtilizationPaceBar::Drawing d = bar.drawing(frame.width(), frame.height());
  const double radius = frame.height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(resolve(UtilizationPaceBar::trackColor(), dark));
  p.drawRoundedRect(frame, radius, radius);
  // No fill width means that only the track shows. Fill and marker are both measured from the
  // frame's left edge.
  if (d.fillWidth) {
    p.setBrush(resolve(d.fillColor, dark));
    p.drawRoundedRect(QRectF(frame.left(), frame.top(), *d.fillWidth, frame.height()), radius, radius);
  }
  if (d.markerX) {
    p.setBrush(resolve(UtilizationPaceBar::markerColor(), dark));
    // The marker sticks out by 1 above and below the bar, which needs free space around the frame
    // like the point DashboardBarWidget keeps on either side.
    p.drawRect(QRectF(frame.left() + *d.markerX, frame.top() - 1, UtilizationPaceBar::Drawing::kMarkerWidth,
                      frame.height() + 2));
  }
}

void DashboardChartPainter::paintCycleBar(QPainter& p, const QRectF& frame, const CompletedCycleBarRow& row,
                                          bool dark) {
  const CompletedCycleBarRow::BarSegments segments = row.bar(frame.width());
  // Saved because the clip set below would otherwise cut off whatever the caller paints next.
  p.save();
  QPainterPath capsule;
  capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
  // The segments are plain rectangles. The clip rounds the bar's outer ends while the border
  // between the two segments stays straight.
  p.setClipPath(capsule);
  p.setPen(Qt::NoPen);
  double x = frame.left();
  if (segments.usedWidth) {
    p.fillRect(QRectF(x, frame.top(), *segments.usedWidth, frame.height()),
               resolve(CompletedCycleBarRow::usedColor(), dark));
    // The second segment begins where the first ends: with 60 used and 40 wasted it covers 60 to
    // 100. Without a used part it starts at the left edge.
    x += *segments.usedWidth;
  }
  if (segments.wasteWidth) {
    p.fillRect(QRectF(x, frame.top(), *segments.wasteWidth, frame.height()),
               resolve(CompletedCycleBarRow::wasteColor(), dark));
  }
  p.restore();
}

bool DashboardChartPainter::reaches(const QRectF& box, const std::optional<QRectF>& exposed) {
  // The margin of 3 keeps items whose text or antialiased edge spills slightly out of their box:
  // one ending at 10 still counts for an area starting at 12. No area means that everything is
  // painted.
  return !exposed || box.adjusted(-3, -3, 3, 3).intersects(*exposed);
}

void DashboardChartPainter::paintHeatmapGrid(QPainter& p, const ContributionHeatmapGrid& grid, bool dark,
                                             const std::optional<QRectF>& exposed) {
  const auto reaches = [&exposed](const QRectF& box) { return DashboardChartPainter::reaches(box, exposed); };
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(8);  // 9.5 points of the narrower system font
  p.setFont(font);
  p.setPen(resolve(DashboardColor::secondary(), dark));
  const QFontMetricsF metrics(font);
  std::vector<ContributionHeatmapGrid::MonthLabel> months;
  // Laying out the months measures their names, so it is skipped when the whole row is out of
  // reach. The extra 24 allow for a last name that runs past the grid.
  if (reaches(QRectF(0, grid.monthRowY(), grid.width() + 24, ContributionHeatmapGrid::kMonthRowHeight))) {
    // Measured with the font that draws them, so the layout matches the width the names really
    // take.
    months = grid.monthLabels([&metrics](const std::string& name) { return metrics.horizontalAdvance(qs(name)); });
  }
  for (const ContributionHeatmapGrid::MonthLabel& month : months) {
    // A name runs on over the next columns' empty slots: drawn at its natural width.
    const QRectF box(month.x, grid.monthRowY(), month.width + 1, ContributionHeatmapGrid::kMonthRowHeight);
    if (reaches(box)) p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, qs(month.text));
  }
  for (std::int64_t day = 0; day < 7; ++day) {
    const std::string label = ContributionHeatmapGrid::weekdayLabel(day, grid.language);
    const QRectF box(0, grid.rowY(std::size_t(day)), ContributionHeatmapGrid::kWeekdayColumnWidth, grid.cellSize);
    // Days without a label leave their row's text column blank.
    if (label.empty() || !reaches(box)) continue;
    p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, qs(label));
  }
  for (std::size_t week = 0; week < grid.heatmap.weeks.size(); ++week) {
    const auto& cells = grid.heatmap.weeks[week];
    for (std::size_t day = 0; day < cells.size(); ++day) {
      const QRectF rect(grid.columnX(week), grid.rowY(day), grid.cellSize, grid.cellSize);
      if (!reaches(rect)) continue;
      const ContributionHeatmapGrid::CellStyle style = grid.cellStyle(cells[day]);
      // Reset for every cell, because the border of the cell before may have left its own pen set.
      p.setPen(Qt::NoPen);
      p.setBrush(resolve(style.fill, dark));
      p.drawRoundedRect(rect, ContributionHeatmapGrid::kCornerRadius, ContributionHeatmapGrid::kCornerRadius);
      const QColor border = resolve(style.border, dark);
      if (border.alpha() > 0) {
        // Moved in by half the border's width so that the stroke stays within the cell: a border
        // of 1 runs at 0.5 and covers 0 to 1. The corner radius shrinks by the same amount, which
        // keeps the border's outer curve on the cell's own corner.
        const double inset = style.borderWidth / 2;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(border, style.borderWidth));
        p.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), ContributionHeatmapGrid::kCornerRadius - inset,
                          ContributionHeatmapGrid::kCornerRadius - inset);
      }
    }
  }
}

}  // namespace brelt
