/*
 * Measures how crowded the large widget is and stacks its children vertically. A section's weight
 * is roughly its number of two-tile lines; summed weights choose the density once there are three
 * sections, and each weight alone gives a flex weight. The stack takes natural heights and flex
 * weights as plain child data, so it knows nothing of sections.
 */
#include "widget/LargeWidgetDensity.h"

#include <algorithm>
#include <cmath>

#include "snapshot/WidgetLimitGroup.h"

namespace brelt {

int sectionWeight(const ProviderSnapshotSection& section, MenuBarAntigravityGroups groups, Date at,
                  ResolvedAppLanguage language) {
  if (section.provider == AIProvider::google) {
    const auto limitGroups = widgetLimitGroups(section, groups, at, language);
    for (const WidgetLimitGroup& group : limitGroups) {
      // With a claudeGPT group present the weight is the number of groups; otherwise the rows are
      // counted below.
      if (group.group == AntigravityModelGroup::claudeGPT)
        return std::max<int>(1, static_cast<int>(limitGroups.size()));
    }
    const auto n = static_cast<int>(googleWidgetRows(section, groups).size());
    // Rows pair up, rounding up: 3 rows weigh 2.
    return n == 0 ? 1 : (n + 1) / 2;
  }
  if (section.rows.empty()) return 1;
  // Only the first row counts; windows of later rows add nothing.
  const auto w = static_cast<int>(section.rows.front().windows.size());
  return std::max(1, (w + 1) / 2);
}

LargeWidgetDensity densityForSections(const std::vector<ProviderSnapshotSection>& sections,
                                      MenuBarAntigravityGroups groups, Date at, ResolvedAppLanguage language) {
  if (sections.size() <= 1) return LargeWidgetDensity::focusSingle;
  if (sections.size() == 2) return LargeWidgetDensity::spaciousDouble;
  int sum = 0;
  for (const auto& section : sections) sum += sectionWeight(section, groups, at, language);
  // Each weight is at least 1, so three sections stay regular only when all weigh 1; four or more
  // are always compact.
  return sum > 3 ? LargeWidgetDensity::compactTriple : LargeWidgetDensity::regularTriple;
}

double sectionFlexWeight(const ProviderSnapshotSection& section, MenuBarAntigravityGroups groups, Date at,
                         ResolvedAppLanguage language) {
  return sectionWeight(section, groups, at, language) >= 2 ? 1.65 : 1.0;
}

namespace {

double naturalHeightOf(const AdaptiveWidgetVStack::Child& child, double width) {
  const double h = child.naturalHeight ? child.naturalHeight(width) : 0;
  // A missing callback or a NaN, infinite or negative height counts as 0, so one child cannot
  // spoil the totals.
  return std::isfinite(h) && h > 0 ? h : 0;
}

}  // namespace

std::pair<double, double> AdaptiveWidgetVStack::sizeThatFits(std::optional<double> width, std::optional<double> height,
                                                             const std::vector<Child>& children) const {
  const double w = width ? *width : defaultWidth;
  // An infinite proposal counts as open.
  if (height && std::isfinite(*height)) return {w, *height};
  const double gaps = children.empty() ? 0 : static_cast<double>(children.size() - 1);
  double total = spacing * gaps;
  for (const Child& child : children) total += naturalHeightOf(child, w);
  return {w, total};
}

std::vector<WidgetRect> AdaptiveWidgetVStack::placeSubviews(WidgetRect bounds,
                                                            const std::vector<Child>& children) const {
  std::vector<WidgetRect> frames;
  if (children.empty()) return frames;
  const double gaps = static_cast<double>(children.size() - 1);
  const double available = std::max(0.0, bounds.height - spacing * gaps);
  std::vector<double> heights, weights;
  double totalHeight = 0, totalWeight = 0;
  for (const Child& child : children) {
    heights.push_back(naturalHeightOf(child, bounds.width));
    // The 0.5 floor keeps totalWeight above zero for the division below.
    weights.push_back(std::max(0.5, child.flexWeight.value_or(1.0)));
    totalHeight += heights.back();
    totalWeight += weights.back();
  }
  double top = bounds.y;
  for (std::size_t i = 0; i < children.size(); ++i) {
    double h;
    if (available >= totalHeight) {
      // With 53 to spare and weights 1.65 and 1.0, the children gain 33 and 20.
      h = heights[i] + weights[i] / totalWeight * (available - totalHeight);
    } else {
      // Natural heights 60 and 40 in 50 become 30 and 20; flex weights play no part.
      h = totalHeight > 0 ? heights[i] / totalHeight * available : 0;
    }
    frames.push_back({bounds.x, top, bounds.width, h});
    top += h + spacing;
  }
  return frames;
}

}  // namespace brelt
