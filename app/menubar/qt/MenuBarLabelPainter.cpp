/*
 * Paints finished drawing plans into transparent images, either a menu-bar label or a square tray
 * icon. Both go through the same gauge and warning helpers, and `Flip` converts the plans' upward
 * y to Qt's downward y using the height of the image being drawn. Text is measured and painted
 * with one shared font, so planned widths and painted widths agree. The label renderer remembers
 * its last result behind a mutex; the tray renderer draws anew on each call.
 */
#include "app/menubar/qt/MenuBarLabelPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>

namespace brelt {
namespace {

using namespace MenuBarLabelImage;

QColor qcolor(const RGBColor& rgb, double alpha) {
  return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), float(alpha));
}
QColor qcolor(const Color& c) { return qcolor(c.rgb, c.alpha); }

/// The plans are in points with y up; Qt draws with y down. `height` is the drawn image's.
struct Flip {
  // The default suits label images. A drawing of another height must pass its own, or it lands
  // shifted vertically.
  double height = kHeight;
  [[nodiscard]] double operator()(double y) const { return height - y; }

  // The centre is flipped, then the radius is taken off to reach the top edge. With height 20,
  // centre (10, 5) and radius 3, the rectangle starts at (7, 12) and is 6 wide and high.
  [[nodiscard]] QRectF circleRect(double cx, double cy, double r) const {
    return {cx - r, (*this)(cy)-r, 2 * r, 2 * r};
  }

  // The sine is added before the flip, so angles run counter-clockwise on screen. Qt's arcs count
  // the same way, which lets plan angles be passed to them unchanged.
  [[nodiscard]] QPointF polar(double cx, double cy, double r, double degrees) const {
    const double a = degrees * std::numbers::pi / 180.0;
    return {cx + r * std::cos(a), (*this)(cy + r * std::sin(a))};
  }
};

// Painting order is stacking order: arcs at the bottom, the needle over them, discs on top.
void drawGauge(QPainter& p, const GaugeGlyph& glyph, const Flip& flip) {
  p.save();
  for (const ArcItem& arc : glyph.arcs) {
    QPainterPath path;
    const QRectF rect = flip.circleRect(arc.cx, arc.cy, arc.radius);
    // Without this move the path would start at the origin and `arcTo` would join it to the arc
    // with a straight line.
    path.arcMoveTo(rect, arc.startDegrees);
    // Qt wants a signed sweep, not an end angle: from 210 to -30 degrees gives -240, which runs
    // clockwise over the top.
    path.arcTo(rect, arc.startDegrees, arc.endDegrees - arc.startDegrees);
    QPen pen(qcolor(arc.color), arc.lineWidth, Qt::SolidLine, Qt::RoundCap);
    p.strokePath(path, pen);
  }
  const NeedleItem& n = glyph.needle;
  QPainterPath needle;
  needle.setFillRule(Qt::WindingFill);
  // The outline runs up one side of the needle, half round the tip, down the other side and half
  // round the hub. `startDegrees` is therefore the direction of the side, not of the needle: 180
  // suits one pointing straight up, whose outline starts on the left.
  needle.moveTo(flip.polar(n.cx, n.cy, n.hubRadius, n.startDegrees));
  needle.lineTo(flip.polar(n.tipX, n.tipY, n.tipRadius, n.startDegrees));
  needle.arcTo(flip.circleRect(n.tipX, n.tipY, n.tipRadius), n.startDegrees, -180);
  needle.lineTo(flip.polar(n.cx, n.cy, n.hubRadius, n.startDegrees - 180));
  needle.arcTo(flip.circleRect(n.cx, n.cy, n.hubRadius), n.startDegrees - 180, -180);
  needle.closeSubpath();
  p.fillPath(needle, qcolor(n.color));
  for (const DiscItem& disc : glyph.discs) {
    QPainterPath path;
    path.addEllipse(flip.circleRect(disc.cx, disc.cy, disc.radius));
    p.fillPath(path, qcolor(disc.color));
  }
  p.restore();
}

/// A filled triangle whose exclamation mark is cut out, like the platform's filled warning symbol,
/// or drawn in its own colour. The cut-out clears the image: the symbol is drawn on a transparent
/// background.
void drawWarning(QPainter& p, const WarningSymbol& w, const Flip& flip) {
  p.save();
  const double h = w.size;
  // The symbol fills a square of side `h` centred on the plan's point. From here on, offsets are
  // added downwards in Qt's direction.
  const double top = flip(w.cy) - h / 2;
  QPainterPath triangle;
  triangle.moveTo(w.cx, top + 0.5);
  triangle.lineTo(w.cx + h / 2, top + h - 1);
  triangle.lineTo(w.cx - h / 2, top + h - 1);
  triangle.closeSubpath();
  // Stroking in the fill colour with round joins softens the corners. The width grows with the
  // symbol: 1.2 at size 13, 2.4 at size 26.
  p.setPen(QPen(qcolor(w.color), 1.2 * h / 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(qcolor(w.color));
  p.drawPath(triangle);
  if (w.markColor) {
    p.setBrush(qcolor(*w.markColor));
  } else {
    // Clear mode erases whatever the shape covers, so the brush colour does not matter, but there
    // has to be a brush. The closing `restore` also ends this mode for later drawing.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
  }
  p.setPen(Qt::NoPen);
  // At size 13 the bar is 1.82 wide and runs from 3.9 to 8.58 below the top; the dot is centred at
  // 10.4 with radius about 1.09, which leaves a small gap between them.
  const double barWidth = h * 0.14;
  p.drawRoundedRect(QRectF(w.cx - barWidth / 2, top + h * 0.3, barWidth, h * 0.36), barWidth / 2, barWidth / 2);
  p.drawEllipse(QPointF(w.cx, top + h * 0.8), barWidth * 0.6, barWidth * 0.6);
  p.restore();
}

void drawDot(QPainter& p, const DotItem& dot) {
  p.save();
  // The plan's `y` is the dot's lower edge, so the top comes from `y` plus the diameter. With
  // height 20, `y` 5 and diameter 6, the rectangle spans 9 to 15.
  const QRectF rect(dot.x, Flip{}(dot.y + dot.diameter), dot.diameter, dot.diameter);
  const QRectF strokeRect = rect.adjusted(dot.strokeInset, dot.strokeInset, -dot.strokeInset, -dot.strokeInset);
  p.setBrush(Qt::NoBrush);
  // An outlined dot skips the fill and keeps just the inset ring drawn below.
  if (!dot.outlined) {
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(dot.color));
    p.drawEllipse(rect);
    p.setBrush(Qt::NoBrush);
  }
  p.setPen(QPen(qcolor(dot.stroke), dot.strokeWidth));
  p.drawEllipse(strokeRect);
  p.restore();
}

}  // namespace

QFont MenuBarLabelPainter::figureFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  // A size in pixels does not depend on the screen's DPI, so one plan point stays one unit and
  // scaling is left to the image's device pixel ratio.
  font.setPixelSize(int(kFontSize));
  font.setWeight(QFont::Medium);  // DejaVu Sans digits all have the same advance
  return font;
}

TextMeasure MenuBarLabelPainter::textMeasure() {
  return [](std::string_view text) {
    // The length is passed along because a `string_view` need not end in a null character.
    return QFontMetricsF(figureFont()).horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
  };
}

FontMetrics MenuBarLabelPainter::fontMetrics() {
  const QFontMetricsF metrics(figureFont());
  // Qt reports the descent as a positive distance below the baseline; the plans count y upwards,
  // so it is negated.
  return {metrics.capHeight(), -metrics.descent()};
}

std::shared_ptr<const Image> MenuBarLabelPainter::labelImage(const std::vector<Segment>& segments, Layout layout,
                                                             bool showsWarning) {
  return MenuBarLabelImage::image(segments, layout, showsWarning, textMeasure());
}

QImage MenuBarLabelPainter::render(const Image& image, bool dark, double devicePixelRatio) {
  // Not-a-number, infinite and smaller ratios fall back to 1, which keeps the image size below
  // finite and unreduced.
  const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio >= 1 ? devicePixelRatio : 1;
  // Most changes of the controller leave the label as it was drawn (its figures are whole
  // percents): the last image is handed out again for the same drawing (its size included) and ratio.
  const DrawingPlan plan = image.plan(dark, fontMetrics());
  struct Drawn {
    std::optional<DrawingPlan> plan;
    double ratio = 1;
    QImage out;
  };
  static std::mutex mutex;
  static Drawn last;
  {
    const std::lock_guard lock(mutex);
    if (last.plan && *last.plan == plan && last.ratio == ratio) return last.out;
  }
  // Rounded up so that a fractional last column or row is not cut off: 40.3 points at ratio 1.5
  // are 60.45 pixels and give 61.
  QImage out(int(std::ceil(image.width() * ratio)), int(std::ceil(image.height() * ratio)),
             QImage::Format_ARGB32_Premultiplied);
  // Set before the painter opens, so that everything below is drawn in points. The fill that
  // follows is needed because a new `QImage` starts uninitialised.
  out.setDevicePixelRatio(ratio);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The warning comes first because its cut-out may erase pixels, and nothing else has been drawn
  // yet.
  if (plan.warning) drawWarning(p, *plan.warning, Flip{});
  if (plan.gauge) drawGauge(p, *plan.gauge, Flip{});
  const QFont font = figureFont();
  const QFontMetricsF metrics(font);
  p.setFont(font);
  for (const DotItem& dot : plan.dots) drawDot(p, dot);
  for (const TextItem& text : plan.texts) {
    double x = text.x;
    for (const FigureRun& run : text.runs) {
      const QString s = QString::fromUtf8(run.text.data(), qsizetype(run.text.size()));
      p.setPen(qcolor(text.color, run.alpha));
      p.drawText(QPointF(x, Flip{}(text.baselineY)), s);
      // Runs of one text differ in opacity but share a baseline, so each starts where the measured
      // width of the previous one ended.
      x += metrics.horizontalAdvance(s);
    }
  }
  p.end();
  // Drawing happened outside the lock. Two threads may paint at the same time, and the one that
  // finishes last leaves its image in the cache.
  const std::lock_guard lock(mutex);
  last = Drawn{plan, ratio, out};
  return out;
}

QImage MenuBarLabelPainter::renderTrayIcon(int pixelSize, bool darkPanel, bool showsWarning) {
  const MenuBarTrayItem::IconPlan plan = MenuBarTrayItem::iconPlan(pixelSize, darkPanel, showsWarning);
  // The side comes from the plan rather than from `pixelSize`, so the image and the flip height
  // below stay in step with the planned positions.
  const int side = int(plan.size);
  QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  const Flip flip{plan.size};
  if (plan.warning) drawWarning(p, *plan.warning, flip);
  if (plan.gauge) drawGauge(p, *plan.gauge, flip);
  p.end();
  return out;
}

}  // namespace brelt
