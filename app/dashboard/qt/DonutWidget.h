#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

#include "app/dashboard/DashboardGauges.h"
#include "app/dashboard/qt/CachedDrawing.h"
#include "app/dashboard/qt/DashboardChartPainter.h"

namespace brelt {

/// The efficiency card's donut with its figure and caption in the middle.
class DonutWidget : public QWidget {
 public:
  /// The stroke is centred on the circle of the 104-point frame, so half of it lies outside: the
  /// widget keeps a margin for it.
  static constexpr double kMargin = EfficiencyDonutChart::kLineWidth / 2;
  DonutWidget(EfficiencyDonutChart donut, bool dark);
  /// Shows new figures in place: what they change is drawn again, the same figures repaint nothing.
  void setDonut(EfficiencyDonutChart donut);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  /// Where `text` drawn centred in `rect` of the frame lies in the widget, with room for its glyphs.
  [[nodiscard]] static QRect textArea(const QRectF& rect, const QFont& font, const std::string& text);

  EfficiencyDonutChart donut_;
  bool dark_;
  std::vector<DashboardChartPainter::ArcStroke> strokes_;  // the track first
  CachedDrawing<DashboardChartPainter::ArcStroke> track_;
};

}  // namespace brelt
