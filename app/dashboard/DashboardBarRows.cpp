/*
 * Turns provider summaries and completed cycles into the texts, colours and widths of the
 * dashboard's bar rows. An active row yields one line per window, each with a pace bar that works
 * out its own geometry later; a completed row splits its bar into used and wasted parts. Nothing
 * is cached, so each call reflects the row's current fields.
 */
#include "app/dashboard/DashboardBarRows.h"

#include <algorithm>
#include <cmath>

#include "app/dashboard/DashboardText.h"
#include "core/engine/WindowDisplayTitle.h"

namespace brelt {

std::string CompactProviderBarsRow::name() const { return shortName(item.provider); }

std::optional<std::string> CompactProviderBarsRow::planText() const {
  if (!item.planLabel || item.planLabel->empty()) return std::nullopt;
  return item.planLabel;
}

std::string CompactProviderBarsRow::detailsTitle() const { return text(language, "상세", "Details"); }

std::vector<CompactProviderBarsRow::Line> CompactProviderBarsRow::lines() const {
  std::vector<Line> out;
  for (const ActiveWindowMetric& metric : item.activeWindows) {
    Line line;
    line.id = metric.id;
    line.title = metric.displayTitle;
    line.bar = UtilizationPaceBar{metric.usedPercent, metric.elapsedFraction, accent()};
    line.percentText = DashboardText::percentLabel(metric.usedPercent);
    // Early overuse wins when a metric carries both flags, as a line has room for one warning.
    if (metric.isEarlyOveruse) {
      line.warning = Warning::earlyOveruse;
      line.warningColor = DashboardColor::red();
      line.warningHelp = text(language, "초기화 여유 · 과다 사용", "Far from reset · heavy use");
    } else if (metric.isImminentUnderuse) {
      line.warning = Warning::imminentUnderuse;
      line.warningColor = DashboardColor::orange();
      line.warningHelp = text(language, "초기화 임박 · 미사용 주의", "Reset soon · mostly unused");
    } else {
      // Must be set explicitly: a default `DashboardColor` is the opaque primary colour, which
      // would show as a dot.
      line.warningColor = DashboardColor::clear();
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::string CompletedCycleBarRow::caption(const CompletedUsageCycle& cycle, ResolvedAppLanguage language) {
  return windowDisplayTitle(cycle.provider, cycle.bucketId, cycle.windowKey, cycle.windowDurationMinutes, language);
}

std::string CompletedCycleBarRow::title() const { return shortName(cycle.provider) + " " + caption(cycle, language); }

std::string CompletedCycleBarRow::resetTimeText(const TimeZone& timeZone) const {
  return DashboardText::monthDayTime(cycle.resetsAt, language, timeZone);
}

std::string CompletedCycleBarRow::percentsText() const {
  return DashboardText::percentLabel(cycle.usedPercent) + " / " + DashboardText::percentLabel(cycle.wastedPercent);
}

// The split rests on the used percent alone; the cycle's wasted percent appears only in
// `percentsText`.
CompletedCycleBarRow::BarSegments CompletedCycleBarRow::bar(double width) const {
  // Not-a-number is caught first because `std::clamp` would pass it through; such a cycle draws as
  // all waste.
  const double u = std::isnan(cycle.usedPercent) ? 0.0 : std::clamp(cycle.usedPercent / 100, 0.0, 1.0);
  BarSegments segments;
  if (u > 0) segments.usedWidth = u * width;
  // Taking the remainder makes the parts fill the bar: 38 percent of 200 gives 76 used and 124
  // wasted.
  if (u < 1) segments.wasteWidth = width - u * width;
  return segments;
}

}  // namespace brelt
