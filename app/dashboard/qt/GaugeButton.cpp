#include "app/dashboard/qt/GaugeButton.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>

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

namespace {

// The rings' frame: 98 points wide, centred, 6 points from the top.
constexpr double kRingsTop = 6;

QRectF ringsFrame(const QWidget& widget) {
  return {widget.width() / 2.0 - ProviderDualRingGauge::kOuterSize / 2, kRingsTop, ProviderDualRingGauge::kOuterSize,
          ProviderDualRingGauge::kOuterSize};
}

}  // namespace

void GaugeButton::setGauge(ProviderDualRingGauge gauge) {
  if (gauge.language == gauge_.language && gauge.item == gauge_.item) return;
  const QRegion changed = changedRegion(gauge_, gauge);
  gauge_ = std::move(gauge);
  if (!changed.isEmpty()) update(changed);
}

QRect GaugeButton::ringArea(double size, const RingGaugeTrack& ring) const {
  const QPointF c = ringsFrame(*this).center();
  const double half = size / 2 + std::max(ring.lineWidth, 0.0) / 2 + 2;
  return QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half).toAlignedRect();
}

QRectF GaugeButton::figureRect() const {
  const QRectF rings = ringsFrame(*this);
  return {rings.left(), rings.center().y() - 14, rings.width(), 20};
}

QRectF GaugeButton::captionRect() const {
  const QRectF rings = ringsFrame(*this);
  return {rings.left(), rings.center().y() + 6, rings.width(), 12};
}

QRegion GaugeButton::changedRegion(const ProviderDualRingGauge& before, const ProviderDualRingGauge& after) const {
  // The name row and the captions below the rings span the width: any change there, or in the
  // language, draws the whole gauge again.
  if (before.language != after.language || before.name() != after.name() || before.accent() != after.accent() ||
      before.captions() != after.captions()) {
    return QRegion(rect());
  }
  QRegion region;
  const RingGaugeTrack outerBefore = before.outerRing(), outerAfter = after.outerRing();
  if (!(outerBefore == outerAfter)) {
    region += ringArea(ProviderDualRingGauge::kOuterSize, outerBefore);
    region += ringArea(ProviderDualRingGauge::kOuterSize, outerAfter);
  }
  const RingGaugeTrack innerBefore = before.innerRing(), innerAfter = after.innerRing();
  if (!(innerBefore == innerAfter)) {
    region += ringArea(ProviderDualRingGauge::kInnerSize, innerBefore);
    region += ringArea(ProviderDualRingGauge::kInnerSize, innerAfter);
  }
  if (before.centerText() != after.centerText()) region += figureRect().adjusted(-2, -2, 2, 2).toAlignedRect();
  if (before.centerCaption() != after.centerCaption()) region += captionRect().adjusted(-2, -2, 2, 2).toAlignedRect();
  return region;
}

void GaugeButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double cx = width() / 2.0;
  const QRectF rings = ringsFrame(*this);
  DashboardChartPainter::paintGaugeRings(p, rings, gauge_, dark_);
  p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
  p.setFont(dashboardFont(16, TextWeight::bold));
  p.drawText(figureRect(), Qt::AlignCenter, qs(gauge_.centerText()));
  p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
  p.setFont(dashboardFont(9.5, TextWeight::regular));
  p.drawText(captionRect(), Qt::AlignCenter, qs(gauge_.centerCaption()));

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
