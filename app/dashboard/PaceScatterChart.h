#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "core/engine/DashboardSummary.h"
#include "snapshot/ProviderColors.h"

namespace brelt {

/// A colour of the pace map, resolved by the painter for the current appearance.
struct PaceMapColor {
  enum class Kind { primary, secondary, red, orange, windowBackground, accent };
  Kind kind = Kind::primary;
  /// For `accent`: the provider's accent colour (which may itself be the primary colour).
  AccentColor accent{};
  double opacity = 1;
  friend bool operator==(const PaceMapColor&, const PaceMapColor&) = default;
};

struct PaceMapPoint2D {
  double x = 0, y = 0;
  friend bool operator==(const PaceMapPoint2D&, const PaceMapPoint2D&) = default;
};

struct PaceMapLine {
  PaceMapPoint2D from{}, to{};
  PaceMapColor color{};
  double width = 1;
  /// Dash lengths (on, off); empty for a solid line. Dashed lines have butt caps.
  std::vector<double> dash;
  friend bool operator==(const PaceMapLine&, const PaceMapLine&) = default;
};

enum class PaceMapAlignment { leading, center, trailing };

/// A text centred at `center`; when `frameWidth` is set it sits in a frame of that width (and
/// `frameHeight`) aligned as given, the frame centred at `center`.
struct PaceMapText {
  std::string text;
  PaceMapPoint2D center{};
  double fontSize = 0;
  enum class Weight { regular, medium, semibold } weight = Weight::regular;
  PaceMapColor color{};
  std::optional<double> frameWidth;
  double frameHeight = 0;
  PaceMapAlignment alignment = PaceMapAlignment::center;
  friend bool operator==(const PaceMapText&, const PaceMapText&) = default;
};

/// One metric's point: a circle centred at `center` (the metric's place on the map) and its label
/// beside it, where `PaceScatterChart::placeLabels` puts it.
struct PaceMapPointItem {
  std::string metricID;
  PaceMapPoint2D center{};
  bool hovered = false;
  double circleSize = 10;  ///< 13 when hovered
  PaceMapColor fill{};
  PaceMapColor ring{};
  double ringWidth = 1.5;
  PaceMapText label;
  /// The label's width (x) and height (y) once placed; zero before.
  PaceMapPoint2D labelSize{};
  friend bool operator==(const PaceMapPointItem&, const PaceMapPointItem&) = default;
};

/// A rectangle of the chart, in its coordinates.
struct PaceMapBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const PaceMapBox&, const PaceMapBox&) = default;
};

/// Everything the pace map draws, back to front, in the chart's coordinates (y grows downwards).
struct PaceMapDrawing {
  double x0 = 0, y0 = 0, plotWidth = 0, plotHeight = 0;
  std::vector<PaceMapPoint2D> overuseZone;   ///< triangle, red at 0.065
  std::vector<PaceMapPoint2D> underuseZone;  ///< triangle, orange at 0.065
  PaceMapColor overuseFill{}, underuseFill{};
  std::vector<PaceMapLine> grid;
  PaceMapColor frameColor{};
  double frameCornerRadius = 4;
  PaceMapLine evenPace{};
  std::vector<PaceMapText> labels;  ///< zone labels, then axis labels
  std::optional<PaceMapText> emptyHint;
  std::vector<PaceMapPointItem> points;  ///< later ones over earlier ones
};

/// The dashboard's pace map: passed share of each active window's time across, used share of its
/// limit up; the diagonal is even pace. The pointed-at metric is owned by the page.
struct PaceScatterChart {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  std::vector<ActiveWindowMetric> metrics;
  std::optional<std::string> hoveredMetricID;

  /// `metrics` in their order, keeping those with an elapsed fraction.
  [[nodiscard]] std::vector<ActiveWindowMetric> plottableMetrics() const;
  /// AI letter, "·", window: "C·Wk", "3P·5h", "O·주".
  [[nodiscard]] static std::string pointLabel(const ActiveWindowMetric& metric, ResolvedAppLanguage language);

  /// The plot inside a chart of width × height: at (24, 8), at least 40 × 40.
  struct Plot {
    double x0 = 24, y0 = 8, width = 40, height = 40;
    friend bool operator==(const Plot&, const Plot&) = default;
  };
  [[nodiscard]] static Plot plot(double width, double height);

  /// Fractions of the plot for a metric with an elapsed fraction: across clamped to 0...1, down
  /// = 1 − used/100 clamped to 0...1. Non-finite inputs sit at 0 elapsed / 0 used.
  [[nodiscard]] static PaceMapPoint2D fractions(double elapsedFraction, double usedPercent);

  [[nodiscard]] PaceMapDrawing drawing(double width, double height) const;

  /// Text sizes as the painter measures them: width (x) and height (y).
  using LabelSize = std::function<PaceMapPoint2D(const PaceMapText&)>;
  /// The drawing with every point's label placed (see `placeLabels`).
  [[nodiscard]] PaceMapDrawing drawing(double width, double height, const LabelSize& labelSize) const;

  /// Puts each point's label next to its own circle: below, above, right, left or on a diagonal,
  /// further out step by step, taking the first place inside the plot that covers no other label
  /// and no other circle and has no other point nearer than its own (in a crowd too dense for
  /// that, the first place further out that covers no other label or circle). Points are placed
  /// in order.
  static void placeLabels(PaceMapDrawing& drawing, const LabelSize& labelSize);

  /// Where the chart drawn as `after` differs from the chart drawn as `before` (both laid out for
  /// one size, labels placed): the circle and the label of every point that changed, appeared or
  /// went, as drawn before and as drawn after. Absent when more than points changed (the plot, its
  /// zones, lines or texts): then everything differs.
  [[nodiscard]] static std::optional<std::vector<PaceMapBox>> changedArea(const PaceMapDrawing& before,
                                                                          const PaceMapDrawing& after);

  /// The id of the topmost point whose circle or placed label contains (x, y).
  [[nodiscard]] static std::optional<std::string> pointAt(const PaceMapDrawing& drawing, double x, double y,
                                                          const LabelSize& labelSize);

  /// The pointer entered a point: it becomes the hovered one.
  void pointerEntered(const std::string& metricID);
  /// The pointer left a point: the hover is cleared only if that point still holds it.
  void pointerLeft(const std::string& metricID);
};

}  // namespace brelt
