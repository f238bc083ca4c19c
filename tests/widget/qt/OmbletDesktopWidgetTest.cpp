#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "../WidgetTestValues.h"
#include "support/TempDir.h"
#include "support/qt/QtTestApplication.h"
#include "widget/host/OmbletSettings.h"
#include "widget/host/OmbletWindow.h"

namespace brelt {
namespace omblet_desktop_widget_test {
namespace {

using namespace brelt::testing;
namespace fs = std::filesystem;

class OmbletDesktopWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { brelt::testing::qtTestApplication(); }

  /// A widget over the sample snapshot that remembers its settings in `settings`.
  std::unique_ptr<OmbletWindow> widget(WidgetFamily family, std::optional<std::pair<int, int>> position = {},
                                       bool platformReportsPlaces = true) {
    OrvumTimelineProvider provider([](Date) { return WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en); },
                                   [] { return kNow; }, ResolvedAppLanguage::en);
    OmbletWindow::Options options;
    options.family = family;
    options.settingsFile = settings;
    options.position = position;
    options.platformReportsPlaces = platformReportsPlaces;
    options.onClose = [this] { ++closes; };
    return std::make_unique<OmbletWindow>(options, std::move(provider), RefreshUsageIntent::Environment{},
                                          [] { return kNow; });
  }

  ScopedHome home;
  TempDir dir;
  Path settings = dir.path() / "Omblet" / "settings.json";
  int closes = 0;
};

OmbletMenuItem familyItem(WidgetFamily family, const char* title, bool checked) {
  return {OmbletMenuItem::Kind::family, family, title, checked};
}

TEST_F(OmbletDesktopWidgetTest, ContextMenuOffersEveryFamilyWithTheShownOneCheckedThenClose) {
  using F = WidgetFamily;
  EXPECT_EQ(ombletMenu(F::medium, ResolvedAppLanguage::en),
            (std::vector<OmbletMenuItem>{familyItem(F::small, "Small", false),
                                         familyItem(F::medium, "Medium", true),
                                         familyItem(F::large, "Large", false),
                                         familyItem(F::extraLarge, "Extra Large", false),
                                         {OmbletMenuItem::Kind::close, std::nullopt, "Close Widget", false}}));
  const auto korean = ombletMenu(F::extraLarge, ResolvedAppLanguage::ko);
  ASSERT_EQ(korean.size(), 5u);
  EXPECT_EQ(korean[3], familyItem(F::extraLarge, "초대형", true));
  EXPECT_EQ(korean[4].title, "위젯 닫기");
}

// An ordinary frameless window kept below the others (the task bar is left through the window
// states asked once shown): a tool window is a utility window to X window managers, which weston's
// shows as a frame's shadow without the widget in it.
TEST_F(OmbletDesktopWidgetTest, StaysBelowOtherWindowsAsAnOrdinaryFramelessWindow) {
  auto window = widget(WidgetFamily::small);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Window);
}

TEST_F(OmbletDesktopWidgetTest, ChoosingAFamilyResizesTheWidgetAndIsRememberedForTheNextStart) {
  auto window = widget(WidgetFamily::large);
  window->show();
  for (const auto& item : window->menuItems()) {
    if (item.family == WidgetFamily::small) window->choose(item);
  }
  EXPECT_EQ(window->family(), WidgetFamily::small);
  EXPECT_EQ(window->size(), QSize(170, 170));
  EXPECT_EQ(OmbletSettings::load(settings).family, WidgetFamily::small);
  EXPECT_TRUE(window->menuItems()[0].checked);
  EXPECT_EQ(closes, 0);
}

TEST_F(OmbletDesktopWidgetTest, ClosingFromTheMenuSavesThePlaceAndEndsTheWidget) {
  auto window = widget(WidgetFamily::medium);
  window->show();
  window->move(140, 70);
  window->choose(window->menuItems().back());
  EXPECT_EQ(closes, 1);
  const auto saved = OmbletSettings::load(settings);
  EXPECT_EQ(saved.family, WidgetFamily::medium);
  EXPECT_EQ(saved.position, std::make_pair(140, 70));

  // The next start opens where the last one was left.
  auto next = widget(*saved.family, saved.position);
  next->show();
  EXPECT_EQ(next->pos(), QPoint(140, 70));
  EXPECT_EQ(next->size(), QSize(364, 170));
}

TEST_F(OmbletDesktopWidgetTest, ClosedByTheWindowManagerItStillRemembersItsPlace) {
  auto window = widget(WidgetFamily::small);
  window->show();
  window->move(33, 44);
  window->close();
  EXPECT_EQ(OmbletSettings::load(settings).position, std::make_pair(33, 44));
}

TEST_F(OmbletDesktopWidgetTest, AKnownPlaceIsNeverOverwrittenWithOneThePlatformCannotReport) {
  // Qt on Wayland reads every window as being at 0,0; a compositor that places windows itself
  // (sway centres them) puts the widget elsewhere than the remembered place. Neither is where the
  // person left the widget: a later session that honours places must open it there.
  struct Case {
    const char* name;
    bool platformReportsPlaces;
    QPoint reported;
  };
  const Case cases[] = {{"Wayland reads 0,0", false, QPoint(0, 0)},
                        {"the compositor centred it", true, QPoint(715, 365)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OmbletSettings before;
    before.family = WidgetFamily::medium;
    before.position = std::make_pair(500, 300);
    ASSERT_TRUE(before.save(settings).ok());
    auto window = widget(WidgetFamily::medium, before.position, c.platformReportsPlaces);
    window->move(c.reported);  // where the window comes up instead of the place it asked for
    window->show();
    ASSERT_EQ(window->pos(), c.reported);
    for (const auto& item : window->menuItems()) {
      if (item.family == WidgetFamily::small) window->choose(item);
    }
    EXPECT_EQ(OmbletSettings::load(settings).family, WidgetFamily::small);
    EXPECT_EQ(OmbletSettings::load(settings).position, std::make_pair(500, 300));
    window->close();
    EXPECT_EQ(OmbletSettings::load(settings).position, std::make_pair(500, 300));
  }
  // Without a place to keep, Wayland's 0,0 is not written either.
  std::filesystem::remove(settings);
  auto window = widget(WidgetFamily::small, std::nullopt, false);
  window->show();
  window->close();
  EXPECT_EQ(OmbletSettings::load(settings).position, std::nullopt);
  EXPECT_EQ(OmbletSettings::load(settings).family, WidgetFamily::small);
}

TEST_F(OmbletDesktopWidgetTest, SettingsFileRoundTripsAndReadsBadContentAsUnset) {
  OmbletSettings written;
  written.family = WidgetFamily::extraLarge;
  written.position = std::make_pair(-20, 1500);
  ASSERT_TRUE(written.save(settings).ok());
  EXPECT_EQ(OmbletSettings::load(settings), written);
  EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(settings.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  struct Case {
    const char* name;
    std::string content;
    OmbletSettings expected;
  };
  const Case cases[] = {
      {"not JSON", "{", {}},
      {"not an object", "[1]", {}},
      {"unknown family, half a place", R"({"family":"huge","x":4})", {}},
      {"place out of range", R"({"family":"small","x":4,"y":99999999999})", {WidgetFamily::small, std::nullopt}},
      {"fractional place", R"({"x":1.5,"y":2})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(settings, c.content);
    EXPECT_EQ(OmbletSettings::load(settings), c.expected);
  }
  EXPECT_EQ(OmbletSettings::load(dir.path() / "missing.json"), OmbletSettings{});
}

}  // namespace
}  // namespace omblet_desktop_widget_test
}  // namespace brelt
