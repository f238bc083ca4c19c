/*
 * Draws one dual-ring gauge as a clickable button and repaints as little of it as it can.
 * `setGauge` compares the old gauge with the new one through `changedRegion` and requests an
 * update of just that region; `paintEvent` then tests each part against the dirty region and skips
 * those it does not touch. Both sides take the rings' and centre texts' geometry from the same
 * helpers, so a part must be moved in its helper, or the region and the drawing no longer match.
 * Rings go through cached images, while texts are laid out and drawn directly.
 */
#include "app/dashboard/qt/GaugeButton.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <tuple>
#include <utility>

#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/dashboard/qt/DashboardTextStyle.h"

namespace brelt {

GaugeButton::GaugeButton(ProviderDualRingGauge gauge, bool dark) : gauge_(std::move(gauge)), dark_(dark) {
  // The drawing ends 142 points down: 6 above the rings, 98 of rings, 8 of gap, then 17 to the
  // captions and their 13.
  setMinimumSize(110, 150);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  // The lambda reads `gauge_` at the moment of the click, so an action that came with a later
  // gauge is the one called.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (gauge_.onTap) gauge_.onTap();
  });
}

namespace {

// The rings' frame: 98 points wide, centred, 6 points from the top.
constexpr double kRingsTop = 6;

// The frame is worked out from the current width at each call, so the rings stay centred after a
// resize: at a width of 110 it starts at 55 - 49 = 6.
QRectF ringsFrame(const QWidget& widget) {
  return {widget.width() / 2.0 - ProviderDualRingGauge::kOuterSize / 2, kRingsTop, ProviderDualRingGauge::kOuterSize,
          ProviderDualRingGauge::kOuterSize};
}

}  // namespace

void GaugeButton::setGauge(ProviderDualRingGauge gauge) {
  // The tap action takes no part in this test: a gauge with the same language and item leaves the
  // stored one, and its action, in place.
  if (gauge.language == gauge_.language && gauge.item == gauge_.item) return;
  // The region needs both gauges, so it is taken before the old one is overwritten. The new gauge
  // is stored even if the region is empty, so that later comparisons and clicks use it.
  const QRegion changed = changedRegion(gauge_, gauge);
  gauge_ = std::move(gauge);
  if (!changed.isEmpty()) update(changed);
}

QRect GaugeButton::ringArea(double size, const RingGaugeTrack& ring) const {
  const QPointF c = ringsFrame(*this).center();
  // Half the ring, the outer half of its stroke and 2 points for the soft edge: a ring of 98 with
  // a stroke of 8 gives 49 + 4 + 2 = 55, a square of 110. A negative stroke counts as 0.
  const double half = size / 2 + std::max(ring.lineWidth, 0.0) / 2 + 2;
  return QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half).toAlignedRect();
}

QRectF GaugeButton::ringFrame(double size) const {
  const QPointF c = ringsFrame(*this).center();
  return {c.x() - size / 2, c.y() - size / 2, size, size};
}

DashboardChartPainter::RingStrokes GaugeButton::ringStrokes(double size, const RingGaugeTrack& ring) const {
  return DashboardChartPainter::ringStrokes(ringFrame(size), ring, dark_);
}

// The rings' centre lies at 6 + 49 = 55, so the figure takes 41 to 61 and the caption 61 to 73:
// they meet without overlapping.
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
  // A ring whose figures moved by less than can be seen is drawn as it was: it is left alone.
  QRegion region;
  for (const double size : {ProviderDualRingGauge::kOuterSize, ProviderDualRingGauge::kInnerSize}) {
    // Comparing doubles with == is exact here, because the loop runs over these very constants.
    const bool outer = size == ProviderDualRingGauge::kOuterSize;
    const RingGaugeTrack ringBefore = outer ? before.outerRing() : before.innerRing();
    const RingGaugeTrack ringAfter = outer ? after.outerRing() : after.innerRing();
    if (ringBefore == ringAfter || ringStrokes(size, ringBefore) == ringStrokes(size, ringAfter)) continue;
    // Both areas are needed: if the stroke became thinner, the new square alone would leave the
    // old edge on screen.
    region += ringArea(size, ringBefore);
    region += ringArea(size, ringAfter);
  }
  if (before.centerText() != after.centerText()) region += figureRect().adjusted(-2, -2, 2, 2).toAlignedRect();
  if (before.centerCaption() != after.centerCaption()) region += captionRect().adjusted(-2, -2, 2, 2).toAlignedRect();
  return region;
}

void GaugeButton::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRegion& dirty = event->region();
  // A text is drawn only where it is to be drawn again: laying it out costs more than the rest.
  const auto needs = [&dirty](const QRectF& rect, const QFont& font, int flags, const QString& text) {
    // A text wider than its rectangle sticks out on both sides when centred, so its real bounds
    // are added before the test.
    const QRectF drawn = QFontMetricsF(font).boundingRect(rect, flags, text);
    return dirty.intersects(rect.united(drawn).adjusted(-2, -2, 2, 2).toAlignedRect());
  };
  const double cx = width() / 2.0;
  const QRectF rings = ringsFrame(*this);
  const auto ring = [&](RingImages& images, double size, const RingGaugeTrack& track) {
    const QRect area = ringArea(size, track);
    // This leaves the lambda only; the other ring and the texts still get their own test.
    if (!dirty.intersects(area)) return;
    const DashboardChartPainter::RingStrokes strokes = ringStrokes(size, track);
    images.ring.paint(p, area, strokes, [&](QPainter& onImage) {
      // The key lists the values the track's image is made from. Whatever else `paintRingTrack`
      // comes to read has to join it, or an outdated track could be shown.
      images.track.paint(onImage, area, std::tuple(strokes.center, strokes.radius, strokes.lineWidth, strokes.track),
                         [&](QPainter& onTrack) { DashboardChartPainter::paintRingTrack(onTrack, strokes); });
      DashboardChartPainter::paintRingValue(onImage, strokes);
    });
  };
  ring(outerImages_, ProviderDualRingGauge::kOuterSize, gauge_.outerRing());
  ring(innerImages_, ProviderDualRingGauge::kInnerSize, gauge_.innerRing());

  const QFont figureFont = dashboardFont(16, TextWeight::bold);
  if (const QString figure = qs(gauge_.centerText()); needs(figureRect(), figureFont, Qt::AlignCenter, figure)) {
    p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
    p.setFont(figureFont);
    p.drawText(figureRect(), Qt::AlignCenter, figure);
  }
  const QFont centerCaptionFont = dashboardFont(9.5, TextWeight::regular);
  if (const QString caption = qs(gauge_.centerCaption());
      needs(captionRect(), centerCaptionFont, Qt::AlignCenter, caption)) {
    p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
    p.setFont(centerCaptionFont);
    p.drawText(captionRect(), Qt::AlignCenter, caption);
  }

  // Name row: a dot and the short name, centred; under it the captions across the width.
  const double nameY = rings.bottom() + 8;
  // The band covers the 17 points down to the captions, their 13, and 2 spare above and below. The
  // return ends the whole paint, so the drawing of any other part has to come before it.
  if (!dirty.intersects(QRectF(0, nameY - 2, width(), 17 + 13 + 4).toAlignedRect())) return;
  const QFont nameFont = dashboardFont(kCaption, TextWeight::semibold);
  const QString name = qs(gauge_.name());
  const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(name);
  // Dot, gap and name are centred as one row: in a width of 110, a name 40 wide makes 52, so the
  // dot starts at 55 - 26 = 29 and the name at 41.
  const double rowLeft = cx - (7 + 5 + nameWidth) / 2;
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
