/*
 * Drives the tray popover through its public calls and compares plain result values. The tests
 * hand in the current moment, the time zone and the language, so the outcome doesn't hang on the
 * machine's clock or locale. Commands go through a struct of callbacks that the recorder fills,
 * and the tests read back what it stored. Content tests build a snapshot from the window, row and
 * section helpers, pass it to content, and check the returned texts and section kinds. Many
 * expected strings are clock times derived from kNow in UTC, so changing either means working
 * those texts out again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menubar/MenuBarPopover.h"

namespace brelt {
namespace menu_bar_popover_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;
// Base moment for nearly all times below. Expected texts show hours and minutes only, so the 20
// spare seconds let offsets of whole minutes be read off directly: 60 seconds earlier is 22:12.
const Date kNow(1'700'000'000);  // 2023-11-14 22:13:20 UTC

/// Records every action in order.
struct Recorder {
  std::vector<std::string> calls;
  // Arguments of the latest refresh; a second one overwrites them. The initial values differ from
  // a forced manual refresh, so a refresh that never arrived can't satisfy the expectations.
  std::set<AIProvider> refreshScope;
  bool refreshForce = false;
  std::optional<RefreshTrigger> refreshTrigger;
  // Empty until a detail window is requested. openedScope is also empty after a request without a
  // scope, so only openedPage tells whether a request came.
  std::optional<MenuBarDetailPage> openedPage;
  std::optional<UsageScope> openedScope;

  // The callbacks capture this, so the recorder must outlive the returned struct and stay where it
  // is. Calls would not reach a copy of it.
  MenuBarPopoverActions actions() {
    MenuBarPopoverActions a;
    a.ingestInbox = [this] { calls.push_back("ingestInbox"); };
    a.refresh = [this](std::set<AIProvider> scope, bool force, RefreshTrigger trigger) {
      calls.push_back("refresh");
      refreshScope = std::move(scope);
      refreshForce = force;
      refreshTrigger = trigger;
    };
    a.openDetailWindow = [this](MenuBarDetailPage page, std::optional<UsageScope> scope) {
      calls.push_back("openDetailWindow");
      openedPage = page;
      openedScope = scope;
    };
    a.shutdown = [this] { calls.push_back("shutdown"); };
    a.terminate = [this] { calls.push_back("terminate"); };
    return a;
  }
};

// The popover holds one moment that its countdowns are computed from. The test walks it through
// the events that may move it, each with a different offset from kNow, so the value read back
// tells which event set it last.
TEST(MenuBarPopoverTest, MomentIsStampedOnOpenOnANewSnapshotAndOnRefreshOnly) {
  Recorder recorder;
  const auto actions = recorder.actions();
  MenuBarPopover popover(kNow);
  MenuBarPopoverInput input;
  input.snapshot.generatedAt = Date(100);

  // Offset 10 is ignored because no earlier snapshot exists to compare with; the moment stays the
  // one given to the constructor.
  popover.inputChanged(input, kNow.addingTimeInterval(10));
  EXPECT_EQ(popover.now(), kNow) << "the first input only remembers its build time";
  popover.inputChanged(input, kNow.addingTimeInterval(20));
  EXPECT_EQ(popover.now(), kNow) << "same snapshot: countdowns stand still";
  // Only the build time differs from the previous input, and that alone moves the moment to offset
  // 30.
  input.snapshot.generatedAt = Date(200);
  popover.inputChanged(input, kNow.addingTimeInterval(30));
  EXPECT_EQ(popover.now(), kNow.addingTimeInterval(30));

  // Opening stamps the moment even though the snapshot is unchanged. The exact list also proves
  // that opening reads the inbox once and starts no refresh by itself.
  popover.appeared(kNow.addingTimeInterval(40), actions);
  EXPECT_EQ(popover.now(), kNow.addingTimeInterval(40));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"ingestInbox"}));

  // Of the three saved names "bogus" matches no provider and is dropped, leaving two. The expected
  // value is a set, so the saved order plays no part.
  input.enabledProviderIDs = std::vector<std::string>{"google", "bogus", "openai"};
  popover.refreshNow(kNow.addingTimeInterval(50), input, actions);
  EXPECT_EQ(popover.now(), kNow.addingTimeInterval(50));
  EXPECT_EQ(recorder.refreshScope, (std::set<AIProvider>{AIProvider::openai, AIProvider::google}));
  EXPECT_TRUE(recorder.refreshForce);
  EXPECT_EQ(recorder.refreshTrigger, RefreshTrigger::manual);

  // An absent list differs from a list that names some providers: it widens the scope from two to
  // all three.
  input.enabledProviderIDs.reset();
  popover.refreshNow(kNow, input, actions);
  EXPECT_EQ(recorder.refreshScope.size(), 3u) << "no saved list: every provider";
}

// Each case is a tap with the page and scope it must request. Only the row card passes a scope on;
// the others must leave it empty, so that no usage scope is preselected by accident.
TEST(MenuBarPopoverTest, NavigationOpensTheRightPageAndQuitStopsTheControllerFirst) {
  struct Case {
    const char* name;
    std::function<void(const MenuBarPopoverActions&)> tap;
    MenuBarDetailPage page;
    std::optional<UsageScope> scope;
  };
  // Captured by reference in the row card case, so it has to be declared before the table and live
  // as long as it.
  DisplayRowSnapshot row;
  row.provider = AIProvider::anthropic;
  row.scope = UsageScope::shared;
  const Case cases[] = {
      {"dashboard", [](const auto& a) { MenuBarPopover::openDetail(MenuBarDetailPage::dashboard(), a); },
       MenuBarDetailPage::dashboard(), std::nullopt},
      {"settings", [](const auto& a) { MenuBarPopover::openDetail(MenuBarDetailPage::settings(), a); },
       MenuBarDetailPage::settings(), std::nullopt},
      {"row card", [&](const auto& a) { MenuBarPopover::openRow(row, a); },
       MenuBarDetailPage::forProvider(AIProvider::anthropic), UsageScope::shared},
      {"empty group card", [](const auto& a) { MenuBarPopover::openEmptyGroupCard(a); },
       MenuBarDetailPage::forProvider(AIProvider::google), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case keeps a page left by an earlier tap from satisfying a later
    // one.
    Recorder recorder;
    c.tap(recorder.actions());
    EXPECT_EQ(recorder.openedPage, c.page);
    EXPECT_EQ(recorder.openedScope, c.scope);
  }
  Recorder recorder;
  // The comparison includes order: terminate may end the process, so shutdown has to come first or
  // the controller would not be stopped.
  MenuBarPopover::quit(recorder.actions());
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"shutdown", "terminate"}));
  // No expectation follows; the line passes by returning without a throw or crash.
  MenuBarPopover::quit(MenuBarPopoverActions{});  // unwired actions do nothing
}

// The key doubles as the label, since these tests don't look at the label. The reading is dated a
// minute before kNow, at 22:12.
DisplayWindowSnapshot percentWindow(std::string key, double remaining) {
  DisplayWindowSnapshot w;
  w.windowKey = key;
  w.windowLabel = key;
  w.remaining = RemainingValue{RemainingKind::percent, remaining, std::nullopt};
  w.observedAt = kNow.addingTimeInterval(-60);
  return w;
}

// One id serves as row id, title and bucket id. The move comes last because id and title are
// copied from the same string; moving earlier would leave them with an unspecified value.
DisplayRowSnapshot rowOf(AIProvider provider, std::string bucketId, std::vector<DisplayWindowSnapshot> windows) {
  DisplayRowSnapshot r;
  r.id = bucketId;
  r.provider = provider;
  r.scope = UsageScope::code;
  r.title = bucketId;
  r.bucketId = std::move(bucketId);
  r.windows = std::move(windows);
  return r;
}

// The alias "Work" is what the section header test expects to find again; the key is just a
// filler.
ProviderSnapshotSection sectionOf(AIProvider provider, std::vector<DisplayRowSnapshot> rows) {
  ProviderSnapshotSection s;
  s.provider = provider;
  s.accountKey = "k";
  s.accountAlias = "Work";
  s.rows = std::move(rows);
  return s;
}

// Tells three outcomes apart: rows exist but belong to the unselected group (card with a text), no
// rows at all (header only), and rows to show. The Anthropic section checks that the group choice
// leaves other providers alone.
TEST(MenuBarPopoverTest, GoogleSectionWithOnlyTheOtherGroupShowsTheEmptyGroupCard) {
  MenuBarPopover popover(kNow);
  MenuBarPopoverInput input;
  input.language = en;
  input.snapshot.providers = {
      sectionOf(AIProvider::google, {rowOf(AIProvider::google, "3p-5h", {percentWindow("five_hour", 50)})}),
      sectionOf(AIProvider::google, {}),
      sectionOf(AIProvider::anthropic, {rowOf(AIProvider::anthropic, "shared", {percentWindow("five_hour", 50)})}),
  };
  struct Case {
    const char* name;
    std::optional<std::string> groupsID;
    ResolvedAppLanguage language;
    std::string text;
  };
  for (const Case& c :
       {Case{"absent means Gemini", std::nullopt, en, "No limits received for the selected group (Gemini models)."},
        Case{"korean", "gemini", ko, "선택한 그룹(Gemini 모델)의 수신된 한도가 없습니다."}}) {
    SCOPED_TRACE(c.name);
    input.snapshot.antigravityDisplayGroupsID = c.groupsID;
    input.language = c.language;
    const auto content = popover.content(input, TimeZone::utc());
    // Stops the test before the indexing below if a section was dropped; sections without visible
    // rows must still be returned.
    ASSERT_EQ(content.sections.size(), 3u);
    EXPECT_EQ(content.sections[0].content, PopoverProviderSection::Content::emptyGroupCard);
    EXPECT_EQ(content.sections[0].emptyText, c.text);
    EXPECT_EQ(content.sections[1].content, PopoverProviderSection::Content::headerOnly) << "no rows at all";
    EXPECT_FALSE(content.sections[1].emptyText);
    EXPECT_EQ(content.sections[2].content, PopoverProviderSection::Content::rows);
    ASSERT_EQ(content.sections[2].rows.size(), 1u);
  }
  // Selecting the other group makes the same snapshot show rows. The id is no longer "3p-5h" but
  // one made for the group, so the row shown is a combined one and not the bucket row itself.
  input.snapshot.antigravityDisplayGroupsID = "claudeGPT";
  const auto shown = popover.content(input, TimeZone::utc());
  EXPECT_EQ(shown.sections[0].content, PopoverProviderSection::Content::rows);
  EXPECT_EQ(shown.sections[0].rows[0].row.id, "google::group::claudeGPT");
}

// Value basis and colour style are read from ids inside the snapshot, not from separate input
// fields. The two sections also cover both sides of the "Delayed" rule.
TEST(MenuBarPopoverTest, SectionHeaderAndRowsFollowTheSnapshotSettings) {
  MenuBarPopover popover(kNow);
  MenuBarPopoverInput input;
  input.language = en;
  ProviderSnapshotSection claude =
      sectionOf(AIProvider::anthropic, {rowOf(AIProvider::anthropic, "shared", {percentWindow("five_hour", 30)})});
  claude.planLabel = "  max  ";
  claude.authNotice = "Sign in again";
  ProviderSnapshotSection openai = sectionOf(AIProvider::openai, {rowOf(AIProvider::openai, "chat", {})});
  openai.rows[0].lastFailureAt = kNow;  // failed, but never read: not "Delayed"
  input.snapshot.providers = {claude, openai};
  input.snapshot.usageValueBasisID = "used";
  input.snapshot.providerColorStyleID = "outline";

  auto content = popover.content(input, TimeZone::utc());
  ASSERT_EQ(content.sections.size(), 2u);
  // Refers into content, so it must not be used once content is assigned again further down.
  const auto& first = content.sections[0];
  EXPECT_EQ(first.id, "anthropic");
  EXPECT_EQ(first.title, "Claude");
  EXPECT_EQ(first.accountAlias, "Work");
  EXPECT_TRUE(first.planLabel);
  EXPECT_EQ(first.authNotice, "Sign in again");
  EXPECT_FALSE(first.delayedText);
  EXPECT_EQ(first.background.style, ProviderColorStyle::outline);
  EXPECT_EQ(first.background.cornerRadius, 12);
  // The window holds 30 percent remaining; under the "used" basis the text becomes 100 - 30 = 70.
  EXPECT_EQ(first.rows[0].card.windows[0].valueText, "70% used");
  EXPECT_FALSE(content.sections[1].delayedText);
  EXPECT_EQ(content.sections[1].rows[0].card.checkText, "Check");

  // A read followed by a failure is delayed.
  input.snapshot.providers[1].rows[0].windows = {percentWindow("five_hour", 80)};
  // The read lies 60 seconds before the failure at kNow. Both times are needed: with the failure
  // alone the same section had no delay text.
  input.snapshot.providers[1].rows[0].lastObservedAt = kNow.addingTimeInterval(-60);
  content = popover.content(input, TimeZone::utc());
  EXPECT_EQ(content.sections[1].delayedText, "Delayed");
}

TEST(MenuBarPopoverTest, HeaderFooterAndStatusLine) {
  MenuBarPopover popover(kNow);
  MenuBarPopoverInput input;
  input.language = ko;
  // 22:13:20 less 22 hours is 00:13:20, which also checks that the hour is written with a leading
  // zero.
  input.snapshot.generatedAt = Date(1'700'000'000 - 22 * 3600);  // 00:13 UTC
  input.statusBannerMessage.emplace("테마 설정 저장 실패");
  auto content = popover.content(input, TimeZone::utc());
  EXPECT_EQ(content.header.title, "Brelt");
  EXPECT_EQ(content.header.listTime, "목록 갱신 00:13");
  EXPECT_FALSE(content.header.showsProgress);
  EXPECT_EQ(content.statusLine, "테마 설정 저장 실패");
  EXPECT_TRUE(content.sections.empty());
  EXPECT_EQ(content.footer.dashboard, "대시보드");
  EXPECT_EQ(content.footer.settings, "설정");
  EXPECT_EQ(content.footer.quit, "종료");
  EXPECT_EQ(content.footer.refreshInterval.label, "조회 주기");

  input.isRefreshingCodex = true;
  EXPECT_TRUE(popover.content(input, TimeZone::utc()).header.showsProgress);
  // Cleared first, so that the progress sign in the next check can come only from the provider
  // set.
  input.isRefreshingCodex = false;
  input.refreshingProviders = {AIProvider::anthropic};
  EXPECT_TRUE(popover.content(input, TimeZone::utc()).header.showsProgress);
}

// The interval text comes from the saved minutes, while the next run and the reason come from the
// plan. In the regular case the plan says 60 seconds and the setting 60 minutes, and "every 1
// hour" shows which one is used.
TEST(MenuBarPopoverTest, RefreshHelpNamesTheIntervalTheNextRunAndWhyItMoved) {
  const TimeZone utc = TimeZone::utc();
  // 22:13:20 less 8 hours is 14:13:20, on the same day as kNow.
  const Date fire(1'700'000'000 - 8 * 3600);
  const std::string time = "14:13";
  struct Case {
    const char* name;
    ResolvedAppLanguage language;
    std::optional<std::int64_t> minutes;
    std::optional<UsageRefreshPlan> plan;
    std::string expected;
  };
  // Without a plan the text ends after the interval, and 7, not being an offered interval, reads
  // as 5 minutes. A regular plan adds the time only; the other reasons add brackets, where 1200
  // seconds become 20 min.
  const Case cases[] = {
      {"no plan", en, 10, std::nullopt, "Refresh now · every 10 min"},
      {"unknown minutes", ko, 7, std::nullopt, "지금 새로고침 · 기본 주기 5분"},
      {"regular", en, 60, UsageRefreshPlan{fire, 60, UsageRefreshScheduleReason::regular()},
       "Refresh now · every 1 hour · next " + time},
      {"eased", en, 5, UsageRefreshPlan{fire, 1200, UsageRefreshScheduleReason::adaptiveBackoff(1200)},
       "Refresh now · every 5 min · next " + time + " (Eased to 20 min)"},
      {"korean moved up", ko, 5, UsageRefreshPlan{fire, 60, UsageRefreshScheduleReason::resetPullForward(fire)},
       "지금 새로고침 · 기본 주기 5분 · 다음 14:13 (초기화 후 앞당김)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(popoverRefreshHelp(c.language, c.minutes, c.plan, kNow, utc), c.expected);
  }
}

TEST(MenuBarPopoverTest, EveryTimeInThePopoverIsOnOneClock) {
  // A list read at 20:08 whose row failed then, with the next run at 20:38: every time in the
  // popover reads the same clock, in either language.
  const Date at(1'700'000'000 - 7520);  // 20:08 UTC
  struct Case {
    ResolvedAppLanguage language;
    std::string listTime;
    std::string failure;
    std::string nextRun;
  };
  const Case cases[] = {
      {en, "List updated 20:08", "Last check failed (20:08)", " · next 20:38"},
      {ko, "목록 갱신 20:08", "마지막 조회 실패 (20:08 확인)", " · 다음 20:38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listTime);
    MenuBarPopover popover(at.addingTimeInterval(60));
    MenuBarPopoverInput input;
    input.language = c.language;
    input.snapshot.generatedAt = at;
    ProviderSnapshotSection openai = sectionOf(AIProvider::openai, {rowOf(AIProvider::openai, "chat", {})});
    openai.rows[0].lastFailureAt = at;
    input.snapshot.providers = {openai};
    input.nextRefreshPlan =
        UsageRefreshPlan{at.addingTimeInterval(30 * 60), 1800, UsageRefreshScheduleReason::regular()};
    const MenuBarPopoverContent content = popover.content(input, TimeZone::utc());
    EXPECT_EQ(content.header.listTime, c.listTime);
    ASSERT_TRUE(content.sections.at(0).rows.at(0).card.hint);
    EXPECT_EQ(content.sections[0].rows[0].card.hint->text, c.failure);
    // Searched as a part only, because the full help text has its own test; the text is printed on
    // failure.
    EXPECT_NE(content.header.refreshHelp.find(c.nextRun), std::string::npos) << content.header.refreshHelp;
  }
}

// A screen of 1200 allows 1010, which is 190 less. For 300 that would leave 110, yet the result is
// 240, a lower bound. With no screen the limit is 610, as if it were 800 high. The bound doesn't
// stretch short content: an empty list stays 0. Unmeasured content gets 460.
TEST(MenuBarPopoverTest, ListGrowsWithItsContentUpToTheScreensRoom) {
  struct Case {
    const char* name;
    std::optional<double> content, screen;
    double expected;
  };
  for (const Case& c :
       {Case{"small screen", 1000, 300, 240}, Case{"large screen, short list", 500, 1200, 500},
        Case{"large screen, long list", 2000, 1200, 1010}, Case{"not measured yet", std::nullopt, 1200, 460},
        Case{"empty list", 0, 1200, 0}, Case{"no screen", 900, std::nullopt, 610}}) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(MenuBarPopover::listHeight(c.content, c.screen), c.expected);
  }
}

TEST(MenuBarPopoverTest, DisplayMenuReadsItsSettingsFromTheirOwnPlaces) {
  PopoverDisplayMenu::Input input;
  // In order: the stored summary mode, the older window choice, and whether the summary is shown.
  // With no mode stored, "weekly" from the older choice decides.
  input.displayMode = {std::nullopt, "weekly", true};
  // The stored and the shown basis differ on purpose. The picker must follow the stored one
  // (used), while the help line describes the figures on display, where an absent value reads as
  // Remaining.
  input.storedValueBasisID = "used";
  input.shownValueBasisID = std::nullopt;  // the snapshot not yet rewritten
  input.theme = AppAppearance::dark;
  input.enabledProviderIDs = std::vector<std::string>{"openai", "anthropic"};

  auto menu = PopoverDisplayMenu::make(input, en);
  EXPECT_EQ(menu.symbolName, "calendar");
  EXPECT_EQ(menu.help, "Tray and strip: Weekly only · Remaining");
  EXPECT_EQ(menu.displayMode.label, "Tray and Strip Figures");
  EXPECT_EQ(menu.displayMode.selected, MenuBarDisplayMode::weekly);
  EXPECT_EQ(menu.valueBasis.selected, UsageValueBasis::used);
  EXPECT_EQ(menu.theme.selected, AppAppearance::dark);
  EXPECT_FALSE(menu.geminiGroup) << "Google is off: the menu ends after the theme";

  // The summary flag being off is enough for the gauge symbol and the "off" text. The shown basis
  // now says "used", so the help line changes with it.
  input.displayMode = {std::nullopt, std::nullopt, false};
  input.shownValueBasisID = "used";
  // With no saved list Google counts as enabled, which brings the group picker back.
  input.enabledProviderIDs.reset();
  input.antigravityDisplayGroupsID = "geminiAndClaudeGPT";
  menu = PopoverDisplayMenu::make(input, ko);
  EXPECT_EQ(menu.symbolName, "gauge.medium");
  EXPECT_EQ(menu.help, "트레이 · 상태 막대: 끔 (아이콘만) · 사용량");
  EXPECT_EQ(menu.theme.label, "테마");
  ASSERT_TRUE(menu.geminiGroup);
  EXPECT_EQ(menu.geminiGroup->label, "Gemini 그룹");
  EXPECT_EQ(menu.geminiGroup->selected, MenuBarAntigravityGroups::geminiAndClaudeGPT);

  input.displayMode = {"full", std::nullopt, true};
  EXPECT_EQ(PopoverDisplayMenu::make(input, en).symbolName, "percent");
}

}  // namespace
}  // namespace menu_bar_popover_test
}  // namespace brelt
