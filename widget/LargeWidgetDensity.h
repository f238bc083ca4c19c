#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/ProviderSnapshotSection.h"

namespace brelt {

/// How tightly the large widget draws its sections, loosest first.
enum class LargeWidgetDensity { focusSingle, spaciousDouble, regularTriple, compactTriple };

/// How many limit blocks a section needs (at least 1).
[[nodiscard]] int sectionWeight(const ProviderSnapshotSection& section, MenuBarAntigravityGroups groups, Date at,
                                ResolvedAppLanguage language);
/// One or no section: `focusSingle`; two: `spaciousDouble`; three or more: `compactTriple` when their
/// weights add up to more than 3, else `regularTriple`.
[[nodiscard]] LargeWidgetDensity densityForSections(const std::vector<ProviderSnapshotSection>& sections,
                                                    MenuBarAntigravityGroups groups, Date at,
                                                    ResolvedAppLanguage language);
/// 1.65 for a section of weight 2 or more, else 1.0.
[[nodiscard]] double sectionFlexWeight(const ProviderSnapshotSection& section, MenuBarAntigravityGroups groups, Date at,
                                       ResolvedAppLanguage language);

/// A rectangle in points, origin at the top left.
struct WidgetRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const WidgetRect&, const WidgetRect&) = default;
};

/// A vertical stack that gives each child its natural height and shares the spare height by flex
/// weight, or shrinks every child in proportion when they do not fit.
struct AdaptiveWidgetVStack {
  struct Child {
    /// The height the child asks for when offered a width and an open height.
    std::function<double(double width)> naturalHeight;
    /// The child's flex weight; 1.0 when it carries none.
    std::optional<double> flexWeight{};
  };

  double spacing = 0;

  static constexpr double defaultWidth = 320;

  /// The proposed width (320 when open) and the proposed finite height, or the natural stacked
  /// height when the height is open.
  [[nodiscard]] std::pair<double, double> sizeThatFits(std::optional<double> width, std::optional<double> height,
                                                       const std::vector<Child>& children) const;
  /// The frame of every child within `bounds`, top to bottom.
  [[nodiscard]] std::vector<WidgetRect> placeSubviews(WidgetRect bounds, const std::vector<Child>& children) const;
};

}  // namespace brelt
