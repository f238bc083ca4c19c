/*
 * Exercises the general settings page and the diagnostics page as whole widgets, with lambdas in
 * place of the system services and stores they call. Inputs go in through setInput, clicks and
 * edits go through the real child controls, and results are read from the recording locals and
 * from children found by object name. Much of the checking concerns timing: answers that arrive
 * later, updates that arrive while a field is being edited, and supplied pickers that must outlive
 * a rebuild. Flushing after an update or click lets queued work finish before the next lookup.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>

#include "WindowsBQtTestSupport.h"
#include "app/windows/qt/DiagnosticsPageWidget.h"
#include "app/windows/qt/GeneralSettingsPageWidget.h"

namespace brelt {
namespace settings_pages_widgets_test {
namespace {

class SettingsPagesWidgetsTest : public ::testing::Test {
 protected:
  // Widgets cannot be constructed without a Qt application object, so it has to exist before the
  // first test body runs.
  static void SetUpTestSuite() { testing::ensureApplication(); }
};

TEST_F(SettingsPagesWidgetsTest, GeneralSettingsPageDrawsItsSectionsAndKeepsThePickers) {
  GeneralSettingsPickers pickers;
  pickers.displayMode = new QComboBox();
  pickers.refreshInterval = new QComboBox();
  // The pickers are handed over without a parent. These guards become null if the page destroys
  // either of them while rebuilding.
  QPointer<QWidget> display(pickers.displayMode);
  QPointer<QWidget> interval(pickers.refreshInterval);
  std::vector<std::pair<AIProvider, int>> moves;
  GeneralSettingsPageActions actions;
  actions.page.moveProvider = [&](AIProvider p, int by) { moves.emplace_back(p, by); };
  actions.currentTime = [] { return Date(1'700'000'000); };
  GeneralSettingsPageWidget page(actions, pickers);
  GeneralSettingsPageInput input;
  input.page.language = ResolvedAppLanguage::en;
  input.page.enabledProviderIDs = std::vector<std::string>{"openai"};
  input.appearance.language = ResolvedAppLanguage::en;
  input.sync.language = ResolvedAppLanguage::en;
  input.sync.iCloudSyncEnabled = true;
  input.notifications.language = ResolvedAppLanguage::en;
  // The second pass updates a page that already holds the pickers, which is where a rebuild could
  // delete them along with their old surroundings.
  for (int i = 0; i < 2; ++i) {
    page.setInput(input);
    testing::flush();
  }
  ASSERT_FALSE(display.isNull());
  ASSERT_FALSE(interval.isNull());
  EXPECT_TRUE(page.isAncestorOf(display));
  EXPECT_TRUE(page.isAncestorOf(interval));
  EXPECT_EQ(page.title(), "General Settings");
  auto* onlyOne = page.findChild<QCheckBox*>("inUse-openai");
  ASSERT_NE(onlyOne, nullptr);
  // openai is the only enabled provider in the input, so its box is locked and the last provider
  // in use cannot be switched off.
  EXPECT_FALSE(onlyOne->isEnabled());
  EXPECT_NE(page.findChild<QPushButton*>("syncNow"), nullptr);
  EXPECT_EQ(page.findChild<QLabel*>("cloudStatus")->textFormat(), Qt::PlainText) << "sync failures are outside text";
  EXPECT_EQ(page.findChild<QPushButton*>("restoreOrder"), nullptr);
  EXPECT_GT(testing::drawnPixels(page, QSize(640, 900)), 1000);
}

TEST_F(SettingsPagesWidgetsTest, RefusedPermissionTurnsTheNotificationSwitchBackOffAndShowsTheRow) {
  std::vector<bool> written;
  std::function<void(bool)> pendingAnswer;
  GeneralSettingsPageActions actions;
  actions.writeNotifiesManualRefresh = [&](bool v) { written.push_back(v); };
  // Keeps the callback instead of answering, so the test can look at the page while the permission
  // question is still open.
  actions.permission.requestAuthorization = [&](std::function<void(bool)> done) { pendingAnswer = done; };
  // Answers at once with denied, which is the status the page must report after the refusal.
  actions.permission.notificationSettings = [](std::function<void(NotificationAuthorizationStatus)> done) {
    done(NotificationAuthorizationStatus::denied);
  };
  GeneralSettingsPageWidget page(actions, {});
  GeneralSettingsPageInput input;
  input.page.language = ResolvedAppLanguage::en;
  input.notifications.language = ResolvedAppLanguage::en;
  page.setInput(input);
  testing::flush();
  auto* toggle = page.findChild<QCheckBox*>("manualRefreshToggle");
  ASSERT_NE(toggle, nullptr);
  toggle->click();
  testing::flush();
  // The switch stays on while the answer is outstanding. It is searched for again here and below
  // because an update may have replaced the control that was clicked.
  EXPECT_TRUE(page.findChild<QCheckBox*>("manualRefreshToggle")->isChecked());
  ASSERT_TRUE(pendingAnswer);
  pendingAnswer(false);
  testing::flush();
  // The click stores true straight away and the refusal then stores false, so the saved setting
  // ends up matching the switch.
  EXPECT_EQ(written, (std::vector<bool>{true, false}));
  EXPECT_FALSE(page.findChild<QCheckBox*>("manualRefreshToggle")->isChecked());
  EXPECT_EQ(page.notificationStatus(), NotificationAuthorizationStatus::denied);
  EXPECT_NE(page.findChild<QLabel*>("permissionText"), nullptr);
  EXPECT_EQ(page.findChild<QPushButton*>("openNotificationSettings"), nullptr)
      << "without a settings page to open, the button is left out";

  int opened = 0;
  actions.openNotificationSettings = [&] { ++opened; };
  // A second page is built after the action was added. No switch is clicked on it, so the button
  // has to appear from setInput and show alone.
  GeneralSettingsPageWidget withSettings(actions, {});
  withSettings.setInput(input);
  withSettings.show();
  testing::flush();
  auto* open = withSettings.findChild<QPushButton*>("openNotificationSettings");
  ASSERT_NE(open, nullptr);
  open->click();
  EXPECT_EQ(opened, 1);
}

TEST_F(SettingsPagesWidgetsTest, UpdatesNeitherSaveNorReplaceTheTimeBeingTyped) {
  int savedHours = 0;
  GeneralSettingsPageActions actions;
  // Only counts calls, since any save at all during this test would be wrong.
  actions.setNotificationHours = [&](bool, std::int64_t, std::int64_t) { ++savedHours; };
  actions.currentTime = [] { return Date(1'700'000'000); };
  GeneralSettingsPageWidget page(actions, {});
  GeneralSettingsPageInput input;
  input.page.language = ResolvedAppLanguage::en;
  input.notifications.language = ResolvedAppLanguage::en;
  // The hours are minutes after midnight: 540 is 9:00 and 1320 is 22:00.
  input.notifications.notificationScheduleSettings = NotificationScheduleSettings(true, 540, 1320);
  page.setInput(input);
  page.show();
  // A widget has keyboard focus only inside the active window, so the page must be shown and
  // activated before setFocus can take effect.
  QApplication::setActiveWindow(&page);
  testing::flush();
  QPointer<QTimeEdit> start = page.findChild<QTimeEdit*>("startPicker");
  ASSERT_FALSE(start.isNull());
  start->setFocus();
  testing::flush();
  ASSERT_TRUE(start->hasFocus());
  start->setTime(QTime(7, 0));  // typed, not yet finished

  // An update that changes nothing the section shows keeps the field, its focus and its text.
  page.setInput(input);
  testing::flush();
  // Compares addresses: the very same field must still be there, not a new one showing the same
  // time.
  ASSERT_EQ(page.findChild<QTimeEdit*>("startPicker"), start.data());
  EXPECT_TRUE(start->hasFocus());
  EXPECT_EQ(start->time(), QTime(7, 0));

  // One that does rebuilds the section without saving what was being typed.
  input.notifications.notificationScheduleSettings = NotificationScheduleSettings(true, 540, 1200);
  page.setInput(input);
  testing::flush();
  // The old field is gone once the flush has run, which the guard shows by turning null.
  EXPECT_TRUE(start.isNull());
  // The new field shows the stored 540 minutes, 9:00, and not the 7:00 that was being typed.
  EXPECT_EQ(page.findChild<QTimeEdit*>("startPicker")->time(), QTime(9, 0));
  // A time field can report its editing as finished when it loses focus, as may happen while it is
  // being removed. The count shows that this did not reach the save action.
  EXPECT_EQ(savedHours, 0);
}

TEST_F(SettingsPagesWidgetsTest, DiagnosticsButtonsShowTheirResultLine) {
  int forced = 0;
  DiagnosticsPage::Actions actions;
  actions.forceSyncSnapshotToWidget = [&] { ++forced; };
  // The error is supplied through the action and not through the input, so the line shown after
  // the click has to come from asking again once the sync was forced.
  actions.lastAppGroupWriteError = [] { return std::optional<std::string>("app_group_write_denied"); };
  actions.locate = [] {
    DiagnosticsPage::Locations l;
    l.appGroupId = "group.test";
    return l;
  };
  DiagnosticsPageWidget page(actions);
  DiagnosticsPage::Input input;
  input.language = ResolvedAppLanguage::en;
  page.setInput(input);
  EXPECT_GT(testing::drawnPixels(page, QSize(700, 900)), 1000);
  // Before any click there is no result line, even though the write error can already be read.
  EXPECT_EQ(page.findChild<QLabel*>("widgetActionResult"), nullptr);
  auto* force = page.findChild<QPushButton*>("forceWidgetSync");
  ASSERT_NE(force, nullptr);
  force->click();
  testing::flush();
  // The action ran once; the failure text below reports the write error, not a skipped call.
  EXPECT_EQ(forced, 1);
  auto* result = page.findChild<QLabel*>("widgetActionResult");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->text().toStdString(), "Could not write the snapshot. Check the shared folder write status above.");
  // The input carries no log entries, so the log part shows its placeholder.
  EXPECT_NE(page.findChild<QLabel*>("emptyLog"), nullptr);
}

}  // namespace
}  // namespace settings_pages_widgets_test
}  // namespace brelt
