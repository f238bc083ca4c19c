#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dashboard/ContributionHeatmapGrid.h"
#include "app/dashboard/DashboardBarRows.h"
#include "app/dashboard/DashboardColor.h"
#include "app/dashboard/DashboardGauges.h"
#include "app/dashboard/PaceScatterChart.h"
#include "app/menubar/SharedPickers.h"
#include "base/AppLanguage.h"
#include "base/Calendar.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "base/TimeZone.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/engine/DashboardHeatmap.h"
#include "core/engine/DashboardSummary.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/RefreshOutcome.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "core/engine/UsageHeatmapBuilder.h"
#include "snapshot/AIProvider.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// What the dashboard reads from the controller and its store each time it is drawn.
struct DashboardPageInputs {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  /// The controller's published values.
  WidgetSnapshotV1 snapshot;
  std::vector<CompletedUsageCycle> completedCycles;
  std::vector<DailyUsageRecord> dailyUsageRecords;
  /// Another number whenever `completedCycles` or `dailyUsageRecords` changed: figures kept from
  /// the history (the heatmap's) are taken anew only then.
  std::uint64_t historyRevision = 0;
  std::set<AIProvider> refreshingProviders;
  /// The store state's fields, as stored (absent stays absent).
  std::optional<std::vector<std::string>> enabledProviderIDs;
  std::optional<std::vector<std::string>> providerOrderIDs;
  std::optional<UnderuseAlertSettings> underuseAlertSettings;
  std::optional<OveruseAlertSettings> overuseAlertSettings;
  /// The zone of the calendar and of every date text.
  TimeZone timeZone = TimeZone::current();
};

/// What the dashboard asks of the controller. An unset action does nothing.
struct DashboardPageActions {
  /// The controller's `refresh(scope, force, trigger)`; the page starts it and does not wait.
  std::function<void(std::set<AIProvider> scope, bool force, RefreshTrigger trigger)> refresh;
  /// The controller's `clearCompletedCycleHistory()`.
  std::function<void()> clearCompletedCycleHistory;
  /// Sets the controller's `selectedDetailTab` to the provider's page.
  std::function<void(AIProvider)> selectProvider;
};

/// The window class the efficiency card shows.
enum class DonutWindowClass { fiveHour, weekly };

template <>
struct EnumTraits<DonutWindowClass> {
  static constexpr std::array<std::pair<DonutWindowClass, std::string_view>, 2> cases{
      {{DonutWindowClass::fiveHour, "fiveHour"}, {DonutWindowClass::weekly, "weekly"}}};
};

/// The page's own state; nothing of it is saved.
struct DashboardViewState {
  DashboardTimeRange selectedRange = DashboardTimeRange::thirtyDays;
  /// Absent: all AIs.
  std::optional<AIProvider> selectedProvider;
  DonutWindowClass donutWindowClass = DonutWindowClass::fiveHour;
  HeatmapMetricMode heatmapMode = HeatmapMetricMode::usage;
  std::optional<std::string> hoveredDayKey;
  std::optional<std::string> hoveredPaceMetricID;
  /// The moment every figure of the page is computed for.
  Date now;
  bool showingClearConfirm = false;
};

struct DashboardLegendItem {
  DashboardColor color{};
  bool isDot = false;  ///< a 5-point dot, else a 7-point one
  std::string text;
  friend bool operator==(const DashboardLegendItem&, const DashboardLegendItem&) = default;
};

struct DashboardStatusChip {
  std::string text;
  DashboardColor color{};
  friend bool operator==(const DashboardStatusChip&, const DashboardStatusChip&) = default;
};

template <class Value>
struct DashboardPickerItem {
  Value value{};
  std::string text;
  friend bool operator==(const DashboardPickerItem&, const DashboardPickerItem&) = default;
};

struct DashboardHeader {
  std::string rangePickerLabel;
  std::vector<DashboardPickerItem<DashboardTimeRange>> ranges;
  DashboardTimeRange selectedRange = DashboardTimeRange::thirtyDays;
  struct ProviderMenu {
    std::string label;
    /// "All AIs" (absent) first, then the enabled providers in the user's order.
    std::vector<DashboardPickerItem<std::optional<AIProvider>>> items;
    std::optional<AIProvider> selected;
    friend bool operator==(const ProviderMenu&, const ProviderMenu&) = default;
  };
  /// Only with two enabled providers or more.
  std::optional<ProviderMenu> providerMenu;
  /// Over-use (red) before under-use (orange), each only with a count of 1 or more.
  std::vector<DashboardStatusChip> chips;
  /// The time of the figures.
  std::string timeText;
};

struct DashboardClearHistoryAlert {
  std::string title;
  std::string message;
  std::string cancelTitle;
  std::string clearTitle;
};

struct DashboardRingsSection {
  std::string title;
  std::vector<DashboardLegendItem> legend;
  std::vector<ProviderDualRingGauge> gauges;
};

struct DashboardStatRow {
  DashboardColor color{};
  std::string label;
  std::string value;
  friend bool operator==(const DashboardStatRow&, const DashboardStatRow&) = default;
};

struct DashboardEfficiencyCard {
  std::string title;
  std::string classPickerLabel;
  std::vector<DashboardPickerItem<DonutWindowClass>> classes;
  DonutWindowClass selectedClass = DonutWindowClass::fiveHour;
  EfficiencyDonutChart donut;
  enum class Content { completedData, nothingActive, liveData };
  Content content = Content::nothingActive;
  /// Two rows for completed and live data, none otherwise.
  std::vector<DashboardStatRow> rows;
  /// Under the divider (completed, live), or the only text (nothing active).
  std::string note;
  friend bool operator==(const DashboardEfficiencyCard&, const DashboardEfficiencyCard&) = default;
};

struct DashboardHeatmapDetail {
  std::string dayText;
  /// Absent: the day has no value and `noDataText` is shown instead.
  std::optional<std::string> valueText;
  DashboardColor valueColor{};
  std::string noDataText;
  struct Share {
    AIProvider provider = AIProvider::openai;
    DashboardColor color{};
    std::string text;
    friend bool operator==(const Share&, const Share&) = default;
  };
  std::vector<Share> breakdown;
  friend bool operator==(const DashboardHeatmapDetail&, const DashboardHeatmapDetail&) = default;
};

struct DashboardHeatmapSection {
  std::string title;
  std::string metricPickerLabel;
  std::vector<DashboardPickerItem<HeatmapMetricMode>> metrics;
  HeatmapMetricMode selectedMetric = HeatmapMetricMode::usage;
  std::optional<DashboardHeatmapDetail> detail;
  ContributionHeatmapGrid grid;
  std::string footerText;
  /// Whether the footer is the summary line (monospaced digits) rather than the empty hint.
  bool footerIsSummary = false;
  std::string legendLess;
  std::array<DashboardColor, 5> legendColors{};
  std::string legendMore;
};

struct DashboardPaceSection {
  std::string paceTitle;
  /// The pointed-at metric's description, else the axis hint.
  std::string paceCaption;
  bool paceCaptionIsDescription = false;
  PaceScatterChart chart;
  std::string limitsTitle;
  std::string limitsCaption;
  std::vector<CompactProviderBarsRow> rows;
  static constexpr double kChartHeight = 196;
};

struct DashboardRecentCyclesSection {
  static constexpr std::size_t kMaxRows = 12;
  std::string title;
  std::vector<DashboardLegendItem> legend;
  /// Only while the controller holds any completed cycle at all.
  std::optional<std::string> clearButtonTitle;
  /// Shown when `rows` is empty.
  std::string emptyText;
  std::vector<CompletedCycleBarRow> rows;
  friend bool operator==(const DashboardRecentCyclesSection&, const DashboardRecentCyclesSection&) = default;
};

/// The dashboard page: its state, what it shows for the current inputs, and its actions. Every
/// figure is recomputed from the inputs for the page's `now`; the page keeps nothing else.
class DashboardPage {
 public:
  /// `now`: the current time when the page is first shown.
  explicit DashboardPage(Date now) { state.now = now; }

  DashboardViewState state;

  /// Every rule off; 50 % left, 60 min before a five-hour reset, 24 h before a weekly one.
  [[nodiscard]] static UnderuseAlertSettings defaultUnderuseSettings();
  /// Every rule off; 70 % used, 180 min left of a five-hour window, 72 h of a weekly one.
  [[nodiscard]] static OveruseAlertSettings defaultOveruseSettings();

  [[nodiscard]] DashboardSummary summary(const DashboardPageInputs& inputs) const;
  /// 16 weeks ending with the current one.
  [[nodiscard]] DashboardHeatmap heatmap(const DashboardPageInputs& inputs) const;
  /// The same heatmap, built with what `cache` kept of the last one.
  [[nodiscard]] DashboardHeatmap heatmap(const DashboardPageInputs& inputs, UsageHeatmapCache& cache) const;
  static constexpr std::int64_t kHeatmapWeeks = 16;

  [[nodiscard]] DashboardHeader header(const DashboardPageInputs& inputs, const DashboardSummary& summary) const;
  /// The values the refresh toolbar item is made from.
  [[nodiscard]] RefreshToolbarItems refreshToolbar(const DashboardPageInputs& inputs) const;
  [[nodiscard]] static DashboardClearHistoryAlert clearHistoryAlert(ResolvedAppLanguage language);
  /// The page's title, "Dashboard" / "대시보드".
  [[nodiscard]] static std::string title(ResolvedAppLanguage language);

  [[nodiscard]] DashboardRingsSection ringsSection(const DashboardPageInputs& inputs, const DashboardSummary& summary,
                                                   const DashboardPageActions& actions) const;
  [[nodiscard]] DashboardEfficiencyCard efficiencyCard(const DashboardPageInputs& inputs,
                                                       const DashboardSummary& summary) const;
  [[nodiscard]] DashboardHeatmapSection heatmapSection(const DashboardPageInputs& inputs,
                                                       const DashboardHeatmap& heatmap) const;
  /// The section's `detail` alone: the hovered day, else today; absent when neither is in `heatmap`.
  [[nodiscard]] std::optional<DashboardHeatmapDetail> heatmapDetail(const DashboardPageInputs& inputs,
                                                                    const DashboardHeatmap& heatmap) const;
  [[nodiscard]] DashboardPaceSection paceSection(const DashboardPageInputs& inputs, const DashboardSummary& summary,
                                                 const DashboardPageActions& actions) const;
  [[nodiscard]] DashboardRecentCyclesSection recentCyclesSection(const DashboardPageInputs& inputs,
                                                                 const DashboardSummary& summary) const;

  /// The providers Refresh All asks for: the enabled ones (never empty).
  [[nodiscard]] static std::set<AIProvider> refreshScope(const DashboardPageInputs& inputs);

  // ---- lifecycle ----
  /// The page came on screen.
  void appeared(Date now) { state.now = now; }
  /// New inputs arrived. A snapshot with another `generatedAt` moves `now`; a change in the list of
  /// the snapshot's providers drops a provider filter that is no longer in it. The first inputs
  /// the page sees only set the values compared against.
  void inputsChanged(const DashboardPageInputs& inputs, Date now);

  // ---- actions ----
  /// Moves `now`, then asks for a manual refresh of every enabled provider (bypassing a busy
  /// Codex read).
  void refreshAll(const DashboardPageInputs& inputs, Date now, const DashboardPageActions& actions);
  /// "Clear History": opens the alert.
  void requestClearHistory() { state.showingClearConfirm = true; }
  /// The alert's "Clear".
  void clearHistory(const DashboardPageActions& actions);
  /// The alert's "Cancel", or the alert closed otherwise.
  void dismissClearHistory() { state.showingClearConfirm = false; }
  /// Opens the provider's page in the window.
  static void selectProvider(AIProvider provider, const DashboardPageActions& actions);

 private:
  /// The header's time of day, formatted once per minute (it shows no seconds; every zone's offset
  /// is whole minutes).
  struct TimeText {
    double minute = 0;
    ResolvedAppLanguage language = ResolvedAppLanguage::ko;
    TimeZone zone;
    std::string text;
  };
  [[nodiscard]] const std::string& timeText(const DashboardPageInputs& inputs) const;
  mutable std::optional<TimeText> timeText_;

  std::optional<Date> seenGeneratedAt_;
  std::optional<std::vector<AIProvider>> seenProviders_;
};

}  // namespace brelt
