#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/ProviderSnapshotSection.h"

namespace brelt {

// How the widgets group a section's windows into lines and blocks: per provider, and for Google
// per chosen Antigravity model group. Pure values with no JSON form.

/// The two periods a widget line shows, five-hour first.
enum class WidgetLimitPeriod { fiveHour, weekly };

template <>
struct EnumTraits<WidgetLimitPeriod> {
  static constexpr std::array<std::pair<WidgetLimitPeriod, std::string_view>, 2> cases{
      {{WidgetLimitPeriod::fiveHour, "fiveHour"}, {WidgetLimitPeriod::weekly, "weekly"}}};
};

/// "5h" / "5시간", "Weekly" / "주간".
[[nodiscard]] std::string periodTitle(WidgetLimitPeriod period, ResolvedAppLanguage language);
/// "5h" / "5시간", "Wk" / "주간".
[[nodiscard]] std::string periodShortTitle(WidgetLimitPeriod period, ResolvedAppLanguage language);

/// Five-hour: the key "five_hour" or a duration of 300 minutes; weekly: "seven_day" or 10080.
[[nodiscard]] bool matches(WidgetLimitPeriod period, const DisplayWindowSnapshot& window);

/// One window as a widget line shows it, with the row it came from.
struct WidgetLimitWindow {
  std::string id{};
  std::string label{};
  DisplayWindowSnapshot window{};
  DisplayRowSnapshot row{};

  friend bool operator==(const WidgetLimitWindow& a, const WidgetLimitWindow& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// The windows one line or block of a widget shows, shortest window first.
struct WidgetLimitGroup {
  AIProvider provider = AIProvider::openai;
  /// Set for Google groups made per model group.
  std::optional<AntigravityModelGroup> group{};
  std::vector<WidgetLimitWindow> windows{};

  /// "openai", "anthropic", "google", or with a model group "google-gemini", "google-claudeGPT".
  [[nodiscard]] std::string id() const;
  /// "Gemini" or "Claude·GPT" for a model group; else "ChatGPT", "Claude" or "Gemini" (both
  /// languages).
  [[nodiscard]] std::string title() const;
  /// The group's window of the period at `at` that binds most: the lowest available percent, the
  /// earlier window on ties and when none shows a percent. Absent when no window has the period.
  [[nodiscard]] std::optional<WidgetLimitWindow> window(WidgetLimitPeriod period, Date at) const;

  friend bool operator==(const WidgetLimitGroup& a, const WidgetLimitGroup& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// One of the at most two figures the medium widget shows for a Google section.
struct WidgetMediumPair {
  std::string label{};
  std::optional<std::string> period{};
  DisplayWindowSnapshot window{};

  friend bool operator==(const WidgetMediumPair& a, const WidgetMediumPair& b);
};

/// The section's `code` rows that have windows; when some is a model-group row, only those the
/// setting includes. Looks at scope, windows and bucket ids, not at the provider.
[[nodiscard]] std::vector<DisplayRowSnapshot> googleWidgetRows(const ProviderSnapshotSection& section,
                                                               MenuBarAntigravityGroups groups);

/// The section's limit groups at `at`. Other providers: one group of every window of the rows with
/// windows (labelled by the window, or by row title and window when several rows show). Google: one
/// group of each row's widget window without model-group rows; otherwise one group per chosen model
/// group, labelled by period caption, leaving out rows of no model group.
[[nodiscard]] std::vector<WidgetLimitGroup> widgetLimitGroups(const ProviderSnapshotSection& section,
                                                              MenuBarAntigravityGroups groups, Date at,
                                                              ResolvedAppLanguage language);

/// The medium widget's pairs for a Google section at `at`, at most two.
[[nodiscard]] std::vector<WidgetMediumPair> googleMediumWidgetPairs(const ProviderSnapshotSection& section,
                                                                    MenuBarAntigravityGroups groups, Date at,
                                                                    ResolvedAppLanguage language);

}  // namespace brelt

template <>
struct std::hash<brelt::WidgetLimitWindow> {
  std::size_t operator()(const brelt::WidgetLimitWindow& v) const { return v.hashValue(); }
};
template <>
struct std::hash<brelt::WidgetLimitGroup> {
  std::size_t operator()(const brelt::WidgetLimitGroup& v) const { return v.hashValue(); }
};
