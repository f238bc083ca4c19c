/*
 * Drives the popover and its smaller widgets through their public accessors, with a fixed time and
 * recorded actions in place of a controller. Input structs go in through constructors, setItems()
 * or setInput(), and clicks come back out through callbacks that the tests log. The later tests
 * compare widget addresses before and after setInput() to tell which parts were rebuilt and which
 * were kept. Deferred deletions are flushed by hand at chosen points, because no event loop runs
 * between the steps.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "app/menubar/qt/MenuBarPopoverWidget.h"
#include "app/menubar/qt/PopoverRowCardWidget.h"
#include "app/menubar/qt/QuotaProgressBarWidget.h"
#include "app/menubar/qt/RefreshToolbarWidget.h"
#include "app/menubar/qt/SettingPickerWidget.h"
#include "support/qt/QtTestApplication.h"

namespace brelt {
namespace menu_bar_widgets_test {
namespace {

constexpr auto en = ResolvedAppLanguage::en;
// Snapshot times and the popover's clock both derive from this fixed moment, so the results do not
// depend on when the test runs.
const Date kNow(1'700'000'000);

class MenuBarWidgetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtTestApplication(); }
};

TEST_F(MenuBarWidgetsTest, PickersHandTheChosenValueToTheirSetterAndShowOnlyWhatThePageSets) {
  std::vector<UsageRefreshInterval> chosen;
  // The saved interval is 7 minutes, which is not the choice shown: the box still has to display
  // one, here "5 min".
  std::unique_ptr<SettingPickerWidget> menu(
      makeRefreshIntervalPicker(en, 7, true, [&](UsageRefreshInterval v) { chosen.push_back(v); }));
  ASSERT_NE(menu->comboBox(), nullptr);
  ASSERT_NE(menu->labelWidget(), nullptr);
  EXPECT_EQ(menu->labelWidget()->text(), "Check Interval");
  EXPECT_EQ(menu->comboBox()->currentText(), "5 min");
  EXPECT_EQ(menu->toolTip(), "How often the AIs in use are checked in the background");
  // The index counts from zero, so 5 is the sixth choice and must reach the setter as oneHour.
  menu->choose(5);
  EXPECT_EQ(chosen, (std::vector<UsageRefreshInterval>{UsageRefreshInterval::oneHour}));
  // Setting the index from code must stay silent. If it called the setter, showing a published
  // value would send that value back to the controller as a new choice.
  menu->setSelectedIndex(0);  // the page shows the controller's value again; no second call
  EXPECT_EQ(chosen.size(), 1u);

  std::vector<AppLanguage> languages;
  std::unique_ptr<SettingPickerWidget> segmented(
      makeAppLanguagePicker(en, AppLanguage::ko, false, [&](AppLanguage v) { languages.push_back(v); }));
  EXPECT_EQ(segmented->labelWidget(), nullptr) << "no label: only the control";
  const auto segments = segmented->segments();
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0]->text(), "System Default");
  // The order is system default, Korean, English: ko checks segment 1, and choosing index 2 below
  // hands on en.
  EXPECT_TRUE(segments[1]->isChecked());
  segmented->choose(2);
  EXPECT_EQ(languages, (std::vector<AppLanguage>{AppLanguage::en}));
}

TEST_F(MenuBarWidgetsTest, RefreshToolbarRefusesPressesWhileBusyOrDisabled) {
  int pressed = 0;
  RefreshToolbarWidget toolbar({"Claude", "Refresh Claude", false, false}, [&] { ++pressed; });
  toolbar.show();
  toolbar.button()->click();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(toolbar.button()->toolTip(), "Refresh Claude");
  EXPECT_EQ(toolbar.titleButton()->text(), "Claude");
  toolbar.titleButton()->click();
  EXPECT_EQ(pressed, 2) << "the caption refreshes as the arrow does";

  // The third field marks the toolbar busy and the fourth disabled. Busy swaps the arrow for the
  // spinner, while disabled keeps the arrow in place.
  toolbar.setItems({"Claude", "Refresh Claude", true, false});
  EXPECT_TRUE(toolbar.spinner()->isVisible());
  EXPECT_FALSE(toolbar.button()->isEnabled());
  // QAbstractButton::click() does nothing on a disabled button, so these calls test the enabled
  // state of both the arrow and the caption.
  toolbar.button()->click();
  toolbar.titleButton()->click();
  toolbar.setItems({"Claude", "Refresh Claude", false, true});
  EXPECT_FALSE(toolbar.spinner()->isVisible()) << "disabled alone keeps the arrow";
  EXPECT_TRUE(toolbar.button()->isVisible());
  toolbar.button()->click();
  toolbar.titleButton()->click();
  // Two clicks while busy and two while disabled leave the count at the 2 reached before.
  EXPECT_EQ(pressed, 2);
}

TEST_F(MenuBarWidgetsTest, ProgressBarFillsItsShare) {
  // At 50 percent of a 200 wide bar the fill ends at 100, so the samples at 50 and 150 lie on
  // either side. At 0 both fall on the track and must look alike.
  for (double percent : {0.0, 50.0}) {
    SCOPED_TRACE(percent);
    QuotaProgressBarWidget bar(percent, MenuBarColor::red);
    bar.resize(200, 5);
    const QImage image = bar.grab().toImage();
    // The column is a share of the grabbed image's width, not a fixed number, because a grab can
    // be larger than the widget on a scaled screen.
    const QRgb fill = image.pixel(int(image.width() * 0.25), 2);
    const QRgb empty = image.pixel(int(image.width() * 0.75), 2);
    // The red fill has little green; the faint track and the window behind it have plenty.
    EXPECT_EQ(qGreen(empty) > qGreen(fill) + 40, percent > 0);
  }
}

// A window seen one minute before kNow that resets one hour after it, so the reset is still ahead
// at the times these tests use.
DisplayWindowSnapshot percentWindow(double remaining) {
  DisplayWindowSnapshot w;
  w.windowKey = "five_hour";
  w.windowLabel = "5h";
  w.remaining = RemainingValue{RemainingKind::percent, remaining, std::nullopt};
  w.observedAt = kNow.addingTimeInterval(-60);
  w.resetsAt = kNow.addingTimeInterval(3600);
  return w;
}

// One Claude row with 20 percent left, and a Google section whose row is a copy with another
// provider, bucket and id. The copy keeps the title, scope and window. Tests change
// providers[0].rows[0].windows[0], so the order of the providers matters.
MenuBarPopoverInput sampleInput() {
  MenuBarPopoverInput input;
  input.language = en;
  input.snapshot.generatedAt = kNow;
  ProviderSnapshotSection claude;
  claude.provider = AIProvider::anthropic;
  claude.accountAlias = "Work";
  DisplayRowSnapshot row;
  row.id = "shared";
  row.provider = AIProvider::anthropic;
  row.scope = UsageScope::shared;
  row.title = "Shared limit";
  row.bucketId = "shared";
  row.windows = {percentWindow(20)};
  claude.rows = {row};
  ProviderSnapshotSection google;
  google.provider = AIProvider::google;
  DisplayRowSnapshot other = row;
  other.provider = AIProvider::google;
  other.bucketId = "3p-5h";
  other.id = "3p";
  google.rows = {other};
  input.snapshot.providers = {claude, google};
  return input;
}

// Records which actions were called and in what order, plus the last page and scope asked for. The
// callbacks capture this, so the object must outlive the popover and must not be moved once
// actions() has been called.
struct Calls {
  std::vector<std::string> log;
  std::optional<MenuBarDetailPage> page;
  std::optional<UsageScope> scope;
  MenuBarPopoverActions actions() {
    MenuBarPopoverActions a;
    a.ingestInbox = [this] { log.push_back("ingestInbox"); };
    a.refresh = [this](std::set<AIProvider>, bool, RefreshTrigger) { log.push_back("refresh"); };
    a.openDetailWindow = [this](MenuBarDetailPage p, std::optional<UsageScope> s) {
      log.push_back("openDetailWindow");
      page = p;
      scope = s;
    };
    a.shutdown = [this] { log.push_back("shutdown"); };
    a.terminate = [this] { log.push_back("terminate"); };
    a.setMenuBarDisplayMode = [this](MenuBarDisplayMode m) { log.push_back("mode " + std::string(rawValue(m))); };
    a.setRefreshInterval = [this](UsageRefreshInterval) { log.push_back("interval"); };
    return a;
  }
};

TEST_F(MenuBarWidgetsTest, PopoverShowsItsSectionsAndHandsEveryActionOn) {
  Calls calls;
  Date clock = kNow;
  MenuBarPopoverWidget popover(sampleInput(), calls.actions(), [&] { return clock; });
  // The clock moves on after construction, so the now() check below fails if the popover keeps the
  // time at which it was built.
  clock = kNow.addingTimeInterval(30);
  popover.show();
  // Showing the popover takes in the inbox once and starts no refresh by itself.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"ingestInbox"}));
  EXPECT_EQ(popover.popover().now(), clock);
  EXPECT_EQ(popover.width(), 425);
  EXPECT_FALSE(popover.statusLine()->isVisible());
  EXPECT_FALSE(popover.spinner()->isVisible());
  EXPECT_EQ(popover.dashboardButton()->text(), "Dashboard");
  ASSERT_NE(popover.refreshIntervalPicker(), nullptr);

  // A Claude row card and Google's empty-group card.
  ASSERT_EQ(popover.cards().size(), 2u);
  // A row card passes on its provider's page and its own scope. The Google card below opens its
  // page with no scope, which must also clear the one recorded here.
  popover.cards()[0]->tap();
  EXPECT_EQ(calls.page, MenuBarDetailPage::forProvider(AIProvider::anthropic));
  EXPECT_EQ(calls.scope, UsageScope::shared);
  popover.cards()[1]->tap();
  EXPECT_EQ(calls.page, MenuBarDetailPage::forProvider(AIProvider::google));
  EXPECT_EQ(calls.scope, std::nullopt);
  popover.settingsButton()->click();
  EXPECT_EQ(calls.page, MenuBarDetailPage::settings());

  // The taps and the settings click have filled the log, so it is emptied before the exact
  // comparison below.
  calls.log.clear();
  popover.refreshButton()->click();
  popover.quitButton()->click();
  // Quitting must shut down before it terminates, and the exact list checks that order.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"refresh", "shutdown", "terminate"}));

  // The display menu: five modes, two bases, three themes and, with Google on, three groups.
  QMenu* menu = popover.displayMenu();
  ASSERT_NE(menu, nullptr);
  std::vector<QAction*> choices;
  // A menu may also hold entries that cannot be checked, such as separators, so the indexes below
  // count checkable actions alone.
  for (QAction* action : menu->actions()) {
    if (action->isCheckable()) choices.push_back(action);
  }
  ASSERT_EQ(choices.size(), 13u);
  EXPECT_TRUE(choices[0]->isChecked()) << "full by default";
  calls.log.clear();
  // The modes come first, so index 1 is the second mode, compact.
  choices[1]->trigger();
  EXPECT_EQ(calls.log, (std::vector<std::string>{"mode compact"}));

  // New published state: the status line appears, the spinner runs, the grid is rebuilt safely.
  MenuBarPopoverInput next = sampleInput();
  next.statusBannerMessage = "Could not save the theme";
  // The sample has no section for this provider, yet its flag alone must start the spinner.
  next.isRefreshingCodex = true;
  popover.setInput(next);
  EXPECT_TRUE(popover.statusLine()->isVisible());
  EXPECT_EQ(popover.statusLine()->text(), "Could not save the theme");
  EXPECT_TRUE(popover.spinner()->isVisible());
  // Pending layout work has to run before the scroll bar's range and the grabbed size mean
  // anything.
  QApplication::processEvents();
  EXPECT_EQ(popover.list()->verticalScrollBar()->maximum(), 0) << "a short list fits without scrolling";
  const QImage image = popover.grab().toImage();
  EXPECT_EQ(image.width(), 425);
  EXPECT_GT(image.height(), 100);
}

TEST_F(MenuBarWidgetsTest, ATapThatRepublishesRebuildsThePopoverSafely) {
  Calls calls;
  // The action needs the popover and the popover's constructor needs the action, so the pointer is
  // filled in after construction. Nothing may tap a card before then.
  MenuBarPopoverWidget* target = nullptr;
  MenuBarPopoverActions actions = calls.actions();
  // The controller publishes changed rows synchronously while the card's click is still being handled.
  actions.openDetailWindow = [&](MenuBarDetailPage, std::optional<UsageScope>) {
    MenuBarPopoverInput next = sampleInput();
    // Going from 20 to 60 changes the figure on the tapped card, so the card being replaced is the
    // one whose handler is still running.
    next.snapshot.providers[0].rows[0].windows[0].remaining->value = 60;
    target->setInput(next);
  };
  MenuBarPopoverWidget popover(sampleInput(), actions, [] { return kNow; });
  target = &popover;
  popover.show();
  PopoverCardWidget* card = popover.cards()[0];
  const QPointF centre = QRectF(card->rect()).center();
  QMouseEvent release(QEvent::MouseButtonRelease, centre, card->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent() delivers at once, so setInput() runs inside the card's own release handler.
  // Deleting the card directly there would leave the handler working on a destroyed object.
  QApplication::sendEvent(card, &release);
  QApplication::processEvents();
  // Carries out pending deleteLater() calls now, while the popover still exists, so that a
  // leftover use of the old card shows up within this test.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(popover.cards().size(), 2u);
}

TEST_F(MenuBarWidgetsTest, APublishedChangeRebuildsOnlyThePartsWhoseValuesChanged) {
  Calls calls;
  MenuBarPopoverWidget popover(sampleInput(), calls.actions(), [] { return kNow; });
  popover.show();
  // Holds addresses for comparison: a part that was rebuilt has a new address, one that was
  // updated in place keeps the old one.
  struct Parts {
    QMenu* menu;
    QWidget* list;
    SettingPickerWidget* picker;
  };
  const auto parts = [&] {
    return Parts{popover.displayMenu(), popover.list()->widget(), popover.refreshIntervalPicker()};
  };
  struct Case {
    const char* name;
    std::function<void(MenuBarPopoverInput&)> change;
    bool menu, list, picker;  // which are built anew
  };
  const Case cases[] = {
      // A refresh republishes the same values: an open menu or choice list must stay under the pointer.
      {"identical", [](MenuBarPopoverInput&) {}, false, false, false},
      {"status line", [](MenuBarPopoverInput& in) { in.statusBannerMessage = "Saved"; }, false, false, false},
      {"interval", [](MenuBarPopoverInput& in) { in.refreshIntervalMinutes = 60; }, false, false, false},
      {"display mode", [](MenuBarPopoverInput& in) { in.displayMode.savedMode = "compact"; }, true, false, false},
      // A changed figure changes its card alone (see below): the list stays.
      {"row value", [](MenuBarPopoverInput& in) { in.snapshot.providers[0].rows[0].windows[0].remaining->value = 60; },
       false, false, false},
      {"language", [](MenuBarPopoverInput& in) { in.language = ResolvedAppLanguage::ko; }, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the sample again, so changes from the previous case do not leak into
    // the comparison.
    popover.setInput(sampleInput());
    const Parts before = parts();
    MenuBarPopoverInput next = sampleInput();
    c.change(next);
    popover.setInput(next);
    const Parts after = parts();
    EXPECT_EQ(after.menu != before.menu, c.menu);
    EXPECT_EQ(after.list != before.list, c.list);
    EXPECT_EQ(after.picker != before.picker, c.picker);
    // In the interval case the picker is kept, so its index must still follow the new content.
    // Comparing addresses alone would miss a picker left on the old choice.
    EXPECT_EQ(after.picker->selectedIndex(), int(popover.content().footer.refreshInterval.selectedIndex()));
    // Flushed only after the comparison: memory freed earlier could be given to the new widget,
    // which would then look like the old one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The language case comes last and is not undone, so the picker is still the Korean one. A case
  // added after it would break this check.
  EXPECT_EQ(popover.refreshIntervalPicker()->comboBox()->currentText(), "5분");
}

TEST_F(MenuBarWidgetsTest, AHiddenPopoverCatchesUpWhenItShows) {
  Calls calls;
  MenuBarPopoverWidget popover(sampleInput(), calls.actions(), [] { return kNow; });
  // The list and cards already exist before the first show(), so there is something to compare
  // with.
  QWidget* list = popover.list()->widget();
  PopoverCardWidget* card = popover.cards()[0];
  MenuBarPopoverInput next = sampleInput();
  next.statusBannerMessage = "Saved";
  next.snapshot.providers[0].rows[0].windows[0].remaining->value = 60;
  popover.setInput(next);
  EXPECT_EQ(popover.cards()[0], card) << "nothing is built while hidden";
  // The computed content stays behind as well, not just the widgets, so content() is out of date
  // while the popover is hidden.
  EXPECT_FALSE(popover.content().statusLine);

  popover.show();
  // Catching up follows the same rule as a visible update: the list stays and the card with the
  // changed figure is replaced.
  EXPECT_EQ(popover.list()->widget(), list);
  EXPECT_NE(popover.cards()[0], card);
  EXPECT_EQ(popover.statusLine()->text(), "Saved");
}

TEST_F(MenuBarWidgetsTest, AChangedFigureMakesOnlyItsCardAnew) {
  Calls calls;
  MenuBarPopoverWidget popover(sampleInput(), calls.actions(), [] { return kNow; });
  popover.show();
  ASSERT_EQ(popover.cards().size(), 2u);
  const std::vector<PopoverCardWidget*> before = popover.cards();
  // The picture is taken before setInput(), as the old card may no longer exist afterwards.
  const QImage firstBefore = before[0]->grab().toImage();
  MenuBarPopoverInput next = sampleInput();
  next.snapshot.providers[0].rows[0].windows[0].remaining->value = 60;
  popover.setInput(next);
  // From here before[0] may dangle, so the checks below use it as an address and never call
  // through it.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(popover.cards().size(), 2u);
  EXPECT_NE(popover.cards()[0], before[0]);
  EXPECT_EQ(popover.cards()[1], before[1]) << "the other provider's card stays";
  // Qt leaves a child hidden when it is added to a parent already on screen, until it is shown
  // explicitly. The new card must therefore have been shown.
  EXPECT_TRUE(popover.cards()[0]->isVisible());
  EXPECT_FALSE(popover.cards()[0]->grab().toImage() == firstBefore) << "the new card shows the new figure";
}

}  // namespace
}  // namespace menu_bar_widgets_test
}  // namespace brelt
