#include "app/dashboard/qt/DashboardCard.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/dashboard/qt/DashboardChartPainter.h"

namespace brelt {

DashboardCard::DashboardCard(bool dark, QWidget* parent) : QFrame(parent), dark_(dark) {
  layout_ = new QVBoxLayout(this);
  const int pad = int(DashboardCardBackground::kPadding);
  layout_->setContentsMargins(pad, pad, pad, pad);
  layout_->setSpacing(10);
}

void DashboardCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(DashboardChartPainter::resolve(DashboardCardBackground::fill(), dark_));
  const double r = DashboardCardBackground::kCornerRadius;
  p.drawRoundedRect(QRectF(rect()), r, r);
}

}  // namespace brelt
