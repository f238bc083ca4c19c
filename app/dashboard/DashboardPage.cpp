/*
 * Builds every section of the dashboard page as plain data from the inputs and the page's own
 * state. The caller first computes a summary and a heatmap, then hands them to the section
 * methods, so these should come from the same inputs and state or the sections will disagree. Time
 * is read from `state.now`, which moves only in `inputsChanged` and `refreshAll`, so the sections
 * share one moment. User actions go out through optional callbacks that are tested before each
 * call.
 */
#include "app/dashboard/DashboardPage.h"

#include <algorithm>
#include <cmath>

#include "app/dashboard/DashboardText.h"
#include "base/NumberFormat.h"
#include "base/ShortTimeOfDay.h"
#include "base/Text.h"
#include "core/engine/UsageDashboardCalculator.h"
#include "core/engine/UsageHeatmapBuilder.h"

namespace brelt {
namespace {

// Returns copies in provider order, then window order. Callers may keep pointers into the result
// only while that vector lives unchanged.
std::vector<ActiveWindowMetric> allActiveMetrics(const DashboardSummary& summary) {
  std::vector<ActiveWindowMetric> metrics;
  for (const ProviderDashboardSummary& provider : summary.providerSummaries) {
    metrics.insert(metrics.end(), provider.activeWindows.begin(), provider.activeWindows.end());
  }
  return metrics;
}

// The order of the sections is kept, so `inputsChanged` also sees a mere reordering as a change.
std::vector<AIProvider> sectionProviders(const WidgetSnapshotV1& snapshot) {
  std::vector<AIProvider> providers;
  for (const ProviderSnapshotSection& section : snapshot.providers) providers.push_back(section.provider);
  return providers;
}

// Walks the user's order and filters it by the enabled set, since the set alone would lose that
// order.
std::vector<AIProvider> orderedEnabledProviders(const DashboardPageInputs& inputs) {
  const std::set<AIProvider> enabled = normalizedEnabledProviders(inputs.enabledProviderIDs);
  std::vector<AIProvider> ordered;
  for (AIProvider provider : normalizedOrder(inputs.providerOrderIDs)) {
    if (enabled.contains(provider)) ordered.push_back(provider);
  }
  return ordered;
}

std::function<void()> selectAction(AIProvider provider, const DashboardPageActions& actions) {
  // The callback is copied into the closure, so a gauge or row can outlive the `actions` object it
  // was built from. The returned function can always be called; without a callback it does
  // nothing.
  return [select = actions.selectProvider, provider] {
    if (select) select(provider);
  };
}

}  // namespace

// Stands in when the inputs carry no settings. One rule serves all three members, and its
// five-hour lead goes through the rule's own normalizer like any other value.
UnderuseAlertSettings DashboardPage::defaultUnderuseSettings() {
  const ProviderUnderuseRule rule(false, 50, ProviderUnderuseRule::normalizedFiveHourLeadMinutes(60), 24);
  return {rule, rule, rule};
}

// Counterpart of the underuse defaults, again one rule three times, with the minimum remaining
// minutes normalized.
OveruseAlertSettings DashboardPage::defaultOveruseSettings() {
  const ProviderOveruseRule rule(false, 70, ProviderOveruseRule::normalizedFiveHourMinRemainingMinutes(180), 72);
  return {rule, rule, rule};
}

// Range and provider filter both apply here, and the calendar uses the inputs' time zone, so day
// boundaries match the times shown in the page.
DashboardSummary DashboardPage::summary(const DashboardPageInputs& inputs) const {
  return UsageDashboardCalculator::dashboardSummary(
      inputs.snapshot, inputs.completedCycles, state.selectedRange, state.selectedProvider,
      inputs.underuseAlertSettings.value_or(defaultUnderuseSettings()),
      inputs.overuseAlertSettings.value_or(defaultOveruseSettings()), state.now, Calendar(inputs.timeZone));
}

// The selected range plays no part: the grid covers `kHeatmapWeeks` whatever range the header
// shows. Metric mode and provider filter do apply.
DashboardHeatmap DashboardPage::heatmap(const DashboardPageInputs& inputs) const {
  return UsageHeatmapBuilder::buildHeatmap(inputs.snapshot, inputs.completedCycles, inputs.dailyUsageRecords,
                                           state.heatmapMode, state.selectedProvider, kHeatmapWeeks, state.now,
                                           Calendar(inputs.timeZone));
}

// Passes the same arguments as the uncached overload plus `historyRevision`. An input added to one
// must be added to the other, or the two would describe different grids.
DashboardHeatmap DashboardPage::heatmap(const DashboardPageInputs& inputs, UsageHeatmapCache& cache) const {
  return cache.build(inputs.snapshot, inputs.completedCycles, inputs.dailyUsageRecords, inputs.historyRevision,
                     state.heatmapMode, state.selectedProvider, kHeatmapWeeks, state.now, Calendar(inputs.timeZone));
}

DashboardHeader DashboardPage::header(const DashboardPageInputs& inputs, const DashboardSummary& summary) const {
  const ResolvedAppLanguage lang = inputs.language;
  DashboardHeader header;
  header.rangePickerLabel = text(lang, "기간", "Range");
  for (DashboardTimeRange range : allCases<DashboardTimeRange>()) header.ranges.push_back({range, label(range, lang)});
  header.selectedRange = state.selectedRange;

  const std::vector<AIProvider> enabled = orderedEnabledProviders(inputs);
  // With fewer than two enabled providers there is nothing to choose between, so the menu stays
  // absent.
  if (enabled.size() >= 2) {
    DashboardHeader::ProviderMenu menu;
    menu.label = text(lang, "서비스", "Service");
    // The empty provider stands for no filter, the same meaning it has in
    // `state.selectedProvider`.
    menu.items.push_back({std::nullopt, text(lang, "전체 AI", "All AIs")});
    for (AIProvider provider : enabled) menu.items.push_back({provider, shortName(provider)});
    menu.selected = state.selectedProvider;
    header.providerMenu = std::move(menu);
  }
  // A chip appears only from a count of one, so a quiet dashboard shows none; overuse comes before
  // underuse.
  if (summary.earlyOveruseCount >= 1) {
    header.chips.push_back(
        {text(lang, "과다 ", "Overuse ") + formatInteger(summary.earlyOveruseCount), DashboardColor::red()});
  }
  if (summary.imminentUnderuseCount >= 1) {
    header.chips.push_back({text(lang, "미사용 임박 ", "Unused soon ") + formatInteger(summary.imminentUnderuseCount),
                            DashboardColor::orange()});
  }
  header.timeText = timeText(inputs);
  return header;
}

// Formats the clock text only when minute, language or zone differ from the stored ones. The
// returned reference points into that stored text, so it must be copied if it is to outlast a
// later call that rebuilds it.
const std::string& DashboardPage::timeText(const DashboardPageInputs& inputs) const {
  // Seconds 120 to 179 all give minute 2, and 180 gives 3. Rounding down makes the text change
  // exactly when the minute does.
  const double minute = std::floor(state.now.secondsSince1970 / 60);
  // Written as a negated equality, so a minute that is not a number never matches and is formatted
  // anew.
  if (!timeText_ || !(timeText_->minute == minute) || timeText_->language != inputs.language ||
      timeText_->zone != inputs.timeZone) {
    timeText_ = TimeText{minute, inputs.language, inputs.timeZone,
                         formatShortTimeOfDay(state.now, inputs.language, inputs.timeZone)};
  }
  return timeText_->text;
}

// Takes the enabled providers and ignores the page's provider filter, so a refresh also covers
// services that are filtered out of view.
std::set<AIProvider> DashboardPage::refreshScope(const DashboardPageInputs& inputs) {
  return normalizedEnabledProviders(inputs.enabledProviderIDs);
}

RefreshToolbarItems DashboardPage::refreshToolbar(const DashboardPageInputs& inputs) const {
  const ResolvedAppLanguage lang = inputs.language;
  RefreshToolbarItems toolbar;
  toolbar.title = text(lang, "전체 새로고침", "Refresh All");
  toolbar.help = text(lang, "사용 중인 AI를 모두 지금 조회해 대시보드를 최신 상태로 갱신합니다.",
                      "Reads every AI in use now and brings the dashboard up to date.");
  const std::set<AIProvider> scope = refreshScope(inputs);
  // The toolbar counts as refreshing only when the whole scope is: with two enabled providers and
  // one refreshing it stays false. The empty test is needed because `std::includes` returns true
  // for an empty second range. Both ranges must be sorted in the same order.
  toolbar.isRefreshing = !scope.empty() && std::includes(inputs.refreshingProviders.begin(),
                                                         inputs.refreshingProviders.end(), scope.begin(), scope.end());
  // The button stays usable during a refresh; only `isRefreshing` tells the two states apart.
  toolbar.isDisabled = false;
  return toolbar;
}

DashboardClearHistoryAlert DashboardPage::clearHistoryAlert(ResolvedAppLanguage lang) {
  // The texts are matched to the alert's members by position: title, message, cancel, confirm.
  // Building the alert deletes nothing; that starts in `clearHistory`.
  return {text(lang, "완료된 주기 기록 초기화", "Clear the completed cycle history"),
          text(lang, "누적된 버려진 량 및 만료 주기 기록을 모두 삭제합니다. 현재 활성 한도 수치는 유지됩니다.",
               "Deletes all accumulated waste and expired cycle history. The current active limits stay."),
          text(lang, "취소", "Cancel"), text(lang, "초기화", "Clear")};
}

std::string DashboardPage::title(ResolvedAppLanguage language) { return text(language, "대시보드", "Dashboard"); }

DashboardRingsSection DashboardPage::ringsSection(const DashboardPageInputs& inputs, const DashboardSummary& summary,
                                                  const DashboardPageActions& actions) const {
  const ResolvedAppLanguage lang = inputs.language;
  DashboardRingsSection section;
  section.title = text(lang, "실시간 사용 링", "Live usage rings");
  section.legend = {{DashboardColor::primary(0.65), false, text(lang, "바깥 주간", "Outer: weekly")},
                    {DashboardColor::primary(0.35), false, text(lang, "안쪽 5시간", "Inner: 5h")},
                    {DashboardColor::primary(), true, text(lang, "점 경과", "Dot: elapsed")}};
  // A provider without any open window still gets a gauge, which then shows faint tracks and the
  // waiting caption.
  for (const ProviderDashboardSummary& item : summary.providerSummaries) {
    section.gauges.push_back({lang, item, selectAction(item.provider, actions)});
  }
  return section;
}

// Shows averages of completed cycles when there are any, otherwise the live average of open
// windows, for the window class chosen in the state. The donut and the text rows are filled
// separately but follow the same preference.
DashboardEfficiencyCard DashboardPage::efficiencyCard(const DashboardPageInputs& inputs,
                                                      const DashboardSummary& summary) const {
  const ResolvedAppLanguage lang = inputs.language;
  const bool weekly = state.donutWindowClass == DonutWindowClass::weekly;
  const WindowClassWasteSummary& history = weekly ? summary.weeklyHistory : summary.fiveHourHistory;

  std::vector<double> used;
  for (const ActiveWindowMetric& metric : allActiveMetrics(summary)) {
    // Only windows of the chosen class count. Open windows at 40 and 60 percent give a live
    // average of 50, each window weighing the same.
    if (metric.isWeekly == weekly) used.push_back(metric.usedPercent);
  }
  double liveAverage = 0;
  for (double value : used) liveAverage += value;
  // Guards the division; with no matching window the average stays 0 and is not passed to the
  // donut.
  if (!used.empty()) liveAverage /= static_cast<double>(used.size());

  DashboardEfficiencyCard card;
  card.title = text(lang, "소비 효율", "Usage efficiency");
  card.classPickerLabel = text(lang, "구간", "Window");
  card.classes = {{DonutWindowClass::fiveHour, text(lang, "5시간", "5h")},
                  {DonutWindowClass::weekly, text(lang, "주간", "Weekly")}};
  card.selectedClass = state.donutWindowClass;
  card.donut.language = lang;
  card.donut.usedPercent = history.averageUsedPercent;
  // The live average only fills a missing historical one, so history always has priority in the
  // ring.
  if (!card.donut.usedPercent && !used.empty()) card.donut.usedPercent = liveAverage;
  card.donut.wastedPercent = history.averageWastedPercent;
  // This flag lets the donut draw its waste arc and picks its caption; without it a wasted percent
  // is ignored there.
  card.donut.isCompletedData = history.cycleCount > 0;

  if (history.cycleCount >= 1) {
    card.content = DashboardEfficiencyCard::Content::completedData;
    card.rows = {{dashboardUsedColor(), text(lang, "사용", "Used"),
                  DashboardText::percentLabel(history.averageUsedPercent.value_or(0))},
                 {dashboardWasteColor(), text(lang, "버려짐", "Wasted"),
                  DashboardText::percentLabel(history.averageWastedPercent.value_or(0))}};
    const std::string count = formatInteger(history.cycleCount);
    const std::string units = formatFixed(history.totalWastedQuotaUnits, 1);
    card.note = lang == ResolvedAppLanguage::en ? count + " expired \u00B7 " + units + " cycles wasted"
                                                : count + "회 만료 \u00B7 " + units + "회분 버려짐";
  } else if (used.empty()) {
    // Reached with no completed cycle and no open window of this class. The rows stay empty and
    // only the note is filled.
    card.content = DashboardEfficiencyCard::Content::nothingActive;
    card.note = text(lang, "활성 데이터 없음", "No active data");
  } else {
    card.content = DashboardEfficiencyCard::Content::liveData;
    // The rest is derived from the average, so a live average of 59 leaves 41. Nothing is called
    // wasted yet, because these windows can still be used.
    card.rows = {{dashboardUsedColor(), text(lang, "현재 사용", "Used now"), DashboardText::percentLabel(liveAverage)},
                 {DashboardColor::primary(0.25), text(lang, "현재 잔여", "Left now"),
                  DashboardText::percentLabel(100 - liveAverage)}};
    card.note = text(lang, "첫 주기 만료 시 버려진 량 집계", "Waste is counted once the first cycle expires");
  }
  return card;
}

DashboardHeatmapSection DashboardPage::heatmapSection(const DashboardPageInputs& inputs,
                                                      const DashboardHeatmap& heatmap) const {
  const ResolvedAppLanguage lang = inputs.language;
  DashboardHeatmapSection section;
  section.title = text(lang, "활동 히트맵", "Activity heatmap");
  section.metricPickerLabel = text(lang, "히트맵 지표", "Heatmap metric");
  for (HeatmapMetricMode mode : allCases<HeatmapMetricMode>()) section.metrics.push_back({mode, label(mode, lang)});
  section.selectedMetric = state.heatmapMode;
  const std::string metricLabel = label(state.heatmapMode, lang);

  // The detail is looked up in the same heatmap that goes into the grid, so the text and the
  // highlighted cell refer to one set of days.
  section.detail = heatmapDetail(inputs, heatmap);

  section.grid.language = lang;
  section.grid.heatmap = heatmap;
  section.grid.mode = state.heatmapMode;
  section.grid.providerFilter = state.selectedProvider;
  section.grid.hoveredDayKey = state.hoveredDayKey;
  section.grid.cellSize = 14;
  section.grid.cellGap = 3.5;

  // Without an average there is nothing to sum up, so the footer explains how the grid will fill,
  // worded for the chosen metric.
  if (!heatmap.averagePercent) {
    switch (state.heatmapMode) {
      case HeatmapMetricMode::usage:
        section.footerText = text(lang, "사용 기록이 쌓이면 일별 활동이 잔디로 채워집니다",
                                  "Usage history fills in each day's activity here");
        break;
      case HeatmapMetricMode::waste:
        section.footerText = text(lang, "만료된 주기가 쌓이면 일별 버려진 량이 잔디로 채워집니다",
                                  "Expired cycles fill in each day's waste here");
        break;
    }
  } else {
    section.footerIsSummary = true;
    const std::string days = formatInteger(heatmap.activeDayCount);
    const std::string average = DashboardText::percentLabel(*heatmap.averagePercent);
    // The number of weeks is spelled out in both strings and has to be changed together with
    // `kHeatmapWeeks`. English needs a singular for one day and a lowercase metric name in
    // mid-sentence; Korean needs neither.
    section.footerText = lang == ResolvedAppLanguage::en
                             ? "Last 16 weeks \u00B7 " + days + (heatmap.activeDayCount == 1 ? " day" : " days") +
                                   " logged \u00B7 daily avg " + lowercased(metricLabel) + " " + average
                             : "최근 16주 \u00B7 기록 " + days + "일 \u00B7 일평균 " + metricLabel + " " + average;
  }
  section.legendLess = text(lang, "적음", "Less");
  section.legendMore = text(lang, "많음", "More");
  // Swatches come from the function that colours the cells, with the same mode and filter, so
  // legend and grid cannot drift apart. The loop writes indexes 0 to 4, so `legendColors` needs at
  // least five places.
  for (std::int64_t level = 0; level <= 4; ++level) {
    section.legendColors[static_cast<std::size_t>(level)] =
        ContributionHeatmapGrid::cellColor(level, state.heatmapMode, state.selectedProvider);
  }
  return section;
}

// Describes the hovered day, or today when nothing is hovered or the hovered key is not in the
// grid. If neither is found there is no detail.
std::optional<DashboardHeatmapDetail> DashboardPage::heatmapDetail(const DashboardPageInputs& inputs,
                                                                   const DashboardHeatmap& heatmap) const {
  const ResolvedAppLanguage lang = inputs.language;
  const std::string metricLabel = label(state.heatmapMode, lang);
  const HeatmapDayCell* selected = nullptr;
  for (const auto& week : heatmap.weeks) {
    for (const HeatmapDayCell& cell : week) {
      // The test on `selected` keeps the first match, as the loops do not stop early. The pointer
      // leads into the caller's heatmap, which outlives its use here.
      if (state.hoveredDayKey && cell.dayKey == *state.hoveredDayKey && !selected) selected = &cell;
    }
  }
  if (!selected) {
    for (const auto& week : heatmap.weeks) {
      for (const HeatmapDayCell& cell : week) {
        if (cell.isToday && !selected) selected = &cell;
      }
    }
  }
  if (!selected) return std::nullopt;
  DashboardHeatmapDetail detail;
  // Uses the same zone as the heatmap's calendar; another one could print the neighbouring date
  // for a cell.
  detail.dayText = DashboardText::monthDayWeekday(selected->date, lang, inputs.timeZone);
  if (selected->isToday) detail.dayText += text(lang, " (오늘)", " (today)");
  detail.noDataText = text(lang, "기록 없음", "No data");
  // The test is for presence, not size, so a day at 0 percent still shows its value. Without a
  // value, the text and breakdown stay empty and `noDataText` is there to take their place.
  if (selected->valuePercent) {
    detail.valueText = metricLabel + " " + DashboardText::percentLabel(*selected->valuePercent);
    detail.valueColor = state.heatmapMode == HeatmapMetricMode::waste
                            ? dashboardWasteColor()
                            : ContributionHeatmapGrid::cellColor(4, HeatmapMetricMode::usage, state.selectedProvider);
    // Follows the user's order rather than the map's and skips providers without a share that day.
    // The enabled set is not consulted here.
    for (AIProvider provider : normalizedOrder(inputs.providerOrderIDs)) {
      const auto it = selected->providerBreakdown.find(provider);
      if (it == selected->providerBreakdown.end()) continue;
      detail.breakdown.push_back({provider, DashboardColor::accent(provider), DashboardText::percentLabel(it->second)});
    }
  }
  return detail;
}

DashboardPaceSection DashboardPage::paceSection(const DashboardPageInputs& inputs, const DashboardSummary& summary,
                                                const DashboardPageActions& actions) const {
  const ResolvedAppLanguage lang = inputs.language;
  DashboardPaceSection section;
  section.paceTitle = text(lang, "속도 페이스 맵", "Pace map");
  const std::vector<ActiveWindowMetric> metrics = allActiveMetrics(summary);
  // Points into the local `metrics`, so that vector must not change before the caption is built.
  const ActiveWindowMetric* hovered = nullptr;
  if (state.hoveredPaceMetricID) {
    for (const ActiveWindowMetric& metric : metrics) {
      if (metric.id == *state.hoveredPaceMetricID) {
        hovered = &metric;
        break;
      }
    }
  }
  // A stored id whose window has since gone finds no metric and falls back to the general axis
  // caption.
  if (hovered) {
    section.paceCaptionIsDescription = true;
    const std::string used = DashboardText::percentLabel(hovered->usedPercent);
    // The elapsed share is a fraction and the label takes a percent, so 0.59 becomes 59; an
    // unknown share reads as 0.
    const std::string elapsed = DashboardText::percentLabel(hovered->elapsedFraction.value_or(0) * 100);
    section.paceCaption = shortName(hovered->provider) + " " + hovered->displayTitle +
                          text(lang, " \u00B7 사용 ", " \u00B7 used ") + used + text(lang, " / 경과 ", " / elapsed ") +
                          elapsed;
  } else {
    section.paceCaption = text(lang, "X 경과 시간 \u00B7 Y 사용량", "X elapsed time \u00B7 Y usage");
  }
  section.chart = PaceScatterChart{lang, metrics, state.hoveredPaceMetricID};
  section.limitsTitle = text(lang, "AI별 활성 막대", "Active limits by AI");
  section.limitsCaption = text(lang, "세로선 = 경과 시간", "Line = elapsed time");
  for (const ProviderDashboardSummary& item : summary.providerSummaries) {
    section.rows.push_back({lang, item, state.now, selectAction(item.provider, actions)});
  }
  return section;
}

DashboardRecentCyclesSection DashboardPage::recentCyclesSection(const DashboardPageInputs& inputs,
                                                                const DashboardSummary& summary) const {
  const ResolvedAppLanguage lang = inputs.language;
  DashboardRecentCyclesSection section;
  section.title = text(lang, "최근 만료 주기 (", "Recent expired cycles (") + label(state.selectedRange, lang) + ")";
  section.legend = {{dashboardUsedColor(), false, text(lang, "사용", "Used")},
                    {dashboardWasteColor(0.82), false, text(lang, "버려짐", "Wasted")}};
  // Depends on the whole history passed in, not on the rows below, so the range shown does not
  // decide whether it can be cleared.
  if (!inputs.completedCycles.empty()) section.clearButtonTitle = text(lang, "기록 비우기", "Clear History");
  section.emptyText = text(lang, "초기화 주기가 완료되면 사용량과 버려진 량이 막대 타임라인으로 자동 기록됩니다.",
                           "When a cycle resets, its usage and waste are recorded here as a bar timeline.");
  // Takes the first entries in the order the summary gives them and stops at the row limit or the
  // end of the list, whichever comes first.
  const std::size_t count = std::min(summary.recentCompletedCycles.size(), DashboardRecentCyclesSection::kMaxRows);
  for (std::size_t i = 0; i < count; ++i) section.rows.push_back({lang, summary.recentCompletedCycles[i]});
  return section;
}

// Compares the inputs with those seen last and updates the state to match. The first call only
// records them: it neither moves the time nor drops a filter.
void DashboardPage::inputsChanged(const DashboardPageInputs& inputs, Date now) {
  const Date generatedAt = inputs.snapshot.generatedAt;
  // A new snapshot moves the page's time on. The comparison has to come before the stored value is
  // replaced, or no change would ever be seen.
  if (seenGeneratedAt_ && !(*seenGeneratedAt_ == generatedAt)) state.now = now;
  seenGeneratedAt_ = generatedAt;

  std::vector<AIProvider> providers = sectionProviders(inputs.snapshot);
  // The filter is dropped only when the list changed and no longer holds the selected provider.
  // With the second of two selected, a swap of the two keeps it, while losing the second clears it
  // and the page returns to all providers.
  if (seenProviders_ && *seenProviders_ != providers && state.selectedProvider &&
      std::find(providers.begin(), providers.end(), *state.selectedProvider) == providers.end()) {
    state.selectedProvider.reset();
  }
  seenProviders_ = std::move(providers);
}

void DashboardPage::refreshAll(const DashboardPageInputs& inputs, Date now, const DashboardPageActions& actions) {
  // Set before the callback and without regard to it, so the page's times move on at once instead
  // of waiting for new data.
  state.now = now;
  const std::set<AIProvider> scope = refreshScope(inputs);
  // The scope is handed over even when it is empty.
  if (actions.refresh) actions.refresh(scope, true, RefreshTrigger::manual);
}

void DashboardPage::clearHistory(const DashboardPageActions& actions) {
  // Closes the confirmation first, whether or not a callback is set; the deletion itself is left
  // to the callback.
  state.showingClearConfirm = false;
  if (actions.clearCompletedCycleHistory) actions.clearCompletedCycleHistory();
}

// Leaves `state.selectedProvider` alone: this reports the choice outwards, just as the closures of
// the gauges and rows do.
void DashboardPage::selectProvider(AIProvider provider, const DashboardPageActions& actions) {
  if (actions.selectProvider) actions.selectProvider(provider);
}

}  // namespace brelt
