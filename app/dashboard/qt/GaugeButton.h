#pragma once

#include <QAbstractButton>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <tuple>
#include <utility>

#include "app/dashboard/DashboardGauges.h"
#include "app/dashboard/qt/CachedDrawing.h"
#include "app/dashboard/qt/DashboardChartPainter.h"

namespace brelt {

/// One AI's dual-ring gauge; a click anywhere in it calls the gauge's tap action.
class GaugeButton : public QAbstractButton {
 public:
  GaugeButton(ProviderDualRingGauge gauge, bool dark);
  /// Shows new figures in place; the same figures repaint nothing.
  void setGauge(ProviderDualRingGauge gauge);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  /// Where the gauge drawn for `before` and for `after` can differ: a ring, the centre or all of it.
  [[nodiscard]] QRegion changedRegion(const ProviderDualRingGauge& before, const ProviderDualRingGauge& after) const;
  /// The square of a ring of `size` points, with room for its stroke and antialiased edge.
  [[nodiscard]] QRect ringArea(double size, const RingGaugeTrack& ring) const;
  /// The frame of the ring of `size` points, centred in the rings' frame.
  [[nodiscard]] QRectF ringFrame(double size) const;
  [[nodiscard]] DashboardChartPainter::RingStrokes ringStrokes(double size, const RingGaugeTrack& ring) const;
  /// Where the centre's figure and caption are drawn.
  [[nodiscard]] QRectF figureRect() const;
  [[nodiscard]] QRectF captionRect() const;

  ProviderDualRingGauge gauge_;
  bool dark_;
  /// Each ring as last drawn, and its track, which changes only with the gauge's size: a change of
  /// the other ring or of the figures shows a ring from its image, and a new figure draws only the
  /// ring's arc and dot over its track's image.
  struct RingImages {
    CachedDrawing<DashboardChartPainter::RingStrokes> ring;
    CachedDrawing<std::tuple<QPointF, double, double, DashboardChartPainter::ArcStroke>> track;
  };
  RingImages outerImages_;
  RingImages innerImages_;
};

}  // namespace brelt
