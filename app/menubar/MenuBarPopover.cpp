/*
 * Turns one usage snapshot into the plain values the popover draws, and passes its clicks on to
 * the controller's callbacks. The content is built from the input and the stored moment now_, so
 * the header time, the rows and the refresh tooltip all speak of the same instant. Opening the
 * popover, pressing refresh and receiving a snapshot with another build time move that moment;
 * building the content never does. A callback that is not set is skipped.
 */
#include "app/menubar/MenuBarPopover.h"

#include <algorithm>
#include <cmath>

#include "base/UsageTimeFormatter.h"

namespace brelt {
namespace {

// Copies the section's labels, then picks what goes below the header. Rows left after grouping
// win. If grouping leaves none but Google has ungrouped rows, a card names the chosen group, so
// two Google rows outside that group give the card, not an empty section. In the remaining cases
// content keeps its default, headerOnly.
PopoverProviderSection makeSection(const ProviderSnapshotSection& section, Date now, UsageValueBasis basis,
                                   MenuBarAntigravityGroups groups, ProviderColorStyle style,
                                   ResolvedAppLanguage language, const TimeZone& timeZone) {
  PopoverProviderSection out;
  out.id = section.id();
  out.provider = section.provider;
  out.dotColor = accentColor(section.provider);
  out.title = displayName(section.provider);
  out.accountAlias = section.accountAlias;
  out.planLabel = section.formattedPlanLabel(false);
  if (section.isRefreshDelayed() && section.latestObservationDate()) {
    out.delayedText = text(language, "조회 지연", "Delayed");
  }
  out.authNotice = section.authNotice;
  out.background.provider = section.provider;
  out.background.style = style;
  out.background.cornerRadius = ProviderSectionBackground::kPopoverCornerRadius;

  const std::vector<DisplayRowSnapshot> rows = section.groupedRows(groups, language);
  if (!rows.empty()) {
    out.content = PopoverProviderSection::Content::rows;
    out.rows.reserve(rows.size());
    for (const DisplayRowSnapshot& row : rows) {
      // The row is kept beside its card because openRow takes the provider and scope from it.
      out.rows.push_back({row, PopoverRowCard::make(row, now, basis, language, timeZone)});
    }
  } else if (section.provider == AIProvider::google && !section.rows.empty()) {
    out.content = PopoverProviderSection::Content::emptyGroupCard;
    const std::string name = title(groups, language);
    out.emptyText = language == ResolvedAppLanguage::en ? "No limits received for the selected group (" + name + ")."
                                                        : "선택한 그룹(" + name + ")의 수신된 한도가 없습니다.";
  }
  return out;
}

}  // namespace

void MenuBarPopover::appeared(Date current, const MenuBarPopoverActions& actions) {
  // Stamped before the callback, so whatever the callback sets off already sees the new moment.
  now_ = current;
  if (actions.ingestInbox) actions.ingestInbox();
}

void MenuBarPopover::inputChanged(const MenuBarPopoverInput& input, Date current) {
  const Date generatedAt = input.snapshot.generatedAt;
  // Any difference counts, an earlier build time included. With build times 100, 100 and 160, the
  // first is only remembered, the second leaves now_ alone and the third stamps it. Inputs that
  // change only settings therefore don't move the clock.
  if (seenGeneratedAt_ && seenGeneratedAt_->secondsSince1970 != generatedAt.secondsSince1970) now_ = current;
  seenGeneratedAt_ = generatedAt;
}

void MenuBarPopover::refreshNow(Date current, const MenuBarPopoverInput& input, const MenuBarPopoverActions& actions) {
  now_ = current;
  // The scope goes through the same normalization the display menu uses to decide on its Gemini
  // choice, so both agree on which providers are enabled. The literal true is the force flag.
  if (actions.refresh)
    actions.refresh(normalizedEnabledProviders(input.enabledProviderIDs), true, RefreshTrigger::manual);
}

void MenuBarPopover::openDetail(MenuBarDetailPage selection, const MenuBarPopoverActions& actions) {
  if (actions.openDetailWindow) actions.openDetailWindow(selection, std::nullopt);
}

void MenuBarPopover::openRow(const DisplayRowSnapshot& row, const MenuBarPopoverActions& actions) {
  if (actions.openDetailWindow) actions.openDetailWindow(MenuBarDetailPage::forProvider(row.provider), row.scope);
}

void MenuBarPopover::openEmptyGroupCard(const MenuBarPopoverActions& actions) {
  // No single row stands behind this card, so there is no scope to bring forward.
  if (actions.openDetailWindow)
    actions.openDetailWindow(MenuBarDetailPage::forProvider(AIProvider::google), std::nullopt);
}

void MenuBarPopover::quit(const MenuBarPopoverActions& actions) {
  // Terminating may end the process before control returns here, so the controller's work has to
  // be stopped first.
  if (actions.shutdown) actions.shutdown();
  if (actions.terminate) actions.terminate();
}

MenuBarPopoverContent MenuBarPopover::content(const MenuBarPopoverInput& input, const TimeZone& timeZone) const {
  const ResolvedAppLanguage language = input.language;
  const WidgetSnapshotV1& snapshot = input.snapshot;
  // Basis, groups and style are read from the snapshot, while the pickers below take their
  // selection from the store. After a setting changes, the two can differ until the snapshot is
  // rebuilt, and the rows follow the snapshot.
  const UsageValueBasis basis = usageValueBasisFromSavedValue(snapshot.usageValueBasisID);
  const MenuBarAntigravityGroups groups = menuBarAntigravityGroupsFromSavedValue(snapshot.antigravityDisplayGroupsID);
  const ProviderColorStyle style = providerColorStyleFromSavedValue(snapshot.providerColorStyleID);

  MenuBarPopoverContent out;
  out.header.title = "Brelt";
  // Every time in the popover is on one clock: the 24-hour one of the rows' reset and check times.
  out.header.listTime = text(language, "목록 갱신 ", "List updated ") +
                        UsageTimeFormatter::formatResetTime(snapshot.generatedAt, now_, timeZone);
  out.header.showsProgress = !input.refreshingProviders.empty() || input.isRefreshingCodex;
  out.header.refreshHelp =
      popoverRefreshHelp(language, input.refreshIntervalMinutes, input.nextRefreshPlan, now_, timeZone);

  // The values are positional and must follow the field order of Input: the store's basis comes
  // before the snapshot's. Swapped, the picker would show the snapshot's choice and the tooltip
  // the store's.
  out.displayMenu =
      PopoverDisplayMenu::make({input.displayMode, input.usageValueBasisID, snapshot.usageValueBasisID,
                                input.appAppearance, input.antigravityDisplayGroupsID, input.enabledProviderIDs},
                               language);
  out.statusLine = input.statusBannerMessage;
  out.sections.reserve(snapshot.providers.size());
  for (const ProviderSnapshotSection& section : snapshot.providers) {
    out.sections.push_back(makeSection(section, now_, basis, groups, style, language, timeZone));
  }
  out.footer.dashboard = text(language, "대시보드", "Dashboard");
  out.footer.settings = text(language, "설정", "Settings");
  out.footer.quit = text(language, "종료", "Quit");
  out.footer.refreshInterval = refreshIntervalPicker(language, input.refreshIntervalMinutes);
  return out;
}

// The screen sets a cap and the content a wish, and the smaller one is returned. On a 900-high
// screen the cap is 710, so content of 700 keeps its 700; on a 400-high screen 210 is raised to
// 240, and the same content scrolls within 240. The 240 bounds only the cap: content of 100 still
// gives 100. A measurement that is NaN or infinite counts as missing, and a negative content
// height becomes 0.
double MenuBarPopover::listHeight(std::optional<double> contentHeight, std::optional<double> visibleScreenHeight) {
  double maximum = 610;
  if (visibleScreenHeight && std::isfinite(*visibleScreenHeight)) maximum = std::max(240.0, *visibleScreenHeight - 190);
  double wanted = kDefaultListHeight;
  if (contentHeight && std::isfinite(*contentHeight)) wanted = std::max(0.0, *contentHeight);
  return std::min(maximum, wanted);
}

std::string popoverRefreshHelp(ResolvedAppLanguage language, std::optional<std::int64_t> refreshIntervalMinutes,
                               const std::optional<UsageRefreshPlan>& nextRefreshPlan, Date now,
                               const TimeZone& timeZone) {
  std::string help = text(language, "지금 새로고침 · 기본 주기 ", "Refresh now · every ") +
                     title(usageRefreshIntervalFromSavedMinutes(refreshIntervalMinutes), language);
  // Without a plan the text ends after the base interval. The bracketed reason depends on the plan
  // and is added only when that reason has a badge text.
  if (nextRefreshPlan) {
    help += text(language, " · 다음 ", " · next ") +
            UsageTimeFormatter::formatResetTime(nextRefreshPlan->fireDate, now, timeZone);
    if (auto badge = nextRefreshPlan->reason.badgeText(language)) help += " (" + *badge + ")";
  }
  return help;
}

}  // namespace brelt
