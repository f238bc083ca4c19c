#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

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

  /// One stroke of a donut as it is painted: Qt's angles (in 1/16 degree, from 3 o'clock
  /// counter-clockwise) or the whole circle, and the pen's colour and caps. Two donuts with the
  /// same strokes look the same.
  struct ArcStroke {
    bool wholeCircle = false;
    int start = 0;
    int span = 0;
    QColor color;
    bool roundCaps = false;
    friend bool operator==(const ArcStroke&, const ArcStroke&) = default;
  };
  /// The donut's strokes, back to front: its track, then its arcs.
  [[nodiscard]] static std::vector<ArcStroke> donutStrokes(const EfficiencyDonutChart& donut, bool dark);

  /// A ring as it is painted: its track, its arc and its dot. The dot's centre lies on a grid of
  /// 1/8 point (a finer move is not seen), so two rings with the same strokes look the same.
  struct RingStrokes {
    QPointF center;
    double radius = 0;
    double lineWidth = 0;
    ArcStroke track;
    std::optional<ArcStroke> arc;
    std::optional<QPointF> dot;
    QColor dotRim;
    QColor dotFill;
    friend bool operator==(const RingStrokes&, const RingStrokes&) = default;
  };
  [[nodiscard]] static RingStrokes ringStrokes(const QRectF& frame, const RingGaugeTrack& ring, bool dark);
  /// The ring's track alone, which changes only with its frame and colour.
  static void paintRingTrack(QPainter& painter, const RingStrokes& ring);
  /// What the ring shows over its track: the arc and the dot.
  static void paintRingValue(QPainter& painter, const RingStrokes& ring);
  static void paintRing(QPainter& painter, const QRectF& frame, const RingGaugeTrack& ring, bool dark);
  /// Both rings of a gauge, centred in `frame`, without the texts.
  static void paintGaugeRings(QPainter& painter, const QRectF& frame, const ProviderDualRingGauge& gauge, bool dark);
  /// The donut's track and arcs in `frame`, without the texts.
  static void paintDonut(QPainter& painter, const QRectF& frame, const EfficiencyDonutChart& donut, bool dark);
  /// The donut's `strokes` (`donutStrokes`) in `frame`.
  static void paintDonutStrokes(QPainter& painter, const QRectF& frame, const std::vector<ArcStroke>& strokes);
  static void paintPaceBar(QPainter& painter, const QRectF& frame, const UtilizationPaceBar& bar, bool dark);
  static void paintCycleBar(QPainter& painter, const QRectF& frame, const CompletedCycleBarRow& row, bool dark);
  /// Whether something drawn within `box` (give or take antialiased edges and glyphs reaching past
  /// their box) can show in `exposed`; with none, everything shows.
  static bool reaches(const QRectF& box, const std::optional<QRectF>& exposed);
  /// The whole grid at the origin: month names, weekday names and cells; with `exposed`, only
  /// what reaches that rectangle.
  static void paintHeatmapGrid(QPainter& painter, const ContributionHeatmapGrid& grid, bool dark,
                               const std::optional<QRectF>& exposed = std::nullopt);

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
