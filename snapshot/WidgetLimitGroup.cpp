/*
 * Turns a provider section's rows into the window lists and figure pairs that widgets draw. Google
 * sections first pass through a filter on scope, windows and the chosen model groups, and each
 * surviving row then contributes at most its primary window. Sections of other providers skip that
 * filter and list every window. The lists are sorted by duration before they become a group, and a
 * group can then be asked for its tightest window of a period. Results own copies of their rows
 * and windows, while the helpers in between pass pointers into a row vector that must outlive
 * them.
 */
#include "snapshot/WidgetLimitGroup.h"

#include <algorithm>
#include <cstdint>

#include "base/Hasher.h"
#include "base/Text.h"
#include "snapshot/UsageBucketOrder.h"

namespace brelt {

namespace {

constexpr std::string_view kClaudeGPTLabel = "Claude·GPT";

// Windows without a duration go last, and equal durations keep their incoming order: 10080, none,
// 300 becomes 300, 10080, none. Testing `a` before `b` makes two windows without a duration
// equivalent, as the sort's strict ordering requires.
void sortWindows(std::vector<WidgetLimitWindow>& windows) {
  std::stable_sort(windows.begin(), windows.end(), [](const WidgetLimitWindow& a, const WidgetLimitWindow& b) {
    if (!a.window.windowDurationMinutes) return false;
    if (!b.window.windowDurationMinutes) return true;
    return *a.window.windowDurationMinutes < *b.window.windowDurationMinutes;
  });
}

std::string captionOrTitle(const DisplayRowSnapshot& row, ResolvedAppLanguage language) {
  return UsageBucketOrder::googlePeriodCaption(row.bucketId, language).value_or(row.title);
}

// `row` points into the caller's row vector, so a pick must not outlive it; the window is the
// pick's own.
struct Pick {
  const DisplayRowSnapshot* row = nullptr;
  DisplayWindowSnapshot window;
};

// Reduces each row to its primary window at `at`, then lets `mostBindingWindow` choose among
// those. Rows without a primary window drop out, and nothing is returned when none is left.
std::optional<Pick> bestRowAndWindow(const std::vector<const DisplayRowSnapshot*>& rows, Date at) {
  std::vector<Pick> candidates;
  for (const auto* row : rows) {
    if (auto primary = row->primaryWindowForWidget(at)) candidates.push_back({row, std::move(*primary)});
  }
  if (candidates.empty()) return std::nullopt;

  return mostBindingWindow(candidates, at,
                           [](const Pick& pick) -> const DisplayWindowSnapshot& { return pick.window; });
}

// Keeps the row order and returns pointers into `rows`, which must stay alive and unchanged while
// they are used.
std::vector<const DisplayRowSnapshot*> rowsOf(const std::vector<DisplayRowSnapshot>& rows,
                                              AntigravityModelGroup group) {
  std::vector<const DisplayRowSnapshot*> members;
  for (const auto& row : rows) {
    if (matches(group, row.bucketId)) members.push_back(&row);
  }
  return members;
}

std::vector<WidgetLimitGroup> nonGoogleGroups(const ProviderSnapshotSection& section) {
  std::vector<const DisplayRowSnapshot*> shown;
  for (const auto& row : section.rows) {
    if (!row.windows.empty()) shown.push_back(&row);
  }
  std::vector<WidgetLimitWindow> windows;
  for (const auto* row : shown) {
    for (const auto& window : row->windows) {
      // Only rows that have windows count here, so a second row without any leaves the plain
      // window labels in place. With two such rows the title is put in front, since both may carry
      // a window of the same label.
      std::string label = shown.size() == 1 ? window.windowLabel : row->title + " · " + window.windowLabel;
      // The row id in front keeps ids apart when two rows have the same window key.
      windows.push_back({row->id + "::" + window.windowKey, std::move(label), window, *row});
    }
  }
  if (windows.empty()) return {};
  sortWindows(windows);
  return {{section.provider, std::nullopt, std::move(windows)}};
}

}  // namespace

// Key or duration alone is enough, so a window with another key still counts as weekly at 10080
// minutes. An absent duration equals neither number.
bool matches(WidgetLimitPeriod period, const DisplayWindowSnapshot& window) {
  switch (period) {
    case WidgetLimitPeriod::fiveHour:
      return window.windowKey == "five_hour" || window.windowDurationMinutes == 300;
    case WidgetLimitPeriod::weekly:
      return window.windowKey == "seven_day" || window.windowDurationMinutes == 10080;
  }
  return false;
}

bool operator==(const WidgetLimitWindow& a, const WidgetLimitWindow& b) {
  return canonicallyEqual(a.id, b.id) && canonicallyEqual(a.label, b.label) && a.window == b.window && a.row == b.row;
}

// Covers the same four fields as `==`; a field added to one must be added to the other, or equal
// values could hash differently.
std::size_t WidgetLimitWindow::hashValue() const {
  Hasher h;
  h.text(id);
  h.text(label);
  h.combine(window.hashValue());
  h.combine(row.hashValue());
  return h.finalize();
}

std::string WidgetLimitGroup::id() const {
  std::string text(rawValue(provider));
  if (group) text += "-" + std::string(rawValue(*group));
  return text;
}

std::string WidgetLimitGroup::title() const {
  // The qualifier is needed because the member `title` hides the free function of that name.
  if (group) return brelt::title(*group);
  return shortName(provider);
}

std::optional<WidgetLimitWindow> WidgetLimitGroup::window(WidgetLimitPeriod period, Date at) const {
  const WidgetLimitWindow* best = nullptr;
  std::optional<double> bestPercent;
  for (const auto& candidate : windows) {
    if (!matches(period, candidate.window)) continue;
    const auto percent = candidate.window.effectiveStatus(at).comparablePercent();
    // The first match is taken even without a percent. Later ones replace it only with a percent
    // that is strictly lower, or when the best has none: none, 40, 25, 25 ends at the first 25.
    if (best == nullptr || (percent && (!bestPercent || *percent < *bestPercent))) {
      best = &candidate;
      bestPercent = percent;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

bool operator==(const WidgetLimitGroup& a, const WidgetLimitGroup& b) {
  return a.provider == b.provider && a.group == b.group && a.windows == b.windows;
}

std::size_t WidgetLimitGroup::hashValue() const {
  Hasher h;
  h.text(rawValue(provider));
  h.optional(group, [&](AntigravityModelGroup g) { h.text(rawValue(g)); });
  // Order matters in both the hash and `==`: the same windows in another order make a different
  // group.
  h.integer(static_cast<std::int64_t>(windows.size()));
  for (const auto& w : windows) h.combine(w.hashValue());
  return h.finalize();
}

bool operator==(const WidgetMediumPair& a, const WidgetMediumPair& b) {
  return canonicallyEqual(a.label, b.label) && canonicallyEqualOptional(a.period, b.period) && a.window == b.window;
}

std::vector<DisplayRowSnapshot> googleWidgetRows(const ProviderSnapshotSection& section,
                                                 MenuBarAntigravityGroups groups) {
  std::vector<DisplayRowSnapshot> codeRows;
  for (const auto& row : section.rows) {
    if (row.scope == UsageScope::code && !row.windows.empty()) codeRows.push_back(row);
  }
  // Without a model-group row the setting has no effect. An empty list also returns here, as
  // `none_of` is true for it.
  if (std::none_of(codeRows.begin(), codeRows.end(), isModelGroupRow)) return codeRows;
  std::vector<DisplayRowSnapshot> kept;
  for (auto& row : codeRows) {
    // Once one model-group row exists, this test applies to all the code rows, so the result can
    // be empty.
    if (includes(groups, row.bucketId)) kept.push_back(std::move(row));
  }
  return kept;
}

std::vector<WidgetLimitGroup> widgetLimitGroups(const ProviderSnapshotSection& section, MenuBarAntigravityGroups groups,
                                                Date at, ResolvedAppLanguage language) {
  // `groups`, `at` and `language` play no part for other providers.
  if (section.provider != AIProvider::google) return nonGoogleGroups(section);

  const std::vector<DisplayRowSnapshot> rows = googleWidgetRows(section, groups);
  if (rows.empty()) return {};

  if (std::none_of(rows.begin(), rows.end(), isModelGroupRow)) {
    std::vector<WidgetLimitWindow> windows;
    for (const auto& row : rows) {
      if (auto primary = row.primaryWindowForWidget(at))
        windows.push_back({row.id, row.title, std::move(*primary), row});
    }
    if (windows.empty()) return {};
    sortWindows(windows);
    return {{AIProvider::google, std::nullopt, std::move(windows)}};
  }

  std::vector<WidgetLimitGroup> result;
  // Qualified because the parameter `groups` hides the function. Its order decides the order of
  // the blocks.
  for (auto group : brelt::groups(groups)) {
    std::vector<WidgetLimitWindow> windows;
    for (const auto* row : rowsOf(rows, group)) {
      if (auto primary = row->primaryWindowForWidget(at)) {
        windows.push_back({row->id, captionOrTitle(*row, language), std::move(*primary), *row});
      }
    }
    // A model group without a window yields no block, so no returned group is empty.
    if (windows.empty()) continue;
    sortWindows(windows);
    result.push_back({AIProvider::google, group, std::move(windows)});
  }
  return result;
}

std::vector<WidgetMediumPair> googleMediumWidgetPairs(const ProviderSnapshotSection& section,
                                                      MenuBarAntigravityGroups groups, Date at,
                                                      ResolvedAppLanguage language) {
  const std::vector<DisplayRowSnapshot> rows = googleWidgetRows(section, groups);
  if (rows.empty()) return {};

  std::vector<WidgetMediumPair> pairs;
  if (std::none_of(rows.begin(), rows.end(), isModelGroupRow)) {
    // A row without a window gives no pair, and no later row takes its place.
    for (std::size_t i = 0; i < rows.size() && i < 2; ++i) {
      if (auto primary = rows[i].primaryWindowForWidget(at))
        pairs.push_back({rows[i].title, std::nullopt, std::move(*primary)});
    }
    return pairs;
  }

  const auto gemini = rowsOf(rows, AntigravityModelGroup::gemini);
  const auto claudeGPT = rowsOf(rows, AntigravityModelGroup::claudeGPT);
  // With both groups chosen, each gives its one best figure, Gemini first. If either has none,
  // control falls through to the single-group layouts below, which can show two figures of one
  // group.
  if (groups == MenuBarAntigravityGroups::geminiAndClaudeGPT) {
    auto geminiPick = bestRowAndWindow(gemini, at);
    auto claudeGPTPick = bestRowAndWindow(claudeGPT, at);
    if (geminiPick && claudeGPTPick) {
      return {{title(AntigravityModelGroup::gemini), captionOrTitle(*geminiPick->row, language),
               std::move(geminiPick->window)},
              {std::string(kClaudeGPTLabel), captionOrTitle(*claudeGPTPick->row, language),
               std::move(claudeGPTPick->window)}};
    }
  }
  if (!gemini.empty()) {
    for (std::size_t i = 0; i < gemini.size() && i < 2; ++i) {
      if (auto primary = gemini[i]->primaryWindowForWidget(at)) {
        // The caption is the label here and the period stays absent; the Claude·GPT pairs below
        // carry the group name as label and the caption as period.
        pairs.push_back({captionOrTitle(*gemini[i], language), std::nullopt, std::move(*primary)});
      }
    }
    return pairs;
  }
  for (std::size_t i = 0; i < claudeGPT.size() && i < 2; ++i) {
    if (auto primary = claudeGPT[i]->primaryWindowForWidget(at)) {
      pairs.push_back({std::string(kClaudeGPTLabel), captionOrTitle(*claudeGPT[i], language), std::move(*primary)});
    }
  }
  return pairs;
}

std::string periodTitle(WidgetLimitPeriod period, ResolvedAppLanguage language) {
  switch (period) {
    case WidgetLimitPeriod::fiveHour:
      return text(language, "5시간", "5h");
    case WidgetLimitPeriod::weekly:
      return text(language, "주간", "Weekly");
  }
  return {};
}

// Differs from `periodTitle` only in the English weekly text.
std::string periodShortTitle(WidgetLimitPeriod period, ResolvedAppLanguage language) {
  switch (period) {
    case WidgetLimitPeriod::fiveHour:
      return text(language, "5시간", "5h");
    case WidgetLimitPeriod::weekly:
      return text(language, "주간", "Wk");
  }
  return {};
}

}  // namespace brelt
