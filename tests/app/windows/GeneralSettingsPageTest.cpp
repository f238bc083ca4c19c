/*
 * Checks the general settings page from plain inputs: the service list with its checkboxes, order
 * buttons and status lines, the refresh toolbar, the notification switch, the tracker for the
 * displayed time, the colour preview and the time format. Functions such as providerList and
 * toolbar work out their result from an Input. Those that change something go through callbacks,
 * which the tests replace with lambdas that record what was passed. Fixed timestamps keep the
 * expected clock texts stable.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/windows/GeneralSettingsAppearance.h"
#include "app/windows/GeneralSettingsPage.h"
#include "app/windows/GeneralSettingsTimeFormat.h"
#include "base/UsageTimeFormatter.h"

namespace brelt {
namespace general_settings_page_test {
namespace {

using namespace GeneralSettingsPage;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;
constexpr double kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

// Without a time the section has no rows, so the status line finds nothing to use for its "last
// checked" part. With one, a single window carries the observation time.
ProviderSnapshotSection sectionObservedAt(AIProvider provider, std::optional<Date> at) {
  ProviderSnapshotSection section;
  section.provider = provider;
  if (at) {
    DisplayRowSnapshot row;
    DisplayWindowSnapshot window;
    window.windowKey = "five_hour";
    window.observedAt = *at;
    row.windows = {window};
    section.rows = {row};
  }
  return section;
}

TEST(GeneralSettingsPageTest, CheckboxesFollowTheSetInUse) {
  Input input;
  input.language = en;
  // With a single service in use, its own checkbox is locked so the set cannot become empty. The
  // other two stay clickable, since switching them on does no harm to that rule.
  input.enabledProviderIDs = std::vector<std::string>{"anthropic"};
  auto list = providerList(input);
  ASSERT_EQ(list.rows.size(), 3u);
  EXPECT_FALSE(list.rows[1].checkboxEnabled);
  EXPECT_EQ(list.rows[1].checkboxTooltip, "At least one AI must stay in use.");
  EXPECT_TRUE(list.rows[0].checkboxEnabled);
  EXPECT_EQ(list.rows[0].checkboxTooltip, "Monitor ChatGPT");
  EXPECT_EQ(list.rows[0].dotOpacity, 0.35);
  EXPECT_EQ(list.rows[0].statusLine, "Off · left out of widgets, tray and automatic checks");

  // With two in use, either may be switched off, so Claude's checkbox unlocks and its tooltip
  // changes.
  input.enabledProviderIDs = std::vector<std::string>{"anthropic", "google"};
  list = providerList(input);
  EXPECT_TRUE(list.rows[1].checkboxEnabled);
  EXPECT_EQ(list.rows[1].checkboxTooltip, "Stop monitoring Claude");
  input.language = ko;
  // The tooltip names what a click would do, not the present state: Gemini is in use and offers to
  // stop, ChatGPT is not and offers to start.
  EXPECT_EQ(providerList(input).rows[2].checkboxTooltip, "Gemini 모니터링 끄기");
  EXPECT_EQ(providerList(input).rows[0].checkboxTooltip, "ChatGPT 모니터링 켜기");
}

TEST(GeneralSettingsPageTest, OrderMoveButtonsAndRestoreRow) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> stored;
    std::vector<AIProvider> order;
    bool showsRestore;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, {AIProvider::openai, AIProvider::anthropic, AIProvider::google}, false},
      {"moved",
       std::vector<std::string>{"google"},
       {AIProvider::google, AIProvider::openai, AIProvider::anthropic},
       true},
      {"repeats and unknown ids",
       std::vector<std::string>{"anthropic", "x", "anthropic", "openai"},
       {AIProvider::anthropic, AIProvider::openai, AIProvider::google},
       true},
  };
  // A stored list is cleaned and then completed in default order. {"google"} becomes google,
  // openai, anthropic; {"anthropic", "x", "anthropic", "openai"} loses "x" and the repeat, then
  // gains google at the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    input.providerOrderIDs = c.stored;
    const auto list = providerList(input);
    // The loop and the checks after it index three rows, so a wrong count must stop the test.
    ASSERT_EQ(list.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(list.rows[i].provider, c.order[i]);
      EXPECT_EQ(list.rows[i].position, i);
    }
    // The ends of the list have nowhere further to go: the first row cannot move up, the last
    // cannot move down, and the middle one can do both.
    EXPECT_FALSE(list.rows[0].upEnabled);
    EXPECT_TRUE(list.rows[0].downEnabled);
    EXPECT_TRUE(list.rows[1].upEnabled && list.rows[1].downEnabled);
    EXPECT_FALSE(list.rows[2].downEnabled);
    EXPECT_EQ(list.showsRestore, c.showsRestore);
  }
  std::vector<AIProvider> passed;
  Actions actions;
  actions.setProviderOrder = [&](const std::vector<AIProvider>& order) { passed = order; };
  // Restoring passes the full default order to the same callback that takes a new order, not an
  // empty list.
  restoreDefaultOrder(actions);
  EXPECT_EQ(passed, (std::vector<AIProvider>{AIProvider::openai, AIProvider::anthropic, AIProvider::google}));
}

TEST(GeneralSettingsPageTest, RowTexts) {
  Input input;
  input.language = en;
  // The move labels use the short name "Gemini", while the chevron tooltip uses the longer name
  // that the sidebar also shows.
  const auto row = providerList(input).rows[2];
  EXPECT_EQ(row.upAccessibilityLabel, "Move Gemini up");
  EXPECT_EQ(row.downAccessibilityLabel, "Move Gemini down");
  EXPECT_EQ(row.chevronTooltip, "Open Gemini / Antigravity settings");
  input.language = ko;
  EXPECT_EQ(providerList(input).rows[2].chevronTooltip, "Gemini / Antigravity 상세 설정 열기");
  EXPECT_EQ(providerList(input).rows[0].upAccessibilityLabel, "ChatGPT 위로 이동");
}

TEST(GeneralSettingsPageTest, StatusLines) {
  struct Case {
    const char* name;
    std::optional<ProviderAuthState> state;
    std::optional<Date> observed;
    ResolvedAppLanguage language;
    std::string expected;
  };
  // The observation time is shortened by comparing its day with now, which is 22:13 on 14
  // November. One hour earlier is the same day and reads 21:13; 86400 seconds earlier is the day
  // before and reads 11/13 22:13.
  const Case cases[] = {
      {"missing state is unknown", std::nullopt, std::nullopt, en, "Connection not checked yet"},
      {"subscription uses the detailed text", ProviderAuthState::connectedSubscription("Max"), std::nullopt, en,
       "Plan connected (Max)"},
      {"same day", ProviderAuthState::connectedSubscription(), Date(kNow - 3600), en,
       "Plan connected · last checked 21:13"},
      {"earlier day", ProviderAuthState::connectedSubscription(), Date(kNow - 86400), en,
       "Plan connected · last checked 11/13 22:13"},
      {"Korean", ProviderAuthState::connectedSubscription(), Date(kNow - 3600), ko, "구독 연결됨 · 마지막 21:13 확인"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    input.language = c.language;
    input.now = Date(kNow);
    // A missing state leaves the map without an entry, which is what the "not checked yet" case
    // needs.
    if (c.state) input.authStates[AIProvider::anthropic] = *c.state;
    input.snapshot.providers = {sectionObservedAt(AIProvider::anthropic, c.observed)};
    EXPECT_EQ(statusLine(input, AIProvider::anthropic, true), c.expected);
  }
  // Another state shows its short notice when it has one.
  Input input;
  input.language = en;
  input.authStates[AIProvider::openai] = ProviderAuthState::loggedOut();
  // Worked out from the same state with the same fallback as the page, so the check holds whether
  // or not this state has a short notice.
  const auto notice = ProviderAuthState::loggedOut().shortNotice(en);
  EXPECT_EQ(statusLine(input, AIProvider::openai, true),
            notice.value_or(ProviderAuthState::loggedOut().detailedDescription(en)));
}

TEST(GeneralSettingsPageTest, ToolbarRefreshesEveryAIInUseAsAManualForcedRefresh) {
  Input input;
  input.language = en;
  input.enabledProviderIDs = std::vector<std::string>{"openai", "google"};
  // One of the two services in use is still idle, so the toolbar does not count as refreshing
  // until both are in the set.
  input.refreshingProviders = {AIProvider::openai};
  EXPECT_FALSE(toolbar(input).isRefreshing);
  input.refreshingProviders = {AIProvider::openai, AIProvider::google};
  EXPECT_TRUE(toolbar(input).isRefreshing);
  // The button stays usable even while both refreshes are running.
  EXPECT_FALSE(toolbar(input).isDisabled);
  EXPECT_EQ(toolbar(input).title, "Refresh All");

  std::set<AIProvider> scope;
  // Both this and the trigger start at the opposite of the expected value, so the checks fail if
  // the callback is not run.
  bool force = false;
  RefreshTrigger trigger = RefreshTrigger::automatic;
  Actions actions;
  actions.refresh = [&](const std::set<AIProvider>& s, bool f, RefreshTrigger t) {
    scope = s;
    force = f;
    trigger = t;
  };
  refreshAll(input, actions);
  // The scope is the set in use. Anthropic is left out, and services already marked as refreshing
  // are still included.
  EXPECT_EQ(scope, (std::set<AIProvider>{AIProvider::openai, AIProvider::google}));
  EXPECT_TRUE(force);
  EXPECT_EQ(trigger, RefreshTrigger::manual);
}

TEST(GeneralSettingsPageTest, PermissionRequestingSwitch) {
  struct Case {
    const char* name;
    bool value;
    std::optional<bool> granted;  // absent: no request expected
    // Values in the order they are written. A refusal gives true and then false: the switch goes
    // on first and is turned back once the answer arrives.
    std::vector<bool> writes;
    bool statusRead;
  };
  const Case cases[] = {
      {"off only writes", false, std::nullopt, {false}, false},
      {"on and granted", true, true, {true}, true},
      {"on and refused turns back off", true, false, {true, false}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> writes;
    int requests = 0;
    // Stays empty unless setStatus runs, so has_value() tells whether the status was read and
    // handed on.
    std::optional<NotificationAuthorizationStatus> status;
    PermissionRequestingSwitch sw;
    sw.write = [&](bool v) { writes.push_back(v); };
    sw.permission.requestAuthorization = [&](std::function<void(bool)> done) {
      ++requests;
      // Answers at once, inside the request, so the writes can be checked as soon as set returns.
      // The fallback matters just for the "off" case, where the request count of 0 would expose an
      // unwanted call.
      done(c.granted.value_or(true));
    };
    sw.permission.notificationSettings = [&](std::function<void(NotificationAuthorizationStatus)> done) {
      // The reply is the same in both "on" cases because the test checks that a status arrived,
      // not which one.
      done(NotificationAuthorizationStatus::denied);
    };
    sw.setStatus = [&](NotificationAuthorizationStatus s) { status = s; };
    sw.set(c.value);
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(requests, c.granted ? 1 : 0);
    EXPECT_EQ(status.has_value(), c.statusRead);
  }
}

TEST(GeneralSettingsPageTest, NowChangesOnlyWithANewSnapshot) {
  // Starts at time 100 with no snapshot seen yet.
  NowTracker tracker{Date(100), std::nullopt};
  // The first argument is the snapshot's time, the second the current time. The first snapshot is
  // remembered but does not move now.
  EXPECT_FALSE(tracker.snapshotPublished(Date(50), Date(200)));
  EXPECT_EQ(tracker.now, Date(100)) << "the first display is not a change";
  EXPECT_FALSE(tracker.snapshotPublished(Date(50), Date(300)));
  EXPECT_EQ(tracker.now, Date(100));
  // 60 differs from the remembered 50, so now jumps to the second argument, 400. The call at 300
  // repeated 50 and therefore changed nothing.
  EXPECT_TRUE(tracker.snapshotPublished(Date(60), Date(400)));
  EXPECT_EQ(tracker.now, Date(400));
}

TEST(GeneralSettingsAppearanceTest, PreviewChipsFollowTheOrderTheSetInUseAndTheSnapshotStyle) {
  using GeneralSettingsAppearance::labels;
  using GeneralSettingsAppearance::preview;
  GeneralSettingsAppearance::Input input;
  input.providerOrderIDs = std::vector<std::string>{"google", "openai"};
  // Listed in the opposite order to the stored one on purpose of the check: chips follow
  // providerOrderIDs, and this list decides just which services appear.
  input.enabledProviderIDs = std::vector<std::string>{"openai", "google"};
  auto chips = preview(input, ColorScheme::light);
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].title, "Gemini");
  EXPECT_EQ(chips[1].title, "ChatGPT");
  EXPECT_EQ(chips[0].background.cornerRadius, 6);
  struct Case {
    const char* name;
    std::optional<std::string> id;
    ProviderColorStyle style;
  };
  // The id must match "outline" exactly, including case. A missing id and "Outline" both fall back
  // to the background style.
  const Case cases[] = {{"absent", std::nullopt, ProviderColorStyle::background},
                        {"outline", "outline", ProviderColorStyle::outline},
                        {"not exactly outline", "Outline", ProviderColorStyle::background}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.snapshotProviderColorStyleID = c.id;
    // at(0) throws on an empty result, where operator[] would be undefined.
    EXPECT_EQ(preview(input, ColorScheme::dark).at(0).background.style, c.style);
  }
  // Anthropic is not in the stored order set above, yet it still gets its chip, because the order
  // is completed with the missing services.
  input.enabledProviderIDs = std::vector<std::string>{"anthropic"};
  EXPECT_EQ(preview(input, ColorScheme::light).size(), 1u);
  EXPECT_EQ(labels(ko).serviceColors, "서비스 색");
  EXPECT_EQ(labels(en).preview, "Preview");
}

TEST(GeneralSettingsTimeFormatTest, TimesOfDayAreOnThePopoversClockInBothLanguages) {
  const auto seoul = *TimeZone::fromIdentifier("Asia/Seoul");
  // 22:13:20 UTC less 16 hours is 06:13:20 UTC, and Seoul is nine hours ahead. An afternoon hour
  // shows that English also uses the 24-hour clock, since 15:13 would otherwise read as 3:13.
  const Date afternoon(1'700'000'000 - 16 * 3600);  // 15:13 in Seoul
  EXPECT_EQ(formatShortTimeOfDay(afternoon, en, seoul), "15:13");
  EXPECT_EQ(formatShortTimeOfDay(afternoon, ko, seoul), "15:13");
  // The same clock as "last checked" beside it, which the popover's formatter writes.
  EXPECT_EQ(formatShortTimeOfDay(afternoon, en, seoul),
            UsageTimeFormatter::formatResetTime(afternoon, afternoon, seoul));
  // An infinite time has no calendar date, so the formatter must return empty text rather than try
  // to convert it.
  EXPECT_EQ(formatShortTimeOfDay(Date(std::numeric_limits<double>::infinity()), en, seoul), "");
}

}  // namespace
}  // namespace general_settings_page_test
}  // namespace brelt
