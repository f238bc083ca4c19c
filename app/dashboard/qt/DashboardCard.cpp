#include "app/dashboard/qt/DashboardCard.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/dashboard/qt/DashboardChartPainter.h"

namespace brelt {

DashboardCard::DashboardCard(bool dark, QWidget* parent) : QFrame(parent), dark_(dark) {
  layout_ = new QVBoxLayout(this);
  const int pad = int(DashboardCardBackground::kPadding);
  layout_->setContentsMargins(pad, pad, pad, pad);
  layout_->setSpacing(10);
}

void DashboardCard::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QColor fill = DashboardChartPainter::resolve(DashboardCardBackground::fill(), dark_);
  const double r = DashboardCardBackground::kCornerRadius;
  // A part of the card that stays clear of its rounded corners is plainly filled: the same
  // pixels, without tracing the card's whole outline for a small repaint inside it.
  const int corner = int(std::ceil(r)) + 1;
  if (rect().adjusted(corner, corner, -corner, -corner).contains(event->rect())) {
    p.fillRect(event->rect(), fill);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), r, r);
}

}  // namespace brelt
