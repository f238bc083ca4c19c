#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/AppLanguage.h"
#include "base/Enum.h"
#include "base/UserDefaults.h"

namespace brelt {

/// Which windows the menu-bar label counts.
enum class MenuBarWindowSelection { both, fiveHour, weekly };

/// What the menu-bar label shows per entry: both figures, the binding figure, the five-hour or the
/// weekly figure, or the icon only.
enum class MenuBarDisplayMode { full, compact, fiveHour, weekly, off };

template <>
struct EnumTraits<MenuBarWindowSelection> {
  static constexpr std::array<std::pair<MenuBarWindowSelection, std::string_view>, 3> cases{
      {{MenuBarWindowSelection::both, "both"},
       {MenuBarWindowSelection::fiveHour, "fiveHour"},
       {MenuBarWindowSelection::weekly, "weekly"}}};
};
template <>
struct EnumTraits<MenuBarDisplayMode> {
  static constexpr std::array<std::pair<MenuBarDisplayMode, std::string_view>, 5> cases{
      {{MenuBarDisplayMode::full, "full"},
       {MenuBarDisplayMode::compact, "compact"},
       {MenuBarDisplayMode::fiveHour, "fiveHour"},
       {MenuBarDisplayMode::weekly, "weekly"},
       {MenuBarDisplayMode::off, "off"}}};
};

/// The user-defaults key of the window selection; the display mode reads it as its older setting.
inline constexpr std::string_view kMenuBarWindowSelectionStorageKey = "menuBarWindowSelection";
/// The user-defaults key of the display mode.
inline constexpr std::string_view kMenuBarDisplayModeStorageKey = "menuBarSummaryMode";
/// The older flag (true or false) that the display mode falls back on while no mode is saved.
inline constexpr std::string_view kMenuBarLegacyShowsSummaryKey = "showMenuBarInlineSummary";
/// The older window choice that still narrows a saved `full` or `compact`.
inline constexpr std::string_view kMenuBarLegacyWindowSelectionKey = kMenuBarWindowSelectionStorageKey;

/// "fiveHour" and "weekly" give those cases; "both", every other text and an absent value give
/// `both` (exact, case-sensitive).
[[nodiscard]] MenuBarWindowSelection menuBarWindowSelectionFromSavedValue(const std::optional<std::string>& savedValue);
/// "5시간·주간" / "5h · Weekly", "5시간만" / "5h only", "주간만" / "Weekly only".
[[nodiscard]] std::string title(MenuBarWindowSelection selection, ResolvedAppLanguage language);

/// False for `off` only.
[[nodiscard]] bool showsFigures(MenuBarDisplayMode mode);
/// True for `full` only.
[[nodiscard]] bool showsTwoFigures(MenuBarDisplayMode mode);
/// `fiveHour` and `weekly` narrow the windows; every other mode counts both.
[[nodiscard]] MenuBarWindowSelection windowSelection(MenuBarDisplayMode mode);
/// The name of the mode's symbol image: "percent", "number", "clock", "calendar", "gauge.medium".
[[nodiscard]] std::string_view symbolName(MenuBarDisplayMode mode);
[[nodiscard]] std::string title(MenuBarDisplayMode mode, ResolvedAppLanguage language);

/// The mode to show. A saved mode wins, but an older window choice of "fiveHour" or "weekly" still
/// narrows a saved `full` or `compact`. Without a saved mode (or with a text that names none) the
/// older flag decides: false gives `off`; else the older window choice, `full` by default.
/// Comparisons are exact.
[[nodiscard]] MenuBarDisplayMode resolveMenuBarDisplayMode(const std::optional<std::string>& savedMode,
                                                           const std::optional<std::string>& legacyWindowSelection,
                                                           bool legacyShowsSummary);

/// The same from the user defaults: the texts under "menuBarSummaryMode" and
/// "menuBarWindowSelection", and the flag under "showMenuBarInlineSummary" when it is stored as a
/// flag (true otherwise).
[[nodiscard]] MenuBarDisplayMode resolveMenuBarDisplayMode(const UserDefaults& defaults);

}  // namespace brelt
