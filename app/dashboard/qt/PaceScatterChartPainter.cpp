/*
 * Turns a laid-out pace map into QPainter calls, from back to front: zones, grid, frame, even-pace
 * line, labels, circles and the points' labels. Text sizes come from one function, `measure`,
 * which serves both the chart's layout (through `textSize`) and the drawing here, so a label is
 * drawn with the size it was laid out with. Its cache is shared by all callers without a lock, so
 * they must stay on one thread.
 */
#include "app/dashboard/qt/PaceScatterChartPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "app/dashboard/qt/DashboardChartPainter.h"

namespace brelt {
namespace {

QFont fontFor(const PaceMapText& text) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // Qt accepts only point sizes above 0, so a text without a usable size is set in 9 points.
  font.setPointSizeF(text.fontSize > 0 ? text.fontSize : 9);
  switch (text.weight) {
    case PaceMapText::Weight::regular:
      font.setWeight(QFont::Normal);
      break;
    case PaceMapText::Weight::medium:
      font.setWeight(QFont::Medium);
      break;
    case PaceMapText::Weight::semibold:
      font.setWeight(QFont::DemiBold);
      break;
  }
  return font;
}

/// The pace map's colours are the dashboard's, with the accent spelled out.
QColor resolve(const PaceMapColor& c, bool dark) {
  DashboardColor color;
  switch (c.kind) {
    case PaceMapColor::Kind::primary:
      color = DashboardColor::primary(c.opacity);
      break;
    case PaceMapColor::Kind::secondary:
      color = DashboardColor::secondary(c.opacity);
      break;
    case PaceMapColor::Kind::red:
      color = DashboardColor::red(c.opacity);
      break;
    case PaceMapColor::Kind::orange:
      color = DashboardColor::orange(c.opacity);
      break;
    case PaceMapColor::Kind::windowBackground:
      color = DashboardColor::windowBackground().withOpacity(c.opacity);
      break;
    case PaceMapColor::Kind::accent:
      // An accent marked as primary takes the theme's primary colour, and its own rgb is not used.
      color = c.accent.isPrimary ? DashboardColor::primary(c.opacity) : DashboardColor::fixed(c.accent.rgb, c.opacity);
      break;
  }
  return DashboardChartPainter::resolve(color, dark);
}

/// The width and height of `text` in its font. The chart's few labels are measured for every
/// drawing and every repaint of a point: each is measured once and then remembered.
PaceMapPoint2D measure(const PaceMapText& text) {
  using Key = std::tuple<std::string, double, PaceMapText::Weight>;
  static std::map<Key, PaceMapPoint2D> measured;
  Key key(text.text, text.fontSize, text.weight);
  if (const auto found = measured.find(key); found != measured.end()) return found->second;
  // The whole cache is emptied at 256 entries rather than trimmed. Sizes are returned by value, so
  // callers keep theirs.
  if (measured.size() >= 256) measured.clear();  // labels of a former chart
  const QFontMetricsF metrics(fontFor(text));
  const PaceMapPoint2D size{metrics.horizontalAdvance(qs(text.text)), metrics.height()};
  measured.emplace(std::move(key), size);
  return size;
}

// Without a frame width the text is centred on its point. With one, the alignment places it inside
// a frame centred there: for a centre of 100, a frame of 60 and a text of 40, the left edge is 70
// leading, 80 centred and 70 + 60 - 40 = 90 trailing.
void drawText(QPainter& p, const PaceMapText& t, bool dark, const std::optional<QRectF>& exposed) {
  const PaceMapPoint2D size = measure(t);
  const double natural = size.x;
  const double height = size.y;
  double left = t.center.x - natural / 2;
  if (t.frameWidth) {
    const double frameLeft = t.center.x - *t.frameWidth / 2;
    switch (t.alignment) {
      case PaceMapAlignment::leading:
        left = frameLeft;
        break;
      case PaceMapAlignment::center:
        break;
      case PaceMapAlignment::trailing:
        left = frameLeft + *t.frameWidth - natural;
        break;
    }
  }
  // The spare point of width keeps rounding from cutting the last glyph; as the text is
  // left-aligned, it does not shift it.
  const QRectF box(left, t.center.y - height / 2, natural + 1, height);
  if (!DashboardChartPainter::reaches(box, exposed)) return;
  p.setFont(fontFor(t));
  p.setPen(resolve(t.color, dark));
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, qs(t.text));
}

QPolygonF polygon(const std::vector<PaceMapPoint2D>& points) {
  QPolygonF poly;
  for (const PaceMapPoint2D& pt : points) poly << QPointF(pt.x, pt.y);
  return poly;
}

void drawLine(QPainter& p, const PaceMapLine& line, bool dark, const std::optional<QRectF>& exposed) {
  // Half the pen's width is added on every side. It also gives a horizontal or vertical line,
  // whose own rectangle has no area, something to be tested with.
  const double reach = line.width / 2;
  if (!DashboardChartPainter::reaches(QRectF(QPointF(line.from.x, line.from.y), QPointF(line.to.x, line.to.y))
                                          .normalized()
                                          .adjusted(-reach, -reach, reach, reach),
                                      exposed)) {
    return;
  }
  QPen pen(resolve(line.color, dark), line.width);
  if (!line.dash.empty()) {
    // Qt's default square cap would lengthen each dash by half a pen width at both ends and narrow
    // the gaps.
    pen.setCapStyle(Qt::FlatCap);
    QList<qreal> pattern;
    for (double d : line.dash) pattern << d / std::max(line.width, 0.1);  // Qt's dashes are in pen widths
    pen.setDashPattern(pattern);
  }
  p.setPen(pen);
  p.drawLine(QPointF(line.from.x, line.from.y), QPointF(line.to.x, line.to.y));
}

}  // namespace

PaceMapPoint2D PaceScatterChartPainter::textSize(const PaceMapText& text) { return measure(text); }

// `exposed` chooses what is drawn but does not clip: a line, circle or text that touches it is
// drawn whole. A caller that repaints part of a picture needs a clip on the painter, as a paint
// event sets it.
void PaceScatterChartPainter::paint(QPainter& p, const PaceMapDrawing& d, bool dark,
                                    const std::optional<QRectF>& exposed) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(resolve(d.overuseFill, dark));
  p.drawPolygon(polygon(d.overuseZone));
  p.setBrush(resolve(d.underuseFill, dark));
  p.drawPolygon(polygon(d.underuseZone));
  // Without this the frame's rounded rectangle would be filled with the underuse colour, over the
  // zones and the grid.
  p.setBrush(Qt::NoBrush);
  for (const PaceMapLine& line : d.grid) drawLine(p, line, dark, exposed);
  // The frame is a thin outline: a rectangle well inside it shows none of it.
  const QRectF frame(d.x0, d.y0, d.plotWidth, d.plotHeight);
  // The inset clears the rounded corners and the outline's soft edge: with a radius of 6, an
  // exposed rectangle at least 9 points inside the frame skips it.
  const double inset = d.frameCornerRadius + 3;
  if (!exposed || !frame.adjusted(inset, inset, -inset, -inset).contains(*exposed)) {
    p.setPen(QPen(resolve(d.frameColor, dark), 1));
    p.drawRoundedRect(frame, d.frameCornerRadius, d.frameCornerRadius);
  }
  drawLine(p, d.evenPace, dark, exposed);
  for (const PaceMapText& label : d.labels) drawText(p, label, dark, exposed);
  if (d.emptyHint) drawText(p, *d.emptyHint, dark, exposed);
  // The circles first, then the labels, so that no circle hides a label placed beside it.
  for (const PaceMapPointItem& point : d.points) {
    const double r = point.circleSize / 2;
    // The ring is stroked along the circle's edge, so half of it lies outside: a circle of 10 with
    // a ring of 2 reaches 5 + 1 = 6 from its centre.
    const double reach = r + point.ringWidth / 2;
    if (!DashboardChartPainter::reaches(QRectF(point.center.x - reach, point.center.y - reach, 2 * reach, 2 * reach),
                                        exposed))
      continue;
    p.setBrush(resolve(point.fill, dark));
    p.setPen(QPen(resolve(point.ring, dark), point.ringWidth));
    p.drawEllipse(QPointF(point.center.x, point.center.y), r, r);
  }
  p.setBrush(Qt::NoBrush);
  for (const PaceMapPointItem& point : d.points) drawText(p, point.label, dark, exposed);
  p.restore();
}

QImage PaceScatterChartPainter::render(const PaceScatterChart& chart, int width, int height, bool dark) {
  // QPainter cannot paint on an image without pixels, so each side is at least 1; the layout below
  // still gets the size as it was asked for.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
  // it.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter, chart.drawing(width, height, &textSize), dark);
  // Painting is ended explicitly, so that the image has no active painter when it is returned.
  painter.end();
  return image;
}

}  // namespace brelt
