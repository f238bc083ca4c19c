/*
 * Draws a ring with a figure and a caption in its middle, repainting as little as a change needs.
 * `setDonut` compares new strokes and texts with the kept ones and marks either the whole widget
 * or the text areas; `paintEvent` then draws the texts whose areas, from the same `textArea`, meet
 * the marked region.
 */
#include "app/dashboard/qt/DonutWidget.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "app/dashboard/qt/DashboardTextStyle.h"

namespace brelt {

namespace {

// In the 104-point frame: the figure and, under it, the caption.
constexpr QRectF kDonutFigure(0, 52 - 17, 104, 24);
// Spans 60 to 72, just under the figure's box, which ends at 35 + 24 = 59.
constexpr QRectF kDonutCaption(0, 52 + 8, 104, 12);

QFont figureFont() { return dashboardFont(18, TextWeight::bold); }
QFont captionFont() { return dashboardFont(9.5, TextWeight::regular); }

}  // namespace

// The strokes are made from the members, as the parameter is already moved from; `donut_` and
// `dark_` must therefore be declared before `strokes_`.
DonutWidget::DonutWidget(EfficiencyDonutChart donut, bool dark)
    : donut_(std::move(donut)), dark_(dark), strokes_(DashboardChartPainter::donutStrokes(donut_, dark_)) {
  setFixedSize(int(std::ceil(104 + 2 * kMargin)), int(std::ceil(104 + 2 * kMargin)));
}

void DonutWidget::setDonut(EfficiencyDonutChart donut) {
  if (donut == donut_) return;
  std::vector<DashboardChartPainter::ArcStroke> strokes = DashboardChartPainter::donutStrokes(donut, dark_);
  // Figures that move an arc by less than Qt's angle step leave the ring as it is drawn.
  QRegion changed;
  if (strokes != strokes_) {
    changed = rect();
  } else {
    if (donut.centerText() != donut_.centerText()) {
      // The old text's area is marked along with the new one's, or the ends of a wider old text
      // would stay on screen.
      changed += textArea(kDonutFigure, figureFont(), donut_.centerText());
      changed += textArea(kDonutFigure, figureFont(), donut.centerText());
    }
    if (donut.caption() != donut_.caption()) {
      changed += textArea(kDonutCaption, captionFont(), donut_.caption());
      changed += textArea(kDonutCaption, captionFont(), donut.caption());
    }
  }
  // Stored even when nothing is marked, so the next comparison starts from the latest values.
  donut_ = std::move(donut);
  strokes_ = std::move(strokes);
  if (!changed.isEmpty()) update(changed);
}

// United with the box because a long text can run past it, then moved by the margin from frame to
// widget coordinates, with 2 pixels to spare.
QRect DonutWidget::textArea(const QRectF& rect, const QFont& font, const std::string& text) {
  const QRectF drawn = QFontMetricsF(font).boundingRect(rect, Qt::AlignCenter, qs(text));
  return rect.united(drawn).translated(kMargin, kMargin).adjusted(-2, -2, 2, 2).toAlignedRect();
}

void DonutWidget::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The track from its image, which it keeps; the arcs, which change with the figures, over it.
  const QRectF frame(kMargin, kMargin, 104, 104);
  // The first stroke is the track and the rest are arcs, so `strokes_` must hold at least one.
  const std::vector<DashboardChartPainter::ArcStroke> track(strokes_.begin(), strokes_.begin() + 1);
  track_.paint(p, rect(), track.front(),
               [&](QPainter& onImage) { DashboardChartPainter::paintDonutStrokes(onImage, frame, track); });
  DashboardChartPainter::paintDonutStrokes(p, frame, {strokes_.begin() + 1, strokes_.end()});
  // Comes after the strokes, whose frame already includes the margin; the text boxes start at 0.
  p.translate(kMargin, kMargin);
  if (const std::string figure = donut_.centerText();
      event->region().intersects(textArea(kDonutFigure, figureFont(), figure))) {
    p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
    p.setFont(figureFont());
    p.drawText(kDonutFigure, Qt::AlignCenter, qs(figure));
  }
  if (const std::string caption = donut_.caption();
      event->region().intersects(textArea(kDonutCaption, captionFont(), caption))) {
    p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
    p.setFont(captionFont());
    p.drawText(kDonutCaption, Qt::AlignCenter, qs(caption));
  }
}

}  // namespace brelt
