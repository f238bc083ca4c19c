#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/menubar/MenuBarLabelImage.h"
#include "base/Date.h"
#include "snapshot/MenuBarContent.h"
#include "snapshot/MenuBarDisplayMode.h"
#include "snapshot/UsageValueBasis.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// The label of the menu-bar item: the current snapshot and the menu-bar settings turned into the
/// segments of the label image and a spoken description. Keeps nothing between evaluations.
struct MenuBarStatusLabel {
  WidgetSnapshotV1 snapshot;
  MenuBarDisplayMode mode = MenuBarDisplayMode::full;
  UsageValueBasis basis = UsageValueBasis::remaining;
  MenuBarContent content;

  /// The label for the snapshot and the four stored user-defaults values ("menuBarSummaryMode",
  /// "menuBarWindowSelection", "showMenuBarInlineSummary" with default true,
  /// "menuBarHiddenProviders"); the basis and the Antigravity groups come from the snapshot.
  [[nodiscard]] static MenuBarStatusLabel make(const WidgetSnapshotV1& snapshot,
                                               const std::optional<std::string>& savedDisplayMode,
                                               const std::optional<std::string>& legacyWindowSelection,
                                               bool legacyShowsSummary,
                                               const std::optional<std::string>& savedHiddenProviders);

  /// What to draw and say at `now`.
  struct Rendering {
    std::vector<MenuBarLabelImage::Segment> segments;
    MenuBarLabelImage::Layout layout = MenuBarLabelImage::Layout::full;
    /// Some entry has a value of exactly 0 left; kept in the `off` mode, where no segment shows.
    bool showsWarning = false;
    /// Plain text, not translated further: "Brelt", then one description per entry, joined by ", ".
    std::string accessibilityLabel;
    /// The tooltip's lines (none in the `off` mode): for each provider section of the snapshot, as
    /// the popover lists them, its entries' descriptions, or one line without figures when it has
    /// no reading; a provider kept out of the menu bar has none.
    std::vector<std::string> descriptions;
    friend bool operator==(const Rendering&, const Rendering&) = default;
  };
  [[nodiscard]] Rendering rendering(Date now) const;

  /// The first moment after `now` at which the rendering may change with no new snapshot: the
  /// earliest reset time still to come of any window of the snapshot (a window past its reset
  /// awaits a refresh and no longer shows its reading). None when no reset is to come.
  [[nodiscard]] std::optional<Date> nextChange(Date now) const;
};

}  // namespace brelt
