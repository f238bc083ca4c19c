#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <string>

#include "app/dashboard/ContributionHeatmapGrid.h"
#include "app/dashboard/DashboardBarRows.h"
#include "app/dashboard/DashboardColor.h"
#include "app/dashboard/DashboardGauges.h"
#include "app/menubar/qt/QtString.h"

namespace brelt {

/// Draws the dashboard's small charts with QPainter. Only draws: every size, share and colour
/// comes from the plain chart values.
class DashboardChartPainter {
 public:
  /// The colour for a light or dark appearance.
  [[nodiscard]] static QColor resolve(const DashboardColor& color, bool dark);

  static void paintRing(QPainter& painter, const QRectF& frame, const RingGaugeTrack& ring, bool dark);
  /// Both rings of a gauge, centred in `frame`, without the texts.
  static void paintGaugeRings(QPainter& painter, const QRectF& frame, const ProviderDualRingGauge& gauge, bool dark);
  /// The donut's track and arcs in `frame`, without the texts.
  static void paintDonut(QPainter& painter, const QRectF& frame, const EfficiencyDonutChart& donut, bool dark);
  static void paintPaceBar(QPainter& painter, const QRectF& frame, const UtilizationPaceBar& bar, bool dark);
  static void paintCycleBar(QPainter& painter, const QRectF& frame, const CompletedCycleBarRow& row, bool dark);
  /// The whole grid at the origin: month names, weekday names and cells.
  static void paintHeatmapGrid(QPainter& painter, const ContributionHeatmapGrid& grid, bool dark);

  /// A transparent image of the given size with `paint` run on it.
  template <class Paint>
  [[nodiscard]] static QImage render(int width, int height, Paint&& paint) {
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return image;
  }
};

}  // namespace brelt
