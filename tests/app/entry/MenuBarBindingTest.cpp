/*
 * Checks the glue between the menu bar and the controller: the popover's input, its actions, and
 * the label built from the snapshot and four stored display settings. Inputs are set to unusual
 * values and compared with their sources; actions are run in sequence against one controller and
 * their effect is read from the store, the published state, the inbox folder or the fixture's
 * counters. The user defaults can be written without the controller, which is why some actions go
 * on working after it has been released.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "app/entry/MenuBarBinding.h"
#include "base/Text.h"
#include "snapshot/MenuBarContent.h"

namespace brelt::testing {
namespace menu_bar_binding_test {
namespace {

class MenuBarBindingTest : public EntryTest {
 protected:
  // Writes past the binding, so nothing is announced on defaultsChanged. The display mode case
  // further down depends on that when it expects exactly one announcement.
  void setDefault(std::string_view key, DefaultsValue value) {
    ASSERT_TRUE(defaults_.setObject(key, std::move(value)).ok());
  }

  /// Drops a Claude status-line reading into the inbox, as the bridge does.
  void dropEnvelope() {
    BridgeInboxEnvelope e;
    e.eventId = makeUUIDString();
    e.provider = BridgeProvider::claude;
    e.observedAt = executor_.now();
    BridgeObservationItem item;
    item.bucketId = "plan-all-models";
    item.windowKey = "five_hour";
    // 300 minutes are the five hours named by the window key.
    item.windowDurationMinutes = 300;
    item.remaining = BridgeRemainingValue{BridgeRemainingKind::percent, 42, std::string("%")};
    item.resetsAt = executor_.now().addingTimeInterval(3600);
    item.resetBasis = BridgeResetBasis::absolute;
    e.items.push_back(item);
    std::filesystem::create_directories(inbox());
    // The name must not begin with a dot, or inboxFileCount() would leave the file out and an
    // inbox that was not drained would look empty.
    writeFile(inbox() / ("1-" + e.eventId + ".json"), json::encode(e).value());
  }

  /// The envelope files: hidden ones (the marker of a written state) are not envelopes.
  [[nodiscard]] std::size_t inboxFileCount() const {
    std::size_t count = 0;
    // The iterator throws when the folder does not exist, so dropEnvelope(), which creates it, has
    // to run first.
    for (const auto& entry : std::filesystem::directory_iterator(inbox())) {
      if (entry.path().filename().string().front() != '.') ++count;
    }
    return count;
  }
};

TEST_F(MenuBarBindingTest, TheInputCarriesTheControllerTheStoreAndTheDisplaySettings) {
  AppState& state = startWired();
  // From here on values are set that differ from one another and from the usual ones, so that a
  // field left at its default or taken from the wrong source shows up.
  state.setRefreshInterval(UsageRefreshInterval::tenMinutes);
  state.setValueBasis(UsageValueBasis::used);
  state.setAntigravityGroups(MenuBarAntigravityGroups::claudeGPT);
  state.setProviderEnabled(AIProvider::openai, false);
  state.setAppearance(AppAppearance::dark);
  state.statusBannerMessage.set("banner");
  // Published directly, with no run behind it: the input has to copy these two values and does not
  // ask whether a refresh is really going on.
  state.refreshingProviders.set({AIProvider::google});
  state.isRefreshingCodex.set(true);
  setDefault("menuBarSummaryMode", std::string("compact"));
  setDefault("menuBarWindowSelection", std::string("weekly"));
  setDefault("showMenuBarInlineSummary", false);

  const MenuBarPopoverInput input = menuBarPopoverInput(state, defaults_);
  const AppPrivateState& stored = state.store().state();
  struct Case {
    const char* name;
    bool holds;
  };
  // The comparisons are worked out while the array is built; the loop below merely reports them by
  // name, so one wrong field does not hide the others.
  const Case cases[] = {
      {"language", input.language == state.language()},
      {"snapshot", input.snapshot == state.snapshot()},
      {"banner", input.statusBannerMessage == std::optional<std::string>("banner")},
      {"refreshing providers", input.refreshingProviders == std::set<AIProvider>{AIProvider::google}},
      {"refreshing Codex", input.isRefreshingCodex},
      {"next refresh plan", input.nextRefreshPlan == state.nextRefreshPlan() && input.nextRefreshPlan.has_value()},
      {"appearance", input.appAppearance == AppAppearance::dark},
      {"interval", input.refreshIntervalMinutes == std::optional<std::int64_t>(10)},
      {"enabled providers", input.enabledProviderIDs == stored.enabledProviderIDs &&
                                normalizedEnabledProviders(input.enabledProviderIDs).count(AIProvider::openai) == 0},
      {"value basis", input.usageValueBasisID == std::optional<std::string>("used")},
      {"groups", input.antigravityDisplayGroupsID == std::optional<std::string>("claudeGPT")},
      {"display mode",
       input.displayMode == MenuBarDisplayModeSettings{std::string("compact"), std::string("weekly"), false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.holds);
  }
}

TEST_F(MenuBarBindingTest, AnAbsentSummaryFlagReadsAsShown) {
  AppState& state = startWired();
  // A text in place of a flag counts as no flag at all, and without one the summary is shown, even
  // though the text says no.
  setDefault("showMenuBarInlineSummary", std::string("no"));  // not stored as a flag
  EXPECT_TRUE(menuBarPopoverInput(state, defaults_).displayMode.legacyShowsSummary);
  EXPECT_EQ(menuBarStatusLabel(state, defaults_).mode, MenuBarDisplayMode::full);
}

TEST_F(MenuBarBindingTest, EveryActionReachesItsOperation) {
  AppState& state = startWired();
  // Opening the detail window goes through the opener registered with the controller, so this has
  // to come before the first page action for detailWindowShown_ to count.
  state.registerOpenDetailWindow(showDetailWindow_);
  const MenuBarPopoverActions actions = menuBarPopoverActions(wiring_);
  // A hint is in place before the settings page is opened without one, so finding none afterwards
  // proves that it was cleared and not just empty.
  state.selectedScopeHint.set(UsageScope::chat);

  // The check is a function run right after its action, because later rows change the same state
  // again.
  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<void()> check;
  };
  int defaultsAnnouncements = 0;
  auto subscription = wiring_.defaultsChanged->subscribe([&] { ++defaultsAnnouncements; });
  RunCounter runs(state);
  const std::vector<Case> cases = {
      {"ingest inbox drains at once",
       [&] {
         // The envelope is dropped inside the action, and the executor is not run before the
         // check: an empty inbox therefore means that ingestInbox() did the work during the call.
         dropEnvelope();
         actions.ingestInbox();
       },
       [&] { EXPECT_EQ(inboxFileCount(), 0u); }},
      {"refresh starts a run on the executor",
       [&] {
         actions.refresh({AIProvider::anthropic}, true, RefreshTrigger::manual);
         // Nothing may be announced until the executor runs, so a caller in the middle of drawing
         // or handling a click is not re-entered by the refresh it asked for.
         EXPECT_EQ(runs.announcements(), 0) << "never inside the caller";
         executor_.runUntilIdle();
       },
       [&] {
         EXPECT_GE(runs.announcements(), 1);
         EXPECT_TRUE(settleRefreshes());
       }},
      {"settings page", [&] { actions.openDetailWindow(MenuBarDetailPage::settings(), std::nullopt); },
       [&] {
         EXPECT_EQ(state.selectedDetailTab(), DetailSidebarSelection::settings());
         EXPECT_EQ(state.selectedScopeHint(), std::nullopt);
         // The window counter adds up over the page rows, 1, 2 and 3, so moving or inserting such
         // a row changes the numbers the others expect.
         EXPECT_EQ(detailWindowShown_, 1);
       }},
      {"provider page with its scope",
       [&] { actions.openDetailWindow(MenuBarDetailPage::forProvider(AIProvider::google), UsageScope::code); },
       [&] {
         EXPECT_EQ(state.selectedDetailTab(), DetailSidebarSelection::forProvider(AIProvider::google));
         EXPECT_EQ(state.selectedScopeHint(), std::optional<UsageScope>(UsageScope::code));
         EXPECT_EQ(detailWindowShown_, 2);
       }},
      {"dashboard clears the scope hint",
       [&] { actions.openDetailWindow(MenuBarDetailPage::dashboard(), std::nullopt); },
       [&] {
         EXPECT_EQ(state.selectedDetailTab(), DetailSidebarSelection::dashboard());
         EXPECT_EQ(state.selectedScopeHint(), std::nullopt);
         EXPECT_EQ(detailWindowShown_, 3);
       }},
      {"interval", [&] { actions.setRefreshInterval(UsageRefreshInterval::thirtyMinutes); },
       [&] { EXPECT_EQ(state.store().state().refreshIntervalMinutes, std::optional<std::int64_t>(30)); }},
      {"value basis", [&] { actions.setValueBasis(UsageValueBasis::used); },
       [&] { EXPECT_EQ(state.store().state().usageValueBasisID, std::optional<std::string>("used")); }},
      {"appearance", [&] { actions.setAppearance(AppAppearance::light); },
       [&] { EXPECT_EQ(state.appAppearance(), AppAppearance::light); }},
      {"groups", [&] { actions.setAntigravityGroups(MenuBarAntigravityGroups::geminiAndClaudeGPT); },
       [&] {
         EXPECT_EQ(state.store().state().antigravityDisplayGroupsID, std::optional<std::string>("geminiAndClaudeGPT"));
       }},
      {"display mode is stored and announced",
       [&] {
         // A leftover of the older window choice. If it stayed, compact together with weekly would
         // be read as the weekly mode and not as the choice just made, so storing a mode has to
         // remove this key.
         setDefault("menuBarWindowSelection", std::string("weekly"));
         actions.setMenuBarDisplayMode(MenuBarDisplayMode::compact);
       },
       [&] {
         EXPECT_EQ(defaults_.string("menuBarSummaryMode"), std::optional<std::string>("compact"));
         EXPECT_EQ(defaults_.object("menuBarWindowSelection"), std::nullopt);
         EXPECT_EQ(defaultsAnnouncements, 1);
       }},
      {"terminate", [&] { actions.terminate(); }, [&] { EXPECT_EQ(terminateRequests_, 1); }},
      {"shutdown", [&] { actions.shutdown(); }, [&] { EXPECT_TRUE(AppStateTestPeer::isShuttingDown(state)); }},
  };
  // The rows depend on their order: counters build up, and shutdown comes last because the rows
  // before it need a working controller.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    c.check();
  }
}

TEST_F(MenuBarBindingTest, ActionsDoNothingOnceTheControllerIsGone) {
  startWired();
  // Built while the controller is still alive, so the actions have to notice at the time of the
  // call that it has gone since.
  const MenuBarPopoverActions actions = menuBarPopoverActions(wiring_);
  // The order matters. The pool goes before the first drain, so what it has posted runs while the
  // controller still exists; the second drain takes whatever its release left queued. Only state_
  // is dropped here, so the test relies on wiring_.appState not keeping the controller alive.
  state_->shutdown();
  pool_.reset();
  executor_.runUntilIdle();
  state_.reset();
  executor_.runUntilIdle();

  actions.ingestInbox();
  actions.refresh({AIProvider::anthropic}, true, RefreshTrigger::manual);
  actions.openDetailWindow(MenuBarDetailPage::dashboard(), std::nullopt);
  actions.shutdown();
  actions.setRefreshInterval(UsageRefreshInterval::oneHour);
  actions.setValueBasis(UsageValueBasis::used);
  actions.setAppearance(AppAppearance::dark);
  actions.setAntigravityGroups(MenuBarAntigravityGroups::claudeGPT);
  // A refresh is posted and not run inside the call, so without this a late effect of the actions
  // above would go unseen.
  executor_.runUntilIdle();
  EXPECT_EQ(detailWindowShown_, 0);

  // What does not need the controller still works.
  actions.setMenuBarDisplayMode(MenuBarDisplayMode::off);
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), std::optional<std::string>("off"));
  actions.terminate();
  EXPECT_EQ(terminateRequests_, 1);
}

TEST_F(MenuBarBindingTest, TheLabelReadsTheFourStoredSettings) {
  AppState& state = startWired();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, DefaultsValue>> stored;
    MenuBarDisplayMode mode;
    std::set<AIProvider> hidden;
  };
  // The rows fix which setting wins: a saved mode is used as it is, except that compact gives way
  // to an older weekly choice; the old switch turned off beats that window choice; and an unknown
  // name among the hidden providers is skipped while its neighbours still count.
  const Case cases[] = {
      {"nothing stored", {}, MenuBarDisplayMode::full, {}},
      {"a saved mode", {{"menuBarSummaryMode", std::string("fiveHour")}}, MenuBarDisplayMode::fiveHour, {}},
      {"an older window choice narrows compact",
       {{"menuBarSummaryMode", std::string("compact")}, {"menuBarWindowSelection", std::string("weekly")}},
       MenuBarDisplayMode::weekly,
       {}},
      {"the older summary switch turned off",
       {{"showMenuBarInlineSummary", false}, {"menuBarWindowSelection", std::string("weekly")}},
       MenuBarDisplayMode::off,
       {}},
      {"hidden providers",
       {{"menuBarHiddenProviders", std::string("google,nonsense,anthropic")}},
       MenuBarDisplayMode::full,
       {AIProvider::google, AIProvider::anthropic}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share the same defaults, so the keys are cleared first. Otherwise the fourth row,
    // which stores no mode, would still find the compact one of the third.
    for (const char* key :
         {"menuBarSummaryMode", "menuBarWindowSelection", "showMenuBarInlineSummary", "menuBarHiddenProviders"}) {
      // A key that is not there has to be removed without an error too, as happens in the first
      // row.
      ASSERT_TRUE(defaults_.removeObject(key).ok());
    }
    for (const auto& [key, value] : c.stored) setDefault(key, value);
    const MenuBarStatusLabel label = menuBarStatusLabel(state, defaults_);
    EXPECT_EQ(label.mode, c.mode);
    EXPECT_EQ(label.content.hiddenProviders, c.hidden);
    EXPECT_EQ(label.snapshot, state.snapshot());
  }
}

}  // namespace
}  // namespace menu_bar_binding_test
}  // namespace brelt::testing
