/*
 * Turns a widget snapshot into the segments of the menu-bar label. `fromSavedValues` builds the
 * settings; `entries` then walks the snapshot's sections, gets two remaining percents for each
 * from `menuBarRemaining`, and has `limited` drop the window that was not chosen. The numbers stay
 * remaining percents along this whole path, and `figures` converts them to the wanted basis as the
 * last step.
 */
#include "snapshot/MenuBarContent.h"

#include <algorithm>

namespace brelt {

namespace {

constexpr std::string_view kFiveHourKey = "five_hour";
constexpr std::string_view kWeeklyKey = "seven_day";

// Key or length is enough, so a 300-minute window under another key counts too. The two tests are
// independent: a window keyed "five_hour" but lasting 10080 minutes passes both.
bool isFiveHour(const DisplayWindowSnapshot& w) {
  return w.windowKey == kFiveHourKey || w.windowDurationMinutes == 300;
}
bool isWeekly(const DisplayWindowSnapshot& w) { return w.windowKey == kWeeklyKey || w.windowDurationMinutes == 10080; }

// An absent value stays absent in either basis, so "no reading" never turns into a 0 or 100.
std::optional<double> inBasis(UsageValueBasis basis, const std::optional<double>& remaining) {
  if (!remaining) return std::nullopt;
  return percent(basis, *remaining);
}

}  // namespace

MenuBarRemaining MenuBarRemaining::limited(MenuBarWindowSelection to) const {
  switch (to) {
    case MenuBarWindowSelection::both:
      return *this;
    case MenuBarWindowSelection::fiveHour:
      return {fiveHour, std::nullopt};
    case MenuBarWindowSelection::weekly:
      return {std::nullopt, weekly};
  }
  return *this;
}

std::array<std::optional<double>, 2> MenuBarRemaining::values() const { return {fiveHour, weekly}; }

MenuBarFigures MenuBarRemaining::figures(UsageValueBasis in) const {
  std::optional<double> binding = fiveHour;
  // The choice is made on remaining values, before conversion. With 40 and 25 left, `binding` is
  // 25 and shows as 75 in `used`; picking the smaller converted value would give 60, the wrong
  // limit. A lone value binds by itself.
  if (weekly && (!binding || *weekly < *binding)) binding = weekly;
  return {inBasis(in, fiveHour), inBasis(in, weekly), inBasis(in, binding)};
}

MenuBarContent MenuBarContent::fromSavedValues(const std::optional<std::string>& savedHiddenProviders,
                                               const std::optional<std::string>& savedWindows,
                                               const std::optional<std::string>& savedAntigravityGroups) {
  return {decodeHiddenProviders(savedHiddenProviders), menuBarWindowSelectionFromSavedValue(savedWindows),
          menuBarAntigravityGroupsFromSavedValue(savedAntigravityGroups)};
}

MenuBarContent MenuBarContent::fromSavedValues(const std::optional<std::string>& savedHiddenProviders,
                                               MenuBarDisplayMode displayMode,
                                               const std::optional<std::string>& savedAntigravityGroups) {
  return fromSavedValues(savedHiddenProviders, displayMode,
                         menuBarAntigravityGroupsFromSavedValue(savedAntigravityGroups));
}

MenuBarContent MenuBarContent::fromSavedValues(const std::optional<std::string>& savedHiddenProviders,
                                               MenuBarDisplayMode displayMode,
                                               MenuBarAntigravityGroups antigravityGroups) {
  return {decodeHiddenProviders(savedHiddenProviders), windowSelection(displayMode), antigravityGroups};
}

std::set<AIProvider> MenuBarContent::decodeHiddenProviders(const std::optional<std::string>& text) {
  std::set<AIProvider> hidden;
  if (!text) return hidden;
  std::string_view rest = *text;
  while (true) {
    const auto comma = rest.find(',');
    // Without a further comma `substr(0, npos)` takes all that is left, so the last piece is
    // tested before the loop ends. Pieces are not trimmed: a space after a comma makes that name
    // unknown.
    if (auto provider = fromRawValue<AIProvider>(rest.substr(0, comma))) hidden.insert(*provider);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return hidden;
}

std::string MenuBarContent::encodeHiddenProviders(const std::set<AIProvider>& providers) {
  std::string text;
  // Walking the list of cases instead of the set makes the text's order that of the list, so equal
  // sets give equal texts.
  for (auto provider : allCases<AIProvider>()) {
    if (providers.count(provider) == 0) continue;
    if (!text.empty()) text += ',';
    text += rawValue(provider);
  }
  return text;
}

std::vector<MenuBarEntry> MenuBarContent::entries(const WidgetSnapshotV1& in, Date at) const {
  std::vector<MenuBarEntry> result;
  for (const auto& section : in.providers) {
    if (hiddenProviders.count(section.provider) != 0) continue;
    if (section.provider == AIProvider::google) {
      for (auto group : groups(antigravityGroups)) {
        result.push_back({AIProvider::google, group, menuBarRemaining(section, at, group).limited(windows)});
      }
      continue;
    }
    // The group is only a filler here, as `menuBarRemaining` reads it for Google alone.
    const MenuBarRemaining remaining = menuBarRemaining(section, at, AntigravityModelGroup::gemini);
    // Testing before `limited` keeps a provider that has only a weekly value while five-hour is
    // chosen: its entry stays, with both values empty.
    if (!remaining.fiveHour && !remaining.weekly) continue;
    result.push_back({section.provider, std::nullopt, remaining.limited(windows)});
  }
  return result;
}

MenuBarRemaining menuBarRemaining(const ProviderSnapshotSection& section, Date at, AntigravityModelGroup group) {
  if (section.provider == AIProvider::google) {
    return {section.bucketWindowMinimum(fiveHourBucketId(group), kFiveHourKey, at),
            section.bucketWindowMinimum(weeklyBucketId(group), kWeeklyKey, at)};
  }
  // Windows are gathered across all rows before the minimum is taken, so the tightest row decides.
  // One window may land in both lists.
  std::vector<DisplayWindowSnapshot> fiveHour;
  std::vector<DisplayWindowSnapshot> weekly;
  for (const auto& row : section.rows) {
    for (const auto& window : row.windows) {
      if (isFiveHour(window)) fiveHour.push_back(window);
      if (isWeekly(window)) weekly.push_back(window);
    }
  }
  return {ProviderSnapshotSection::lowestAvailablePercent(fiveHour, at),
          ProviderSnapshotSection::lowestAvailablePercent(weekly, at)};
}

}  // namespace brelt
