/*
 * Turns the detail window's input into the flat list of sidebar rows, as plain values with no
 * drawing code. Three small builders each fill one kind of row, and detailSidebarRows appends
 * their results in display order. Selection affects only the ring on a service row.
 */
#include "app/windows/DetailWindowModel.h"

#include <set>

namespace brelt {

namespace {

DetailSidebarRow pageRow(std::string title, std::string symbol, DetailWindowPage tag) {
  DetailSidebarRow row;
  row.title = std::move(title);
  row.symbol = std::move(symbol);
  row.tag = tag;
  return row;
}

DetailSidebarRow headerRow(std::string title) {
  DetailSidebarRow row;
  row.kind = DetailSidebarRow::Kind::sectionHeader;
  row.title = std::move(title);
  return row;
}

// An off service keeps its page tag and gets the badge and the faded dot. The ring depends on
// selection and dot colour alone, so a selected off service can have one too.
DetailSidebarRow serviceRow(AIProvider provider, bool enabled, bool selected, ResolvedAppLanguage language) {
  DetailSidebarRow row;
  row.title = displayName(provider);
  row.tag = DetailWindowPage::forProvider(provider);
  row.provider = provider;
  row.enabled = enabled;
  if (!enabled) row.offBadge = text(language, "비활성", "Off");
  row.dotColor = accentColor(provider);
  row.dotOpacity = enabled ? 1.0 : DetailWindowLayout::kOffDotOpacity;
  row.ring = selected && !row.dotColor.isPrimary;
  return row;
}

}  // namespace

std::vector<DetailSidebarRow> detailSidebarRows(const DetailWindowInput& input) {
  const ResolvedAppLanguage language = input.language;
  std::vector<DetailSidebarRow> rows;
  rows.push_back(pageRow(text(language, "대시보드", "Dashboard"), "chart.bar.xaxis", DetailWindowPage::dashboard()));
  rows.push_back(pageRow(text(language, "통합 설정", "General Settings"), "gearshape", DetailWindowPage::settings()));

  rows.push_back(headerRow(text(language, "AI별 설정", "AI Settings")));
  // The set only answers whether a service is on; the row order comes from normalizedOrder.
  const std::set<AIProvider> enabled = normalizedEnabledProviders(input.enabledProviderIDs);
  for (AIProvider provider : normalizedOrder(input.providerOrderIDs)) {
    // Page equality compares the kind first, so while the dashboard is selected no service row
    // counts as selected.
    const bool selected = input.selectedDetailTab == DetailWindowPage::forProvider(provider);
    rows.push_back(serviceRow(provider, enabled.contains(provider), selected, language));
  }

  rows.push_back(headerRow(text(language, "시스템", "System")));
  rows.push_back(pageRow(text(language, "진단 · 저장소", "Diagnostics · Storage"), "wrench.and.screwdriver",
                         DetailWindowPage::diagnostics()));
  return rows;
}

}  // namespace brelt
