/*
 * Builds the page of one provider and keeps it in step with the controller. State flows one way:
 * the input functions copy the controller's values and the menu-bar settings into plain inputs,
 * which `LivePage` hands to the page's frame and its sections. Commands flow the other way,
 * through closures that reach the controller by the wiring when they are called.
 * `makeProviderPage` ties both together: it makes the sections first, then the frame that takes
 * them, and only then runs the first update, since an update does nothing while there is no page.
 */
#include "app/entry/ProviderPageBinding.h"

#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>

#include "app/menubar/qt/ScopeBadgeWidget.h"
#include "app/menubar/qt/SettingPickerWidget.h"
#include "app/menubar/qt/WindowSummaryBadgeWidget.h"
#include "app/windows/qt/ProviderAlertsWidget.h"
#include "app/windows/qt/ProviderPageView.h"
#include "app/windows/qt/ProviderProfilesWidgets.h"
#include "app/windows/qt/SavedReadingsWidget.h"
#include "core/store/UsageStore.h"
#include "snapshot/MenuBarContent.h"

namespace brelt {

// Reads the menu-bar settings afresh at each call. The live page uses the overload that takes them
// ready-made, with the copy it keeps.
ProviderPageInput providerPageInput(const AppState& state, const UserDefaults& defaults) {
  return providerPageInput(state, MenuBarSettings::read(defaults));
}

// Fills only the language, the active accounts, the pending events and the stored enabling and
// alert settings. The other fields keep their defaults; the full input starts from this one and
// adds them.
ProviderPageInput providerPageRulesInput(const AppState& state) {
  ProviderPageInput input;
  input.language = state.language();
  input.activeAccountByProvider = state.activeAccountByProvider.get();
  input.pendingUnlinkedEvents = state.pendingUnlinkedEvents.get();
  const AppPrivateState& stored = state.store().state();
  input.enabledProviderIDs = stored.enabledProviderIDs;
  input.underuseAlertSettings = stored.underuseAlertSettings;
  input.overuseAlertSettings = stored.overuseAlertSettings;
  return input;
}

ProviderPageInput providerPageInput(const AppState& state, const MenuBarSettings& menuBar) {
  ProviderPageInput input = providerPageRulesInput(state);
  input.accountsByProvider = state.accountsByProvider.get();
  input.authStates = state.authStates.get();
  input.observationsByProvider = state.observationsByProvider.get();
  input.refreshingProviders = state.refreshingProviders.get();
  input.selectedScopeHint = state.selectedScopeHint.get();
  input.statusBannerMessage = state.statusBannerMessage.get();
  // A save failure has its own banner at the top of the window: the page does not say it again.
  if (const auto& failure = state.store().stateFile().saveFailure();
      failure && input.statusBannerMessage == StateFile::saveFailureMessage(*failure, state.language())) {
    // Empties only the copy in the input: the controller keeps its message. The match is on the
    // whole text in the current language, so a banner that says anything else passes through.
    input.statusBannerMessage.reset();
  }
  input.latchedCLIProviders = state.latchedCLIProviders.get();
  input.snapshotGeneratedAt = state.snapshot.get().generatedAt;
  input.detectedCodexPath = state.detectedCodexPath.get();
  input.detectedClaudePath = state.detectedClaudePath.get();
  input.detectedAgyPath = state.detectedAgyPath.get();
  input.antigravityAppURL = state.antigravityAppURL.get();
  input.activeOAuthProvider = state.activeOAuthProvider.get();
  input.isClaudeStatusLineConnected = state.isClaudeStatusLineConnected.get();
  input.isAntigravityStatusLineConnected = state.isAntigravityStatusLineConnected.get();
  input.isFetchingAgyInstaller = state.isFetchingAgyInstaller.get();
  input.isInstallingAgyCLI = state.isInstallingAgyCLI.get();
  // The one value here that does not come from the controller; it is as recent as the settings the
  // caller passes.
  input.savedHiddenProviders = menuBar.savedHiddenProviders;
  return input;
}

// Each closure keeps its own copy of the wiring, so the actions may outlive the `wiring` passed
// here.
ProviderPageActions providerPageActions(const AppWiring& wiring) {
  // Asynchronous operations are built by plain lambdas that return the controller's task: the
  // operation's coroutine keeps its own copies of the arguments.
  ProviderPageActions actions;
  actions.refresh = wiring.refreshAction();
  actions.setProviderEnabled = [wiring](AIProvider provider, bool enabled) {
    // The inner function refers to this closure's parameters, which end when the closure returns.
    // It therefore has to run inside `perform`, and must not be put off until later.
    wiring.perform([&](AppState& s) { s.setProviderEnabled(provider, enabled); });
  };
  actions.clearCLISafetyLatch = [wiring](AIProvider provider) {
    wiring.perform([&](AppState& s) { s.clearCLISafetyLatch(provider); });
  };
  actions.addAccount = [wiring](AIProvider provider, std::string alias) {
    wiring.perform([&](AppState& s) { s.addAccount(provider, std::move(alias)); });
  };
  actions.renameAccount = [wiring](std::string accountKey, std::string newAlias) {
    wiring.perform([&](AppState& s) { s.renameAccount(std::move(accountKey), std::move(newAlias)); });
  };
  actions.clearStatusBannerMessage = [wiring] {
    wiring.perform([](AppState& s) { s.statusBannerMessage.set(std::nullopt); });
  };

  actions.setExecutablePath = [wiring](std::optional<std::string> path, AIProvider provider) {
    wiring.perform([&](AppState& s) { s.setExecutablePath(std::move(path), provider); });
  };
  actions.refreshGoogleAuthStatus = [wiring] {
    wiring.perform([](AppState& s) { s.refreshGoogleAuthStatus(SnapshotWrite::atOnce); });
  };
  // An operation that returns a task goes through `launch`, and its lambda must return that task.
  // This is why cancelling differs below: OpenAI's cancel gives a task, while Claude's is a plain
  // call made through `perform`.
  actions.startOpenAIOAuth = [wiring] { wiring.launch([](AppState& s) { return s.startOpenAIOAuth(); }); };
  actions.cancelOpenAIOAuth = [wiring] { wiring.launch([](AppState& s) { return s.cancelOpenAIOAuth(); }); };
  actions.logoutOpenAI = [wiring] { wiring.launch([](AppState& s) { return s.logoutOpenAI(); }); };
  actions.refreshCodex = [wiring] {
    wiring.launch([](AppState& s) {
      return s.refreshCodex(CodexCache::bypassed, AccountBinding::keepProfiles, SnapshotWrite::atOnce);
    });
  };
  actions.startClaudeOAuth = [wiring] { wiring.launch([](AppState& s) { return s.startClaudeOAuth(); }); };
  actions.cancelClaudeOAuth = [wiring] { wiring.perform([](AppState& s) { s.cancelClaudeOAuth(); }); };
  actions.logoutClaude = [wiring] { wiring.launch([](AppState& s) { return s.logoutClaude(); }); };
  actions.launchClaudeInTerminal = [wiring] { wiring.perform([](AppState& s) { s.launchClaudeInTerminal(); }); };
  actions.prepareStatusLineConnectPreview = [wiring](BridgeProvider cli) {
    wiring.perform([&](AppState& s) { s.prepareStatusLineConnectPreview(cli); });
  };
  actions.disconnectStatusLine = [wiring](BridgeProvider cli) {
    wiring.perform([&](AppState& s) { s.disconnectStatusLine(cli); });
  };
  actions.prepareAgyCLIInstallPreview = [wiring] {
    wiring.launch([](AppState& s) { return s.prepareAgyCLIInstallPreview(); });
  };
  actions.revertGoogleApiKeyMode = [wiring] { wiring.perform([](AppState& s) { s.revertGoogleApiKeyMode(); }); };
  actions.startGoogleOAuthAndSync = [wiring] { wiring.perform([](AppState& s) { s.startGoogleOAuthAndSync(); }); };
  actions.openAntigravityDesktopApp = [wiring] { wiring.perform([](AppState& s) { s.openAntigravityDesktopApp(); }); };
  return actions;
}

namespace {

/// Reads the permission to notify each time the page comes on screen.
class ShowWatcher final : public QObject {
 public:
  // As a child of the page the watcher is deleted with it, so nobody has to keep or free the
  // pointer. `onShow` is called without a test and must not be empty.
  ShowWatcher(QWidget& page, std::function<void()> onShow) : QObject(&page), onShow_(std::move(onShow)) {
    page.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Show) onShow_();
    // False lets the event go on to the page, which still has to handle its own showing.
    return false;
  }

 private:
  std::function<void()> onShow_;
};

/// The page's widgets and its own state beside the frame's.
struct LivePage {
  AppWiring wiring;
  AIProvider provider = AIProvider::openai;
  // Turns null by itself when the page is destroyed; answers that arrive late test it before they
  // touch a widget.
  QPointer<ProviderPageView> page;
  // This and the widget pointers below are set once by `makeProviderPage` and do not turn null by
  // themselves, so updates follow them only after finding `page` alive.
  ProviderProfilesRowWidget* profiles = nullptr;
  PendingEventsWidget* pendingEvents = nullptr;
  ProviderDisplayGroupWidget* display = nullptr;
  SettingPickerWidget* groupsPicker = nullptr;
  ProviderAlertsWidget* limitAlerts = nullptr;
  SavedReadingsWidget* savedReadings = nullptr;
  /// The last read permission to notify; none until read.
  std::optional<NotificationAuthorizationStatus> notificationStatus;
  /// The menu-bar settings the sections show, read again when the glue announces a write.
  MenuBarSettings menuBar;
  /// Counts the sections' updates, so that `update` tells whether the frame already ran one.
  mutable int sectionUpdates = 0;

  // Without user defaults the settings stay as they were. A caller that wants new settings on
  // screen has to run an update afterwards.
  void readMenuBarSettings() {
    if (wiring.userDefaults != nullptr) menuBar = MenuBarSettings::read(*wiring.userDefaults);
  }

  /// The sections, which also follow the page's `now`.
  void updateSections() const {
    auto state = wiring.app();
    // When the controller is gone the sections are left alone and go on showing the last input
    // they got.
    if (!page || !state || wiring.userDefaults == nullptr) return;
    ++sectionUpdates;
    // The page's own `now` is used instead of the clock's, so that the profiles and the saved
    // readings are worked out for the same moment as the frame.
    const Date now = page->now();
    const TimeZone timeZone = TimeZone::current();
    // Worked out once and given to three sections, which therefore cannot disagree about the
    // profiles.
    const auto profilesInput = providerProfilesInput(*state, menuBar, provider, now, timeZone);
    profiles->setInput(profilesInput);
    pendingEvents->setInput(profilesInput);
    display->setInput(profilesInput);
    updateSettingPicker(*groupsPicker,
                        antigravityGroupsPicker(state->language(), state->store().state().antigravityDisplayGroupsID));
    limitAlerts->setInput(providerAlertsInput(*state, provider, notificationStatus));
    savedReadings->setInput(savedReadingsInput(*state, provider, now, timeZone));
  }

  void update() const {
    auto state = wiring.app();
    if (!page || !state || wiring.userDefaults == nullptr) return;
    // Setting the frame's input may renew `now`, which updates the sections on its own; otherwise
    // they are updated here for the values that changed without it.
    const int before = sectionUpdates;
    page->setInput(providerPageInput(*state, menuBar));
    // For example, with the count at 4 before: if the frame renewed `now`, its callback has made
    // it 5 and nothing is left to do; if it is still 4, the sections are updated here, so they are
    // not built twice for one change.
    if (sectionUpdates == before) updateSections();
  }
};

/// Keeps the page's shared state for as long as the page lives.
class LiveHolder final : public QObject {
 public:
  // Qt deletes the holder with the page's other children, which drops its reference. A callback
  // running just then may still hold a locked one, so a successful lock alone does not prove that
  // the page is there.
  LiveHolder(QObject& page, std::shared_ptr<LivePage> live) : QObject(&page), live_(std::move(live)) {}

 private:
  std::shared_ptr<LivePage> live_;
};

}  // namespace

// The wiring must carry a clock and the `defaultsChanged` notifier, which are used without a test.
QWidget* makeProviderPage(const AppWiring& wiring, AIProvider provider, QWidget* parent) {
  auto live = std::make_shared<LivePage>();
  live->wiring = wiring;
  live->provider = provider;
  live->readMenuBarSettings();
  // Taken before the page exists, which does no harm: the closures made from it look up `page`
  // when they run, not when they are made.
  std::weak_ptr<LivePage> weak = live;

  auto profilesActions = providerProfilesActions(
      wiring, provider,
      [weak](const std::string&) {
        // The page opens its rename alert with the active profile's stored alias itself.
        if (auto l = weak.lock(); l && l->page) l->page->showRenameAccountAlert();
      },
      [weak] {
        if (auto l = weak.lock(); l && l->page) l->page->showAddAccountAlert();
      });
  live->profiles = new ProviderProfilesRowWidget(profilesActions);
  live->profiles->setObjectName(QStringLiteral("profilesSection"));
  live->pendingEvents = new PendingEventsWidget(profilesActions);
  live->pendingEvents->setObjectName(QStringLiteral("pendingEventsSection"));

  std::optional<std::string> groupsID;
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  // Both locals are filled by reference and used right below. If there is no controller to ask,
  // the picker is made with `ko` and no stored choice.
  wiring.perform([&](AppState& s) {
    groupsID = s.store().state().antigravityDisplayGroupsID;
    language = s.language();
  });
  live->groupsPicker =
      makeMenuBarAntigravityGroupsPicker(language, groupsID, false, [wiring](MenuBarAntigravityGroups groups) {
        // The choice is stored before the notice goes out, so that whoever reads the settings
        // again on the notice, this page included, finds the new one.
        wiring.perform([&](AppState& s) { s.setAntigravityGroups(groups); });
        // The controller also keeps the choice under the menu bar's own default.
        wiring.defaultsChanged->notify();
      });
  live->groupsPicker->setObjectName(QStringLiteral("antigravityGroupsPicker"));
  // The display section takes the picker in, so the picker has to be made first. `live` keeps its
  // own pointer to it because the picker is updated separately from the section's input.
  live->display = new ProviderDisplayGroupWidget(profilesActions, live->groupsPicker);
  live->display->setObjectName(QStringLiteral("displaySection"));

  live->limitAlerts = new ProviderAlertsWidget(providerAlertsActions(wiring, [weak](NotificationAuthorizationStatus s) {
    // Answers arrive later; the page may be gone by then.
    auto l = weak.lock();
    if (!l || !l->page) return;
    l->notificationStatus = s;
    // The frame's input carries no permission status, so updating the sections is enough. The
    // status is kept in `live` because later updates pass it to the alerts again.
    l->updateSections();
  }));
  live->limitAlerts->setObjectName(QStringLiteral("limitAlertsSection"));

  SavedReadingsBadges badges;
  badges.scopeBadge = [](UsageScope scope, ResolvedAppLanguage lang, QWidget* p) -> QWidget* {
    return new ScopeBadgeWidget(ScopeBadge::make(scope, lang), p);
  };
  badges.windowSummaryBadge = [](const DisplayWindowSnapshot& window, Date now, ResolvedAppLanguage lang,
                                 QWidget* p) -> QWidget* { return new WindowSummaryBadgeWidget(window, now, lang, p); };
  live->savedReadings = new SavedReadingsWidget(savedReadingsActions(wiring, provider), std::move(badges));
  live->savedReadings->setObjectName(QStringLiteral("savedReadingsSection"));

  // The braces fill the fields by position, so the order here has to match the declaration of
  // `ProviderPageSections`.
  ProviderPageSections sections{live->profiles, live->pendingEvents, live->display, live->limitAlerts,
                                live->savedReadings};
  auto* page = new ProviderPageView(provider, providerPageActions(wiring), sections, *wiring.clock, parent);
  live->page = page;
  // The page owns the shared state: every closure kept by the page and its children holds it
  // weakly, so it goes with the page.
  new LiveHolder(*page, live);

  // Lets the sections follow the time even when nothing in the controller has changed. It is set
  // before the first update, so a `now` renewed there is already counted.
  page->setOnNowChanged([weak](Date) {
    if (auto l = weak.lock()) l->updateSections();
  });
  const NotificationPermissionActions permission = notificationPermissionActions(wiring);
  if (permission.notificationSettings) {
    // Installed before the page is handed out, so its first showing already asks for the
    // permission. Each later showing asks again, which picks up a change made while the page was
    // hidden.
    new ShowWatcher(*page, [weak, read = permission.notificationSettings] {
      read([weak](NotificationAuthorizationStatus s) {
        auto l = weak.lock();
        if (!l || !l->page) return;
        l->notificationStatus = s;
        l->updateSections();
      });
    });
  }
  // Fills the frame and the sections once, so the page does not come up empty while waiting for a
  // first change.
  live->update();
  observeChanges(*page, wiring, [weak](bool defaultsChanged) {
    auto l = weak.lock();
    if (!l) return;
    // Has to come before the update, which works from the kept copy. A change of the controller
    // alone skips this read.
    if (defaultsChanged) l->readMenuBarSettings();
    l->update();
  });
  return page;
}

}  // namespace brelt
