/*
 * Runs the whole application object against the test services and checks its window, popover,
 * delegate and links together. Each test calls build, which leaves the window closed and the
 * delegate unwired; showing the window or the popover then wires it. Before that, links and quit
 * are dropped. Window actions and selection changes take effect over later turns of the Qt queue
 * and the executor, so the tests pump before they look at the result.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>

#include "EntryTestSupport.h"
#include "app/dashboard/qt/DashboardPageWidget.h"
#include "app/entry/BreltApp.h"
#include "app/entry/MenuBarExtra.h"
#include "app/windows/qt/DiagnosticsPageWidget.h"
#include "app/windows/qt/ProviderPageView.h"
#include "core/store/UsageStore.h"

namespace brelt::testing {
namespace brelt_app_test {
namespace {

class BreltAppTest : public ControllerTest {
 protected:
  // The application object has to exist before any test builds a widget.
  BreltAppTest() { qtTestApplication(); }

  /// The application with its controller (the first refresh run), the window built but not shown.
  BreltApp& build() {
    // state_ is taken from the application built here, so tests must call build before they use
    // state_ or app_.
    app_ = std::make_unique<BreltApp>(services());
    state_ = app_->appState();
    app_->buildScenes(/*showDetailWindow=*/false);
    // The start-up task has to finish first, or its late results could change the state in the
    // middle of a test. A start-up that takes over 20 seconds fails here.
    EXPECT_TRUE(executor_.runUntil([this] { return AppStateTestPeer::startUpTaskFinished(*state_); },
                                   std::chrono::seconds(20)));
    pump();
    return *app_;
  }

  // Qt events can post executor work and that work can post Qt events, so the two queues are
  // drained in turn. Three rounds are a fixed limit: a longer chain of hand-overs would need
  // another call.
  void pump() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      executor_.runUntilIdle();
    }
  }

  // There is no window before the first opening or after a closed one is freed, so the pointer is
  // checked first. Needs build to have run.
  [[nodiscard]] bool windowShown() const { return app_->detailWindow() && app_->detailWindow()->isVisible(); }

  // Declared in the derived class, so it is destroyed before the base fixture's executor and
  // services that it uses.
  std::unique_ptr<BreltApp> app_;
};

TEST_F(BreltAppTest, BeforeWiringAReopenIsAnsweredButOpensNothingAndURLsAndQuitAreDropped) {
  BreltApp& app = build();
  // The reopen is answered with true even though no window comes of it, as the checks after the
  // pump show.
  EXPECT_TRUE(app.appDelegate().applicationShouldHandleReopen(false));
  app.appDelegate().applicationOpenURLs({"brelt://settings"});
  app.appDelegate().applicationWillTerminate();
  pump();

  EXPECT_FALSE(windowShown());
  EXPECT_FALSE(app.hasWiredDelegate());
  // The settings link would have moved the selection away from the dashboard had it been kept for
  // later.
  EXPECT_EQ(state_->selectedDetailTab(), DetailSidebarSelection::dashboard());
  EXPECT_FALSE(AppStateTestPeer::isShuttingDown(*state_));
}

TEST_F(BreltAppTest, ShowingTheWindowWiresOnceAndURLsOfOneMessageAreHandledInOrder) {
  BreltApp& app = build();
  // Opening the window is what wires the delegate; without it the links below would be dropped.
  app.openWindow();
  pump();
  ASSERT_TRUE(app.hasWiredDelegate());
  ASSERT_TRUE(windowShown());

  const struct {
    const char* name;
    std::vector<std::string> urls;
    DetailSidebarSelection expected;
  } cases[] = {
      {"settings last", {"brelt://diagnostics", "brelt://settings"}, DetailSidebarSelection::settings()},
      {"diagnostics last", {"brelt://settings", "orvumwidget://diagnostics"}, DetailSidebarSelection::diagnostics()},
      {"other links ignored",
       {"brelt://anthropic", "https://example.com/"},
       DetailSidebarSelection::forProvider(AIProvider::anthropic)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one controller, so each starts on the page the previous one selected. The
    // second case, for example, starts on settings and ends on diagnostics.
    const DetailSidebarSelection before = state_->selectedDetailTab();
    app.appDelegate().applicationOpenURLs(c.urls);
    EXPECT_EQ(state_->selectedDetailTab(), before) << "handled in a task of its own, not inside the message";
    executor_.runUntilIdle();
    // The last link that is understood decides the page. In the third case the web address comes
    // last and leaves the provider page selected.
    EXPECT_EQ(state_->selectedDetailTab(), c.expected);
  }
}

TEST_F(BreltAppTest, AReopenAfterWiringOpensTheWindowOnTheLastPageWithoutTheScopeHint) {
  BreltApp& app = build();
  // This one call opens the window, wires the delegate, selects the provider and sets the scope
  // hint from the query.
  app.openURLInWindow("brelt://google?scope=code");
  pump();
  ASSERT_TRUE(app.hasWiredDelegate());
  ASSERT_TRUE(state_->selectedScopeHint().has_value());
  app.detailWindow()->close();
  pump();
  ASSERT_FALSE(windowShown());
  EXPECT_FALSE(AppStateTestPeer::isShuttingDown(*state_)) << "closing the window never ends the program";

  EXPECT_TRUE(app.appDelegate().applicationShouldHandleReopen(false));
  pump();
  EXPECT_TRUE(windowShown());
  EXPECT_EQ(state_->selectedDetailTab(), DetailSidebarSelection::forProvider(AIProvider::google));
  // The page is kept across the reopen, but the hint belonged to the link and must not be applied
  // again.
  EXPECT_FALSE(state_->selectedScopeHint().has_value());
}

TEST_F(BreltAppTest, AClosedWindowIsFreedAndTheNextOneShowsTheSelectedPage) {
  BreltApp& app = build();
  app.openWindow();
  pump();
  // A QPointer turns null when its object is destroyed, so it can be tested after the window is
  // gone where a plain pointer would dangle.
  QPointer<DetailWindowView> closed = app.detailWindow();
  closed->close();
  // processEvents does not deliver deferred deletions outside a running event loop, so they are
  // sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  pump();
  EXPECT_TRUE(closed.isNull()) << "a closed window no longer follows the controller";
  EXPECT_EQ(app.detailWindow(), nullptr);

  // Changed while no window exists, so the next window has to read the selection when it is built
  // and cannot rely on a change signal.
  state_->selectedDetailTab.set(DetailSidebarSelection::diagnostics());
  pump();
  app.openWindow();
  pump();
  ASSERT_TRUE(windowShown());
  EXPECT_NE(dynamic_cast<DiagnosticsPageWidget*>(app.detailWindow()->currentPage()), nullptr);
}

TEST_F(BreltAppTest, AMinimizedWindowIsRestoredWhenItIsBroughtForward) {
  BreltApp& app = build();
  const struct {
    const char* name;
    std::function<void(BreltApp&)> bringForward;
  } cases[] = {
      {"the open-window action", [](BreltApp& a) { a.openWindow(); }},
      {"a reopen", [](BreltApp& a) { (void)a.appDelegate().applicationShouldHandleReopen(true); }},
      {"the desktop's activation", [](BreltApp& a) { a.activateIgnoringOtherApps(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pass creates the window; later passes find it already open and minimize it again.
    app.openWindow();
    pump();
    app.detailWindow()->showMinimized();
    pump();
    // Makes sure the window really was minimized, or the restore below would prove nothing.
    ASSERT_TRUE(app.detailWindow()->windowState().testFlag(Qt::WindowMinimized));
    c.bringForward(app);
    pump();
    EXPECT_TRUE(windowShown());
    EXPECT_FALSE(app.detailWindow()->windowState().testFlag(Qt::WindowMinimized));
  }
}

TEST_F(BreltAppTest, QuitAfterWiringShutsTheControllerDown) {
  BreltApp& app = build();
  app.openWindow();
  pump();
  app.appDelegate().applicationWillTerminate();
  // Checked without a pump: shutdown must begin inside the call.
  EXPECT_TRUE(AppStateTestPeer::isShuttingDown(*state_));
  app.appDelegate().applicationWillTerminate();  // a second quit does nothing more
}

TEST_F(BreltAppTest, ShowingThePopoverWiresTheDelegateToo) {
  BreltApp& app = build();
  ASSERT_NE(app.menuBarExtra(), nullptr);
  app.menuBarExtra()->showPopover();
  pump();
  EXPECT_TRUE(app.hasWiredDelegate());
  // The popover wires the delegate without opening the main window, so the reopen below has
  // something to open.
  EXPECT_FALSE(windowShown());

  EXPECT_TRUE(app.appDelegate().applicationShouldHandleReopen(true));
  pump();
  EXPECT_TRUE(windowShown());
}

TEST_F(BreltAppTest, TheWindowCannotBeMadeSmallerThanItsMinimum) {
  BreltApp& app = build();
  app.openWindow();
  pump();
  // Qt limits a resize to the widget's minimum size, so asking for 100 by 100 must leave at least
  // 740 by 540.
  app.detailWindow()->resize(100, 100);
  EXPECT_GE(app.detailWindow()->width(), 740);
  EXPECT_GE(app.detailWindow()->height(), 540);
}

TEST_F(BreltAppTest, TheWindowFollowsTheControllersSelection) {
  BreltApp& app = build();
  app.openWindow();
  pump();
  state_->selectedDetailTab.set(DetailSidebarSelection::diagnostics());
  pump();
  // The sidebar row and the page are checked separately, since one could follow the selection
  // without the other.
  const QListWidgetItem* current = app.detailWindow()->sidebar()->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->text().toStdString(), "Diagnostics · Storage");
  EXPECT_NE(dynamic_cast<DiagnosticsPageWidget*>(app.detailWindow()->currentPage()), nullptr);

  state_->selectedDetailTab.set(DetailSidebarSelection::dashboard());
  pump();
  EXPECT_NE(dynamic_cast<DashboardPageWidget*>(app.detailWindow()->currentPage()), nullptr);

  state_->selectedDetailTab.set(DetailSidebarSelection::forProvider(AIProvider::anthropic));
  pump();
  auto* page = dynamic_cast<ProviderPageView*>(app.detailWindow()->currentPage());
  ASSERT_NE(page, nullptr);
  // The page type is the same for every provider, so the cast alone would not show that the right
  // one was opened.
  EXPECT_EQ(page->provider(), AIProvider::anthropic);
}

TEST_F(BreltAppTest, AStateThatCannotBeSavedIsSaidAboveEveryPageWithItsReason) {
  // Brelt's folder is a link to another folder: nothing is written through it.
  const Path elsewhere = home_.home() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The real folder has to go first, because a link cannot be created where something already
  // exists. All this happens before build, so the application meets the link from its start.
  std::filesystem::remove_all(support());
  std::filesystem::create_directory_symlink(elsewhere, support());
  ::testing::internal::CaptureStderr();
  // Standard error is captured around the build and discarded, so messages about the failed save
  // stay out of the test output.
  BreltApp& app = build();
  (void)::testing::internal::GetCapturedStderr();
  app.openWindow();
  pump();
  ASSERT_TRUE(state_->store().stateFile().saveFailure().has_value());
  // Taken in the controller's current language, so it can be compared with the banner text word
  // for word.
  const std::string reason = state_->store().stateFile().saveFailure()->errorDescription(state_->language());

  // Fetched once and used for all the pages below: the banner belongs to the window and outlives a
  // change of page.
  QWidget* banner = app.detailWindow()->saveFailureBanner();
  ASSERT_NE(banner, nullptr);
  const auto* message = banner->findChild<QLabel*>(QStringLiteral("message"));
  ASSERT_NE(message, nullptr);
  for (const DetailSidebarSelection& page : {DetailSidebarSelection::dashboard(), DetailSidebarSelection::settings(),
                                             DetailSidebarSelection::forProvider(AIProvider::google)}) {
    state_->selectedDetailTab.set(page);
    pump();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(message->text().toStdString(), "Brelt cannot save its data: " + reason);
  }

  // Once a save goes through again, the banner goes.
  std::filesystem::remove(support());
  // The removal above takes away only the link, not the folder it points to, so a real folder can
  // now be made in its place.
  std::filesystem::create_directories(support());
  // Changing a setting triggers a new save; making the folder writable would not by itself clear
  // the failure.
  state_->setValueBasis(UsageValueBasis::used);
  pump();
  EXPECT_FALSE(state_->store().stateFile().saveFailure().has_value());
  EXPECT_FALSE(banner->isVisible());
}

}  // namespace
}  // namespace brelt_app_test
}  // namespace brelt::testing
