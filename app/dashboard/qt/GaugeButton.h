#pragma once

#include <QAbstractButton>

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
  ProviderDualRingGauge gauge_;
  bool dark_;
};

}  // namespace brelt
