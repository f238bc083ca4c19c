/*
 * Turns provider sections into display models for the medium and large widgets, settling texts,
 * fonts, spacings and links ahead of drawing. The single medium card and the large section both
 * gather tiles and limit groups first, then choose one content kind in a fixed order: groups,
 * tiles, Google message, placeholder. The medium column instead flattens a section into items and
 * builds at most two rows from them. No state is kept between calls; the entry date, language and
 * group choice come in as arguments, and one date should serve a whole model so that its parts
 * agree.
 */
#include "widget/ProviderCards.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>

#include "base/UsageTimeFormatter.h"

namespace brelt {

bool widgetWindowOrder(const DisplayWindowSnapshot& a, const DisplayWindowSnapshot& b) {
  // A missing duration becomes the largest value, so such windows sort last and tie with each
  // other, leaving the key to decide.
  const std::int64_t da = a.windowDurationMinutes.value_or(std::numeric_limits<std::int64_t>::max());
  const std::int64_t db = b.windowDurationMinutes.value_or(std::numeric_limits<std::int64_t>::max());
  if (da != db) return da < db;
  // The key makes the order independent of how the windows arrived when durations are equal.
  return a.windowKey < b.windowKey;
}

std::string receivedLimitsMessage(MenuBarAntigravityGroups groups, ResolvedAppLanguage language) {
  const std::string g = title(groups, language);
  return text(language, "선택한 그룹(" + g + ")의 수신된 한도가 없습니다.", "No limits received for " + g + ".");
}

std::string connectText(ResolvedAppLanguage language) { return text(language, "연결 필요", "Connect"); }

std::string cardResetText(const std::string& time, const std::optional<std::string>& period,
                          ResolvedAppLanguage language) {
  if (period) return *period + text(language, " 초기화 ", " reset ") + time;
  return text(language, "초기화 ", "Reset ") + time;
}

bool showsReceivedLimitsMessage(const ProviderSnapshotSection& section) {
  // This looks only at the raw rows, not at the chosen groups. The callers test it after finding
  // no tiles, groups or items, and only that order makes "none received for this choice" true.
  if (section.provider != AIProvider::google) return false;
  return std::any_of(section.rows.begin(), section.rows.end(), [](const auto& row) { return !row.windows.empty(); });
}

SingleProviderMediumCard SingleProviderMediumCard::make(const ProviderSnapshotSection& section, Date entryDate,
                                                        MenuBarAntigravityGroups groups, ResolvedAppLanguage language) {
  SingleProviderMediumCard card;
  card.tiles = WidgetTileItem::makeTiles(section, groups, entryDate, language);
  card.groups = groupedLimitGroups(section, groups, entryDate, language);
  // The tile count also drives the spacings and the title font below, so 3 tiles tighten the whole
  // card and 2 leave it roomy.
  card.isCompact = card.tiles.size() >= 3;
  card.tileStyle = card.isCompact ? QuotaTileStyle::mediumCompact : QuotaTileStyle::mediumHero;
  card.stackSpacing = card.isCompact ? 4 : 7;
  card.verticalPadding = card.isCompact ? 6 : 8;
  card.contentSpacing = card.isCompact ? 4 : 6;
  card.header.section = section;
  card.header.entryDate = entryDate;
  card.header.dotSize = 8;
  card.header.titleFont = WidgetFont::named(card.isCompact ? WidgetTextStyle::subheadline : WidgetTextStyle::callout,
                                            WidgetFontWeight::bold);
  card.header.planFontSize = 9.5;
  card.header.showsTrailingMeta = section.authNotice.has_value();
  // Both lists may be filled at once; groups win, so the order of these tests decides what is
  // shown.
  if (!card.groups.empty()) {
    card.content = CardContentKind::groupedRows;
  } else if (!card.tiles.empty()) {
    card.content = CardContentKind::tileGrid;
  } else if (showsReceivedLimitsMessage(section)) {
    card.content = CardContentKind::googleMessage;
    // In this branch the provider is known to be Google, because showsReceivedLimitsMessage
    // rejects the others.
    card.linkURL = widgetServiceURL(AIProvider::google);
    card.primaryText = receivedLimitsMessage(groups, language);
  } else {
    card.content = CardContentKind::placeholder;
    card.linkURL = widgetServiceURL(section.provider);
    card.primaryText = checkText(language);
    card.secondaryText = section.authNotice ? *section.authNotice : connectText(language);
  }
  return card;
}

std::vector<MediumCardItem> MediumProviderCard::makeItems(const ProviderSnapshotSection& section,
                                                          MenuBarAntigravityGroups groups, Date at,
                                                          ResolvedAppLanguage language) {
  std::vector<MediumCardItem> items;
  // Google items keep the order of the pairs and are not capped here; make limits the rows it
  // builds.
  if (section.provider == AIProvider::google) {
    for (const WidgetMediumPair& pair : googleMediumWidgetPairs(section, groups, at, language)) {
      items.push_back({pair.label, pair.period, pair.window});
    }
    return items;
  }
  for (const DisplayRowSnapshot& row : section.rows) {
    if (row.windows.empty()) continue;
    // The section is const, so a copy is sorted; rows themselves keep their order.
    auto windows = row.windows;
    std::stable_sort(windows.begin(), windows.end(), widgetWindowOrder);
    for (const DisplayWindowSnapshot& window : windows) {
      // The row title is added only when the section has two or more rows, and rows without
      // windows count towards that.
      std::string label = section.rows.size() < 2 ? window.windowLabel : row.title + " · " + window.windowLabel;
      items.push_back({std::move(label), std::nullopt, window});
      // The cap spans all rows: a first row with two windows fills the list, and later rows are
      // not reached. As sorting comes first, the shortest windows of a row are the ones kept.
      if (items.size() == 2) return items;
    }
  }
  return items;
}

MediumProviderCard MediumProviderCard::make(const ProviderSnapshotSection& section, Date entryDate,
                                            MenuBarAntigravityGroups groups, UsageValueBasis basis,
                                            bool isCompactColumn, ResolvedAppLanguage language,
                                            const TimeZone& timeZone) {
  MediumProviderCard card;
  card.isCompactColumn = isCompactColumn;
  card.items = makeItems(section, groups, entryDate, language);
  card.linkURL = widgetServiceURL(section.provider);
  if (isCompactColumn) {
    // A compact column offers no plan label.
    card.headerCandidates = {{shortCardName(section.provider), std::nullopt}};
    card.showsWarningMark = section.isRefreshDelayed() || section.authNotice.has_value();
  } else {
    const auto wide = section.formattedPlanLabel(false);
    const auto narrow = section.formattedPlanLabel(true);
    const std::string full = fullCardName(section.provider), brief = shortCardName(section.provider);
    // Candidates go from the full name with a plan label down to the brief name alone, so the
    // order is part of the result.
    card.headerCandidates = {
        {full, wide}, {full, narrow}, {full, std::nullopt}, {brief, narrow}, {brief, std::nullopt}};
  }
  // Two items share the space, which shrinks the fonts and moves the period from the label to the
  // footnote.
  const bool two = card.items.size() >= 2;
  // The item list can be longer than two for Google, hence the limit.
  const std::size_t shown = std::min<std::size_t>(2, card.items.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const MediumCardItem& item = card.items[i];
    MediumCardItemRow row;
    row.status = item.window.effectiveStatus(entryDate);
    const bool available = hasNumber(row.status);
    row.valueText = numberOnlyValueText(item.window, entryDate, basis, language);
    if (two) {
      row.label = item.label;
      row.valueFont = available ? WidgetFont::system(isCompactColumn ? 12.5 : 13.5, WidgetFontWeight::bold)
                                : WidgetFont::system(isCompactColumn ? 10 : 11, WidgetFontWeight::semibold);
    } else {
      // A single row carries the period in its label, so the footnote below leaves it out and it
      // never appears twice.
      row.label = item.period ? item.label + " · " + *item.period : item.label;
      row.valueFont = available ? WidgetFont::named(WidgetTextStyle::title3, WidgetFontWeight::bold)
                                : WidgetFont::named(WidgetTextStyle::callout, WidgetFontWeight::semibold);
    }
    // An amount has a number but no percentage to fill, so it gets the large font without a bar.
    if (row.status.kind() == EffectiveWindowStatus::Case::availablePercent) {
      // The length follows the chosen basis while the tint comes from the status: 30 left under
      // the used basis draws 70.
      row.bar = WidgetProgressBar{shownPercent(row.status.value(), basis), widgetStatusTint(row.status), std::nullopt};
    }
    if (item.window.resetsAt) {
      const std::string t = UsageTimeFormatter::formatResetTime(*item.window.resetsAt, entryDate, timeZone);
      // With two rows the period leads the reset text; a single row passes none.
      row.footnote = cardResetText(t, two ? item.period : std::nullopt, language);
    } else if (two && item.period) {
      row.footnote = item.period;
    }
    card.rows.push_back(std::move(row));
  }
  if (card.items.empty()) {
    if (showsReceivedLimitsMessage(section)) {
      card.emptyTitle = text(language, "한도 없음", "No limits");
      card.emptyDetail = title(groups, language);
    } else {
      card.emptyTitle = checkText(language);
      card.emptyDetail = section.authNotice ? *section.authNotice : connectText(language);
    }
  }
  return card;
}

// The braces fill the fields by position, so a change to the field order in the struct must be
// made in each case here. For regularTriple, 6, 10, 8, 8 are the stack spacing, horizontal
// padding, vertical padding and dot size. Only focusSingle puts group captions above the tiles.
SectionDensityMetrics SectionDensityMetrics::of(LargeWidgetDensity density) {
  using P = GroupedLimitRows::Placement;
  auto font = [](WidgetTextStyle style) { return WidgetFont::named(style, WidgetFontWeight::bold); };
  switch (density) {
    case LargeWidgetDensity::focusSingle:
      return {10, 12, 11, 10, font(WidgetTextStyle::title3), 10, true, P::above, 10, 10};
    case LargeWidgetDensity::spaciousDouble:
      return {8, 11, 10, 8.5, font(WidgetTextStyle::callout), 9.5, true, P::leading, 8, 8};
    case LargeWidgetDensity::regularTriple:
      return {6, 10, 8, 8, font(WidgetTextStyle::subheadline), 9.5, false, P::leading, 7, 7};
    case LargeWidgetDensity::compactTriple:
      return {4, 9, 6, 7, font(WidgetTextStyle::caption), 8.5, false, P::leading, 4, 4};
  }
  return {};
}

QuotaTileStyle sectionTileStyle(LargeWidgetDensity density, std::size_t tileCount) {
  // The tile count matters only for the two looser densities; the triple styles ignore it.
  const bool many = tileCount >= 3;
  switch (density) {
    case LargeWidgetDensity::focusSingle:
      return many ? QuotaTileStyle::spacious : QuotaTileStyle::largeFocus;
    case LargeWidgetDensity::spaciousDouble:
      return many ? QuotaTileStyle::regular : QuotaTileStyle::spacious;
    case LargeWidgetDensity::regularTriple:
      return QuotaTileStyle::regular;
    case LargeWidgetDensity::compactTriple:
      return QuotaTileStyle::compact;
  }
  return QuotaTileStyle::regular;
}

ProviderWidgetSectionView ProviderWidgetSectionView::make(const ProviderSnapshotSection& section, Date entryDate,
                                                          MenuBarAntigravityGroups groups, LargeWidgetDensity density,
                                                          ResolvedAppLanguage language) {
  ProviderWidgetSectionView view;
  view.tiles = WidgetTileItem::makeTiles(section, groups, entryDate, language);
  view.groups = groupedLimitGroups(section, groups, entryDate, language);
  // The style depends on the tile count, so the tiles must be built first; the header then copies
  // its sizes from the metrics.
  view.tileStyle = sectionTileStyle(density, view.tiles.size());
  view.metrics = SectionDensityMetrics::of(density);
  view.header.section = section;
  view.header.entryDate = entryDate;
  view.header.dotSize = view.metrics.dotSize;
  view.header.titleFont = view.metrics.titleFont;
  view.header.planFontSize = view.metrics.planFontSize;
  view.header.showsAccountAlias = view.metrics.showsAccountAlias;
  if (!view.groups.empty()) {
    view.content = CardContentKind::groupedRows;
  } else if (!view.tiles.empty()) {
    // Up to two tiles of a lone section get the focus layout. Three or more use the grid, with the
    // spacious style picked by sectionTileStyle.
    const bool focus = density == LargeWidgetDensity::focusSingle && view.tiles.size() <= 2;
    view.content = focus ? CardContentKind::focusTiles : CardContentKind::tileGrid;
    if (focus) view.tileStyle = QuotaTileStyle::largeFocus;
  } else if (showsReceivedLimitsMessage(section)) {
    view.content = CardContentKind::googleMessage;
    view.messageText = receivedLimitsMessage(groups, language);
    view.messageURL = widgetServiceURL(AIProvider::google);
  } else {
    view.content = CardContentKind::placeholder;
    // A section without rows leaves emptyRows empty, so the placeholder then has only the header.
    for (std::size_t i = 0; i < section.rows.size() && i < 2; ++i) {
      view.emptyRows.push_back(WidgetEmptyRowView::make(section.rows[i], section.authNotice, language));
    }
  }
  return view;
}

}  // namespace brelt
