#include "app/dashboard/qt/DonutWidget.h"

#include <QPainter>
#include <cmath>

#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/dashboard/qt/DashboardTextStyle.h"

namespace brelt {

DonutWidget::DonutWidget(EfficiencyDonutChart donut, bool dark) : donut_(std::move(donut)), dark_(dark) {
  setFixedSize(int(std::ceil(104 + 2 * kMargin)), int(std::ceil(104 + 2 * kMargin)));
}

void DonutWidget::setDonut(EfficiencyDonutChart donut) {
  if (donut == donut_) return;
  donut_ = std::move(donut);
  update();
}

void DonutWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(kMargin, kMargin);
  DashboardChartPainter::paintDonut(p, QRectF(0, 0, 104, 104), donut_, dark_);
  p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
  p.setFont(dashboardFont(18, TextWeight::bold));
  p.drawText(QRectF(0, 52 - 17, 104, 24), Qt::AlignCenter, qs(donut_.centerText()));
  p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
  p.setFont(dashboardFont(9.5, TextWeight::regular));
  p.drawText(QRectF(0, 52 + 8, 104, 12), Qt::AlignCenter, qs(donut_.caption()));
}

}  // namespace brelt
