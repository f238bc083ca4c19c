#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <optional>

#include "app/dashboard/PaceScatterChart.h"

namespace brelt {

/// Draws the pace map with QPainter. Only draws: every position and colour comes from
/// `PaceScatterChart::drawing`.
class PaceScatterChartPainter {
 public:
  /// The natural size of a text of the map, for hit-testing points.
  [[nodiscard]] static PaceMapPoint2D textSize(const PaceMapText& text);
  /// Draws the chart; with `exposed`, only what reaches into that rectangle (the rest would draw
  /// nothing there).
  static void paint(QPainter& painter, const PaceMapDrawing& drawing, bool dark,
                    const std::optional<QRectF>& exposed = std::nullopt);
  /// The chart drawn into a transparent image of width × height points.
  [[nodiscard]] static QImage render(const PaceScatterChart& chart, int width, int height, bool dark);
};

}  // namespace brelt
