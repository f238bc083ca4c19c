/*
 * Drives the dashboard page as a plain object: a test sets the page's state and a bundle of
 * inputs, asks for a header, card or section, and compares the values that come back. Local
 * builders make metrics, summaries and heatmap cells, while shared fixtures supply snapshots, rows
 * and cycles around the fixed time kNow. Where the page would call its controller, a recorder
 * stores the requests. Several tests carry one page or input bundle through successive blocks, so
 * those blocks must keep their order.
 */
#include <gtest/gtest.h>

#include "../../core/engine/EngineFixtures.h"
#include "app/dashboard/DashboardPage.h"
#include "core/engine/UsageDashboardCalculator.h"

namespace brelt {
namespace dashboard_page_test {
namespace {

using namespace fixtures;

// In seconds, so it can be added to or taken from kNow directly.
constexpr double kHour = 3600;

// The fixture needs its namespace here, because the parameter of the same name already hides it
// inside its own default argument. UTC is set so that expected times do not depend on the
// machine's zone. Alert settings, enabled providers and provider order stay unset, so a test that
// passes nothing more exercises the page's defaults.
DashboardPageInputs inputs(WidgetSnapshotV1 snapshot = fixtures::snapshot({}),
                           ResolvedAppLanguage language = ResolvedAppLanguage::en) {
  DashboardPageInputs in;
  in.language = language;
  in.snapshot = std::move(snapshot);
  in.timeZone = TimeZone::utc();
  return in;
}

// The title is fixed English text whatever language the page uses, which is why a Korean caption
// further down still reads "Claude 5h".
ActiveWindowMetric metric(std::string id, AIProvider provider, bool weekly, double used,
                          std::optional<double> elapsed = std::nullopt) {
  ActiveWindowMetric m;
  m.id = std::move(id);
  m.provider = provider;
  m.displayTitle = weekly ? "Weekly" : "5h";
  m.isWeekly = weekly;
  m.usedPercent = used;
  m.remainingPercent = 100 - used;
  m.elapsedFraction = elapsed;
  return m;
}

ProviderDashboardSummary providerSummary(AIProvider provider, std::vector<ActiveWindowMetric> windows) {
  ProviderDashboardSummary p;
  p.provider = provider;
  p.activeWindows = std::move(windows);
  return p;
}

/// Records what the page asks of the controller.
struct RecordingActions {
  // One entry per request, holding the providers to refresh, whether the refresh is forced, and
  // what triggered it.
  std::vector<std::tuple<std::set<AIProvider>, bool, RefreshTrigger>> refreshes;
  int clears = 0;
  std::vector<AIProvider> selected;
  // The callbacks hold a pointer to this recorder, so it must outlive them and stay in place; a
  // copy of the recorder would not see later calls.
  DashboardPageActions actions() {
    return {[this](std::set<AIProvider> scope, bool force, RefreshTrigger trigger) {
              refreshes.emplace_back(std::move(scope), force, trigger);
            },
            [this] { ++clears; }, [this](AIProvider p) { selected.push_back(p); }};
  }
};

TEST(DashboardPageTest, StartsWithItsDefaults) {
  // The current time is handed in and kept in the state, so the tests can move it without waiting.
  const DashboardPage page{Date(kNow)};
  EXPECT_EQ(page.state.selectedRange, DashboardTimeRange::thirtyDays);
  EXPECT_FALSE(page.state.selectedProvider);
  EXPECT_EQ(page.state.donutWindowClass, DonutWindowClass::fiveHour);
  EXPECT_EQ(page.state.heatmapMode, HeatmapMetricMode::usage);
  EXPECT_EQ(page.state.now, Date(kNow));
  EXPECT_FALSE(page.state.showingClearConfirm);
  EXPECT_EQ(DashboardPage::title(ResolvedAppLanguage::ko), "대시보드");
}

TEST(DashboardPageTest, MissingAlertSettingsUseTheDefaultRules) {
  // A five-hour window 90 % left 30 min before its reset (under-use by 50 % / 60 min) and one 80 %
  // used four hours before its reset (over-use by 70 % / 180 min).
  auto in = inputs(snapshot({section(
      AIProvider::anthropic, {row(AIProvider::anthropic, "a", {percentWindow("five_hour", 300, 90, 0.5 * kHour)}),
                              row(AIProvider::anthropic, "b", {percentWindow("five_hour", 300, 20, 4 * kHour)})})}));
  DashboardPage page{Date(kNow)};
  const DashboardSummary summary = page.summary(in);
  // Each window trips one rule only. Window "a" has just 10% used, too little for over-use, and
  // "b" has 240 minutes to go, too far from its reset for under-use.
  EXPECT_EQ(summary.imminentUnderuseCount, 1);
  EXPECT_EQ(summary.earlyOveruseCount, 1);
  // Comparing the whole summary with a direct calculation shows that the page passes on its range,
  // its empty provider filter, its time and the calendar of the input zone, which the two counts
  // alone would not reveal.
  EXPECT_EQ(summary, UsageDashboardCalculator::dashboardSummary(in.snapshot, {}, DashboardTimeRange::thirtyDays,
                                                                std::nullopt, DashboardPage::defaultUnderuseSettings(),
                                                                DashboardPage::defaultOveruseSettings(), Date(kNow),
                                                                Calendar(TimeZone::utc())));
  const auto underuse = DashboardPage::defaultUnderuseSettings();
  // The 50 and 60 here, and the 70 and 180 for over-use below, are the limits that produced the
  // two counts above.
  EXPECT_EQ(underuse.google, ProviderUnderuseRule(false, 50, 60, 24));
  EXPECT_EQ(DashboardPage::defaultOveruseSettings().openai, ProviderOveruseRule(false, 70, 180, 72));
  // Stored settings are used as they are.
  UnderuseAlertSettings strict;
  strict.anthropic = ProviderUnderuseRule(true, 95, 60, 24);
  in.underuseAlertSettings = strict;
  // Window "a" has 90% left, which is below the stored limit of 95, so it no longer counts.
  EXPECT_EQ(page.summary(in).imminentUnderuseCount, 0);

  // The header reads the counts from the summary it is given, and this is the earlier one, made
  // with the default rules. The under-use chip therefore still shows 1 although the stored
  // settings would now give 0.
  const DashboardHeader header = page.header(in, summary);
  ASSERT_EQ(header.chips.size(), 2u);
  EXPECT_EQ(header.chips[0].text, "Overuse 1");
  EXPECT_EQ(header.chips[0].color, DashboardColor::red());
  EXPECT_EQ(header.chips[1].text, "Unused soon 1");
  EXPECT_EQ(header.chips[1].color, DashboardColor::orange());
}

TEST(DashboardPageTest, Header) {
  DashboardPage page{Date(kNow)};
  auto in = inputs();
  DashboardSummary summary;
  {
    SCOPED_TRACE("no counts, all providers enabled by default");
    const auto header = page.header(in, summary);
    // A count of zero leaves its chip out instead of showing "0".
    EXPECT_TRUE(header.chips.empty());
    ASSERT_TRUE(header.providerMenu);
    std::vector<std::string> items;
    for (const auto& item : header.providerMenu->items) items.push_back(item.text);
    EXPECT_EQ(items, (std::vector<std::string>{"All AIs", "ChatGPT", "Claude", "Gemini"}));
    EXPECT_EQ(header.ranges.size(), 4u);
    EXPECT_EQ(header.ranges[1].text, "7D");
    EXPECT_EQ(header.timeText, "12:00");
  }
  {
    SCOPED_TRACE("two enabled, in the user's order");
    // The enabled list and the order list disagree on purpose. The menu takes its order from the
    // second and its members from the first, so openai is dropped and google comes before
    // anthropic.
    in.enabledProviderIDs = std::vector<std::string>{"anthropic", "google"};
    in.providerOrderIDs = std::vector<std::string>{"google", "openai", "anthropic"};
    const auto header = page.header(in, summary);
    ASSERT_TRUE(header.providerMenu);
    ASSERT_EQ(header.providerMenu->items.size(), 3u);
    // The first entry carries no provider, which is how "All AIs" clears the filter.
    EXPECT_FALSE(header.providerMenu->items[0].value);
    EXPECT_EQ(header.providerMenu->items[1].value, AIProvider::google);
    EXPECT_EQ(header.providerMenu->items[2].value, AIProvider::anthropic);
  }
  {
    SCOPED_TRACE("one enabled: no menu");
    // With one provider there is nothing to choose between. The order list from the previous block
    // is still set and must not bring the menu back.
    in.enabledProviderIDs = std::vector<std::string>{"anthropic"};
    EXPECT_FALSE(page.header(in, summary).providerMenu);
  }
  {
    SCOPED_TRACE("counts are plain digits");
    summary.earlyOveruseCount = 12;
    // Four digits would expose a thousands separator, and the expected text has none.
    summary.imminentUnderuseCount = 1234;
    in.language = ResolvedAppLanguage::ko;
    const auto header = page.header(in, summary);
    ASSERT_EQ(header.chips.size(), 2u);
    EXPECT_EQ(header.chips[0].text, "과다 12");
    EXPECT_EQ(header.chips[1].text, "미사용 임박 1234");
    EXPECT_EQ(header.ranges[0].text, "오늘");
    EXPECT_EQ(header.timeText, "12:00");
  }
}

TEST(DashboardPageTest, TheHeadersTimeFollowsTheMinuteTheLanguageAndTheZone) {
  DashboardPage page{Date(kNow)};
  auto in = inputs();
  in.timeZone = TimeZone::utc();
  const DashboardSummary summary;
  EXPECT_EQ(page.header(in, summary).timeText, "12:00");
  struct Case {
    const char* change;
    double now;
    ResolvedAppLanguage language;
    const char* zone;
    const char* shown;
  };
  // The steps run in order on one page, so a time text kept from an earlier step would show up as
  // a wrong result. 59 seconds stay within 12:00, and 60 reach 12:01. The language step expects
  // unchanged text, the Seoul step adds nine hours, and the last one returns to all the starting
  // values at once.
  const Case cases[] = {
      {"seconds later", kNow + 59, ResolvedAppLanguage::en, "UTC", "12:00"},
      {"the next minute", kNow + 60, ResolvedAppLanguage::en, "UTC", "12:01"},
      {"the language", kNow + 60, ResolvedAppLanguage::ko, "UTC", "12:01"},
      {"the zone", kNow + 60, ResolvedAppLanguage::ko, "Asia/Seoul", "21:01"},
      {"back", kNow, ResolvedAppLanguage::en, "UTC", "12:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    page.state.now = Date(c.now);
    in.language = c.language;
    in.timeZone = *TimeZone::fromIdentifier(c.zone);
    EXPECT_EQ(page.header(in, summary).timeText, c.shown);
  }
}

TEST(DashboardPageTest, RefreshAllAndItsToolbarState) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> enabled;
    std::set<AIProvider> refreshing;
    std::set<AIProvider> scope;
    bool isRefreshing;
  };
  // The scope is the set of enabled providers, and all three when nothing is saved or no saved id
  // is known. The toolbar counts as refreshing only when the whole scope is busy: anthropic being
  // busy as well does not matter in the third case, and openai alone is not enough in the fourth.
  const Case cases[] = {
      {"nothing saved: all three",
       std::nullopt,
       {},
       {AIProvider::openai, AIProvider::anthropic, AIProvider::google},
       false},
      {"unknown ids: all three",
       std::vector<std::string>{"nope"},
       {AIProvider::openai},
       {AIProvider::openai, AIProvider::anthropic, AIProvider::google},
       false},
      {"every enabled one refreshing",
       std::vector<std::string>{"openai", "google"},
       {AIProvider::openai, AIProvider::google, AIProvider::anthropic},
       {AIProvider::openai, AIProvider::google},
       true},
      {"only some refreshing",
       std::vector<std::string>{"openai", "google"},
       {AIProvider::openai},
       {AIProvider::openai, AIProvider::google},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = inputs();
    in.enabledProviderIDs = c.enabled;
    in.refreshingProviders = c.refreshing;
    DashboardPage page{Date(kNow)};
    const auto toolbar = page.refreshToolbar(in);
    EXPECT_EQ(toolbar.isRefreshing, c.isRefreshing);
    // The button stays usable in all these cases, even while the whole scope is refreshing.
    EXPECT_FALSE(toolbar.isDisabled);
    EXPECT_EQ(toolbar.title, "Refresh All");
    RecordingActions recorder;
    // One press moves the page's time and sends a single forced request for the whole scope.
    // Providers that are already refreshing are not left out of it.
    page.refreshAll(in, Date(kNow + 90), recorder.actions());
    EXPECT_EQ(page.state.now, Date(kNow + 90));
    ASSERT_EQ(recorder.refreshes.size(), 1u);
    EXPECT_EQ(std::get<0>(recorder.refreshes[0]), c.scope);
    EXPECT_TRUE(std::get<1>(recorder.refreshes[0]));
    EXPECT_EQ(std::get<2>(recorder.refreshes[0]), RefreshTrigger::manual);
  }
  DashboardPage page{Date(kNow)};
  page.refreshAll(inputs(), Date(kNow), DashboardPageActions{});  // unwired actions do nothing
}

TEST(DashboardPageTest, NowMovesOnlyWithANewSnapshotAndTheFilterFollowsTheSections) {
  DashboardPage page{Date(kNow)};
  page.state.selectedProvider = AIProvider::google;
  auto in = inputs(snapshot({section(AIProvider::openai, {}), section(AIProvider::google, {})}));
  page.inputsChanged(in, Date(kNow + 10));  // first sight: only remembered
  EXPECT_EQ(page.state.now, Date(kNow));
  page.inputsChanged(in, Date(kNow + 20));  // same snapshot: the time stands
  EXPECT_EQ(page.state.now, Date(kNow));
  // Only the creation time changes here, and that is enough to make the snapshot new. The sections
  // are the same, so the page's time moves while the filter stays.
  in.snapshot.generatedAt = Date(kNow + 25);
  page.inputsChanged(in, Date(kNow + 30));
  EXPECT_EQ(page.state.now, Date(kNow + 30));
  EXPECT_EQ(page.state.selectedProvider, AIProvider::google);

  in.snapshot.providers = {section(AIProvider::openai, {}), section(AIProvider::anthropic, {}),
                           section(AIProvider::google, {})};
  page.inputsChanged(in, Date(kNow + 40));
  EXPECT_EQ(page.state.selectedProvider, AIProvider::google);  // still present
  // Google has left the list, so its filter would match nothing and is reset to all providers.
  in.snapshot.providers = {section(AIProvider::openai, {})};
  page.inputsChanged(in, Date(kNow + 50));
  EXPECT_FALSE(page.state.selectedProvider);

  // A filter set while its provider was already missing stays until the list changes.
  page.state.selectedProvider = AIProvider::anthropic;
  page.inputsChanged(in, Date(kNow + 60));
  EXPECT_EQ(page.state.selectedProvider, AIProvider::anthropic);
  // Showing the page sets the time directly, without needing a new snapshot.
  page.appeared(Date(kNow + 70));
  EXPECT_EQ(page.state.now, Date(kNow + 70));
}

TEST(DashboardPageTest, ClearHistoryGoesThroughTheAlert) {
  DashboardPage page{Date(kNow)};
  RecordingActions recorder;
  // Asking to clear only raises the flag for the alert. Nothing reaches the controller until the
  // user confirms, and dismissing lowers the flag again without a call.
  page.requestClearHistory();
  EXPECT_TRUE(page.state.showingClearConfirm);
  page.dismissClearHistory();
  EXPECT_FALSE(page.state.showingClearConfirm);
  EXPECT_EQ(recorder.clears, 0);
  page.requestClearHistory();
  // Confirming does both steps: it sends one clear request and lowers the flag, so the alert does
  // not stay open.
  page.clearHistory(recorder.actions());
  EXPECT_EQ(recorder.clears, 1);
  EXPECT_FALSE(page.state.showingClearConfirm);
  const auto alert = DashboardPage::clearHistoryAlert(ResolvedAppLanguage::en);
  EXPECT_EQ(alert.title, "Clear the completed cycle history");
  EXPECT_EQ(alert.clearTitle, "Clear");
  EXPECT_EQ(DashboardPage::clearHistoryAlert(ResolvedAppLanguage::ko).cancelTitle, "취소");
}

TEST(DashboardPageTest, GaugesAndBarRowsOpenTheirProvidersPage) {
  DashboardPage page{Date(kNow)};
  RecordingActions recorder;
  const auto actions = recorder.actions();
  DashboardSummary summary;
  summary.providerSummaries = {providerSummary(AIProvider::anthropic, {}), providerSummary(AIProvider::google, {})};
  const auto rings = page.ringsSection(inputs(), summary, actions);
  // There is one gauge per provider summary, in the same order, so index 1 is google. The count is
  // asserted before a gauge is picked by index.
  ASSERT_EQ(rings.gauges.size(), 2u);
  rings.gauges[1].onTap();
  const auto pace = page.paceSection(inputs(), summary, actions);
  ASSERT_EQ(pace.rows.size(), 2u);
  pace.rows[0].onTap();
  // Google comes first because its gauge was tapped before the anthropic row. Both sections report
  // to the same callback.
  EXPECT_EQ(recorder.selected, (std::vector<AIProvider>{AIProvider::google, AIProvider::anthropic}));
  EXPECT_EQ(rings.legend.size(), 3u);
  EXPECT_TRUE(rings.legend[2].isDot);
  EXPECT_TRUE(page.ringsSection(inputs(), DashboardSummary{}, actions).gauges.empty());
}

TEST(DashboardPageTest, EfficiencyCard) {
  using Content = DashboardEfficiencyCard::Content;
  WindowClassWasteSummary three;
  three.cycleCount = 3;
  three.averageUsedPercent = 50;
  three.averageWastedPercent = 50;
  three.totalWastedQuotaUnits = 1.5;
  // A copy of the first history with its waste average removed, to show that the card then prints
  // "0%" instead of a dash or nothing.
  WindowClassWasteSummary two = three;
  two.cycleCount = 2;
  two.averageWastedPercent.reset();
  two.totalWastedQuotaUnits = 2;

  struct Case {
    const char* name;
    DonutWindowClass windowClass;
    WindowClassWasteSummary history;
    std::vector<ActiveWindowMetric> active;
    ResolvedAppLanguage language;
    Content content;
    std::vector<std::string> values;
    std::string note;
    std::optional<double> donutUsed;
    bool completed;
  };
  // The weekly window at 99% sits between the two five-hour ones and must not enter their average:
  // (30 + 61) / 2 = 45.5. Including it would give about 63.
  const std::vector<ActiveWindowMetric> twoFiveHour{metric("a", AIProvider::openai, false, 30),
                                                    metric("w", AIProvider::openai, true, 99),
                                                    metric("b", AIProvider::anthropic, false, 61)};
  // Completed cycles win over live windows, as the third case has both. Without history the card
  // averages the open windows of the chosen class, and without those it has no rows. The live
  // average of 45.5 used and 54.5 left shows as 46% and 55%, since each is rounded separately.
  // Wasted units keep one decimal, so 2 reads "2.0".
  const Case cases[] = {
      {"live five-hour average",
       DonutWindowClass::fiveHour,
       {},
       twoFiveHour,
       ResolvedAppLanguage::en,
       Content::liveData,
       {"46%", "55%"},
       "Waste is counted once the first cycle expires",
       45.5,
       false},
      {"no weekly data at all",
       DonutWindowClass::weekly,
       {},
       {metric("a", AIProvider::openai, false, 30)},
       ResolvedAppLanguage::en,
       Content::nothingActive,
       {},
       "No active data",
       std::nullopt,
       false},
      {"three completed cycles",
       DonutWindowClass::fiveHour,
       three,
       twoFiveHour,
       ResolvedAppLanguage::en,
       Content::completedData,
       {"50%", "50%"},
       "3 expired \u00B7 1.5 cycles wasted",
       50,
       true},
      {"no waste average shows 0%, units keep a decimal",
       DonutWindowClass::weekly,
       two,
       {},
       ResolvedAppLanguage::ko,
       Content::completedData,
       {"50%", "0%"},
       "2회 만료 \u00B7 2.0회분 버려짐",
       50,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardPage page{Date(kNow)};
    page.state.donutWindowClass = c.windowClass;
    // Only the history of the class being tested is filled. The other stays empty, so reading the
    // wrong one would change the content.
    DashboardSummary summary;
    (c.windowClass == DonutWindowClass::weekly ? summary.weeklyHistory : summary.fiveHourHistory) = c.history;
    summary.providerSummaries = {providerSummary(AIProvider::openai, {}), providerSummary(AIProvider::anthropic, {})};
    for (const auto& m : c.active) {
      // Windows are sorted into the two summaries by provider, so the card has to gather them
      // across providers before averaging.
      summary.providerSummaries[m.provider == AIProvider::openai ? 0 : 1].activeWindows.push_back(m);
    }
    auto in = inputs();
    in.language = c.language;
    const auto card = page.efficiencyCard(in, summary);
    EXPECT_EQ(card.content, c.content);
    std::vector<std::string> values;
    for (const auto& r : card.rows) values.push_back(r.value);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(card.note, c.note);
    // The donut receives the exact average, such as 45.5, while the row beside it shows the
    // rounded 46%.
    EXPECT_EQ(card.donut.usedPercent, c.donutUsed);
    EXPECT_EQ(card.donut.isCompletedData, c.completed);
  }
}

// The date is the same for all cells whatever their key: twelve hours before kNow, which is
// midnight on January 7 in UTC. Day texts are therefore compared only for the cell of that day.
HeatmapDayCell cell(std::string key, bool today, std::optional<double> value, std::map<AIProvider, double> breakdown) {
  HeatmapDayCell c;
  c.dayKey = std::move(key);
  c.date = Date(kNow - 12 * kHour);
  c.isToday = today;
  c.valuePercent = value;
  c.providerBreakdown = std::move(breakdown);
  return c;
}

TEST(DashboardPageTest, HeatmapDetailAndFooter) {
  DashboardHeatmap heatmap;
  // One day has no value and the other is today with two shares. Openai has no share, so it is
  // missing from the breakdown although the user's order lists it between the other two.
  heatmap.weeks = {{cell("2026-01-06", false, std::nullopt, {}),
                    cell("2026-01-07", true, 37.5, {{AIProvider::google, 20.4}, {AIProvider::anthropic, 55.5}})}};
  auto in = inputs();
  in.providerOrderIDs = std::vector<std::string>{"google", "openai", "anthropic"};
  DashboardPage page{Date(kNow)};
  {
    SCOPED_TRACE("no pointer: today, breakdown in the user's order");
    // No day is hovered yet, so the detail falls back to the cell marked as today.
    const auto section = page.heatmapSection(in, heatmap);
    ASSERT_TRUE(section.detail);
    EXPECT_EQ(section.detail->dayText, "Wed, Jan 7 (today)");
    EXPECT_EQ(section.detail->valueText, "Usage 38%");
    EXPECT_EQ(section.detail->valueColor, DashboardColor::fixed({0.14, 0.78, 0.52}, 1.0));
    ASSERT_EQ(section.detail->breakdown.size(), 2u);
    EXPECT_EQ(section.detail->breakdown[0].provider, AIProvider::google);
    EXPECT_EQ(section.detail->breakdown[0].text, "20%");
    EXPECT_EQ(section.detail->breakdown[1].text, "56%");
  }
  {
    SCOPED_TRACE("a hovered day without a value");
    // A hovered day wins over today even when it has no value; the detail then offers a "No data"
    // text instead of a percentage.
    page.state.hoveredDayKey = "2026-01-06";
    const auto section = page.heatmapSection(in, heatmap);
    EXPECT_FALSE(section.detail->valueText);
    EXPECT_TRUE(section.detail->breakdown.empty());
    EXPECT_EQ(section.detail->noDataText, "No data");
    EXPECT_EQ(section.grid.hoveredDayKey, "2026-01-06");
  }
  {
    SCOPED_TRACE("a key that left the grid falls back to today");
    // The hovered key may outlive its cell, so an unknown key has to count as no hover. The same
    // block switches the mode, which changes both the label and the colour of the value.
    page.state.hoveredDayKey = "2025-01-01";
    page.state.heatmapMode = HeatmapMetricMode::waste;
    in.language = ResolvedAppLanguage::ko;
    const auto section = page.heatmapSection(in, heatmap);
    EXPECT_EQ(section.detail->dayText, "1월 7일 (수) (오늘)");
    EXPECT_EQ(section.detail->valueText, "버려진 량 38%");
    EXPECT_EQ(section.detail->valueColor, dashboardWasteColor());
  }
  // Without cells there is no today to fall back to, so the detail is absent as a whole. The
  // hovered key from the block above is still set.
  EXPECT_FALSE(page.heatmapSection(in, DashboardHeatmap{}).detail);

  struct Case {
    const char* name;
    HeatmapMetricMode mode;
    ResolvedAppLanguage language;
    std::optional<double> average;
    std::string footer;
    // The default lets most cases leave the count out; only the two singular cases pass 1.
    std::int64_t days = 9;
  };
  // The average decides which footer appears: without one the mode picks a hint, even though nine
  // days are set. An average of 0.4 still gives the summary, rounded to 0%. English lower-cases
  // the metric name because it stands inside the sentence, and uses "day" for a count of 1, while
  // Korean has one form for both.
  const Case cases[] = {
      {"usage hint", HeatmapMetricMode::usage, ResolvedAppLanguage::en, std::nullopt,
       "Usage history fills in each day's activity here"},
      {"waste hint", HeatmapMetricMode::waste, ResolvedAppLanguage::ko, std::nullopt,
       "만료된 주기가 쌓이면 일별 버려진 량이 잔디로 채워집니다"},
      {"english lower-cases the metric", HeatmapMetricMode::waste, ResolvedAppLanguage::en, 37.5,
       "Last 16 weeks \u00B7 9 days logged \u00B7 daily avg wasted 38%"},
      {"korean keeps it", HeatmapMetricMode::usage, ResolvedAppLanguage::ko, 12.5,
       "최근 16주 \u00B7 기록 9일 \u00B7 일평균 사용량 13%"},
      {"small average", HeatmapMetricMode::usage, ResolvedAppLanguage::en, 0.4,
       "Last 16 weeks \u00B7 9 days logged \u00B7 daily avg usage 0%"},
      {"one day is singular", HeatmapMetricMode::usage, ResolvedAppLanguage::en, 20.0,
       "Last 16 weeks \u00B7 1 day logged \u00B7 daily avg usage 20%", 1},
      {"one day in Korean", HeatmapMetricMode::usage, ResolvedAppLanguage::ko, 20.0,
       "최근 16주 \u00B7 기록 1일 \u00B7 일평균 사용량 20%", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardHeatmap h;
    h.activeDayCount = c.days;
    h.averagePercent = c.average;
    page.state.heatmapMode = c.mode;
    in.language = c.language;
    const auto section = page.heatmapSection(in, h);
    EXPECT_EQ(section.footerText, c.footer);
    EXPECT_EQ(section.footerIsSummary, c.average.has_value());
  }
}

TEST(DashboardPageTest, PaceCaption) {
  DashboardSummary summary;
  // The second metric has no elapsed share, which the caption must show as 0%. The first has
  // halves on both sides: 42.5 used gives 43%, and a fraction of 0.625 gives 62.5, shown as 63%.
  summary.providerSummaries = {providerSummary(
      AIProvider::anthropic,
      {metric("c-w", AIProvider::anthropic, true, 42.5, 0.625), metric("c-5", AIProvider::anthropic, false, 10)})};
  struct Case {
    const char* name;
    std::optional<std::string> hovered;
    ResolvedAppLanguage language;
    std::string caption;
    bool isDescription;
  };
  // The caption describes a metric only if the hovered id is found among the current windows. An
  // id left over from an earlier summary gives the axis hint again, just as with no hover.
  const Case cases[] = {
      {"nothing hovered", std::nullopt, ResolvedAppLanguage::en, "X elapsed time \u00B7 Y usage", false},
      {"hovered weekly", "c-w", ResolvedAppLanguage::en, "Claude Weekly \u00B7 used 43% / elapsed 63%", true},
      {"no elapsed fraction", "c-5", ResolvedAppLanguage::ko, "Claude 5h \u00B7 사용 10% / 경과 0%", true},
      {"a metric that is gone", "old", ResolvedAppLanguage::ko, "X 경과 시간 \u00B7 Y 사용량", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardPage page{Date(kNow)};
    page.state.hoveredPaceMetricID = c.hovered;
    auto in = inputs();
    in.language = c.language;
    const auto section = page.paceSection(in, summary, {});
    EXPECT_EQ(section.paceCaption, c.caption);
    EXPECT_EQ(section.paceCaptionIsDescription, c.isDescription);
    // Hovering changes only the caption; the chart still holds both windows.
    EXPECT_EQ(section.chart.metrics.size(), 2u);
  }
  DashboardPage page{Date(kNow)};
  EXPECT_TRUE(page.paceSection(inputs(), DashboardSummary{}, {}).chart.metrics.empty());
}

TEST(DashboardPageTest, RecentCycles) {
  DashboardPage page{Date(kNow)};
  page.state.selectedRange = DashboardTimeRange::sevenDays;
  auto in = inputs();
  DashboardSummary summary;
  {
    SCOPED_TRACE("nothing stored");
    const auto section = page.recentCyclesSection(in, summary);
    EXPECT_EQ(section.title, "Recent expired cycles (7D)");
    // The clear button depends on the stored cycles in the inputs, not on the rows shown, and
    // nothing is stored yet.
    EXPECT_FALSE(section.clearButtonTitle);
    EXPECT_TRUE(section.rows.empty());
  }
  {
    SCOPED_TRACE("older cycles stored, none in range");
    // A cycle from 60 days ago lies outside the seven-day range, so the summary stays empty. The
    // button must still appear, or older history could not be cleared from this view.
    in.completedCycles = {cycle(AIProvider::anthropic, kNow - 60 * 24 * kHour, 50)};
    const auto section = page.recentCyclesSection(in, summary);
    EXPECT_EQ(section.clearButtonTitle, "Clear History");
    EXPECT_TRUE(section.rows.empty());
  }
  {
    SCOPED_TRACE("at most twelve rows");
    // Twenty cycles, newest first and one hour apart, exceed the limit of twelve rows.
    for (int i = 0; i < 20; ++i)
      summary.recentCompletedCycles.push_back(cycle(AIProvider::anthropic, kNow - i * kHour, 50));
    const auto section = page.recentCyclesSection(in, summary);
    ASSERT_EQ(section.rows.size(), 12u);
    // The last row matches the twelfth cycle of the summary, so the first twelve are kept in their
    // order and the older ones are cut.
    EXPECT_EQ(section.rows[11].cycle, summary.recentCompletedCycles[11]);
    EXPECT_EQ(section.legend[1].color, dashboardWasteColor(0.82));
  }
  in.language = ResolvedAppLanguage::ko;
  EXPECT_EQ(page.recentCyclesSection(in, summary).title, "최근 만료 주기 (7일)");
}

}  // namespace
}  // namespace dashboard_page_test
}  // namespace brelt
