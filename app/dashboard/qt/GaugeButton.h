#pragma once

#include <QAbstractButton>
#include <QRegion>

#include "app/dashboard/DashboardGauges.h"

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
  /// Where the centre's figure and caption are drawn.
  [[nodiscard]] QRectF figureRect() const;
  [[nodiscard]] QRectF captionRect() const;

  ProviderDualRingGauge gauge_;
  bool dark_;
};

}  // namespace brelt
