/*
 * Paints a fixed-size swatch from a colour resolved for light or dark at each paint, so a new
 * colour needs no more than a repaint.
 */
#include "app/dashboard/qt/DashboardSwatch.h"

#include <QPainter>
#include <cmath>

#include "app/dashboard/qt/DashboardChartPainter.h"

namespace brelt {

DashboardSwatch::DashboardSwatch(DashboardColor color, double size, double cornerRadius, bool dark, QWidget* parent)
    : QWidget(parent), color_(color), size_(size), radius_(cornerRadius), dark_(dark) {
  // Rounded up so that a fractional size is not cut off: 6.5 gets a 7-pixel widget.
  setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
}

void DashboardSwatch::setColor(DashboardColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void DashboardSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(DashboardChartPainter::resolve(color_, dark_));
  const QRectF r(0, 0, size_, size_);
  // Any negative radius draws the dot, `kCircle` among them.
  if (radius_ < 0) {
    p.drawEllipse(r);
  } else {
    p.drawRoundedRect(r, radius_, radius_);
  }
}

}  // namespace brelt
