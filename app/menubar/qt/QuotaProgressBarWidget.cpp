/*
 * Paints a quota as two capsules laid over each other: a faint track across the full width, and a
 * tinted fill whose width is worked out from the percent at each paint, so resizing needs no
 * further call.
 */
#include "app/menubar/qt/QuotaProgressBarWidget.h"

#include <QPainter>
#include <QPainterPath>

#include "app/menubar/PopoverRowCard.h"
#include "app/menubar/qt/MenuBarPalette.h"

namespace brelt {

QuotaProgressBarWidget::QuotaProgressBarWidget(double percent, MenuBarColor tint, QWidget* parent)
    : QWidget(parent), percent_(percent), tint_(tint) {
  setFixedHeight(int(QuotaProgressBar::kHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize QuotaProgressBarWidget::sizeHint() const { return {100, int(QuotaProgressBar::kHeight)}; }

void QuotaProgressBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double h = height();
  QPainterPath track;
  // Half the height as the corner radius rounds both ends into half circles.
  track.addRoundedRect(QRectF(0, 0, width(), h), h / 2, h / 2);
  p.fillPath(track, MenuBarPalette::color(MenuBarColor::primary, palette(), QuotaProgressBar::kTrackOpacity));
  const double w = QuotaProgressBar::fillWidth(percent_, width());
  // A fill of no width leaves the track alone.
  if (w > 0) {
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    p.fillPath(fill, MenuBarPalette::color(tint_, palette(), QuotaProgressBar::kFillOpacity));
  }
}

}  // namespace brelt
