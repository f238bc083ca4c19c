/*
 * A bar of fixed height whose look comes from a stored callback, run on every paint event, so the
 * callback must not be empty.
 */
#include "app/dashboard/qt/DashboardBarWidget.h"

#include <QPainter>
#include <cmath>

namespace brelt {

DashboardBarWidget::DashboardBarWidget(double barHeight, std::function<void(QPainter&, const QRectF&)> paint)
    : barHeight_(barHeight), paint_(std::move(paint)) {
  // A height of 6.5 gives 9: the bar spans 1 to 7.5.
  setFixedHeight(int(std::ceil(barHeight)) + 2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(40);
}

void DashboardBarWidget::setPaint(std::function<void(QPainter&, const QRectF&)> paint) {
  paint_ = std::move(paint);
  update();
}

void DashboardBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_(p, QRectF(0, 1, width(), barHeight_));
}

}  // namespace brelt
