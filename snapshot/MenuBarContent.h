#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/MenuBarDisplayMode.h"
#include "snapshot/ProviderSnapshotSection.h"
#include "snapshot/UsageValueBasis.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// The user-defaults key of the providers hidden from the menu bar, saved as text.
inline constexpr std::string_view kMenuBarHiddenProvidersStorageKey = "menuBarHiddenProviders";

/// The figures of one entry in a value basis; `binding` is the limit closest to running out.
struct MenuBarFigures {
  std::optional<double> fiveHour{};
  std::optional<double> weekly{};
  std::optional<double> binding{};
  friend bool operator==(const MenuBarFigures&, const MenuBarFigures&) = default;
};

/// The remaining percents of one menu-bar entry.
struct MenuBarRemaining {
  std::optional<double> fiveHour{};
  std::optional<double> weekly{};

  /// `both` keeps both values; `fiveHour` drops `weekly`; `weekly` drops `fiveHour`.
  [[nodiscard]] MenuBarRemaining limited(MenuBarWindowSelection to) const;
  /// `fiveHour`, `weekly`, in that order.
  [[nodiscard]] std::array<std::optional<double>, 2> values() const;
  /// Each value in the basis (100 minus it for `used`); `binding` is the smaller remaining value,
  /// then converted, so in `used` it is the larger used share.
  [[nodiscard]] MenuBarFigures figures(UsageValueBasis in) const;

  friend bool operator==(const MenuBarRemaining&, const MenuBarRemaining&) = default;
};

/// One segment of the menu-bar label; `group` is set for Google entries only.
struct MenuBarEntry {
  AIProvider provider = AIProvider::openai;
  std::optional<AntigravityModelGroup> group{};
  MenuBarRemaining remaining{};
  friend bool operator==(const MenuBarEntry&, const MenuBarEntry&) = default;
};

/// The settings that decide the menu-bar entries.
struct MenuBarContent {
  std::set<AIProvider> hiddenProviders{};
  MenuBarWindowSelection windows = MenuBarWindowSelection::both;
  MenuBarAntigravityGroups antigravityGroups = MenuBarAntigravityGroups::gemini;

  /// The hidden set from its text; the windows and groups through their saved-value rules.
  [[nodiscard]] static MenuBarContent fromSavedValues(const std::optional<std::string>& savedHiddenProviders,
                                                      const std::optional<std::string>& savedWindows,
                                                      const std::optional<std::string>& savedAntigravityGroups);
  /// As above, with the windows of the display mode.
  [[nodiscard]] static MenuBarContent fromSavedValues(const std::optional<std::string>& savedHiddenProviders,
                                                      MenuBarDisplayMode displayMode,
                                                      const std::optional<std::string>& savedAntigravityGroups);
  [[nodiscard]] static MenuBarContent fromSavedValues(const std::optional<std::string>& savedHiddenProviders,
                                                      MenuBarDisplayMode displayMode,
                                                      MenuBarAntigravityGroups antigravityGroups);

  /// Split at ","; empty pieces dropped; a piece that is exactly a provider's raw value adds it,
  /// any other piece is ignored. Absent gives the empty set.
  [[nodiscard]] static std::set<AIProvider> decodeHiddenProviders(const std::optional<std::string>& text);
  /// The raw values in provider order, joined with ","; the empty set gives "".
  [[nodiscard]] static std::string encodeHiddenProviders(const std::set<AIProvider>& providers);

  /// The entries for the snapshot at `at`, in section order: nothing for a hidden provider; for
  /// Google one entry per chosen model group, even without values; for any other provider one entry
  /// unless both of its values are absent (tested before the windows limit them).
  [[nodiscard]] std::vector<MenuBarEntry> entries(const WidgetSnapshotV1& in, Date at) const;

  friend bool operator==(const MenuBarContent&, const MenuBarContent&) = default;
};

/// The remaining percents of a section at `at`. Google: the five-hour window of the group's
/// five-hour bucket and the weekly window of its weekly bucket (first `code` row, exact ids and
/// keys). Any other provider (the group ignored): the lowest available percent over all windows
/// keyed "five_hour" or lasting 300 minutes, and over those keyed "seven_day" or lasting 10080.
[[nodiscard]] MenuBarRemaining menuBarRemaining(const ProviderSnapshotSection& section, Date at,
                                                AntigravityModelGroup group);

}  // namespace brelt
