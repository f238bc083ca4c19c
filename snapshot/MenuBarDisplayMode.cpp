/*
 * Settles which display mode applies and maps a mode to its windows, symbol and titles. The
 * overload taking `UserDefaults` only reads the three saved values; the one taking plain values
 * holds all the precedence rules. `windowSelection` then reduces the mode to the windows that
 * `MenuBarContent` keeps. Nothing here holds state, so each call depends on its arguments or the
 * defaults alone.
 */
#include "snapshot/MenuBarDisplayMode.h"

namespace brelt {

MenuBarWindowSelection menuBarWindowSelectionFromSavedValue(const std::optional<std::string>& savedValue) {
  // An empty optional compares unequal to any text, so an absent value falls through to `both`
  // without a test of its own.
  if (savedValue == "fiveHour") return MenuBarWindowSelection::fiveHour;
  if (savedValue == "weekly") return MenuBarWindowSelection::weekly;
  return MenuBarWindowSelection::both;
}

std::string title(MenuBarWindowSelection selection, ResolvedAppLanguage language) {
  switch (selection) {
    case MenuBarWindowSelection::both:
      return text(language, "5시간·주간", "5h · Weekly");
    case MenuBarWindowSelection::fiveHour:
      return text(language, "5시간만", "5h only");
    case MenuBarWindowSelection::weekly:
      return text(language, "주간만", "Weekly only");
  }
  return {};
}

bool showsFigures(MenuBarDisplayMode mode) { return mode != MenuBarDisplayMode::off; }

bool showsTwoFigures(MenuBarDisplayMode mode) { return mode == MenuBarDisplayMode::full; }

MenuBarWindowSelection windowSelection(MenuBarDisplayMode mode) {
  switch (mode) {
    case MenuBarDisplayMode::fiveHour:
      return MenuBarWindowSelection::fiveHour;
    case MenuBarDisplayMode::weekly:
      return MenuBarWindowSelection::weekly;
    // `compact` shows one figure but needs both windows, since the binding limit is found by
    // comparing them. `off` also gives `both`, so hiding the figures is a matter for
    // `showsFigures`, not for this selection.
    case MenuBarDisplayMode::full:
    case MenuBarDisplayMode::compact:
    case MenuBarDisplayMode::off:
      return MenuBarWindowSelection::both;
  }
  return MenuBarWindowSelection::both;
}

std::string_view symbolName(MenuBarDisplayMode mode) {
  switch (mode) {
    case MenuBarDisplayMode::full:
      return "percent";
    case MenuBarDisplayMode::compact:
      return "number";
    case MenuBarDisplayMode::fiveHour:
      return "clock";
    case MenuBarDisplayMode::weekly:
      return "calendar";
    case MenuBarDisplayMode::off:
      return "gauge.medium";
  }
  return {};
}

std::string title(MenuBarDisplayMode mode, ResolvedAppLanguage language) {
  switch (mode) {
    case MenuBarDisplayMode::full:
      return text(language, "5시간 · 주간", "5h · Weekly");
    case MenuBarDisplayMode::compact:
      return text(language, "간단 (임박 한도)", "Compact (binding limit)");
    case MenuBarDisplayMode::fiveHour:
      return text(language, "5시간만", "5h only");
    case MenuBarDisplayMode::weekly:
      return text(language, "주간만", "Weekly only");
    case MenuBarDisplayMode::off:
      return text(language, "끔 (아이콘만)", "Off (icon only)");
  }
  return {};
}

MenuBarDisplayMode resolveMenuBarDisplayMode(const std::optional<std::string>& savedMode,
                                             const std::optional<std::string>& legacyWindowSelection,
                                             bool legacyShowsSummary) {
  // An absent text and a text that names no mode both end up as an empty optional here, and both
  // go on to the older settings below.
  if (auto saved = savedMode ? fromRawValue<MenuBarDisplayMode>(*savedMode) : std::nullopt) {
    switch (*saved) {
      case MenuBarDisplayMode::fiveHour:
      case MenuBarDisplayMode::weekly:
      case MenuBarDisplayMode::off:
        // These modes are already specific, so the older window choice is not consulted: a saved
        // `off` stays `off` even beside "weekly".
        return *saved;
      case MenuBarDisplayMode::full:
      case MenuBarDisplayMode::compact:
        // A saved "full" beside an older "weekly" gives `weekly`. For `full` or `compact` to take
        // effect, the older key must therefore hold neither "fiveHour" nor "weekly". The older
        // flag plays no part on this path.
        if (legacyWindowSelection == "fiveHour") return MenuBarDisplayMode::fiveHour;
        if (legacyWindowSelection == "weekly") return MenuBarDisplayMode::weekly;
        return *saved;
    }
  }
  // The flag is tested before the window choice, so false with "weekly" gives `off`, not `weekly`.
  if (!legacyShowsSummary) return MenuBarDisplayMode::off;
  if (legacyWindowSelection == "fiveHour") return MenuBarDisplayMode::fiveHour;
  if (legacyWindowSelection == "weekly") return MenuBarDisplayMode::weekly;
  return MenuBarDisplayMode::full;
}

MenuBarDisplayMode resolveMenuBarDisplayMode(const UserDefaults& defaults) {
  // With none of the three keys saved, the flag counts as true and the result is `full`.
  return resolveMenuBarDisplayMode(defaults.string(kMenuBarDisplayModeStorageKey),
                                   defaults.string(kMenuBarLegacyWindowSelectionKey),
                                   defaults.boolean(kMenuBarLegacyShowsSummaryKey).value_or(true));
}

}  // namespace brelt
