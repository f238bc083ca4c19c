#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QToolButton>
#include <memory>
#include <set>
#include <vector>

#include "EntryTestSupport.h"
#include "app/controller/ReadingFixtures.h"
#include "app/dashboard/qt/DashboardPageWidget.h"
#include "app/entry/DashboardBinding.h"
#include "app/menubar/qt/RefreshToolbarWidget.h"

namespace brelt::testing {
namespace dashboard_binding_test {
namespace {

class DashboardBindingTest : public EntryTest {
 protected:
  /// Records the scope of every refresh run the controller starts.
  void recordRunScopes(AppState& state) {
    scopesSubscription_ = state.refreshingProviders.subscribe([this, &state] {
      // Announced before the value is stored: read it in the next work item.
      executor_.post([this, &state] {
        if (!state.refreshingProviders.get().empty()) runScopes_.push_back(state.refreshingProviders.get());
      });
    });
  }

  ChangeHandlers::Subscription scopesSubscription_;
  std::vector<std::set<AIProvider>> runScopes_;
};

TEST_F(DashboardBindingTest, InputCarriesThePublishedValuesAndTheStoredSettingsAsStored) {
  patchState(
      {{"enabledProviderIDs", {"google", "anthropic"}}, {"providerOrderIDs", {"google", "openai", "anthropic"}}});
  AppState& state = startWired();
  state.setLanguage(AppLanguage::en);
  installFakeRun(state, executor_, {AIProvider::google}, 10);

  DashboardPageInputs input = dashboardInput(state);
  EXPECT_EQ(input.language, ResolvedAppLanguage::en);
  EXPECT_EQ(input.snapshot.generatedAt, state.snapshot.get().generatedAt);
  EXPECT_EQ(input.snapshot.providers.size(), state.snapshot.get().providers.size());
  EXPECT_EQ(input.enabledProviderIDs, (std::vector<std::string>{"google", "anthropic"}));
  EXPECT_EQ(input.providerOrderIDs, (std::vector<std::string>{"google", "openai", "anthropic"}));
  EXPECT_EQ(input.refreshingProviders, std::set<AIProvider>{AIProvider::google});
  EXPECT_FALSE(input.underuseAlertSettings) << "absent settings stay absent; the page fills in its defaults";
  EXPECT_FALSE(input.overuseAlertSettings);

  UnderuseAlertSettings underuse = DashboardPage::defaultUnderuseSettings();
  underuse.google.enabled = true;
  state.setUnderuseAlertSettings(underuse);
  input = dashboardInput(state);
  EXPECT_EQ(input.underuseAlertSettings, underuse);

  // Brought up to date in place: with nothing changed the page is told so (and redraws nothing);
  // a changed value is taken over.
  EXPECT_FALSE(updateDashboardInput(input, state));
  executor_.advance(10);  // the stand-in run ends
  EXPECT_TRUE(updateDashboardInput(input, state));
  EXPECT_TRUE(input.refreshingProviders.empty());
}

/// Counts the built parts of a page let go with `deleteLater` (replaced by a part built anew) once
/// they go. The empty slots a page starts with hold nothing and are not counted.
class ReplacedParts final : public QObject {
 public:
  ReplacedParts() { QCoreApplication::instance()->installEventFilter(this); }
  ~ReplacedParts() override { QCoreApplication::instance()->removeEventFilter(this); }
  ReplacedParts(const ReplacedParts&) = delete;
  ReplacedParts& operator=(const ReplacedParts&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DeferredDelete && watched->isWidgetType() && !watched->children().isEmpty()) ++count;
    return false;
  }
  int count = 0;
};

TEST_F(DashboardBindingTest, ThePageIsBuiltOnceForTheControllersValues) {
  // A page first drawn for placeholder values (Korean, no data) and then for the controller's
  // would build every part twice and load the fonts of a language it does not show.
  AppState& state = startWired();
  state.setLanguage(AppLanguage::en);
  pump();
  ReplacedParts replaced;
  std::unique_ptr<DashboardPageWidget> page(makeDashboardPage(wiring_));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page->inputs().language, ResolvedAppLanguage::en);
  EXPECT_EQ(page->windowTitle().toStdString(), DashboardPage::title(ResolvedAppLanguage::en));
  EXPECT_EQ(replaced.count, 0) << "no part of the page was built twice";
}

TEST_F(DashboardBindingTest, EachActionReachesItsControllerOperation) {
  AppState& state = startWired();
  state.setLanguage(AppLanguage::en);
  recordRunScopes(state);
  const DashboardPageActions actions = dashboardActions(wiring_);

  actions.selectProvider(AIProvider::google);
  EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::forProvider(AIProvider::google));

  actions.clearCompletedCycleHistory();
  EXPECT_EQ(state.statusBannerMessage.get(), "Cleared the completed cycle history.");

  actions.refresh({AIProvider::anthropic}, true, RefreshTrigger::manual);
  EXPECT_TRUE(runScopes_.empty()) << "the page starts the refresh and does not wait";
  pump();
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(runScopes_, (std::vector<std::set<AIProvider>>{{AIProvider::anthropic}}));
}

TEST_F(DashboardBindingTest, ThePageFollowsTheControllerAndRefreshAllAsksForEveryEnabledProvider) {
  patchState({{"enabledProviderIDs", {"openai", "google"}}});
  AppState& state = startWired();
  recordRunScopes(state);
  std::unique_ptr<DashboardPageWidget> page(makeDashboardPage(wiring_));
  page->show();
  auto* toolbar = page->findChild<RefreshToolbarWidget*>("refreshToolbar");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_TRUE(toolbar->button()->isEnabled());

  installFakeRun(state, executor_, {AIProvider::openai, AIProvider::google}, 10);
  EXPECT_TRUE(page->inputs().refreshingProviders.empty()) << "updates come on a later turn";
  pump();
  EXPECT_EQ(page->inputs().refreshingProviders, (std::set<AIProvider>{AIProvider::openai, AIProvider::google}));
  EXPECT_FALSE(toolbar->button()->isEnabled()) << "every enabled provider is being refreshed";

  // Hidden, the page takes nothing; shown again, it catches up before it draws.
  page->hide();
  executor_.advance(10);
  pump();
  EXPECT_FALSE(page->inputs().refreshingProviders.empty()) << "a hidden page does no work";
  page->show();
  EXPECT_TRUE(page->inputs().refreshingProviders.empty());
  EXPECT_TRUE(toolbar->button()->isEnabled());
  runScopes_.clear();
  toolbar->button()->click();
  pump();
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(runScopes_, (std::vector<std::set<AIProvider>>{{AIProvider::openai, AIProvider::google}}));
}

// The history lists are taken only when the controller set them, and then always: a reading
// changes today's daily record, clearing the history changes the cycles, and anything else leaves
// the page's history (and its revision, which the heatmap is kept for) as it is.
TEST_F(DashboardBindingTest, ThePageTakesTheHistoryListsTheControllerSet) {
  AppPrivateState stored = AppPrivateState::defaultState();
  stored.completedCycles = {CompletedUsageCycle(
      std::nullopt, "anthropic-a", AIProvider::anthropic, UsageScope::shared, "plan", std::nullopt, "five_hour", "5h",
      300, 30, kStart.addingTimeInterval(-3600), kStart.addingTimeInterval(-4200), kStart.addingTimeInterval(-3600))};
  writeFile(stateFile(), json::encode(stored).value());
  AppState& state = startWired();
  std::unique_ptr<DashboardPageWidget> page(makeDashboardPage(wiring_));
  page->show();
  pump();
  ASSERT_EQ(page->inputs().completedCycles.size(), 1u);
  std::uint64_t revision = page->inputs().historyRevision;

  storeReading(state.store(), AIProvider::anthropic, "five_hour", 300, 60, 3600, executor_.now());
  pump();
  ASSERT_FALSE(state.dailyUsageRecords.get().empty());
  EXPECT_EQ(page->inputs().dailyUsageRecords, state.dailyUsageRecords.get());
  EXPECT_NE(page->inputs().historyRevision, revision);
  revision = page->inputs().historyRevision;

  installFakeRun(state, executor_, {AIProvider::google}, 10);
  pump();
  EXPECT_EQ(page->inputs().refreshingProviders, std::set<AIProvider>{AIProvider::google});
  EXPECT_EQ(page->inputs().historyRevision, revision);
  executor_.advance(10);  // the stand-in run ends
  pump();

  state.clearCompletedCycleHistory();
  pump();
  EXPECT_TRUE(page->inputs().completedCycles.empty());
  EXPECT_NE(page->inputs().historyRevision, revision);
}

TEST_F(DashboardBindingTest, ActionsDoNothingOnceTheControllerIsGone) {
  AppState& state = startWired();
  recordRunScopes(state);
  AppWiring orphan = wiring_;
  orphan.appState.reset();
  const DashboardPageActions actions = dashboardActions(orphan);
  actions.selectProvider(AIProvider::google);
  actions.clearCompletedCycleHistory();
  actions.refresh(kAllProviders, true, RefreshTrigger::manual);
  pump();
  EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::dashboard());
  EXPECT_FALSE(state.statusBannerMessage.get());
  EXPECT_TRUE(runScopes_.empty());
}

}  // namespace
}  // namespace dashboard_binding_test
}  // namespace brelt::testing
