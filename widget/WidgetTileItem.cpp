/*
 * Converts provider sections into the pieces the widget cards show: tiles, limit groups, links,
 * status tints and header texts. Google sections follow their own path, with one tile per row and
 * optional limit groups, while other providers get one tile per window. Header texts come in
 * several lengths built from the same section and entry date, so a view can fall back to a shorter
 * one.
 */
#include "widget/WidgetTileItem.h"

#include "base/Enum.h"
#include "base/UsageTimeFormatter.h"
#include "snapshot/AIProvider.h"
#include "snapshot/ProviderStatusCode.h"
#include "snapshot/UsageBucketOrder.h"

namespace brelt {

bool operator==(const WidgetTileItem& a, const WidgetTileItem& b) {
  return a.id == b.id && a.label == b.label && a.window == b.window && a.linkURL == b.linkURL;
}

std::vector<WidgetTileItem> WidgetTileItem::makeTiles(const ProviderSnapshotSection& section,
                                                      MenuBarAntigravityGroups groups, Date at,
                                                      ResolvedAppLanguage language) {
  std::vector<WidgetTileItem> tiles;
  if (section.provider == AIProvider::google) {
    for (const DisplayRowSnapshot& row : googleWidgetRows(section, groups)) {
      auto primary = row.primaryWindowForWidget(at);
      // A Google row without a primary window at this time gets no tile, so there can be fewer
      // tiles than rows.
      if (!primary) continue;
      // The bucket's caption is preferred; the row title stands in when the bucket has none.
      auto caption = UsageBucketOrder::googleBucketCaption(row.bucketId, language);
      tiles.push_back({row.id, caption ? *caption : row.title, *primary, widgetLinkURL(row)});
    }
    return tiles;
  }
  // With several rows the window label alone would be ambiguous, so the row title goes in front,
  // as in "Title · Window". All rows count here, including those skipped below for having no
  // windows.
  const bool prefixRowTitle = section.rows.size() >= 2;
  for (const DisplayRowSnapshot& row : section.rows) {
    if (row.windows.empty()) continue;
    const std::string link = widgetLinkURL(row);
    for (const DisplayWindowSnapshot& window : row.windows) {
      std::string label = prefixRowTitle ? row.title + " · " + window.windowLabel : window.windowLabel;
      // The row id joined with the window key tells apart the windows of one row, while they all
      // share the row's link.
      tiles.push_back({row.id + "::" + window.windowKey, std::move(label), window, link});
    }
  }
  return tiles;
}

std::string widgetLinkURL(const DisplayRowSnapshot& row) {
  return "brelt://service/" + std::string(rawValue(row.provider)) + "?scope=" + std::string(rawValue(row.scope));
}

std::string widgetServiceURL(AIProvider provider) { return "brelt://service/" + std::string(rawValue(provider)); }

// Pairs tiles in order: five tiles give rows of two, two and one, and no tiles give no rows.
std::vector<std::vector<WidgetTileItem>> tileRows(const std::vector<WidgetTileItem>& tiles) {
  std::vector<std::vector<WidgetTileItem>> rows;
  for (std::size_t i = 0; i < tiles.size(); i += 2) {
    std::vector<WidgetTileItem> row{tiles[i]};
    if (i + 1 < tiles.size()) row.push_back(tiles[i + 1]);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Returns all limit groups or none: a claudeGPT group must be present for grouping to apply.
// `ExtraLargeProviderColumn::make` relies on the empty result to fall back to tiles.
std::vector<WidgetLimitGroup> groupedLimitGroups(const ProviderSnapshotSection& section,
                                                 MenuBarAntigravityGroups groups, Date at,
                                                 ResolvedAppLanguage language) {
  if (section.provider != AIProvider::google) return {};
  auto all = widgetLimitGroups(section, groups, at, language);
  for (const WidgetLimitGroup& group : all) {
    if (group.group == AntigravityModelGroup::claudeGPT) return all;
  }
  return {};
}

WidgetColor widgetStatusTint(const EffectiveWindowStatus& status) {
  switch (status.kind()) {
    case EffectiveWindowStatus::Case::availablePercent:
      // The bounds are inclusive and must be tested from low to high: 15 is red, 35 is orange and
      // anything above is green. With the two tests swapped, 10 would come out orange.
      if (status.value() <= 15) return WidgetColor::red;
      if (status.value() <= 35) return WidgetColor::orange;
      return WidgetColor::green;
    case EffectiveWindowStatus::Case::availableAmount:
      return WidgetColor::primary;
    case EffectiveWindowStatus::Case::statusOrResetOnly:
      return status.isUnavailable() ? WidgetColor::secondary : WidgetColor::orange;
    case EffectiveWindowStatus::Case::awaitingRefresh:
      return WidgetColor::orange;
    case EffectiveWindowStatus::Case::needsCheck:
      return WidgetColor::secondary;
  }
  return WidgetColor::secondary;
}

std::string fullCardName(AIProvider provider) { return displayName(provider); }
std::string shortCardName(AIProvider provider) { return shortName(provider); }

std::string delayedPrefix(ResolvedAppLanguage language) { return text(language, "지연 · ", "Delayed · "); }
std::string delayedWord(ResolvedAppLanguage language) { return text(language, "지연", "Delayed"); }

RGBColor providerDotColor(AIProvider provider, bool isDark) {
  const AccentColor accent = accentColor(provider);
  // A primary accent has no fixed colour and follows the scheme: white on dark, black on light.
  if (!accent.isPrimary) return accent.rgb;
  return isDark ? RGBColor{1, 1, 1} : RGBColor{0, 0, 0};
}

RGBColor ProviderCardHeader::dotColor(bool isDark) const { return providerDotColor(section.provider, isDark); }

std::optional<HeaderTrailingMeta> ProviderCardHeader::trailingMeta(TrailingForm form, ResolvedAppLanguage language,
                                                                   const TimeZone& timeZone) const {
  // A notice takes precedence over any reading and ignores `form`. Its last field marks it as a
  // notice, which callers check before asking for shorter forms.
  if (section.authNotice) return HeaderTrailingMeta{*section.authNotice, WidgetColor::orange, true};
  auto latest = section.latestObservationDate();
  // Without a reading there is nothing to show, even if the section is delayed.
  if (!latest) return std::nullopt;
  std::string time;
  switch (form) {
    case TrailingForm::longForm:
      time = UsageTimeFormatter::formatObservedAt(*latest, entryDate, timeZone, language);
      break;
    case TrailingForm::shortForm:
      time = UsageTimeFormatter::formatResetTime(*latest, entryDate, timeZone);
      break;
  }
  const bool delayed = section.isRefreshDelayed();
  // Both forms get the prefix, so shortening the time does not hide the delay.
  if (delayed) time = delayedPrefix(language) + time;
  return HeaderTrailingMeta{std::move(time), delayed ? WidgetColor::orange : WidgetColor::secondary, false};
}

std::vector<ProviderCardHeader::Candidate> ProviderCardHeader::candidates(ResolvedAppLanguage language,
                                                                          const TimeZone& timeZone) const {
  const std::string name = showsFullName ? fullCardName(section.provider) : shortCardName(section.provider);
  const std::string shortName = shortCardName(section.provider);
  // Without the plan capsule this equals `narrow`, which makes the first two candidates identical.
  const auto wide = section.formattedPlanLabel(!showsPlanCapsule);
  const auto narrow = section.formattedPlanLabel(true);
  const std::optional<std::string> alias =
      showsAccountAlias ? std::optional<std::string>(section.accountAlias) : std::nullopt;
  std::optional<HeaderTrailingMeta> longMeta, shortMeta;
  if (showsTrailingMeta) {
    longMeta = trailingMeta(TrailingForm::longForm, language, timeZone);
    shortMeta = trailingMeta(TrailingForm::shortForm, language, timeZone);
  }
  // Ordered from fullest to shortest. Each step gives up one thing: the wide plan label, the
  // alias, the long time, the full name and finally the plan label. When `showsFullName` is false,
  // the fourth and fifth candidates are the same.
  return {
      {name, wide, alias, longMeta},
      {name, narrow, alias, longMeta},
      {name, narrow, std::nullopt, longMeta},
      {name, narrow, std::nullopt, shortMeta},
      {shortName, narrow, std::nullopt, shortMeta},
      {shortName, std::nullopt, std::nullopt, shortMeta},
  };
}

}  // namespace brelt
