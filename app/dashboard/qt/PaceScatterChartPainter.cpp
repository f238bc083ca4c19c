#include "app/dashboard/qt/PaceScatterChartPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

#include "app/dashboard/qt/DashboardChartPainter.h"

namespace brelt {
namespace {

QFont fontFor(const PaceMapText& text) {
  QFont font(QStringLiteral("DejaVu Sans"));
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
      color = c.accent.isPrimary ? DashboardColor::primary(c.opacity) : DashboardColor::fixed(c.accent.rgb, c.opacity);
      break;
  }
  return DashboardChartPainter::resolve(color, dark);
}

/// Whether something drawn within `box` (give or take antialiased edges and glyphs reaching past
/// their advance) can show in `exposed`.
bool reaches(const QRectF& box, const std::optional<QRectF>& exposed) {
  return !exposed || box.adjusted(-3, -3, 3, 3).intersects(*exposed);
}

void drawText(QPainter& p, const PaceMapText& t, bool dark, const std::optional<QRectF>& exposed) {
  const QFont font = fontFor(t);
  const QFontMetricsF metrics(font);
  const QString s = qs(t.text);
  const double natural = metrics.horizontalAdvance(s);
  const double height = metrics.height();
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
  const QRectF box(left, t.center.y - height / 2, natural + 1, height);
  if (!reaches(box, exposed)) return;
  p.setFont(font);
  p.setPen(resolve(t.color, dark));
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, s);
}

QPolygonF polygon(const std::vector<PaceMapPoint2D>& points) {
  QPolygonF poly;
  for (const PaceMapPoint2D& pt : points) poly << QPointF(pt.x, pt.y);
  return poly;
}

void drawLine(QPainter& p, const PaceMapLine& line, bool dark, const std::optional<QRectF>& exposed) {
  const double reach = line.width / 2;
  if (!reaches(QRectF(QPointF(line.from.x, line.from.y), QPointF(line.to.x, line.to.y))
                   .normalized()
                   .adjusted(-reach, -reach, reach, reach),
               exposed)) {
    return;
  }
  QPen pen(resolve(line.color, dark), line.width);
  if (!line.dash.empty()) {
    pen.setCapStyle(Qt::FlatCap);
    QList<qreal> pattern;
    for (double d : line.dash) pattern << d / std::max(line.width, 0.1);  // Qt's dashes are in pen widths
    pen.setDashPattern(pattern);
  }
  p.setPen(pen);
  p.drawLine(QPointF(line.from.x, line.from.y), QPointF(line.to.x, line.to.y));
}

}  // namespace

PaceMapPoint2D PaceScatterChartPainter::textSize(const PaceMapText& text) {
  const QFontMetricsF metrics(fontFor(text));
  return {metrics.horizontalAdvance(qs(text.text)), metrics.height()};
}

void PaceScatterChartPainter::paint(QPainter& p, const PaceMapDrawing& d, bool dark,
                                    const std::optional<QRectF>& exposed) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(resolve(d.overuseFill, dark));
  p.drawPolygon(polygon(d.overuseZone));
  p.setBrush(resolve(d.underuseFill, dark));
  p.drawPolygon(polygon(d.underuseZone));
  p.setBrush(Qt::NoBrush);
  for (const PaceMapLine& line : d.grid) drawLine(p, line, dark, exposed);
  // The frame is a thin outline: a rectangle well inside it shows none of it.
  const QRectF frame(d.x0, d.y0, d.plotWidth, d.plotHeight);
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
    const double reach = r + point.ringWidth / 2;
    if (!reaches(QRectF(point.center.x - reach, point.center.y - reach, 2 * reach, 2 * reach), exposed)) continue;
    p.setBrush(resolve(point.fill, dark));
    p.setPen(QPen(resolve(point.ring, dark), point.ringWidth));
    p.drawEllipse(QPointF(point.center.x, point.center.y), r, r);
  }
  p.setBrush(Qt::NoBrush);
  for (const PaceMapPointItem& point : d.points) drawText(p, point.label, dark, exposed);
  p.restore();
}

QImage PaceScatterChartPainter::render(const PaceScatterChart& chart, int width, int height, bool dark) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter, chart.drawing(width, height, &textSize), dark);
  painter.end();
  return image;
}

}  // namespace brelt
