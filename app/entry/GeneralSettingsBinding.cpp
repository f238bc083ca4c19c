/*
 * Joins the general settings page to the controller in both directions. Values are gathered from
 * the controller, its store and the user defaults into one input for the page, while the page's
 * requests travel back as closures built from the wiring. A host widget creates the pickers and
 * the page the first time it finds the controller, then updates the same widgets in place when a
 * change is observed. The pickers are handed to the page at its construction, so they have to be
 * made first. A request does not redraw the host itself; the new values come back through the
 * change observer.
 */
#include "app/entry/GeneralSettingsBinding.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/controller/RefreshNotifier.h"
#include "app/menubar/qt/RefreshToolbarWidget.h"
#include "app/menubar/qt/SettingPickerWidget.h"
#include "core/store/UsageStore.h"

namespace brelt {

namespace {

/// Holds the page, its toolbar item and the pickers the page places.
class GeneralSettingsHost final : public QWidget {
 public:
  // The toolbar is made before the first update because showCurrentValues writes to toolbar_ and
  // build appends the page to layout_ below the bar. If the controller cannot be reached yet, the
  // host holds just the toolbar until a later call finds it.
  GeneralSettingsHost(AppWiring wiring, QWidget* parent) : QWidget(parent), wiring_(std::move(wiring)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(20, 8, 20, 0);
    bar->addStretch(1);
    // Starts with default items, since the real ones are read from the page, which does not exist
    // yet. For the same reason the callback tests page_ at the moment it runs.
    toolbar_ = new RefreshToolbarWidget(
        RefreshToolbarItems{},
        [this] {
          if (page_) page_->refreshAll();
        },
        this);
    toolbar_->setObjectName("refreshToolbar");
    bar->addWidget(toolbar_);
    layout_->addLayout(bar);
    showCurrentValues();
  }

  /// Shows the controller's current values.
  void showCurrentValues() {
    auto state = wiring_.app();
    if (!state) return;
    // Read once per update, so that the pickers built or updated below share one language.
    const ResolvedAppLanguage language = state->language();
    // page_ is null until the first build and again if Qt destroys the page, so later calls skip
    // straight to the updates.
    if (!page_) build(*state, language);
    updatePickers(*state, language);
    // Without user defaults the pickers are still brought up to date, but the page input, the
    // window title and the toolbar items stay as they were.
    const auto defaults = wiring_.userDefaults;
    if (defaults == nullptr) return;
    // The input goes in first: the title and the toolbar items are then read back from the page
    // that has just received it.
    page_->setInput(generalSettingsInput(*state, *defaults));
    setWindowTitle(QString::fromStdString(page_->title()));
    toolbar_->setItems(RefreshToolbarItems::of(page_->toolbar()));
  }

 private:
  // Needs layout_ and a live controller. The pickers are created without a parent here and then
  // passed to the page, which places them.
  void build(const AppState& state, ResolvedAppLanguage language) {
    const AppPrivateState& stored = state.store().state();
    // The callbacks below capture this local copy by value, so a picker's choice reaches the
    // controller without going through the host.
    const AppWiring wiring = wiring_;
    const auto settings = displayModeSettings();
    GeneralSettingsPickers pickers;
    // On a failed write the older choice stays, and the picker shows it again on the update.
    displayMode_ = makeMenuBarDisplayModePicker(language, settings, false, wiring.displayModeWriter());
    valueBasis_ = makeUsageValueBasisPicker(language, stored.usageValueBasisID, false, [wiring](UsageValueBasis basis) {
      wiring.perform([basis](AppState& s) { s.setValueBasis(basis); });
      // The controller also keeps the basis under the menu bar's own default: announced like the
      // other menu-bar settings (the tray label takes the basis from the published snapshot).
      wiring.defaultsChanged->notify();
    });
    languagePicker_ = makeAppLanguagePicker(language, state.appLanguage.get(), false, [wiring](AppLanguage choice) {
      wiring.perform([choice](AppState& s) { s.setLanguage(choice); });
    });
    theme_ = makeAppAppearancePicker(language, state.appAppearance.get(), false, [wiring](AppAppearance appearance) {
      wiring.perform([appearance](AppState& s) { s.setAppearance(appearance); });
    });
    serviceColors_ =
        makeProviderColorStylePicker(language, stored.providerColorStyleID, false, [wiring](ProviderColorStyle style) {
          wiring.perform([style](AppState& s) { s.setProviderColorStyle(style); });
        });
    refreshInterval_ = makeRefreshIntervalPicker(
        language, stored.refreshIntervalMinutes, false, [wiring](UsageRefreshInterval interval) {
          wiring.perform([interval](AppState& s) { s.setRefreshInterval(interval); });
        });
    displayMode_->setObjectName("displayModePicker");
    valueBasis_->setObjectName("valueBasisPicker");
    languagePicker_->setObjectName("languagePicker");
    theme_->setObjectName("themePicker");
    serviceColors_->setObjectName("serviceColorsPicker");
    refreshInterval_->setObjectName("refreshIntervalPicker");
    pickers.displayMode = displayMode_;
    pickers.valueBasis = valueBasis_;
    pickers.language = languagePicker_;
    pickers.theme = theme_;
    pickers.serviceColors = serviceColors_;
    pickers.refreshInterval = refreshInterval_;

    page_ = new GeneralSettingsPageWidget(generalSettingsActions(wiring_), pickers, this);
    page_->setObjectName("generalSettingsPage");
    layout_->addWidget(page_, 1);
    // Qt does not show a new child by itself when its parent is already on screen. This matters
    // when the controller is first found after the host was shown; before that, showing the host
    // shows the page too.
    if (isVisible()) page_->show();
  }

  // Sets the pickers from the stored or published values, not from the last click, so a choice
  // that did not take effect is replaced by the value in force. Each pointer is tested because it
  // turns null when its widget is destroyed.
  void updatePickers(const AppState& state, ResolvedAppLanguage language) {
    const AppPrivateState& stored = state.store().state();
    if (displayMode_) updateSettingPicker(*displayMode_, menuBarDisplayModePicker(language, displayModeSettings()));
    if (valueBasis_) updateSettingPicker(*valueBasis_, valueBasisPicker(language, stored.usageValueBasisID));
    if (languagePicker_) updateSettingPicker(*languagePicker_, appLanguagePicker(language, state.appLanguage.get()));
    if (theme_) updateSettingPicker(*theme_, appAppearancePicker(language, state.appAppearance.get()));
    if (serviceColors_) {
      updateSettingPicker(*serviceColors_, providerColorStylePicker(language, stored.providerColorStyleID));
    }
    if (refreshInterval_) {
      updateSettingPicker(*refreshInterval_, refreshIntervalPicker(language, stored.refreshIntervalMinutes));
    }
  }

  [[nodiscard]] MenuBarDisplayModeSettings displayModeSettings() const {
    return wiring_.userDefaults ? MenuBarDisplayModeSettings::read(*wiring_.userDefaults)
                                : MenuBarDisplayModeSettings{};
  }

  AppWiring wiring_;
  QVBoxLayout* layout_ = nullptr;
  RefreshToolbarWidget* toolbar_ = nullptr;
  // These are guarded pointers because the widgets belong to the Qt parent tree, not to these
  // members: a deleted widget leaves null here instead of a dangling address.
  QPointer<GeneralSettingsPageWidget> page_;
  QPointer<SettingPickerWidget> displayMode_;
  QPointer<SettingPickerWidget> valueBasis_;
  QPointer<SettingPickerWidget> languagePicker_;
  QPointer<SettingPickerWidget> theme_;
  QPointer<SettingPickerWidget> serviceColors_;
  QPointer<SettingPickerWidget> refreshInterval_;
};

}  // namespace

// Fills the page's four sections in one pass, so they describe the same moment. Settings come from
// the store and running state from the published values; just the two notification switches come
// from the user defaults.
GeneralSettingsPageInput generalSettingsInput(const AppState& state, const UserDefaults& defaults) {
  const AppPrivateState& stored = state.store().state();
  const ResolvedAppLanguage language = state.language();
  const WidgetSnapshotV1& snapshot = state.snapshot.get();
  // One zone serves the page, the sync section and the notification calendar, so their times agree
  // even if the system zone changes during the call.
  const TimeZone zone = TimeZone::current();
  GeneralSettingsPageInput input;

  input.page.language = language;
  input.page.providerOrderIDs = stored.providerOrderIDs;
  input.page.enabledProviderIDs = stored.enabledProviderIDs;
  input.page.authStates = state.authStates.get();
  input.page.snapshot = snapshot;
  input.page.refreshingProviders = state.refreshingProviders.get();
  input.page.timeZone = zone;

  input.appearance.language = language;
  input.appearance.providerOrderIDs = stored.providerOrderIDs;
  input.appearance.enabledProviderIDs = stored.enabledProviderIDs;
  // Taken from the published snapshot, while the colour picker in the host shows the store's
  // value.
  input.appearance.snapshotProviderColorStyleID = snapshot.providerColorStyleID;

  input.sync.language = language;
  input.sync.nextRefreshPlan = state.nextRefreshPlan.get();
  input.sync.refreshingProviders = state.refreshingProviders.get();
  input.sync.isRefreshingCodex = state.isRefreshingCodex.get();
  input.sync.snapshotGeneratedAt = snapshot.generatedAt;
  input.sync.iCloudSyncEnabled = state.iCloudSyncEnabled.get();
  input.sync.cloudSyncStatus = state.cloudSyncStatus.get();
  input.sync.isSyncingCloud = state.isSyncingCloud.get();
  input.sync.syncThisComputerOnly = state.cloudSyncThisComputerOnly.get();
  input.sync.adaptiveRefreshBackoffEnabled = stored.adaptiveRefreshBackoffEnabled;
  input.sync.timeZone = zone;

  input.notifications.language = language;
  // A switch that has no stored value counts as off: an absent key gives false, a stored true
  // stays true.
  input.notifications.notifiesManualRefresh =
      defaults.boolean(NotificationSettingsSection::kNotifyManualRefreshKey).value_or(false);
  input.notifications.notifiesSyncFailure =
      defaults.boolean(NotificationSettingsSection::kNotifySyncFailureKey).value_or(false);
  input.notifications.notificationScheduleSettings = stored.notificationScheduleSettings;
  input.notifications.calendar = Calendar(zone);
  return input;
}

// The closures copy the wiring and look for the controller when they are called, so the returned
// actions can outlive the call that made them.
GeneralSettingsPageActions generalSettingsActions(const AppWiring& wiring) {
  GeneralSettingsPageActions actions;
  actions.page.setProviderEnabled = [wiring](AIProvider provider, bool enabled) {
    wiring.perform([provider, enabled](AppState& s) { s.setProviderEnabled(provider, enabled); });
  };
  actions.page.moveProvider = [wiring](AIProvider provider, int by) {
    wiring.perform([provider, by](AppState& s) { s.moveProvider(provider, by); });
  };
  actions.page.setProviderOrder = [wiring](const std::vector<AIProvider>& order) {
    // The order is captured by reference, which relies on perform running the operation before it
    // returns. Deferring it would require a copy.
    wiring.perform([&order](AppState& s) { s.setProviderOrder(order); });
  };
  // A task of its own: it runs to its end even when the page closes.
  actions.page.refresh = wiring.refreshAction();
  actions.page.showProviderPage = [wiring](AIProvider provider) {
    // Only selects the provider's tab; unlike the popover's action, it does not ask for the detail
    // window to open.
    wiring.perform([provider](AppState& s) { s.selectedDetailTab.set(DetailSidebarSelection::forProvider(provider)); });
  };

  actions.sync.setAdaptiveIntervalEnabled = [wiring](bool enabled) {
    wiring.perform([enabled](AppState& s) { s.setAdaptiveIntervalEnabled(enabled); });
  };
  actions.sync.setICloudSyncEnabled = [wiring](bool enabled) {
    wiring.perform([enabled](AppState& s) { s.setICloudSyncEnabled(enabled); });
  };
  actions.sync.syncCloudNow = [wiring] {
    // Reported: the outcome goes to the status banner.
    wiring.launch([](AppState& s) { return s.syncCloudNow(RefreshTrigger::manual); });
  };

  actions.setNotificationHours = [wiring](bool restricted, std::int64_t start, std::int64_t end) {
    wiring.perform([=](AppState& s) { s.setNotificationHours(restricted, start, end); });
  };
  // Both writers use the keys that generalSettingsInput reads. Keep the two places in step, or a
  // switch would no longer show what was written.
  actions.writeNotifiesManualRefresh = wiring.defaultsFlagWriter(NotificationSettingsSection::kNotifyManualRefreshKey);
  actions.writeNotifiesSyncFailure = wiring.defaultsFlagWriter(NotificationSettingsSection::kNotifySyncFailureKey);
  actions.permission = notificationPermissionActions(wiring);
  // The desktop has no standard page for one application's notifications, so there is nothing
  // honest to open; the page leaves the button out.
  actions.openNotificationSettings = nullptr;
  // Only the pointer is copied, so the clock must be present and must outlive the actions that
  // call currentTime.
  const Clock* clock = wiring.clock;
  actions.currentTime = [clock] { return clock->now(); };
  return actions;
}

// The host shows its first values in its constructor and is subscribed to changes afterwards. It
// belongs to the parent; with a null parent the caller has to delete it.
QWidget* makeGeneralSettingsPage(const AppWiring& wiring, QWidget* parent) {
  auto* host = new GeneralSettingsHost(wiring, parent);
  observeChanges(
      *host, wiring, [host] { host->showCurrentValues(); }, SyncProgress::shown);
  return host;
}

}  // namespace brelt
