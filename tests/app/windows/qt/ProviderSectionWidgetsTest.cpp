/*
 * Feeds the widgets that make up a provider page with hand-built inputs and checks what they draw
 * and which actions they call. The usual path is to fill an Actions struct with lambdas that
 * record into locals, call setInput, flush pending Qt events, find child widgets by object name or
 * type, click them and compare the records. Several tests call setInput again on the same widget,
 * because what survives a rebuild and what is replaced is the point being checked. A child found
 * before an update must therefore be looked up again after it unless the test asserts that it was
 * kept.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "WindowsBQtTestSupport.h"
#include "app/windows/qt/ProviderAlertsWidget.h"
#include "app/windows/qt/ProviderProfilesWidgets.h"
#include "app/windows/qt/SavedReadingsWidget.h"

namespace brelt {
namespace provider_section_widgets_test {
namespace {

class ProviderSectionWidgetsTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is constructed, so it is ensured once
  // before the suite's tests run.
  static void SetUpTestSuite() { testing::ensureApplication(); }
};

// The provider is fixed to google and fields other than key, provider and alias keep their
// defaults, so profiles made here differ only in key and alias.
AccountProfile profile(std::string key, std::string alias) {
  AccountProfile p;
  p.accountKey = std::move(key);
  p.provider = AIProvider::google;
  p.alias = std::move(alias);
  return p;
}

TEST_F(ProviderSectionWidgetsTest, ProfileRowDeletesTheActiveProfileOnlyWithTwoProfiles) {
  std::vector<std::string> deleted;
  ProviderProfilesSection::Actions actions;
  // Deliberately disagrees with the input below, whose active profile is g-1 "One". The dialog
  // must name "Two" and the deletion must carry "g-2", so the row has to ask this callback for the
  // profile instead of using its last input.
  actions.currentActiveProfile = [] { return profile("g-2", "Two"); };
  actions.deleteAccount = [&](const std::string& key) { deleted.push_back(key); };
  ProviderProfilesRowWidget row(actions);
  ProviderProfilesSection::Input input;
  input.language = ResolvedAppLanguage::en;
  input.accounts = {profile("g-1", "One")};
  input.activeProfile = input.accounts[0];
  row.setInput(input);
  testing::flush();
  EXPECT_EQ(row.findChild<QPushButton*>("deleteProfile"), nullptr);
  input.accounts.push_back(profile("g-2", "Two"));
  row.setInput(input);
  testing::flush();
  // Looked up only after the second account arrived. No setInput runs inside the loop below, so
  // the same button serves both answers.
  auto* remove = row.findChild<QPushButton*>("deleteProfile");
  ASSERT_NE(remove, nullptr);
  // Asked once, naming the profile and every synced machine; nothing goes without the answer.
  for (const char* answer : {"cancelDelete", "confirmDelete"}) {
    SCOPED_TRACE(answer);
    remove->click();
    testing::flush();
    QMessageBox* box = nullptr;
    // The box answered in the first round may still be a child of the row, so only a visible one
    // counts as the current question.
    for (auto* shown : row.findChildren<QMessageBox*>("deleteProfileConfirmation")) {
      if (shown->isVisible()) box = shown;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->text().indexOf("Two"), -1);
    EXPECT_NE(box->informativeText().indexOf("every synced machine"), -1);
    // Holds in both rounds: in the first, asking alone deletes nothing; in the second, it also
    // shows that the cancelled round left the profile in place.
    EXPECT_TRUE(deleted.empty());
    auto* button = box->findChild<QPushButton*>(answer);
    ASSERT_NE(button, nullptr);
    button->click();
    testing::flush();
  }
  // Two clicks on the delete button but one entry: the cancelled round added nothing and the
  // confirmed one called the action exactly once.
  EXPECT_EQ(deleted, std::vector<std::string>{"g-2"});
  EXPECT_GT(testing::drawnPixels(row), 100);
}

TEST_F(ProviderSectionWidgetsTest, SuppliedGroupsPickerSurvivesRebuilds) {
  auto* picker = new QComboBox();
  picker->setObjectName("suppliedPicker");
  // The picker is created without a parent and handed to the group. The guard turns null if a
  // rebuild destroys the picker, so the test can detect that without touching a dangling pointer.
  QPointer<QComboBox> guard(picker);
  bool shown = true;
  ProviderProfilesSection::Actions actions;
  actions.setShownInMenuBar = [&](bool value) { shown = value; };
  ProviderDisplayGroupWidget group(actions, picker);
  ProviderProfilesSection::Input input;
  input.provider = AIProvider::google;
  // Repeated updates with a flush after each give any deferred deletion from a rebuild the chance
  // to run before the guard is checked.
  for (int i = 0; i < 3; ++i) {
    group.setInput(input);
    testing::flush();
  }
  ASSERT_FALSE(guard.isNull());
  EXPECT_TRUE(group.isAncestorOf(picker));
  auto* toggle = group.findChild<QCheckBox*>("menuBarToggle");
  ASSERT_NE(toggle, nullptr);
  toggle->click();
  // The flag starts true, so a false here can only have come from the action, called with the
  // box's new state.
  EXPECT_FALSE(shown);
  // On the Claude page the picker is kept but not shown.
  input.provider = AIProvider::anthropic;
  group.setInput(input);
  testing::flush();
  ASSERT_FALSE(guard.isNull());
  EXPECT_FALSE(picker->isVisible());
}

TEST_F(ProviderSectionWidgetsTest, PendingEventsHideWithoutEvents) {
  ProviderProfilesSection::Actions actions;
  PendingEventsWidget events(actions);
  ProviderProfilesSection::Input input;
  events.setInput(input);
  // Hiding is done by setInput itself, with no flush needed. The widget has no parent, and such a
  // widget counts as hidden until it is shown, so the opposite check further down passes only if
  // setInput shows it.
  EXPECT_TRUE(events.isHidden());
  PendingUnlinkedEvent event;
  event.id = "e";
  event.reason = "r";
  input.pendingEvents = {event};
  events.setInput(input);
  EXPECT_FALSE(events.isHidden());
}

TEST_F(ProviderSectionWidgetsTest, AlertPickersWriteTheChosenValue) {
  // Stands in for the settings store: the getter reads it and the setter writes it. It starts
  // empty, so the first choice has to produce complete settings without earlier ones to build on.
  std::optional<UnderuseAlertSettings> stored;
  ProviderAlertsSection::Actions actions;
  actions.storedUnderuseAlertSettings = [&] { return stored; };
  actions.setUnderuseAlertSettings = [&](const UnderuseAlertSettings& s) { stored = s; };
  ProviderAlertsWidget alerts(actions);
  ProviderAlertsSection::Input input;
  input.provider = AIProvider::anthropic;
  input.underuseRule.enabled = true;
  alerts.setInput(input);
  testing::flush();
  const auto pickers = alerts.findChildren<QComboBox*>();
  ASSERT_EQ(pickers.size(), 3);
  alerts.setInput(input);
  EXPECT_EQ(alerts.findChildren<QComboBox*>(), pickers) << "an update that changes nothing shown keeps the pickers";
  pickers[0]->setCurrentIndex(0);
  // Changing the index from code does not emit activated, which Qt reserves for a choice by the
  // user, so the signal is sent by hand after the index is set.
  emit pickers[0]->activated(0);
  ASSERT_TRUE(stored.has_value());
  // Index 0 of the first picker stands for 20 percent, and the value lands in the anthropic part
  // because that is the input's provider.
  EXPECT_EQ(stored->anthropic.minRemainingPercent, 20);
  EXPECT_GT(testing::drawnPixels(alerts), 100);

  // The input still holds the old rule, as after a write that stored nothing: the next update
  // shows that value again instead of the hand-picked one.
  alerts.setInput(input);
  // No flush runs before this lookup, so the rebuild has to happen inside setInput. Finding
  // exactly three pickers also means that the old ones are no longer among the widget's children.
  const auto redrawn = alerts.findChildren<QComboBox*>();
  ASSERT_EQ(redrawn.size(), 3);
  EXPECT_NE(redrawn[0], pickers[0]);
  EXPECT_NE(redrawn[0]->currentIndex(), 0) << "the rule's stored value, not the unsaved choice";
}

TEST_F(ProviderSectionWidgetsTest, DeniedPermissionOffersTheSettingsButtonOnlyWhenThereIsAPageToOpen) {
  ProviderAlertsSection::Input input;
  input.provider = AIProvider::anthropic;
  input.underuseRule.enabled = true;
  input.notificationStatus = NotificationAuthorizationStatus::denied;

  // With no actions set there is nothing to open, so the warning text must appear without its
  // button.
  ProviderAlertsWidget withoutPage{ProviderAlertsSection::Actions{}};
  withoutPage.setInput(input);
  testing::flush();
  EXPECT_NE(withoutPage.findChild<QLabel*>("permissionWarning"), nullptr);
  EXPECT_EQ(withoutPage.findChild<QPushButton*>("openNotificationSettings"), nullptr);

  int opened = 0;
  ProviderAlertsSection::Actions actions;
  actions.openNotificationSettings = [&] { ++opened; };
  ProviderAlertsWidget withPage(actions);
  withPage.setInput(input);
  testing::flush();
  auto* open = withPage.findChild<QPushButton*>("openNotificationSettings");
  ASSERT_NE(open, nullptr);
  open->click();
  EXPECT_EQ(opened, 1);
}

TEST_F(ProviderSectionWidgetsTest, RemovingAReadingThatRepublishesAtOnceDoesNotBreakTheRow) {
  SavedReadingsSection::Input input;
  input.language = ResolvedAppLanguage::en;
  input.provider = AIProvider::google;
  for (const char* bucket : {"gemini-5h", "3p-5h"}) {
    UsageObservation o;
    o.accountKey = "a";
    o.provider = AIProvider::google;
    o.bucketId = bucket;
    o.windowKey = "five_hour";
    input.observations.push_back(o);
  }
  SavedReadingsSection::Actions actions;
  // Declared before the widget exists because the lambda below needs a way back to it; the lambda
  // captures the pointer by reference and it is filled in before any click.
  SavedReadingsWidget* widget = nullptr;
  std::vector<std::string> removed;
  // The controller republishes inside the button's action: the page rebuilds from within the click.
  actions.deleteObservation = [&](const std::string& id) {
    removed.push_back(id);
    auto next = input;
    next.observations.erase(next.observations.begin());
    // Runs while the clicked button is still delivering its signal, so the rebuild must not
    // destroy that button on the spot.
    widget->setInput(next);
  };
  SavedReadingsWidget readings(actions, {});
  widget = &readings;
  readings.setInput(input);
  testing::flush();
  EXPECT_EQ(readings.findChildren<QLabel*>("hiddenTag").size(), 1);
  for (const QLabel* title : readings.findChildren<QLabel*>("readingTitle")) {
    EXPECT_EQ(title->textFormat(), Qt::PlainText) << "bucket labels are outside text";
  }
  auto buttons = readings.findChildren<QToolButton*>("removeReading");
  ASSERT_EQ(buttons.size(), 2);
  buttons[0]->click();
  testing::flush();
  // The id joins account key, provider, bucket and window key with "::", here for the first of the
  // two readings.
  EXPECT_EQ(removed, std::vector<std::string>{"a::google::gemini-5h::five_hour"});
  // The buttons are searched for again because the list taken before the click may hold deleted
  // ones. Two readings less the removed one leave one button.
  EXPECT_EQ(readings.findChildren<QToolButton*>("removeReading").size(), 1);
  EXPECT_GT(testing::drawnPixels(readings), 100);

  input.observations.clear();
  readings.setInput(input);
  testing::flush();
  EXPECT_NE(readings.findChild<QLabel*>("emptyText"), nullptr);
}

}  // namespace
}  // namespace provider_section_widgets_test
}  // namespace brelt
