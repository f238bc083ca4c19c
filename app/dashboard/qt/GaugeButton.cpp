#include "app/dashboard/qt/GaugeButton.h"

#include <QPainter>
#include <QStringList>

#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/dashboard/qt/DashboardTextStyle.h"

namespace brelt {

GaugeButton::GaugeButton(ProviderDualRingGauge gauge, bool dark) : gauge_(std::move(gauge)), dark_(dark) {
  setMinimumSize(110, 150);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (gauge_.onTap) gauge_.onTap();
  });
}

void GaugeButton::setGauge(ProviderDualRingGauge gauge) {
  if (gauge.language == gauge_.language && gauge.item == gauge_.item) return;
  gauge_ = std::move(gauge);
  update();
}

void GaugeButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double cx = width() / 2.0;
  const double top = 6;
  const QRectF rings(cx - 49, top, 98, 98);
  DashboardChartPainter::paintGaugeRings(p, rings, gauge_, dark_);
  p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
  p.setFont(dashboardFont(16, TextWeight::bold));
  p.drawText(QRectF(rings.left(), rings.center().y() - 14, 98, 20), Qt::AlignCenter, qs(gauge_.centerText()));
  p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
  p.setFont(dashboardFont(9.5, TextWeight::regular));
  p.drawText(QRectF(rings.left(), rings.center().y() + 6, 98, 12), Qt::AlignCenter, qs(gauge_.centerCaption()));

  // Name row: a dot and the short name, centred.
  const QFont nameFont = dashboardFont(kCaption, TextWeight::semibold);
  const QString name = qs(gauge_.name());
  const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(name);
  const double rowLeft = cx - (7 + 5 + nameWidth) / 2;
  const double nameY = rings.bottom() + 8;
  p.setPen(Qt::NoPen);
  p.setBrush(DashboardChartPainter::resolve(gauge_.accent(), dark_));
  p.drawEllipse(QRectF(rowLeft, nameY + 4, 7, 7));
  p.setFont(nameFont);
  p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
  p.drawText(QRectF(rowLeft + 12, nameY, nameWidth + 2, 15), Qt::AlignLeft | Qt::AlignVCenter, name);

  QStringList captions;
  for (const auto& caption : gauge_.captions()) captions << qs(caption);
  p.setFont(dashboardFont(kCaption2, TextWeight::regular));
  p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
  p.drawText(QRectF(0, nameY + 17, width(), 13), Qt::AlignCenter, captions.join(QStringLiteral("  ")));
}

}  // namespace brelt
