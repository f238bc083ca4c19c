/*
 * Checks the glue behind the general settings page in both directions. The input is compared with
 * the controller, the store and the user defaults it is read from; the actions are run and their
 * effect is looked up in those same places; and the built page is clicked through to see choices
 * written and changes shown. Work posted to the virtual executor or queued in Qt runs when a test
 * calls pump() or settle(), so a check placed before that call sees what happened inside the
 * action itself.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "app/entry/GeneralSettingsBinding.h"
#include "app/menubar/qt/RefreshToolbarWidget.h"
#include "app/menubar/qt/SettingPickerWidget.h"
#include "support/platform/RecordingNotificationCenter.h"

namespace brelt::testing {
namespace general_settings_binding_test {
namespace {

class GeneralSettingsBindingTest : public EntryTest {
 protected:
  AppState& startEnglish() {
    AppState& state = startWired();
    state.setLanguage(AppLanguage::en);
    return state;
  }

  // Reads the stored order from the controller's store and not through the binding, so a check
  // does not lean on the code it tests.
  [[nodiscard]] std::vector<AIProvider> order() const { return state_->store().state().providerOrder(); }
  [[nodiscard]] std::set<AIProvider> enabled() const {
    return normalizedEnabledProviders(state_->store().state().enabledProviderIDs);
  }

  /// `pump()`, then the deletion of the content the page replaced, so that only current
  /// controls are found.
  void settle() {
    pump();
    // processEvents() leaves deferred deletions queued when no event loop is running, so pump()
    // alone does not destroy the widgets passed to deleteLater(); they have to be sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  template <class Widget = QWidget>
  static Widget* child(QWidget& page, const char* name) {
    auto* found = page.findChild<Widget*>(name);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // missing control is therefore reported by name and null still comes back: a caller that keeps
    // the pointer checks it before use.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
};

TEST_F(GeneralSettingsBindingTest, InputCarriesTheControllerTheStoreAndTheNotificationSwitches) {
  // Stored before the controller starts, so that these values are what it starts from. They differ
  // from what a fresh state holds, and the hours run across midnight: 600 minutes is 10:00 and 60
  // is 01:00 the next day.
  patchState({{"enabledProviderIDs", {"anthropic"}},
              {"providerOrderIDs", {"google", "anthropic"}},
              {"adaptiveRefreshBackoffEnabled", true},
              {"notificationScheduleSettings",
               {{"restrictToAllowedHours", true}, {"startMinutesFromMidnight", 600}, {"endMinutesFromMidnight", 60}}}});
  AppState& state = startEnglish();
  ASSERT_TRUE(defaults_.setBoolean("notifySyncFailure", true).ok());
  // Keeps a run for one provider under way for 10 virtual seconds, so that refreshingProviders has
  // something to carry when the input is read.
  installFakeRun(state, executor_, {AIProvider::anthropic}, 10);

  const GeneralSettingsPageInput input = generalSettingsInput(state, defaults_);
  EXPECT_EQ(input.page.language, ResolvedAppLanguage::en);
  // The stored list comes through as it is: openai is missing from it and is not filled in.
  EXPECT_EQ(input.page.providerOrderIDs, (std::vector<std::string>{"google", "anthropic"}));
  EXPECT_EQ(input.page.enabledProviderIDs, std::vector<std::string>{"anthropic"});
  EXPECT_EQ(input.page.authStates, state.authStates.get());
  EXPECT_EQ(input.page.refreshingProviders, std::set<AIProvider>{AIProvider::anthropic});
  EXPECT_EQ(input.appearance.enabledProviderIDs, std::vector<std::string>{"anthropic"});
  EXPECT_EQ(input.appearance.snapshotProviderColorStyleID, state.snapshot.get().providerColorStyleID);
  EXPECT_EQ(input.sync.nextRefreshPlan, state.nextRefreshPlan.get());
  EXPECT_EQ(input.sync.snapshotGeneratedAt, state.snapshot.get().generatedAt);
  EXPECT_EQ(input.sync.adaptiveRefreshBackoffEnabled, true);
  EXPECT_EQ(input.sync.iCloudSyncEnabled, state.iCloudSyncEnabled.get());
  EXPECT_FALSE(input.notifications.notifiesManualRefresh) << "not stored reads as off";
  EXPECT_TRUE(input.notifications.notifiesSyncFailure);
  EXPECT_EQ(input.notifications.notificationScheduleSettings, NotificationScheduleSettings(true, 600, 60));
  executor_.advance(10);  // the stand-in run ends
}

TEST_F(GeneralSettingsBindingTest, EachActionReachesItsControllerOperationOrTheUserDefaults) {
  AppState& state = startEnglish();
  const GeneralSettingsPageActions actions = generalSettingsActions(wiring_);
  // The count runs on across the rows: the first notification switch expects 1 and the second 2,
  // so both the order of those two rows and a single notice per write matter.
  int defaultsNotices = 0;
  auto subscription = wiring_.defaultsChanged->subscribe([&] { ++defaultsNotices; });

  // One action and the proof that it arrived. The proof is a function, not a value, because it is
  // evaluated twice, before and after the action.
  struct Row {
    const char* name;
    std::function<void()> act;
    std::function<bool()> reached;
  };
  // The rows share one controller and run in order, so a row starts from what the earlier ones
  // left behind.
  const std::vector<Row> rows{
      {"setProviderEnabled", [&] { actions.page.setProviderEnabled(AIProvider::google, false); },
       [&] {
         return enabled() == std::set<AIProvider>{AIProvider::openai, AIProvider::anthropic};
       }},
      {"moveProvider", [&] { actions.page.moveProvider(AIProvider::google, -1); },
       [&] {
         // The order was openai, anthropic, google; moving google by -1 swaps it with its
         // neighbour in front and leaves openai first.
         return order() == std::vector<AIProvider>{AIProvider::openai, AIProvider::google, AIProvider::anthropic};
       }},
      {"setProviderOrder",
       [&] {
         actions.page.setProviderOrder({AIProvider::anthropic, AIProvider::google, AIProvider::openai});
       },
       [&] {
         return order() == std::vector<AIProvider>{AIProvider::anthropic, AIProvider::google, AIProvider::openai};
       }},
      {"showProviderPage", [&] { actions.page.showProviderPage(AIProvider::anthropic); },
       [&] { return state.selectedDetailTab.get() == DetailSidebarSelection::forProvider(AIProvider::anthropic); }},
      {"setAdaptiveIntervalEnabled", [&] { actions.sync.setAdaptiveIntervalEnabled(true); },
       [&] { return state.store().state().adaptiveRefreshBackoffEnabled == true; }},
      {"setICloudSyncEnabled", [&] { actions.sync.setICloudSyncEnabled(true); },
       [&] { return state.iCloudSyncEnabled.get(); }},
      {"setNotificationHours", [&] { actions.setNotificationHours(true, 450, 1200); },
       [&] {
         // 450 minutes is 07:30 and 1200 is 20:00.
         return state.store().state().notificationScheduleSettings == NotificationScheduleSettings(true, 450, 1200);
       }},
      {"writeNotifiesManualRefresh", [&] { actions.writeNotifiesManualRefresh(true); },
       [&] { return defaults_.boolean("notifyManualRefresh") == true && defaultsNotices == 1; }},
      {"writeNotifiesSyncFailure", [&] { actions.writeNotifiesSyncFailure(true); },
       [&] { return defaults_.boolean("notifySyncFailure") == true && defaultsNotices == 2; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Must be false beforehand: otherwise a default value or the effect of an earlier row would
    // let an action that does nothing pass.
    EXPECT_FALSE(row.reached());
    row.act();
    EXPECT_TRUE(row.reached());
  }

  EXPECT_EQ(actions.currentTime(), executor_.now());

  // Sync Now is reported: its outcome (here: no cloud container in this build) goes to the banner.
  pump();
  // Cleared after pump() has run the work the rows above left queued. A banner seen from here on
  // then comes from syncCloudNow() and not from, say, the iCloud switch turned on earlier.
  state.statusBannerMessage.set(std::nullopt);
  actions.sync.syncCloudNow();
  EXPECT_FALSE(state.statusBannerMessage.get()) << "started in a task of its own";
  pump();
  EXPECT_TRUE(state.statusBannerMessage.get());
  EXPECT_EQ(state.cloudSyncStatus.get().kind, CloudSyncStatus::Case::unavailable);
}

TEST_F(GeneralSettingsBindingTest, PermissionIsWhatTheNotificationServiceAllowsNow) {
  startEnglish();
  RecordingNotificationCenter centre;
  // What the recording centre is told to answer (given) is kept apart from what the page must hear
  // (status, granted). They part in the last row: without a centre the answer is denied, though
  // the recording one would have said authorized.
  struct Row {
    const char* name;
    NotificationCenter* centre;
    NotificationAuthorizationStatus given;
    NotificationAuthorizationStatus status;
    bool granted;
  };
  const std::vector<Row> rows{
      {"service running", &centre, NotificationAuthorizationStatus::authorized,
       NotificationAuthorizationStatus::authorized, true},
      {"no service on the bus", &centre, NotificationAuthorizationStatus::denied,
       NotificationAuthorizationStatus::denied, false},
      {"no notification centre", nullptr, NotificationAuthorizationStatus::authorized,
       NotificationAuthorizationStatus::denied, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    centre.setAuthorizationStatus(row.given);
    wiring_.notificationCenter = row.centre;
    // Built anew for each row, after the wiring has been changed, so the actions see that row's
    // notification centre.
    const NotificationPermissionActions permission = notificationPermissionActions(wiring_);
    std::optional<NotificationAuthorizationStatus> status;
    std::optional<bool> granted;
    permission.notificationSettings([&](NotificationAuthorizationStatus s) { status = s; });
    permission.requestAuthorization([&](bool g) { granted = g; });
    // Asks whether an answer has come, not what it says: an optional holding false would count as
    // an answer too.
    EXPECT_FALSE(status || granted) << "answers come on the main thread's executor, never inside the call";
    pump();
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(granted, row.granted);
  }
}

TEST_F(GeneralSettingsBindingTest, ASwitchTurnedOnWithoutANotificationServiceFallsBackOffAndOffersNoSettingsPage) {
  startEnglish();
  // Denied from the start, which is how a desktop without a running notification service is
  // represented here.
  RecordingNotificationCenter centre(NotificationAuthorizationStatus::denied);
  wiring_.notificationCenter = &centre;
  std::unique_ptr<QWidget> page(makeGeneralSettingsPage(wiring_));
  page->show();
  settle();
  auto* toggle = child<QCheckBox>(*page, "manualRefreshToggle");
  ASSERT_NE(toggle, nullptr);
  // The click stores true and asks for permission. The refusal arrives during settle(), which is
  // when the stored value goes back to false and the page offers its explanation instead.
  toggle->click();
  EXPECT_EQ(defaults_.boolean("notifyManualRefresh"), true) << "written at once";
  settle();
  EXPECT_EQ(defaults_.boolean("notifyManualRefresh"), false);
  // Looked up again and not read through toggle, since the update may have replaced the content
  // and deleted the old check box.
  EXPECT_FALSE(child<QCheckBox>(*page, "manualRefreshToggle")->isChecked());
  EXPECT_NE(page->findChild<QLabel*>("permissionText"), nullptr);
  EXPECT_EQ(page->findChild<QPushButton*>("openNotificationSettings"), nullptr);
}

TEST_F(GeneralSettingsBindingTest, PickersWriteThroughTheControllerAndTheMenuBarSettingsTellTheTray) {
  AppState& state = startEnglish();
  std::unique_ptr<QWidget> page(makeGeneralSettingsPage(wiring_));
  int defaultsNotices = 0;
  auto subscription = wiring_.defaultsChanged->subscribe([&] { ++defaultsNotices; });

  // choose() takes the position in the list, counted from 0, so these numbers depend on the order
  // in which the picker offers its options.
  child<SettingPickerWidget>(*page, "displayModePicker")->choose(3);  // weekly
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), "weekly");
  EXPECT_EQ(defaultsNotices, 1);
  child<SettingPickerWidget>(*page, "valueBasisPicker")->choose(1);
  // The value basis is kept in two places, the controller's store and the user defaults the menu
  // bar reads. Both have to change, and the write to the defaults has to be announced, which makes
  // the second notice.
  EXPECT_EQ(state.store().state().usageValueBasisID, "used");
  EXPECT_EQ(defaults_.string("menuBarValueBasis"), "used");
  EXPECT_EQ(defaultsNotices, 2);
  child<SettingPickerWidget>(*page, "themePicker")->choose(2);
  EXPECT_EQ(state.appAppearance.get(), AppAppearance::dark);
  child<SettingPickerWidget>(*page, "serviceColorsPicker")->choose(1);
  EXPECT_EQ(state.store().state().providerColorStyle(), ProviderColorStyle::outline);
  child<SettingPickerWidget>(*page, "refreshIntervalPicker")->choose(1);
  EXPECT_EQ(state.store().state().refreshInterval(), UsageRefreshInterval::threeMinutes);

  // Choices made elsewhere show in the pickers on the update.
  state.setAppearance(AppAppearance::light);
  settle();
  // Position 1 is light here, next to dark at 2 above. Nothing was chosen in this picker since
  // dark, so the new position can come from the update alone.
  EXPECT_EQ(child<SettingPickerWidget>(*page, "themePicker")->selectedIndex(), 1);
}

TEST_F(GeneralSettingsBindingTest, ThePageFollowsTheControllerAndTakesANewLanguage) {
  AppState& state = startWired();
  state.setLanguage(AppLanguage::ko);
  std::unique_ptr<QWidget> page(makeGeneralSettingsPage(wiring_));
  // Good until the first settle(); after that the box is found again by name before each use.
  auto* googleInUse = child<QCheckBox>(*page, "inUse-google");
  ASSERT_NE(googleInUse, nullptr);
  EXPECT_TRUE(googleInUse->isChecked());
  googleInUse->click();
  settle();
  EXPECT_FALSE(child<QCheckBox>(*page, "inUse-google")->isChecked()) << "shows what the controller stored";
  // The second click goes through the box found after the update, so it also shows that a replaced
  // control is still connected to the controller.
  child<QCheckBox>(*page, "inUse-google")->click();
  settle();
  EXPECT_TRUE(child<QCheckBox>(*page, "inUse-google")->isChecked());

  auto* toolbar = page->findChild<RefreshToolbarWidget*>("refreshToolbar");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->titleButton()->text().toStdString(), "전체 새로고침");
  EXPECT_EQ(child<SettingPickerWidget>(*page, "refreshIntervalPicker")->comboBox()->itemText(0).toStdString(), "1분");

  child<SettingPickerWidget>(*page, "languagePicker")->choose(2);  // English
  EXPECT_EQ(state.appLanguage.get(), AppLanguage::en);
  settle();
  // This is the pointer taken before the language changed: the toolbar has to live through the
  // change and take new texts, while the pickers are looked up again.
  EXPECT_EQ(toolbar->titleButton()->text().toStdString(), "Refresh All");
  EXPECT_EQ(child<SettingPickerWidget>(*page, "refreshIntervalPicker")->comboBox()->itemText(0).toStdString(), "1 min");
  EXPECT_EQ(page->findChildren<QWidget*>("generalSettingsPage").size(), 1U) << "the earlier page is gone";
}

TEST(SettingPickerUpdateTest, AnUpdateShowsTheTextsOfTheModelsLanguageAndCallsNothing) {
  // A plain TEST has no fixture to create the Qt application, and widgets cannot be constructed
  // without one.
  qtTestApplication();
  int chosen = 0;
  // Generic, so that the same counter fits the callbacks of both pickers, whose choices have
  // different types.
  const auto count = [&chosen](auto) { ++chosen; };
  const struct {
    const char* name;
    std::unique_ptr<SettingPickerWidget> picker;
    // The spec a picker built in English from the start would have; the updated Korean one must
    // end up showing the same.
    SettingPickerWidget::Spec english;
    std::function<void(SettingPickerWidget&)> update;
  } cases[] = {
      {"a menu",
       std::unique_ptr<SettingPickerWidget>(makeSettingPicker(refreshIntervalPicker(ResolvedAppLanguage::ko, 10), true,
                                                              std::function<void(UsageRefreshInterval)>(count))),
       settingPickerSpec(refreshIntervalPicker(ResolvedAppLanguage::en, 30)),
       [](SettingPickerWidget& p) { updateSettingPicker(p, refreshIntervalPicker(ResolvedAppLanguage::en, 30)); }},
      {"segments",
       std::unique_ptr<SettingPickerWidget>(
           makeSettingPicker(appAppearancePicker(ResolvedAppLanguage::ko, AppAppearance::system), true,
                             std::function<void(AppAppearance)>(count))),
       settingPickerSpec(appAppearancePicker(ResolvedAppLanguage::en, AppAppearance::dark)),
       [](SettingPickerWidget& p) {
         updateSettingPicker(p, appAppearancePicker(ResolvedAppLanguage::en, AppAppearance::dark));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingPickerWidget& picker = *c.picker;
    c.update(picker);
    EXPECT_EQ(picker.labelWidget()->text(), c.english.label);
    EXPECT_EQ(picker.toolTip(), c.english.help);
    EXPECT_EQ(picker.selectedIndex(), c.english.selectedIndex);
    QStringList titles;
    // A picker shows either a combo box or segments. Titles are gathered from both, so a picker
    // that offered both at once would give too many and fail the comparison.
    if (picker.comboBox() != nullptr) {
      for (int i = 0; i < picker.comboBox()->count(); ++i) titles << picker.comboBox()->itemText(i);
    }
    for (QAbstractButton* segment : picker.segments()) titles << segment->text();
    EXPECT_EQ(titles, c.english.titles);
  }
  // Moving the selection from code must not look like a choice by the user, or showing a change of
  // the controller would write it back as a new one.
  EXPECT_EQ(chosen, 0);
}

TEST_F(GeneralSettingsBindingTest, ActionsDoNothingOnceTheControllerIsGone) {
  AppState& state = startEnglish();
  // Just the copy is without a controller; the fixture's own keeps running, so its state can be
  // read afterwards to show that nothing got through.
  AppWiring orphan = wiring_;
  orphan.appState.reset();
  const GeneralSettingsPageActions actions = generalSettingsActions(orphan);
  actions.page.setProviderEnabled(AIProvider::google, false);
  actions.page.moveProvider(AIProvider::google, -1);
  actions.page.refresh(kAllProviders, true, RefreshTrigger::manual);
  actions.page.showProviderPage(AIProvider::google);
  actions.sync.setICloudSyncEnabled(true);
  actions.sync.syncCloudNow();
  actions.setNotificationHours(true, 0, 60);
  // Gives work that an action might have posted the chance to run, so that the unchanged values
  // below also cover delayed effects.
  pump();
  EXPECT_EQ(enabled(), kAllProviders);
  EXPECT_EQ(order(), (std::vector<AIProvider>{AIProvider::openai, AIProvider::anthropic, AIProvider::google}));
  EXPECT_EQ(state.selectedDetailTab.get(), DetailSidebarSelection::dashboard());
  EXPECT_FALSE(state.iCloudSyncEnabled.get());
  EXPECT_FALSE(state.store().state().notificationScheduleSettings);
}

}  // namespace
}  // namespace general_settings_binding_test
}  // namespace brelt::testing
