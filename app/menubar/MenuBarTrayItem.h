#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/menubar/MenuBarLabelImage.h"
#include "base/AppLanguage.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/ProviderColors.h"

namespace brelt {

/// The menu-bar item as a desktop tray shows it: a square icon drawn for the tray's own slot (the
/// label's gauge glyph, or its warning triangle when a limit is used up) in the panel's colours,
/// the figures in its tooltip and the popover's commands in its context menu. Plain values: a
/// painter draws the plans, the tray protocol carries the rest.
namespace MenuBarTrayItem {

/// The slot sizes, in pixels, that the tray is offered an icon for; the tray picks the one that
/// fits (16 and 22 for most panels, 24 and 32 for larger ones, 48 for high-density screens).
inline constexpr std::array<int, 5> kIconPixelSizes{16, 22, 24, 32, 48};

/// What the icon of one square size shows, in pixels, in image coordinates with the origin at the
/// lower left and y pointing up (as the label's plan).
struct IconPlan {
  double size = 0;
  std::optional<MenuBarLabelImage::GaugeGlyph> gauge;
  std::optional<MenuBarLabelImage::WarningSymbol> warning;
};

/// The icon of `pixelSize` for a dark or light panel: the glyph fills the square. A size below one
/// pixel is taken as one.
[[nodiscard]] IconPlan iconPlan(int pixelSize, bool darkPanel, bool showsWarning);

/// The colour a panel of that scheme is drawn in where the program stands in for one (the status
/// strip used when the desktop has no tray).
[[nodiscard]] RGBColor panelBackground(bool darkPanel);

/// The tooltip: the program's name over one line per entry of the label.
struct ToolTip {
  std::string title;
  std::string description;
  friend bool operator==(const ToolTip&, const ToolTip&) = default;
};
[[nodiscard]] ToolTip toolTip(const std::vector<std::string>& descriptions);

/// The commands of the context menu: the popover's refresh, Dashboard, Settings and Quit.
enum class Command { refreshAll = 1, dashboard, settings, quit };
struct MenuItem {
  Command command = Command::refreshAll;
  std::string title;
  /// A separator is drawn above this item.
  bool separatorBefore = false;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
[[nodiscard]] std::vector<MenuItem> menuItems(ResolvedAppLanguage language);

}  // namespace MenuBarTrayItem
}  // namespace brelt
