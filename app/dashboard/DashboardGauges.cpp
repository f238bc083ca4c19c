/*
 * Computes what the rings, the donut and the pace bar draw, as plain geometry and colours. A dual
 * ring gauge first picks its weekly and five-hour metrics, then derives rings, centre text and
 * captions from those same picks, so they describe the same windows. Shares are clamped before
 * they become arcs or widths, while the texts use the raw percents.
 */
#include "app/dashboard/DashboardGauges.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/dashboard/DashboardText.h"

namespace brelt {
namespace {

/// Not-a-number counts as 0, so a broken figure draws as nothing rather than as a full ring.
double clamp01(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

std::optional<ActiveWindowMetric> firstMatching(const std::vector<ActiveWindowMetric>& metrics,
                                                const std::function<bool(const ActiveWindowMetric&)>& test) {
  const auto it = std::find_if(metrics.begin(), metrics.end(), test);
  if (it == metrics.end()) return std::nullopt;
  return *it;
}

// For `AIProvider::google` the named bucket is tried first; if no window carries it, the search
// falls through to the weekly flag like for any other provider.
std::optional<ActiveWindowMetric> chooseMetric(const ProviderDashboardSummary& item, bool weekly,
                                               const char* geminiBucket) {
  if (item.provider == AIProvider::google) {
    auto byBucket = firstMatching(item.activeWindows, [&](const auto& m) { return m.bucketId == geminiBucket; });
    if (byBucket) return byBucket;
  }
  return firstMatching(item.activeWindows, [&](const auto& m) { return m.isWeekly == weekly; });
}

RingGaugeTrack ringFor(const std::optional<ActiveWindowMetric>& metric, double lineWidth, DashboardColor tint) {
  RingGaugeTrack ring;
  // Percent becomes a share here, 59 to 0.59; it is clamped only in `drawing`.
  ring.fraction = metric ? metric->usedPercent / 100 : 0;
  ring.elapsedFraction = metric ? metric->elapsedFraction : std::nullopt;
  ring.lineWidth = lineWidth;
  ring.tint = tint;
  ring.isAvailable = metric.has_value();
  return ring;
}

}  // namespace

RingGaugeTrack::Drawing RingGaugeTrack::drawing(double width, double height) const {
  Drawing d;
  d.center = {width / 2, height / 2};
  d.circleRadius = std::min(width, height) / 2;
  d.lineWidth = lineWidth;
  d.trackColor = DashboardColor::primary(isAvailable ? 0.1 : 0.05);
  d.arcColor = tint;
  // Centre, radius and the fainter track are already set, so an unavailable ring still shows its
  // outline.
  if (!isAvailable) return d;
  const double f = clamp01(fraction);
  // The arc has round caps, so even a sliver would show as a visible blob.
  if (f > 0.001) d.arcEnd = f;
  if (elapsedFraction) {
    const double r = (std::min(width, height) - lineWidth) / 2;
    // Angle 0 points right and y grows downwards, so subtracting 90 degrees starts at the top and
    // runs clockwise. In a 98 square with line width 9, an elapsed share of 0.25 gives radius
    // 44.5, angle 0 and a dot at (93.5, 49).
    const double theta = (clamp01(*elapsedFraction) * 360.0 - 90.0) * std::numbers::pi / 180.0;
    d.dotCenter = DashboardPoint{d.center.x + r * std::cos(theta), d.center.y + r * std::sin(theta)};
  }
  return d;
}

std::optional<ActiveWindowMetric> ProviderDualRingGauge::weeklyMetric() const {
  return chooseMetric(item, true, "gemini-weekly");
}

std::optional<ActiveWindowMetric> ProviderDualRingGauge::fiveHourMetric() const {
  return chooseMetric(item, false, "gemini-5h");
}

std::optional<double> ProviderDualRingGauge::centerUsedPercent() const {
  // Captions show remaining shares, but the centre shows the used one, and the weekly window
  // counts only when there is no five-hour window.
  if (auto five = fiveHourMetric()) return five->usedPercent;
  if (auto weekly = weeklyMetric()) return weekly->usedPercent;
  return std::nullopt;
}

RingGaugeTrack ProviderDualRingGauge::outerRing() const { return ringFor(weeklyMetric(), 9, accent()); }

RingGaugeTrack ProviderDualRingGauge::innerRing() const {
  return ringFor(fiveHourMetric(), 8, accent().withOpacity(0.72));
}

std::string ProviderDualRingGauge::centerText() const {
  const auto used = centerUsedPercent();
  return used ? DashboardText::percentLabel(*used) : "\u2013";
}

std::string ProviderDualRingGauge::centerCaption() const { return text(language, "사용", "Used"); }

std::string ProviderDualRingGauge::name() const { return shortName(item.provider); }

std::vector<std::string> ProviderDualRingGauge::captions() const {
  std::vector<std::string> out;
  const auto five = fiveHourMetric();
  const auto weekly = weeklyMetric();
  if (five) out.push_back("5h " + DashboardText::percentLabel(five->remainingPercent));
  if (weekly) out.push_back(text(language, "주 ", "Wk ") + DashboardText::percentLabel(weekly->remainingPercent));
  if (!five && !weekly) out.push_back(text(language, "대기 중", "Waiting"));
  return out;
}

// Without a used percent there are no arcs at all, even if a wasted percent is present.
std::vector<EfficiencyDonutChart::Arc> EfficiencyDonutChart::arcs() const {
  std::vector<Arc> out;
  if (!usedPercent) return out;
  const double u = clamp01(*usedPercent / 100);
  double w = 0;
  if (isCompletedData && wastedPercent) {
    // `std::max` would hand a not-a-number first argument straight back, hence the separate test.
    w = std::isnan(*wastedPercent) ? 0 : std::max(*wastedPercent / 100, 0.0);
    // Waste may only fill what use leaves: 70 used and 40 wasted draw as 0 to 0.7 and 0.7 to 1, so
    // the turn is never exceeded.
    w = std::min(w, 1 - u);
  }
  // Waste goes in first so the used arc's round caps lie on top of it.
  if (w > 0.001) out.push_back({u, u + w, dashboardWasteColor(0.88), false});
  if (u > 0.001) out.push_back({0, u, dashboardUsedColor(), true});
  return out;
}

std::string EfficiencyDonutChart::centerText() const {
  return usedPercent ? DashboardText::percentLabel(*usedPercent) : "\u2013";
}

std::string EfficiencyDonutChart::caption() const {
  return isCompletedData ? text(language, "활용률", "Utilization") : text(language, "활성 사용", "Active use");
}

UtilizationPaceBar::Drawing UtilizationPaceBar::drawing(double width, double height) const {
  (void)height;
  Drawing d;
  d.fillColor = tint.withOpacity(0.88);
  const double f = clamp01(usedPercent / 100);
  if (f > 0) d.fillWidth = std::max(f * width, 4.0);
  if (elapsedFraction) {
    const double e = clamp01(*elapsedFraction);
    // Half the marker width is taken off to centre it, then it is kept inside the bar: at width
    // 100, a share of 0.5 gives 49.25, 0 gives 0 and 1 gives 98.5. The outer maximum also holds
    // the edge at 0 for a bar narrower than the marker.
    d.markerX = std::max(0.0, std::min(width * e - 0.75, width - Drawing::kMarkerWidth));
  }
  return d;
}

}  // namespace brelt
