#pragma once

#include <QWidget>

#include "app/dashboard/DashboardGauges.h"

namespace brelt {

/// The efficiency card's donut with its figure and caption in the middle.
class DonutWidget : public QWidget {
 public:
  /// The stroke is centred on the circle of the 104-point frame, so half of it lies outside: the
  /// widget keeps a margin for it.
  static constexpr double kMargin = EfficiencyDonutChart::kLineWidth / 2;
  DonutWidget(EfficiencyDonutChart donut, bool dark);
  /// Shows new figures in place; the same figures repaint nothing.
  void setDonut(EfficiencyDonutChart donut);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  EfficiencyDonutChart donut_;
  bool dark_;
};

}  // namespace brelt
