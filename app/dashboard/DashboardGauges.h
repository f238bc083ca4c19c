#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dashboard/DashboardColor.h"
#include "base/AppLanguage.h"
#include "core/engine/DashboardSummary.h"

namespace brelt {

struct DashboardPoint {
  double x = 0, y = 0;
  friend bool operator==(const DashboardPoint&, const DashboardPoint&) = default;
};

/// One ring of a gauge: a track, the filled arc from 12 o'clock clockwise, and a dot at the
/// window's elapsed share.
struct RingGaugeTrack {
  double fraction = 0;
  std::optional<double> elapsedFraction;
  double lineWidth = 8;
  DashboardColor tint{};
  /// False when the window has no reading: faint track, no arc, no dot.
  bool isAvailable = false;

  struct Drawing {
    DashboardPoint center{};
    /// The circle inscribed in the frame; its stroke (butt caps for the track, round caps for the
    /// arc) is centred on it.
    double circleRadius = 0;
    double lineWidth = 0;
    DashboardColor trackColor{};
    /// The arc's end as a share of the turn (0...1); absent when no arc is drawn.
    std::optional<double> arcEnd;
    DashboardColor arcColor{};
    /// The dot's centre, on the radius (min(w, h) − lineWidth) / 2; absent when no dot is drawn.
    std::optional<DashboardPoint> dotCenter;
    static constexpr double kDotSize = 6;
    static constexpr double kDotRimWidth = 1.2;
  };
  /// In a frame of width × height.
  [[nodiscard]] Drawing drawing(double width, double height) const;

  friend bool operator==(const RingGaugeTrack&, const RingGaugeTrack&) = default;
};

/// One AI's gauge: the weekly window on the outer ring, the five-hour window on the inner ring,
/// the used share in the centre and the remaining shares as captions. Clicking it calls `onTap`.
struct ProviderDualRingGauge {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  ProviderDashboardSummary item;
  std::function<void()> onTap;

  static constexpr double kOuterSize = 98;
  static constexpr double kInnerSize = 72;

  /// Gemini: the "gemini-weekly" bucket, else the first weekly window; others: the first weekly one.
  [[nodiscard]] std::optional<ActiveWindowMetric> weeklyMetric() const;
  /// Gemini: the "gemini-5h" bucket, else the first window that is not weekly; others: the first
  /// window that is not weekly.
  [[nodiscard]] std::optional<ActiveWindowMetric> fiveHourMetric() const;
  /// The five-hour window's used percent, else the weekly one's.
  [[nodiscard]] std::optional<double> centerUsedPercent() const;

  [[nodiscard]] RingGaugeTrack outerRing() const;
  [[nodiscard]] RingGaugeTrack innerRing() const;
  /// `percentLabel` of the centre percent, or "–".
  [[nodiscard]] std::string centerText() const;
  /// "Used" / "사용".
  [[nodiscard]] std::string centerCaption() const;
  [[nodiscard]] std::string name() const;
  [[nodiscard]] DashboardColor accent() const { return DashboardColor::accent(item.provider); }
  /// "5h 59%", "Wk 20%" / "주 20%" (remaining shares), or only "Waiting" / "대기 중".
  [[nodiscard]] std::vector<std::string> captions() const;
};

/// The usage-efficiency donut: used share, then wasted share, then the rest of the turn.
struct EfficiencyDonutChart {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  std::optional<double> usedPercent;
  std::optional<double> wastedPercent;
  /// The figures come from completed cycles (else from open windows, and no waste is drawn).
  bool isCompletedData = false;

  static constexpr double kLineWidth = 13;

  struct Arc {
    double from = 0, to = 0;  ///< shares of the turn from 12 o'clock, clockwise
    DashboardColor color{};
    bool roundCaps = false;
    friend bool operator==(const Arc&, const Arc&) = default;
  };
  /// Back to front: the waste arc (when there is waste), then the used arc (when there is use).
  [[nodiscard]] std::vector<Arc> arcs() const;
  [[nodiscard]] static DashboardColor trackColor() { return DashboardColor::primary(0.09); }
  [[nodiscard]] std::string centerText() const;
  /// "Utilization" / "활용률" for completed data, else "Active use" / "활성 사용".
  [[nodiscard]] std::string caption() const;

  friend bool operator==(const EfficiencyDonutChart&, const EfficiencyDonutChart&) = default;
};

/// A thin bar: a used fill (at least a 4-point stub when anything is used) and a marker at the
/// elapsed share.
struct UtilizationPaceBar {
  double usedPercent = 0;
  std::optional<double> elapsedFraction;
  DashboardColor tint{};

  struct Drawing {
    /// Width of the fill capsule; absent when nothing is used.
    std::optional<double> fillWidth;
    DashboardColor fillColor{};
    /// Left edge of the 1.5-wide marker, which is h + 2 high and sticks out 1 above and below.
    std::optional<double> markerX;
    static constexpr double kMarkerWidth = 1.5;
  };
  [[nodiscard]] Drawing drawing(double width, double height) const;
  [[nodiscard]] static DashboardColor trackColor() { return DashboardColor::primary(0.1); }
  [[nodiscard]] static DashboardColor markerColor() { return DashboardColor::primary(0.8); }

  friend bool operator==(const UtilizationPaceBar&, const UtilizationPaceBar&) = default;
};

}  // namespace brelt
