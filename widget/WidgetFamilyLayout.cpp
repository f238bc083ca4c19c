/*
 * Turns a widget timeline entry into plain layout values for the medium, large and extra-large
 * widgets, and maps family names to families and families to sizes. The layout builders read
 * language, groups and providers from the entry's snapshot, then pass the sections in order to
 * card, section or column builders with the same entry date, so time texts within a widget share
 * one reference. The number of sections, or the density derived from them, picks spacing and
 * styles. Nothing is kept between calls.
 */
#include "widget/WidgetFamilyLayout.h"

#include "base/UsageTimeFormatter.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

// Matching is exact and case-sensitive, so "Large" and "XL" yield nullopt.
std::optional<WidgetFamily> widgetFamilyFromName(std::string_view name) {
  if (name == "small") return WidgetFamily::small;
  if (name == "medium") return WidgetFamily::medium;
  if (name == "large") return WidgetFamily::large;
  if (name == "extra-large" || name == "extraLarge" || name == "xl") return WidgetFamily::extraLarge;
  return std::nullopt;
}

std::pair<double, double> widgetFamilySize(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::small:
      return {170, 170};
    case WidgetFamily::medium:
      return {364, 170};
    case WidgetFamily::large:
      return {364, 382};
    case WidgetFamily::extraLarge:
      return {768, 382};
  }
  // The switch handles every declared family; only a value cast from outside the enum gets here,
  // and it is given the large size.
  return {364, 382};
}

RGBColor widgetThemeBackground(ColorScheme scheme) {
  switch (scheme) {
    case ColorScheme::dark:
      return {0.165, 0.165, 0.175};
    case ColorScheme::light:
      return {0.965, 0.965, 0.972};
  }
  return {0.965, 0.965, 0.972};
}

WidgetRootAppearance WidgetRootAppearance::make(const WidgetSnapshotV1& snapshot, WidgetRenderingMode mode) {
  WidgetRootAppearance appearance;
  // Outside full colour both fields stay absent, even when the snapshot asks for a dark or light
  // appearance.
  if (mode != WidgetRenderingMode::fullColor) return appearance;
  appearance.forcedScheme = preferredColorScheme(snapshot.appAppearance());
  // The background is derived from the forced scheme, so the two fields are either both set or
  // both absent.
  if (appearance.forcedScheme) appearance.themeBackground = widgetThemeBackground(*appearance.forcedScheme);
  return appearance;
}

MediumWidgetLayout MediumWidgetLayout::make(const OrvumWidgetEntry& entry, const TimeZone& timeZone) {
  const WidgetSnapshotV1& snapshot = entry.snapshot;
  const ResolvedAppLanguage language = snapshot.language();
  MediumWidgetLayout layout;
  // The namespace qualifier is required: inside this member function the plain name finds the bool
  // field, which hides the free function.
  layout.showsBasisBadge = brelt::showsBasisBadge(snapshot.usageValueBasis());
  layout.summary = WidgetUpdatedSummary::make(snapshot.providers, entry.date, language, timeZone);
  layout.refreshLabel = refreshAllText(language);
  const auto groups = snapshot.antigravityDisplayGroups();
  // Exactly one section fills `singleCard` and leaves `columns` empty. Zero sections take the
  // other branch, whose loop adds nothing, so the layout then has neither a card nor columns.
  if (snapshot.providers.size() == 1) {
    layout.singleCard = SingleProviderMediumCard::make(snapshot.providers.front(), entry.date, groups, language);
  } else {
    // Two sections give regular cards 8 apart; three or more give compact cards 7 apart.
    const bool compact = snapshot.providers.size() >= 3;
    layout.columnSpacing = compact ? 7 : 8;
    for (const auto& section : snapshot.providers) {
      layout.columns.push_back(MediumProviderCard::make(section, entry.date, groups, snapshot.usageValueBasis(),
                                                        compact, language, timeZone));
    }
  }
  return layout;
}

LargeWidgetLayout LargeWidgetLayout::make(const OrvumWidgetEntry& entry, const TimeZone& timeZone) {
  const WidgetSnapshotV1& snapshot = entry.snapshot;
  const ResolvedAppLanguage language = snapshot.language();
  const auto groups = snapshot.antigravityDisplayGroups();
  LargeWidgetLayout layout;
  layout.header = {snapshot.usageValueBasis(),
                   WidgetUpdatedSummary::make(snapshot.providers, entry.date, language, timeZone)};
  // The density must be settled before the loop below, because each section view is built for it.
  // It is computed from the same groups, date and language as the views, so keep those arguments
  // in step.
  layout.density = densityForSections(snapshot.providers, groups, entry.date, language);
  layout.outerSpacing = layout.density == LargeWidgetDensity::compactTriple ? 6 : 8;
  switch (layout.density) {
    case LargeWidgetDensity::focusSingle:
      layout.sectionSpacing = 8;
      break;
    case LargeWidgetDensity::spaciousDouble:
      layout.sectionSpacing = 10;
      break;
    case LargeWidgetDensity::regularTriple:
      layout.sectionSpacing = 8;
      break;
    case LargeWidgetDensity::compactTriple:
      layout.sectionSpacing = 6;
      break;
  }
  for (const auto& section : snapshot.providers) {
    layout.sections.push_back(ProviderWidgetSectionView::make(section, entry.date, groups, layout.density, language));
    // Pushed in the same iteration as the section view, so `flexWeights[i]` belongs to
    // `sections[i]`.
    layout.flexWeights.push_back(sectionFlexWeight(section, groups, entry.date, language));
  }
  return layout;
}

// One and two columns share padding and font sizes and differ only in tile styles and tile spacing
// (10 against 8). From three columns on, everything tightens: the name font, for example, drops
// from title3 (15 points) to callout (12 points). A count of zero is treated as one.
ExtraLargeProviderColumn::Metrics ExtraLargeProviderColumn::Metrics::of(std::size_t columnCount) {
  Metrics m;
  const auto bold = [](WidgetTextStyle style) { return WidgetFont::named(style, WidgetFontWeight::bold); };
  if (columnCount <= 1) {
    // These initialisers are positional, so reordering the fields of `Metrics` would silently move
    // numbers of the same type to another field.
    m = {12, 10, bold(WidgetTextStyle::title3), 10.5, 11.5, QuotaTileStyle::hero, 10, QuotaTileStyle::largeFocus};
  } else if (columnCount == 2) {
    m = {12, 10, bold(WidgetTextStyle::title3), 10.5, 11.5, QuotaTileStyle::largeFocus, 8, QuotaTileStyle::spacious};
  } else {
    m = {10,
         8.5,
         bold(WidgetTextStyle::callout),
         9.5,
         10.5,
         QuotaTileStyle::extraLargeColumn,
         8,
         QuotaTileStyle::regular};
  }
  return m;
}

// Fills the name, badge and trailing forms first, then picks one body by precedence: limit groups,
// tiles, the received-limits message, empty rows. A section with one limit group and four tiles
// therefore becomes `singleGroup`, not `tileRows`.
ExtraLargeProviderColumn ExtraLargeProviderColumn::make(const ProviderSnapshotSection& section, Date entryDate,
                                                        MenuBarAntigravityGroups groups, std::size_t columnCount,
                                                        ResolvedAppLanguage language, const TimeZone& timeZone) {
  ExtraLargeProviderColumn column;
  column.metrics = Metrics::of(columnCount);
  const auto wide = section.formattedPlanLabel(false);
  const auto narrow = section.formattedPlanLabel(true);
  const std::string full = fullCardName(section.provider), brief = shortCardName(section.provider);
  // The plan label is shortened before the name is, so the full name is given up only in the last
  // two forms.
  column.nameCandidates = {{full, wide}, {full, narrow}, {brief, wide}, {brief, narrow}};
  column.accountAlias = section.accountAlias;
  // The badge shows the scope of the first row left after filtering; with no rows left there is no
  // badge.
  const auto scopeRows = section.provider == AIProvider::google ? section.googleFilteredRows(groups) : section.rows;
  if (!scopeRows.empty()) column.scopeBadge = badgeLabel(scopeRows.front().scope, language);
  // Built only to reuse `trailingMeta`, which keeps the delay prefix and colours the same as in
  // the card headers.
  ProviderCardHeader header;
  header.section = section;
  header.entryDate = entryDate;
  column.trailing = header.trailingMeta(ProviderCardHeader::TrailingForm::longForm, language, timeZone);
  // A notice gets no shorter form, since `trailingMeta` returns the same notice for both forms.
  if (column.trailing && !column.trailing->isNotice) {
    if (auto shorter = header.trailingMeta(ProviderCardHeader::TrailingForm::shortForm, language, timeZone)) {
      column.shorterTrailing.push_back(*shorter);
    }
    if (section.isRefreshDelayed()) {
      // The last resort drops the time but keeps the orange that `trailingMeta` gives a delayed
      // reading.
      column.shorterTrailing.push_back(HeaderTrailingMeta{delayedWord(language), WidgetColor::orange, false});
    }
  }

  column.tiles = WidgetTileItem::makeTiles(section, groups, entryDate, language);
  // Empty for other providers than Google and when no claudeGPT group exists; such sections fall
  // through to the tile branches.
  column.groups = groupedLimitGroups(section, groups, entryDate, language);
  if (column.groups.size() >= 2) {
    column.body = Body::groupedRows;
  } else if (column.groups.size() == 1) {
    column.body = Body::singleGroup;
    const WidgetLimitGroup& group = column.groups.front();
    column.singleGroupTitle = group.title() + text(language, " 모델", " models");
    // The tiles made above are replaced by one tile per window of the group. Their labels can be
    // the bare window labels because the group is named in `singleGroupTitle`.
    column.tiles.clear();
    for (const WidgetLimitWindow& window : group.windows) {
      column.tiles.push_back({window.id, window.label, window.window, widgetLinkURL(window.row)});
    }
  } else if (column.tiles.size() >= 3) {
    // Three or more tiles use rows; one or two stay a plain list.
    column.body = Body::tileRows;
  } else if (!column.tiles.empty()) {
    column.body = Body::tileList;
  } else if (showsReceivedLimitsMessage(section)) {
    column.body = Body::googleMessage;
    column.messageText = receivedLimitsMessage(groups, language);
  } else {
    column.body = Body::emptyRows;
    // Shows at most the first two rows; a section without rows leaves the list empty.
    for (std::size_t i = 0; i < section.rows.size() && i < 2; ++i) {
      column.emptyRows.push_back(WidgetEmptyRowView::make(section.rows[i], section.authNotice, language));
    }
  }
  return column;
}

ExtraLargeWidgetLayout ExtraLargeWidgetLayout::make(const OrvumWidgetEntry& entry, const TimeZone& timeZone) {
  const WidgetSnapshotV1& snapshot = entry.snapshot;
  const ResolvedAppLanguage language = snapshot.language();
  ExtraLargeWidgetLayout layout;
  layout.header = {snapshot.usageValueBasis(),
                   WidgetUpdatedSummary::make(snapshot.providers, entry.date, language, timeZone)};
  for (const auto& section : snapshot.providers) {
    // Every column receives the total provider count, so all columns share the same metrics.
    layout.columns.push_back(ExtraLargeProviderColumn::make(section, entry.date, snapshot.antigravityDisplayGroups(),
                                                            snapshot.providers.size(), language, timeZone));
  }
  return layout;
}

}  // namespace brelt
