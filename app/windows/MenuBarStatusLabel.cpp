/*
 * Turns a snapshot and the saved tray settings into image segments, a warning flag, a spoken label
 * and tooltip lines. make() settles the mode, basis and content once; rendering() then asks the
 * content for its entries at a given moment and derives every output from that one list, so
 * picture and texts agree. nextChange() tells the caller when to render again if no new snapshot
 * arrives. The helpers above them build the wording for one entry and are shared by the spoken
 * label and the tooltip.
 */
#include "app/windows/MenuBarStatusLabel.h"

#include <cmath>

namespace brelt {

namespace {

// The Claude·GPT group gets a name of its own because it shares its provider with another group,
// and the short name could not tell them apart.
std::string entryName(const MenuBarEntry& entry, ResolvedAppLanguage language) {
  if (entry.group == AntigravityModelGroup::claudeGPT) {
    return text(language, "Gemini Claude·GPT 모델", "Gemini Claude·GPT models");
  }
  return shortName(entry.provider);
}

// A missing reading is worded as "none", so it cannot be mistaken for a figure of 0.
std::string figureText(const std::optional<double>& figure, UsageValueBasis basis, ResolvedAppLanguage language) {
  if (!figure) return text(language, "없음", "none");
  return formatPercent(basis, *figure, language);
}

// Names the same windows that the mode stands for. Compact gives the binding figure without saying
// which window it comes from.
std::string describe(const MenuBarEntry& entry, MenuBarDisplayMode mode, UsageValueBasis basis,
                     ResolvedAppLanguage language) {
  const MenuBarFigures figures = entry.remaining.figures(basis);
  const std::string name = entryName(entry, language);
  switch (mode) {
    case MenuBarDisplayMode::full:
      return name + text(language, " 5시간 ", " 5h ") + figureText(figures.fiveHour, basis, language) +
             text(language, ", 주간 ", ", weekly ") + figureText(figures.weekly, basis, language);
    case MenuBarDisplayMode::compact:
      return name + " " + figureText(figures.binding, basis, language);
    case MenuBarDisplayMode::fiveHour:
      return name + text(language, " 5시간 ", " 5h ") + figureText(figures.fiveHour, basis, language);
    case MenuBarDisplayMode::weekly:
      return name + text(language, " 주간 ", " weekly ") + figureText(figures.weekly, basis, language);
    case MenuBarDisplayMode::off:
      return name;
  }
  // The switch has no default label, so compilers can warn when a new mode is left out; this line
  // covers a value outside the listed ones.
  return name;
}

}  // namespace

MenuBarStatusLabel MenuBarStatusLabel::make(const WidgetSnapshotV1& snapshot,
                                            const std::optional<std::string>& savedDisplayMode,
                                            const std::optional<std::string>& legacyWindowSelection,
                                            bool legacyShowsSummary,
                                            const std::optional<std::string>& savedHiddenProviders) {
  MenuBarStatusLabel label;
  label.snapshot = snapshot;
  label.mode = resolveMenuBarDisplayMode(savedDisplayMode, legacyWindowSelection, legacyShowsSummary);
  label.basis = snapshot.usageValueBasis();
  // Needs label.mode, so it has to come after the mode is resolved above.
  label.content =
      MenuBarContent::fromSavedValues(savedHiddenProviders, label.mode, snapshot.antigravityDisplayGroups());
  return label;
}

MenuBarStatusLabel::Rendering MenuBarStatusLabel::rendering(Date now) const {
  // Fetched in the off mode too, because the warning below depends on the entries even when no
  // segment is drawn.
  const std::vector<MenuBarEntry> entries = content.entries(snapshot, now);
  Rendering out;
  for (const MenuBarEntry& entry : entries) {
    for (const std::optional<double>& value : entry.remaining.values()) {
      // Tests the remaining values themselves, not the figures for the chosen basis, so switching
      // the basis does not change the warning. The match is exact: 0.4 left does not raise it.
      if (value && *value == 0) out.showsWarning = true;
    }
  }
  if (mode != MenuBarDisplayMode::off) {
    for (const MenuBarEntry& entry : entries) {
      out.segments.push_back(
          {entry.provider, entry.remaining.figures(basis), entry.group == AntigravityModelGroup::claudeGPT});
    }
  }
  // Full has a layout of its own; the other modes, off included, use the compact one.
  out.layout = mode == MenuBarDisplayMode::full ? MenuBarLabelImage::Layout::full : MenuBarLabelImage::Layout::compact;

  out.accessibilityLabel = "Brelt";
  if (mode != MenuBarDisplayMode::off) {
    // The snapshot's own language: English only when it says "en", Korean otherwise.
    const ResolvedAppLanguage language =
        snapshot.appLanguageID == std::optional<std::string>("en") ? ResolvedAppLanguage::en : ResolvedAppLanguage::ko;
    for (const MenuBarEntry& entry : entries) out.accessibilityLabel += ", " + describe(entry, mode, basis, language);
    // The tooltip lists what the popover lists, also a provider without a reading; one the person
    // keeps out of the tray's figures stays out.
    for (const ProviderSnapshotSection& section : snapshot.providers) {
      if (content.hiddenProviders.contains(section.provider)) continue;
      // Remembers the line count to find out whether this section adds anything. If it is 2 and
      // the provider has two entries it becomes 4; if it is still 2 afterwards, the provider has
      // no entry and gets one line without figures.
      const std::size_t before = out.descriptions.size();
      for (const MenuBarEntry& entry : entries) {
        if (entry.provider == section.provider) out.descriptions.push_back(describe(entry, mode, basis, language));
      }
      if (out.descriptions.size() == before) {
        out.descriptions.push_back(describe(MenuBarEntry{section.provider, std::nullopt, {}}, mode, basis, language));
      }
    }
  }
  return out;
}

// Scans every window of the snapshot, also those of hidden providers, so a wake-up may come
// without a visible change.
std::optional<Date> MenuBarStatusLabel::nextChange(Date now) const {
  std::optional<Date> next;
  for (const ProviderSnapshotSection& section : snapshot.providers) {
    for (const DisplayRowSnapshot& row : section.rows) {
      for (const DisplayWindowSnapshot& window : row.windows) {
        const std::optional<Date>& at = window.resetsAt;
        // Strictly later than now, so a caller waking exactly at a reset is not given the same
        // moment again. At now 150, resets at 100, 300 and 200 give 200. Non-finite times are
        // skipped, as a timer could not be set for them.
        if (at && std::isfinite(at->secondsSince1970) && *at > now && (!next || *at < *next)) next = at;
      }
    }
  }
  return next;
}

}  // namespace brelt
