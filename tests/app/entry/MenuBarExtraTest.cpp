/*
 * Checks the menu-bar item on a desktop without a tray, where a status strip carries the label and
 * opens the popover. Most tests store readings, publish them through the controller and let pump()
 * carry the change to the label, the tooltip, the icon and the popover; others write user
 * defaults, which take effect after an announcement on defaultsChanged. Virtual time drives the
 * rebuild at a window's reset. The last tests pass rectangles to the placement functions and need
 * no real screen.
 */
#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <memory>

#include "EntryTestSupport.h"
#include "app/controller/ReadingFixtures.h"
#include "app/entry/MenuBarExtra.h"
#include "app/menubar/qt/MenuBarPopoverWidget.h"
#include "app/windows/qt/DetailWindowStyle.h"

namespace brelt::testing {
namespace menu_bar_extra_test {
namespace {

class MenuBarExtraTest : public EntryTest {
 protected:
  /// These tests cover the desktop without a tray: the item is given no bus to find one on.
  static QDBusConnection noBus() { return QDBusConnection(QStringLiteral("menu-bar-extra-test-no-bus")); }

  /// A started controller with Claude readings in its snapshot, and the menu-bar item over it.
  MenuBarExtra& startExtra(double fiveHourResetIn = 3600) {
    // Must come first: it fills in the wiring that the item is built with below.
    AppState& state = startWired();
    // 30 percent left of a window of 300 minutes (five hours), and 80 percent of one of 10080
    // minutes (seven days), whose reset is 86400 seconds or one day away. The texts expected by
    // the tests are made of these figures.
    storeReading(state.store(), AIProvider::anthropic, "five_hour", 300, 30, fiveHourResetIn, executor_.now());
    storeReading(state.store(), AIProvider::anthropic, "seven_day", 10080, 80, 86400, executor_.now());
    // The readings were written to the store behind the controller's back. Publishing its snapshot
    // by hand makes them visible before the item is built, so its first label already has them.
    state.snapshot.set(state.store().snapshot().lastSnapshot());
    extra_ = std::make_unique<MenuBarExtra>(
        wiring_,
        [this] {
          ++popoverShown_;
          // What the application does once the popover came on screen.
          if (auto s = wiring_.app()) s->registerOpenDetailWindow(showDetailWindow_);
        },
        nullptr, noBus());
    return *extra_;
  }

  [[nodiscard]] std::string spoken() const { return extra_->labelView().accessibleText.toStdString(); }

  void releaseMouse(QWidget* widget) {
    // The middle of the widget, so that the release falls inside it and can count as a click.
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Delivered before the call returns, so the popover can be checked straight after without
    // pump().
    QCoreApplication::sendEvent(widget, &release);
  }

  void releaseController() {
    // Work posted up to the end of the pool runs while the controller is still there; what its
    // release leaves queued runs after it. The item stays alive in extra_, and that is the
    // situation the caller wants to look at.
    state_->shutdown();
    pool_.reset();
    executor_.runUntilIdle();
    state_.reset();
    executor_.runUntilIdle();
  }

  // As a member of the derived fixture it is destroyed before the wiring, the defaults and the
  // executor of the base, all of which it uses.
  std::unique_ptr<MenuBarExtra> extra_;
  int popoverShown_ = 0;
};

TEST_F(MenuBarExtraTest, WithoutATrayTheStatusStripShowsTheLabel) {
  MenuBarExtra& extra = startExtra();
  EXPECT_EQ(extra.trayItem(), nullptr);
  EXPECT_FALSE(extra.usesTray());
  ASSERT_NE(extra.statusStrip(), nullptr);
  EXPECT_TRUE(extra.statusStrip()->isVisible());
  EXPECT_TRUE(extra.statusStrip()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(extra.labelView().image.isNull());
  EXPECT_FALSE(extra.icon().isNull());
  EXPECT_NE(spoken().find("Claude 5h 30% left, weekly 80% left"), std::string::npos) << spoken();
  // The strip's tooltip lists every provider the popover lists, also those without a reading.
  const QStringList lines = extra.statusStrip()->toolTip().split(QLatin1Char('\n'));
  // value(0) gives an empty string when there are no lines, so a missing tooltip fails the
  // comparison and does not crash.
  EXPECT_EQ(lines.value(0), QStringLiteral("Brelt"));
  EXPECT_TRUE(lines.contains(QStringLiteral("Claude 5h 30% left, weekly 80% left"))) << lines.join('|').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("ChatGPT 5h none, weekly none"))) << lines.join('|').toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("Gemini 5h none, weekly none"))) << lines.join('|').toStdString();
  EXPECT_EQ(extra.popupWindow(), nullptr) << "the popover is built when it first opens";
}

TEST_F(MenuBarExtraTest, TheLabelFollowsTheControllerAndTheMenuBarSettingsWithoutARestart) {
  MenuBarExtra& extra = startExtra();
  AppState& state = *state_;

  // Written by the provider page, which announces it.
  ASSERT_TRUE(defaults_.setString("menuBarHiddenProviders", "anthropic").ok());
  // The defaults do not report a write by themselves. A test that writes them directly has to
  // announce it, as the page does, or the label would keep the old setting.
  wiring_.defaultsChanged->notify();
  pump();
  EXPECT_EQ(spoken().find("Claude"), std::string::npos) << spoken();
  EXPECT_FALSE(extra.statusStrip()->toolTip().contains(QStringLiteral("Claude")))
      << "kept out of the tray's figures, also of its tooltip";

  ASSERT_TRUE(defaults_.removeObject("menuBarHiddenProviders").ok());
  wiring_.defaultsChanged->notify();
  pump();
  EXPECT_NE(spoken().find("Claude 5h 30% left"), std::string::npos) << spoken();

  // The popover's display menu.
  extra.showPopover();
  // The entry is found by its text in the controller's current language, so the test does not
  // depend on the order of the menu.
  const QString off = QString::fromStdString(title(MenuBarDisplayMode::off, state.language()));
  QAction* choice = nullptr;
  for (QAction* action : extra.popover()->displayMenu()->actions()) {
    if (action->text() == off) choice = action;
  }
  ASSERT_NE(choice, nullptr);
  // No announcement by the test this time: the action behind the menu both stores the mode and
  // announces it.
  choice->trigger();
  pump();
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), std::optional<std::string>("off"));
  EXPECT_EQ(extra.label().mode, MenuBarDisplayMode::off);
  EXPECT_EQ(spoken(), "Brelt");

  // A controller change.
  state.setValueBasis(UsageValueBasis::used);
  // With the mode still off the label would say no more than the name, and the change of basis
  // could not be seen.
  ASSERT_TRUE(defaults_.removeObject("menuBarSummaryMode").ok());
  wiring_.defaultsChanged->notify();
  pump();
  // 30 percent left is the same reading as 70 percent used.
  EXPECT_NE(spoken().find("Claude 5h 70% used"), std::string::npos) << spoken();
}

TEST_F(MenuBarExtraTest, TheLabelIsBuiltAgainAtTheResetTimeWithNoNewReading) {
  // A reset at a moment when no refresh or other work of the controller is due.
  MenuBarExtra& extra = startExtra(/*fiveHourResetIn=*/47);
  const std::string before = spoken();
  const QImage image = extra.labelView().image;
  const QString tip = extra.statusStrip()->toolTip();
  ASSERT_NE(before.find("Claude 5h 30% left"), std::string::npos) << before;
  // One second short of the reset at 47.
  executor_.advance(46);
  pump();
  EXPECT_EQ(spoken(), before) << "nothing is due before the reset";
  // An image keeps its cacheKey() as long as nobody draws it again, so this finds needless work
  // even when the result would look the same.
  EXPECT_EQ(extra.labelView().image.cacheKey(), image.cacheKey()) << "nor drawn";
  // Exactly 47 seconds in. No reading has arrived, so the change below can come from nothing but
  // the item waking itself at the reset.
  executor_.advance(1);
  pump();
  // The five-hour window awaits a reading: neither the label nor the strip shows the old one.
  EXPECT_EQ(spoken().find("Claude 5h 30% left"), std::string::npos) << spoken();
  EXPECT_NE(spoken().find("Claude 5h none, weekly 80% left"), std::string::npos) << spoken();
  EXPECT_NE(extra.labelView().image, image);
  EXPECT_NE(extra.statusStrip()->toolTip(), tip);
  // The next reset (the weekly one) wakes it again: Claude has no reading left to show.
  executor_.advance(86400 - 47);
  pump();
  EXPECT_EQ(spoken().find("Claude"), std::string::npos) << spoken();
  // Refreshes may have fallen due during a whole day of virtual time; they are brought to an end
  // before the fixture is torn down.
  EXPECT_TRUE(settleRefreshes());
}

TEST_F(MenuBarExtraTest, TheImagesAreDrawnAgainOnlyWhenWhatTheyShowChanges) {
  MenuBarExtra& extra = startExtra();
  const qint64 shown = extra.icon().cacheKey();
  // The copy shares its data with the original and so has the same cacheKey(). Below, equal keys
  // mean that no new image was made, while a comparison of the images themselves looks at the
  // pixels.
  const QImage label = extra.labelView().image;
  state_->statusBannerMessage.set("Something happened");
  pump();
  EXPECT_EQ(extra.icon().cacheKey(), shown);
  EXPECT_EQ(extra.labelView().image.cacheKey(), label.cacheKey()) << "the same label is not drawn again";
  state_->setValueBasis(UsageValueBasis::used);
  // The label's picture holds the figures and changes from 30 left to 70 used. The icon holds
  // none, so the same change must leave it alone.
  pump();
  EXPECT_NE(extra.labelView().image, label) << "the wide label shows the figures";
  EXPECT_EQ(extra.icon().cacheKey(), shown) << "the tray's icon does not: its tooltip does";
  // A used-up limit turns the icon into the warning triangle.
  storeReading(state_->store(), AIProvider::anthropic, "five_hour", 300, 0, 3600, executor_.now());
  state_->snapshot.set(state_->store().snapshot().lastSnapshot());
  pump();
  EXPECT_NE(extra.icon().cacheKey(), shown);
}

TEST_F(MenuBarExtraTest, TheMenuBarSettingsAreReadAgainOnlyWhenTheGlueAnnouncesAWrite) {
  startWired();
  CountingUserDefaults counting(defaults_);
  // startExtra() is not used here, because the counting defaults have to be in the wiring before
  // the item is built from it.
  wiring_.userDefaults = &counting;
  extra_ = std::make_unique<MenuBarExtra>(
      wiring_, [] {}, nullptr, noBus());
  // With the popover open its updates are covered as well as those of the label, since both show
  // settings from the defaults.
  extra_->showPopover();
  pump();

  // Taken after pump(), so the reads needed for building and showing are not held against the
  // change that follows.
  const int reads = counting.reads;
  state_->statusBannerMessage.set("Something happened");
  pump();
  EXPECT_EQ(counting.reads, reads) << "a change of the controller reads no defaults";

  ASSERT_TRUE(defaults_.setString("menuBarSummaryMode", "off").ok());
  wiring_.defaultsChanged->notify();
  pump();
  // How many reads an update takes is left open; it matters that the announcement causes some and
  // the controller's change none.
  EXPECT_GT(counting.reads, reads);
  EXPECT_EQ(extra_->label().mode, MenuBarDisplayMode::off);
}

TEST_F(MenuBarExtraTest, AClickOnTheStripTogglesThePopover) {
  MenuBarExtra& extra = startExtra();
  releaseMouse(extra.statusStrip());
  ASSERT_TRUE(extra.isPopoverVisible());
  EXPECT_EQ(popoverShown_, 1);
  QWidget* popup = extra.popupWindow();
  EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
  EXPECT_TRUE(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(extra.popover()->isVisible());

  // Hidden by a call and shown again by a click: both ways work on the same state, so the click
  // opens the popover and does not close it.
  extra.togglePopover();
  EXPECT_FALSE(extra.isPopoverVisible());
  releaseMouse(extra.statusStrip());
  EXPECT_TRUE(extra.isPopoverVisible());
  EXPECT_EQ(popoverShown_, 2);
  // The same window is kept and reused. The second opening still counts in popoverShown_, so the
  // callback runs each time the popover is shown and not just when it is built.
  EXPECT_EQ(extra.popupWindow(), popup) << "one popup, shown again";
}

TEST_F(MenuBarExtraTest, TheShownPopoverFollowsTheControllerAndReachesIt) {
  MenuBarExtra& extra = startExtra();
  extra.showPopover();
  state_->statusBannerMessage.set("Something happened");
  pump();
  // Asks whether the line would show whenever the popup does, so the popup's own state on screen
  // does not affect the answer.
  EXPECT_TRUE(extra.popover()->statusLine()->isVisibleTo(extra.popupWindow()));
  EXPECT_EQ(extra.popover()->statusLine()->text(), QStringLiteral("Something happened"));

  // Another page is selected first, so that finding the dashboard afterwards is the work of the
  // button.
  state_->selectedDetailTab.set(DetailSidebarSelection::diagnostics());
  extra.popover()->dashboardButton()->click();
  EXPECT_EQ(detailWindowShown_, 1) << "through the action registered when the popover showed";
  EXPECT_EQ(state_->selectedDetailTab(), DetailSidebarSelection::dashboard());
  EXPECT_FALSE(extra.isPopoverVisible()) << "the window takes the popover's place";
}

TEST_F(MenuBarExtraTest, ThePopoverTakesTheChosenAppearanceThePanelsImagesTheDesktops) {
  MenuBarExtra& extra = startExtra();
  extra.showPopover();
  const QImage label = extra.labelView().image;
  state_->setAppearance(AppAppearance::dark);
  pump();
  EXPECT_EQ(DetailWindowStyle::currentWindowAppearance(extra.popupWindow()), std::optional(WindowAppearanceName::dark));
  // The strip stands for the desktop's panel: dark figures on a light panel stay as they were.
  EXPECT_EQ(DetailWindowStyle::currentWindowAppearance(extra.statusStrip()), std::nullopt);
  EXPECT_FALSE(extra.panelIsDark());
  // Compares pixels and not keys: the label may be drawn again, as long as it comes out the same.
  EXPECT_EQ(extra.labelView().image, label);
  // Colours the popover took when it was built follow too.
  const QPalette palette = extra.popover()->quitButton()->palette();
  // Text lighter than its background is the mark of a dark palette; comparing the two avoids
  // naming exact colours.
  EXPECT_GT(palette.color(QPalette::ButtonText).lightnessF(), palette.color(QPalette::Window).lightnessF());
  EXPECT_TRUE(extra.popover()->isVisible());

  state_->setAppearance(AppAppearance::system);
  pump();
  // For system nothing is set on the window, so it goes back to following the desktop instead of
  // being pinned to light or dark.
  EXPECT_EQ(DetailWindowStyle::currentWindowAppearance(extra.popupWindow()), std::nullopt);
  EXPECT_EQ(DetailWindowStyle::currentWindowAppearance(extra.statusStrip()), std::nullopt);
}

TEST_F(MenuBarExtraTest, TheItemOutlivesTheController) {
  MenuBarExtra& extra = startExtra();
  // Opened before the release, because the popover is built on first opening and the buttons
  // pressed below have to exist.
  extra.showPopover();
  const QString lastSpoken = extra.labelView().accessibleText;
  releaseController();
  pump();

  // The item still receives announcements after the controller is gone, and must take them without
  // changing what it shows.
  wiring_.defaultsChanged->notify();
  pump();
  extra.updateLabel();
  EXPECT_EQ(extra.labelView().accessibleText, lastSpoken) << "the last values stay";
  extra.popover()->refreshButton()->click();
  extra.popover()->dashboardButton()->click();
  // The dashboard button closes the popover even when there is no controller to open a window, so
  // the click does not look ignored.
  EXPECT_FALSE(extra.isPopoverVisible());
  extra.togglePopover();
  EXPECT_TRUE(extra.isPopoverVisible());
  extra.togglePopover();
  EXPECT_FALSE(extra.isPopoverVisible());
  // Two minutes for a timer left over from the controller's lifetime to fire and do harm, if there
  // were one.
  executor_.advance(120);
  pump();
  EXPECT_EQ(detailWindowShown_, 0);
}

TEST_F(MenuBarExtraTest, ThePopupSitsBesideTheLabelInsideTheScreen) {
  const QRect screen(0, 0, 1000, 800);
  // Half of 425 is 212 in whole pixels, the number taken off in the cases below; the popup keeps a
  // gap of 4 from the label.
  const QSize size(425, 300);
  struct Case {
    const char* name;
    QRect anchor;
    QPoint expected;
  };
  // For the first label the middle is at 420, so the popup starts at 208, and its top is 24 + 4 =
  // 28. At the right edge 980 - 212 = 768 would reach 1193, so it is moved back to 575. At the
  // bottom 776 + 24 + 4 = 804 leaves no room below, so it goes above, to 776 - 4 - 300 = 472.
  const Case cases[] = {
      {"centred under a label at the top", QRect(400, 0, 41, 24), QPoint(420 - 212, 28)},
      {"kept inside the right edge", QRect(960, 0, 40, 24), QPoint(1000 - 425, 28)},
      {"kept inside the left edge", QRect(0, 0, 40, 24), QPoint(0, 28)},
      {"above a label at the bottom", QRect(400, 776, 41, 24), QPoint(420 - 212, 776 - 4 - 300)},
      {"at the cursor", QRect(500, 400, 1, 1), QPoint(500 - 212, 405)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MenuBarExtra::popupPosition(c.anchor, size, screen), c.expected);
  }
  // A screen smaller than the popup: its top-left corner stays on screen.
  EXPECT_EQ(MenuBarExtra::popupPosition(QRect(100, 0, 20, 20), QSize(425, 900), screen), QPoint(0, 0));
}

TEST_F(MenuBarExtraTest, AtAFractionalScaleThePopupStaysInsideTheScreensDevicePixels) {
  // Qt rounds each to the nearest whole pixel: the screen's device-independent size, and a window's
  // place and size in device pixels.
  struct Case {
    int width;
    int height;
    double ratio;
  };
  const Case cases[] = {{1366, 768, 1.5}, {1366, 768, 1.25}, {1920, 1080, 1.75}, {2560, 1440, 1.5}, {1600, 900, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.ratio));
    // The rounding can make the screen look too big: 1366 / 1.5 is 910.67, taken as 911, but 911 *
    // 1.5 is 1366.5. A popup of width 425 placed at 486 would end at 729 + 638 = 1367, one device
    // pixel outside.
    const QRect logical(0, 0, qRound(c.width / c.ratio), qRound(c.height / c.ratio));
    const QRect area = MenuBarExtra::wholePixelArea(logical, c.ratio);
    // A run of widths meets both kinds of rounding: at 1.5 an even width scales to a whole number,
    // an odd one ends in a half. The height of 400 fits the lowest screen here, 900 / 2 = 450.
    for (int w = 300; w <= 600; ++w) {
      const QSize size(w, 400);
      // A label at the right edge and at the bottom right: the popup is pushed against both edges.
      const QRect topRight(logical.right() - 40, 0, 40, 24);
      const QRect bottomRight(logical.right() - 40, logical.bottom() - 24, 40, 24);
      for (const QRect& anchor : {topRight, bottomRight}) {
        const QPoint at = MenuBarExtra::popupPosition(anchor, size, area);
        // Place and size are rounded separately before they are added, as for a real window, since
        // the two roundings can add up. ASSERT stops at the first bad width and spares the log
        // hundreds of similar lines.
        ASSERT_LE(qRound(at.x() * c.ratio) + qRound(w * c.ratio), c.width) << "width " << w;
        ASSERT_LE(qRound(at.y() * c.ratio) + qRound(400 * c.ratio), c.height) << "width " << w;
      }
      const QPoint stated = MenuBarExtra::statedPopupPosition(size, area, area);
      ASSERT_LE(qRound(stated.x() * c.ratio) + qRound(w * c.ratio), c.width) << "width " << w;
    }
    if (c.ratio == 2) {
      EXPECT_EQ(area, logical) << "a whole ratio loses nothing";
    }
  }
}

TEST_F(MenuBarExtraTest, ThePopupOpensAtTheTraysClickWhenItFallsOnAScreenElseAtItsStatedPlace) {
  const QPoint pointer(640, 12);
  const QRect screenArea(0, 0, 1600, 900);
  // Stands in for the question whether a point lies on some screen, so the cases do not depend on
  // the machine running the test.
  const auto onScreen = [&](QPoint at) { return screenArea.contains(at); };
  struct Case {
    const char* name;
    std::optional<QRect> strip;
    std::optional<QPoint> trayClick;
    bool trayGivesScreenPlaces;
    std::optional<QRect> expected;
  };
  // The strip comes first, whatever the click says. Otherwise a click on a screen gives an anchor
  // of one pixel. Without such a click the two kinds of tray part: where the tray gives screen
  // places the pointer is used, elsewhere there is no anchor and the popup goes to its stated
  // place. A click at (0, 0) counts as no place, although it lies inside the screen.
  const Case cases[] = {
      {"beside the strip", QRect(1432, 8, 160, 24), QPoint(11, 15), false, QRect(1432, 8, 160, 24)},
      {"at an X11 tray's click", std::nullopt, QPoint(1500, 10), true, QRect(1500, 10, 1, 1)},
      {"at the pointer when an X11 tray gives no place", std::nullopt, QPoint(0, 0), true, QRect(pointer, QSize(1, 1))},
      {"at the pointer when an X11 tray's place is off every screen", std::nullopt, QPoint(5000, 10), true,
       QRect(pointer, QSize(1, 1))},
      {"at Plasma's click under Wayland, a bottom panel", std::nullopt, QPoint(1500, 880), false,
       QRect(1500, 880, 1, 1)},
      {"a Wayland tray's place off every screen", std::nullopt, QPoint(5000, 15), false, std::nullopt},
      {"a Wayland tray that gives no place", std::nullopt, QPoint(0, 0), false, std::nullopt},
      {"a Wayland tray that gives nothing", std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MenuBarExtra::popupAnchor(c.strip, c.trayClick, c.trayGivesScreenPlaces, pointer, onScreen), c.expected);
  }

  // The stated place: top right, under the panel; a panel the program cannot see keeps its height.
  const QSize size(425, 300);
  const QRect screen(0, 0, 1600, 900);
  // The last argument is the area left free by panels. When it equals the whole screen no panel is
  // known, and 32 pixels are kept for one: x is 1600 - 8 - 425 = 1167 and y is 36. A free area
  // starting at 27 gives 31.
  EXPECT_EQ(MenuBarExtra::statedPopupPosition(size, screen, screen), QPoint(1600 - 8 - 425, 32 + 4));
  EXPECT_EQ(MenuBarExtra::statedPopupPosition(size, screen, QRect(0, 27, 1600, 873)), QPoint(1600 - 8 - 425, 27 + 4));
  // 950 is more than the screen's 900, so the gap for the panel is given up and the popup starts
  // at the top edge.
  EXPECT_EQ(MenuBarExtra::statedPopupPosition(QSize(425, 950), screen, screen), QPoint(1600 - 8 - 425, 0));
}

}  // namespace
}  // namespace menu_bar_extra_test
}  // namespace brelt::testing
