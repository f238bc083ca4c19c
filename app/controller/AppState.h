#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/BridgeInboxEnvelope.h"
#include "base/BundleInfo.h"
#include "base/Date.h"
#include "base/Executor.h"
#include "base/Observable.h"
#include "base/Task.h"
#include "base/UserDefaults.h"
#include "base/WorkerPool.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/engine/RefreshOutcome.h"
#include "core/store/InboxConsumer.h"
#include "core/store/UsageStore.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncStatus.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/engine/RefreshNotificationText.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "core/sync/CloudSyncTransport.h"
#include "core/sync/SyncAlertEvent.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "base/ChildProcess.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/CodexAppServerClient.h"
#include "providers/InstallScriptSession.h"
#include "providers/TerminalLauncherOpener.h"
#include "providers/VerifiedInstallScript.h"
#include "platform/WidgetCenter.h"
#include "platform/Workspace.h"
#include "platform/NotificationCenter.h"
#include "app/controller/RefreshNotifier.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/DiagnosticLogEntry.h"
#include "snapshot/ExternalRefreshGate.h"
#include "snapshot/MenuBarContent.h"
#include "snapshot/PendingUnlinkedEvent.h"
#include "snapshot/ProviderAuthState.h"
#include "snapshot/UsageObservation.h"
#include "snapshot/UsageRefreshScheduler.h"
#include "snapshot/UsageRefreshTimer.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// The page the detail window shows.
struct DetailSidebarSelection {
  enum class Case { dashboard, settings, provider, diagnostics };

  Case kind = Case::dashboard;
  AIProvider provider = AIProvider::openai;  // only for `provider`

  [[nodiscard]] static DetailSidebarSelection dashboard() { return {Case::dashboard, AIProvider::openai}; }
  [[nodiscard]] static DetailSidebarSelection settings() { return {Case::settings, AIProvider::openai}; }
  [[nodiscard]] static DetailSidebarSelection forProvider(AIProvider p) { return {Case::provider, p}; }
  [[nodiscard]] static DetailSidebarSelection diagnostics() { return {Case::diagnostics, AIProvider::openai}; }

  friend bool operator==(const DetailSidebarSelection& a, const DetailSidebarSelection& b) {
    return a.kind == b.kind && (a.kind != Case::provider || a.provider == b.provider);
  }
};

/// A piece of asynchronous controller work that can be asked to stop.
struct ControllerTask {
  std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
  void cancel() const { stop->request_stop(); }
  [[nodiscard]] bool isCancelled() const { return stop->stop_requested(); }
};

/// The running refresh.
struct RefreshRun {
  std::string id;  // a UUID
  ControllerTask task;
  /// Completes when the run has finished and its results are published; joinable by several waiters
  /// (each awaits a copy).
  Task<void> completion;
  std::set<AIProvider> scope;
  Date startedAt;
};

/// One detection of the tools and status-line connections.
struct EnvironmentStatusSnapshot {
  std::optional<std::string> detectedCodexPath;
  std::optional<std::string> detectedClaudePath;
  std::optional<std::string> detectedAgyPath;
  std::optional<std::string> antigravityAppURL;
  bool isClaudeStatusLineConnected = false;
  bool isAntigravityStatusLineConnected = false;
  friend bool operator==(const EnvironmentStatusSnapshot&, const EnvironmentStatusSnapshot&) = default;
};

/// What the controller is built from: the executor it runs on, the clock, its folders and the
/// stand-ins for the system services it talks to. Tests pass fakes.
struct AppStateServices {
  Executor* executor = nullptr;
  WorkerPool* workerPool = nullptr;
  const Clock* clock = nullptr;

  // ---- start-up, monitoring and widgets ----
  /// The standard user defaults; the former program's domain is read through them. Absent: the
  /// file-backed defaults of the person's configuration folder.
  UserDefaults* userDefaults = nullptr;
  /// Sleep and wake, activation. Absent: nothing is observed and nothing is brought forward.
  Workspace* workspace = nullptr;
  /// Widget reloads and the widget's refresh requests. Absent: the datagram widget centre.
  WidgetCenter* widgetCenter = nullptr;
  /// The store's folders; absent ones are located by the store itself.
  std::optional<Path> appSupportDirectory;
  std::optional<Path> appGroupDirectory;
  std::optional<Path> widgetContainerSnapshotURL;
  /// Makes the transport of each Codex session. Absent: a `codex app-server` child process.
  CodexAppServerClient::TransportFactory codexTransportFactory;
  /// Opens the cloud database. Absent: the SQLite file in the application-support folder.
  CloudKitSyncTransport::DatabaseFactory cloudDatabaseFactory;
  /// The information dictionary deciding whether cloud sync is provisioned. Absent: the program's.
  const BundleInfo* bundle = nullptr;

  // ---- ctl-actions: sign-in, install, status line and deep links ----
  /// Shows a Terminal launcher to the person; empty: the default terminal emulators.
  TerminalLauncherOpener::Opener terminalLauncherOpener;
  /// Starts the Antigravity application installed in a folder; empty: its desktop entry or program
  /// (`GoogleAntigravityManager::launchDesktopApp`).
  std::function<bool(const Path& appFolder)> desktopAppLauncher;
  /// Makes the session of one install-script download; empty: a libcurl session.
  std::function<std::unique_ptr<InstallScriptSession>()> installScriptSessionFactory;
  /// The folder of the running program, where the helper Tessgate is looked for; none: the folder
  /// of /proc/self/exe.
  std::optional<Path> programDirectory;

  // ---- provider reads, notices, alerts, cloud sync, settings ----
  /// Where local notifications go; none posts nothing.
  NotificationCenter* notificationCenter = nullptr;
  /// The cloud transport the sync coordinator talks to; none: the cloud database transport over
  /// `cloudDatabaseFactory`.
  std::shared_ptr<CloudSyncTransport> cloudSyncTransport;
  /// The latch of CLIs whose `/usage` reads are stopped; none: the process-wide one.
  CLIUsageSafetyLatch* cliUsageLatch = nullptr;
};

/// The one controller object: owns the store and every collaborator, publishes what the views show
/// and carries out everything the views ask for. It lives on its executor's thread; every task and
/// handler it starts holds it weakly and does nothing once it is gone.
class AppState : public ObservableObject, public std::enable_shared_from_this<AppState> {
 public:
  /// Builds the controller and starts it (monitoring, first refresh, first sync). Never fails.
  [[nodiscard]] static std::shared_ptr<AppState> make(AppStateServices services);

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState();

  // ---- published state ----
  Published<WidgetSnapshotV1> snapshot{*this};
  Published<AppAppearance> appAppearance{*this, AppAppearance::system};
  Published<AppLanguage> appLanguage{*this, AppLanguage::system};
  Published<DetailSidebarSelection> selectedDetailTab{*this, DetailSidebarSelection::dashboard()};
  Published<std::optional<UsageScope>> selectedScopeHint{*this};
  Published<std::map<AIProvider, std::vector<AccountProfile>>> accountsByProvider{*this};
  Published<std::map<AIProvider, AccountProfile>> activeAccountByProvider{*this};
  Published<std::map<AIProvider, std::vector<UsageObservation>>> observationsByProvider{*this};
  Published<std::vector<CompletedUsageCycle>> completedCycles{*this};
  Published<std::vector<DailyUsageRecord>> dailyUsageRecords{*this};
  Published<std::map<AIProvider, ProviderAuthState>> authStates{*this};
  Published<std::vector<PendingUnlinkedEvent>> pendingUnlinkedEvents{*this};
  Published<std::vector<DiagnosticLogEntry>> diagnosticLogs{*this};  // newest first
  Published<bool> isClaudeStatusLineConnected{*this, false};
  Published<bool> isAntigravityStatusLineConnected{*this, false};
  Published<bool> isRefreshingCodex{*this, false};
  Published<std::set<AIProvider>> refreshingProviders{*this};
  Published<std::optional<AIProvider>> activeOAuthProvider{*this};
  Published<std::optional<std::string>> pendingOpenAILoginId{*this};
  Published<bool> isFetchingAgyInstaller{*this, false};
  Published<bool> isInstallingAgyCLI{*this, false};
  Published<std::optional<std::string>> detectedCodexPath{*this};
  Published<std::optional<std::string>> detectedClaudePath{*this};
  Published<std::optional<std::string>> detectedAgyPath{*this};
  Published<std::optional<std::string>> antigravityAppURL{*this};
  Published<std::optional<std::string>> statusBannerMessage{*this};
  Published<std::optional<UsageRefreshPlan>> nextRefreshPlan{*this};
  Published<std::set<AIProvider>> latchedCLIProviders{*this};
  Published<bool> iCloudSyncEnabled{*this, false};
  Published<CloudSyncStatus> cloudSyncStatus{*this};
  Published<std::optional<Date>> lastCloudSyncAt{*this};
  Published<bool> isSyncingCloud{*this, false};
  Published<std::optional<StatusLineChangePreview>> activeStatusLinePreview{*this};
  Published<std::optional<VerifiedInstallScript>> activeAgyInstallPreview{*this};

  /// Every enabled provider is being refreshed (false when none is enabled).
  [[nodiscard]] bool isRefreshingAll() const;

  [[nodiscard]] UsageStore& store() { return *store_; }
  [[nodiscard]] const UsageStore& store() const { return *store_; }

  // ---- operations (grouped by area; each area's file implements its own) ----

  // ---- start-up and monitoring ----
  /// Copies nine menu-bar and notification preferences once from the former program's defaults,
  /// keeping every value already set here.
  void migrateLegacyDefaults();
  /// Detects the tools, the Antigravity application and both status-line connections now, on this
  /// thread, and publishes what changed.
  void refreshStatusLineState();
  /// Arms the timer and starts observing the inbox, sleep and wake and the widget's refresh
  /// requests. Called once, at creation.
  void startMonitoring();

  // ---- publishing the store's state ----
  /// Copies the store's accounts, readings, cycles, records, sign-in states, pending events, log,
  /// snapshot, appearance and language into the published values, assigning only what changed.
  void reloadPublishedState();

  // ---- status-line repair and Claude configuration stamps ----
  /// The content-modification times of ~/.claude.json and ~/.claude/settings.json, in that order;
  /// an entry is absent when its file cannot be read. Equal lists mean the files did not change.
  [[nodiscard]] std::vector<std::optional<Date>> claudeConfigurationStamps() const;

  // ---- shutdown and detail-window opening ----
  /// Stops everything the controller started; later calls do nothing. The published state stays.
  void shutdown();
  /// The action that opens (or focuses) the detail window; replaces an earlier one.
  void registerOpenDetailWindow(std::function<void()> action);
  /// Shows the provider's page (when one is given) with the scope hint, detects the environment
  /// again, brings the application forward and opens the detail window.
  void openDetailWindow(std::optional<AIProvider> provider, std::optional<UsageScope> scope);
  /// What a click on a notification does: the provider's page, or the dashboard when it names none.
  void openDetailWindowFromNotification(std::optional<AIProvider> provider);
  /// Same as `forceSyncSnapshotToWidget`.
  void writeTestSyncObservation();

  // ---- refresh coordination ----
  /// Reads the providers of `scope` (`force`: past the Codex cache) and reports the result. Joins
  /// a running refresh that covers the scope, else waits for it and runs its own. Returns once the
  /// request is served; does nothing while shutting down or for an empty scope.
  [[nodiscard]] Task<void> refresh(std::set<AIProvider> scope, bool force, RefreshTrigger trigger);
  /// Asks the widget hosts to reload when what the widget shows changed since the last request
  /// (always with `force`).
  void reloadWidgetIfNeeded(bool force);

  // ---- refresh triggers and timer ----
  /// Plans the next automatic refresh, publishes the plan and arms the timer for it.
  void rescheduleRefresh(Date now);
  /// The timer's tick: an automatic refresh of the enabled providers, then a new plan.
  [[nodiscard]] Task<void> handleRefreshTimerTick();
  /// The system is going to sleep: no tick until it wakes.
  void handleWillSleep();
  /// The system woke: a new activity hold, a new plan, a new detection and an automatic refresh.
  void handleDidWake();
  /// The widget's refresh button, through the gate: a manual refresh of the enabled providers.
  [[nodiscard]] Task<void> handleRefreshRequestSignal();

  // ---- inbox application ----
  /// Applies every envelope of the inbox in one store batch (`publishSnapshot`: writes the snapshot
  /// and re-arms, evaluates alerts and reloads widgets after a change; `reloadUI`: publishes).
  void drainInbox(bool publishSnapshot, bool reloadUI);
  /// The inbox watcher's signal, brought onto the executor by `startMonitoring`: a full drain.
  void handleInboxChange();

  // ---- environment detection and widget sync ----
  /// Starts a background detection of the tools and connections; only the latest one is applied.
  void refreshEnvironmentStatus();
  /// Publishes a detection result, assigning only the values that changed.
  void applyEnvironmentStatus(const EnvironmentStatusSnapshot& status);
  /// Writes the widget snapshot again and asks for every widget to reload; reports in the banner.
  void forceSyncSnapshotToWidget();

  // ---- ctl-actions: sign-in, install, status line, accounts, deep links ----
  // OpenAI sign-in through the Codex app server.
  [[nodiscard]] Task<void> startOpenAIOAuth();
  [[nodiscard]] Task<void> cancelOpenAIOAuth();
  [[nodiscard]] Task<void> logoutOpenAI();
  /// Returns at once; the work runs in a task of its own that holds the controller weakly.
  void handleOpenAILoginCompleted(CodexLoginCompletedNotification notification);

  // Claude sign-in through the Claude Code CLI.
  [[nodiscard]] Task<void> startClaudeOAuth();
  void cancelClaudeOAuth();
  [[nodiscard]] Task<void> logoutClaude();
  void launchClaudeInTerminal();

  // Antigravity CLI install and Google sign-in.
  [[nodiscard]] Task<void> prepareAgyCLIInstallPreview();
  [[nodiscard]] Task<void> confirmAgyCLIInstall(VerifiedInstallScript script);
  /// Only prepares the preview; the install itself always waits for the confirmation.
  [[nodiscard]] Task<void> installAgyCLI();
  void revertGoogleApiKeyMode();
  void startGoogleOAuthAndSync();
  void openAntigravityDesktopApp();

  // Status-line connection and the person's choice of executables.
  [[nodiscard]] std::optional<Path> bridgeHelperExecutableURL() const;
  void prepareStatusLineConnectPreview(BridgeProvider provider);
  void confirmStatusLineConnect(StatusLineChangePreview preview);
  void disconnectStatusLine(BridgeProvider provider);
  void setExecutablePath(std::optional<std::string> path, AIProvider provider);

  // Account profiles, pending events and saved readings.
  void addAccount(AIProvider provider, std::string alias);
  void switchActiveAccount(AIProvider provider, std::string accountKey);
  void renameAccount(std::string accountKey, std::string newAlias);
  void deleteAccount(std::string accountKey);
  void setOpenAISharedConfirmation(bool confirmed, std::optional<std::string> bucketId);
  void bindPendingEvent(const PendingUnlinkedEvent& event, std::string toAccountKey);
  void discardPendingEvent(const PendingUnlinkedEvent& event);
  void deleteObservation(const UsageObservation& observation);

  // Deep links and the plain refresh requests.
  /// Answers one `brelt://` or `orvumwidget://` link; anything else is ignored. Never fails.
  void handleDeepLink(const std::string& url);
  [[nodiscard]] Task<void> refresh(AIProvider provider);
  [[nodiscard]] Task<void> refreshAll(bool force, RefreshTrigger trigger);

  // ---- CLI provider reads ----
  /// Reads one CLI's `/usage` report and stores it under the provider's active account, or records
  /// why it could not. Never fails; `stop` is the cancellation of the refresh it belongs to.
  Task<void> readCLIUsage(BridgeProvider provider, bool publishSnapshot, std::stop_token stop = {});
  /// Whether a reading made for `accountKey` may still be stored.
  [[nodiscard]] bool shouldApplyCLIResult(AIProvider provider, const std::string& accountKey,
                                          std::stop_token stop = {}) const;
  /// Stores a failure code for the provider; a code that repeats writes no second diagnostic.
  void recordCLIFailure(AIProvider provider, const std::string& code, bool publishSnapshot);
  /// Asks `claude auth status` and stores the sign-in state and the account identity.
  Task<ClaudeAuthCheckResult> refreshClaudeAuthStatus(bool bindAccountAutomatically, bool publishSnapshot,
                                                      bool reloadUI, std::stop_token stop = {});
  /// Works out the Antigravity sign-in state from its settings file and stores it.
  void refreshGoogleAuthStatus(bool publishSnapshot, bool reloadUI);
  /// Mirrors the safety latch into `latchedCLIProviders`.
  void updateLatchedCLIProviders();
  /// Lets the provider's CLI be read again after its safety latch stopped it.
  void clearCLISafetyLatch(AIProvider provider);

  // ---- Codex refresh ----
  /// One Codex reading, bound to the right OpenAI profile. Never fails.
  Task<void> refreshCodex(bool force, bool bindAccountAutomatically, bool publishSnapshot, bool reloadsWidget,
                          std::stop_token stop = {});
  /// The app server pushed new rate limits: read them unless a reading or a sign-in runs.
  void handleCodexRateLimitsPush();

  // ---- refresh completion notices and usage alerts ----
  /// Works out what a served refresh request achieved, posts the notices asked for and evaluates
  /// the usage alerts.
  void finishRefresh(RefreshTrigger trigger, std::set<AIProvider> scope, Date startedAt);
  /// What the refresh that began at `startedAt` achieved for one provider.
  [[nodiscard]] RefreshOutcome refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis) const;
  /// Posts the under-use and over-use alerts that newly qualify, inside the allowed hours.
  void evaluateUsageAlerts(Date now);

  // ---- cloud sync ----
  /// One sync pass; a `manual` one reports its result in the banner. Never fails.
  Task<void> syncCloudNow(RefreshTrigger trigger);
  /// A quiet pass `after` seconds after the last of several calls.
  void scheduleCloudSync(double after);
  void setICloudSyncEnabled(bool enabled);
  /// Whether this build has a cloud database to sync with.
  [[nodiscard]] bool isCloudKitProvisioned() const;
  /// The identifier of the shared sync key of this device.
  [[nodiscard]] std::string cloudSyncKeyID() const;

  // ---- settings ----
  /// The language of every text the controller makes.
  [[nodiscard]] ResolvedAppLanguage language() const;
  void setRefreshInterval(UsageRefreshInterval interval);
  void setAdaptiveIntervalEnabled(bool enabled);
  void setProviderColorStyle(ProviderColorStyle style);
  void setAppearance(AppAppearance appearance);
  void setLanguage(AppLanguage language);
  void setProviderOrder(std::vector<AIProvider> order);
  void moveProvider(AIProvider provider, int by);
  void setProviderEnabled(AIProvider provider, bool enabled);
  void setAntigravityGroups(MenuBarAntigravityGroups groups);
  void setValueBasis(UsageValueBasis basis);
  void setUnderuseAlertSettings(UnderuseAlertSettings settings);
  void setOveruseAlertSettings(OveruseAlertSettings settings);
  void setNotificationHours(bool restricted, std::int64_t start, std::int64_t end);
  void clearCompletedCycleHistory();
  /// The delegate of the notification centre.
  [[nodiscard]] const std::shared_ptr<RefreshNotifier>& notifier() const { return notifier_; }

 private:
  friend class AppStateTestPeer;

  explicit AppState(AppStateServices services);

  // ---- start-up, refresh and inbox internals ----
  /// Steps of creation that need the controller to be shared: repair, publishing, detection,
  /// monitoring and the start-up task.
  void finishStartUp();
  [[nodiscard]] static Task<void> runStartUpTask(std::weak_ptr<AppState> weak);
  /// Rewrites status-line integrations whose helper moved, logging each outcome.
  void repairStatusLineIntegrations();
  void repairStatusLineIntegrations(const std::optional<Path>& helperURL);
  /// Runs `body` on the executor as a task of its own that holds the controller weakly.
  void launchWeakMainThreadTask(Task<void> (AppState::*body)());
  [[nodiscard]] static Task<void> runWeakly(std::weak_ptr<AppState> weak, Task<void> (AppState::*body)());
  [[nodiscard]] static Task<void> runRefreshTask(std::weak_ptr<AppState> weak, std::string id,
                                                 std::set<AIProvider> scope, bool force, std::stop_token stop);
  [[nodiscard]] static Task<void> runDidWakeTask(std::weak_ptr<AppState> weak);
  [[nodiscard]] static Task<void> runEnvironmentTask(std::weak_ptr<AppState> weak, ControllerTask handle,
                                                     std::optional<std::string> codexPath,
                                                     std::optional<std::string> claudePath,
                                                     std::optional<std::string> agyPath, Path appSupportDirectory);
  [[nodiscard]] Task<void> performRefresh(std::set<AIProvider> scope, bool force, std::stop_token stop);
  [[nodiscard]] Task<void> refreshBridgeProviderIfInScope(BridgeProvider provider, std::set<AIProvider> scope,
                                                          std::stop_token stop);
  [[nodiscard]] Result<Ok, UsageStoreError> applyInboxEnvelope(const BridgeInboxEnvelope& envelope, bool& didChange);
  void recordInboxError(const std::string& code);
  /// The enabled providers as stored (never empty).
  [[nodiscard]] std::set<AIProvider> enabledProviders() const;
  /// The controller's clock.
  [[nodiscard]] Date currentDate() const { return services_.clock->now(); }
  [[nodiscard]] UserDefaults& userDefaults() const;
  [[nodiscard]] WidgetCenter& widgetCenter() const;
  /// The information dictionary of the cloud transport and the provisioning check.
  [[nodiscard]] const BundleInfo& bundle() const;

  // ---- provider reads, notices, alerts, cloud sync, settings: helpers ----
  /// Applies one Codex result inside the store batch of `refreshCodex`.
  Result<Ok, UsageStoreError> applyCodexFetchResult(const CodexFetchResult& result, bool requestMatchesActiveAccount,
                                                    bool bindAccountAutomatically,
                                                    const AccountProfile& accountBeforeFetch, bool& didChange);
  /// Stores a Claude sign-in check inside a store batch.
  Result<Ok, UsageStoreError> applyClaudeAuthResult(const ClaudeAuthCheckResult& result, bool bindAccountAutomatically,
                                                    Date now);
  /// Binds a signed-in account to a profile after a sign-in the person started: the matching
  /// profile, a new one when the active one already belongs to another account, else the active one.
  Result<Ok, UsageStoreError> bindSignedInAccount(AIProvider provider, const std::string& fingerprint,
                                                  const std::optional<std::string>& legacyFingerprint,
                                                  const std::optional<std::string>& planLabel,
                                                  const std::optional<std::string>& syncFingerprint, Date now);
  /// Hands one notification to the centre (thread "refresh").
  void postNotification(std::string identifier, const RefreshNotificationText::Message& message, bool playsSound,
                        std::optional<AIProvider> provider);
  /// The menu-bar entries for the published snapshot at `at`, as the menu bar shows them.
  [[nodiscard]] std::vector<MenuBarEntry> menuBarEntries(Date at) const;
  /// `refreshOutcome` with the menu-bar entries already worked out.
  [[nodiscard]] RefreshOutcome refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis,
                                              const std::vector<MenuBarEntry>& entries) const;
  /// Queues alert events for the other devices and schedules a sync one second later.
  void enqueueOutgoingAlerts(std::vector<SyncAlertEvent> events);
  /// The stored allowed hours, or the unrestricted default.
  [[nodiscard]] NotificationScheduleSettings notificationSchedule() const;
  [[nodiscard]] bool userDefaultsFlag(std::string_view key) const;
  [[nodiscard]] CLIUsageSafetyLatch& cliUsageLatch() const;
  /// Reads the application's language override ("AppleLanguages" of its own defaults) into
  /// `languageOverride_`; `setLanguage` keeps it up to date from then on.
  void loadLanguageOverride();
  /// Shows the failure text of a setting in the banner and publishes.
  void reportSettingFailure(std::string_view ko, std::string_view en);
  /// Resets the scheduler's activity and re-arms the timer.
  void rearmRefresh(Date now);
  /// Rebuilds and writes the snapshot, then the widget reload check.
  Result<Ok, UsageStoreError> publishSnapshotAndReloadWidget(Date now);

  AppStateServices services_;

  // ---- collaborators and bookkeeping ----
  std::unique_ptr<UsageStore> store_;
  std::shared_ptr<CodexAppServerClient> codexClient_;
  std::string cloudSyncDeviceID_;
  std::shared_ptr<CloudSyncCoordinator> cloudSyncCoordinator_;
  std::unique_ptr<InboxConsumer> inboxConsumer_;
  std::unique_ptr<UsageRefreshTimer> refreshTimer_;
  std::optional<UsageRefreshScheduler> refreshScheduler_;  // set at creation
  std::optional<ControllerTask> cloudSyncDebounceTask_;
  std::optional<RefreshRun> refreshRun_;
  std::optional<ControllerTask> environmentRefreshTask_;
  std::optional<WidgetSnapshotV1> lastWidgetReloadedSnapshot_;
  std::shared_ptr<RefreshNotifier> notifier_;
  /// The application's language override as stored in its defaults; empty: none.
  std::vector<std::string> languageOverride_;
  FailureAlertTracker failureAlerts_;
  ExternalRefreshGate externalRefreshGate_{15};
  bool isShuttingDown_ = false;
  // Set once the start-up task (its first refresh and first sync pass) has ended. Read only by
  // the tests (through AppStateTestPeer), which wait for it before starting their own work.
  bool startUpTaskFinished_ = false;
  std::optional<Workspace::ObserverToken> sleepObserver_;
  std::optional<Workspace::ObserverToken> wakeObserver_;
  std::optional<std::int32_t> widgetRefreshToken_;
  std::function<void()> openDetailWindowAction_;
  std::shared_ptr<ChildProcess> claudeOAuthProcess_;
  std::shared_ptr<ChildProcess> agyInstallProcess_;

  // ---- services made here when none was given ----
  std::unique_ptr<UserDefaults> ownedUserDefaults_;
  std::unique_ptr<WidgetCenter> ownedWidgetCenter_;

  // ---- ctl-actions helpers ----
  void openURLWithDesktop(const std::string& url);
  /// Shows a Terminal launcher; when no terminal could be started, says so in the banner.
  bool openTerminalLauncher(const Path& launcher);
  [[nodiscard]] Task<void> finishOpenAILoginCompleted(CodexLoginCompletedNotification notification);
  /// The common end of an account operation: the failure text, or a widget check and publishing.
  void finishAccountOperation(const Result<Ok, UsageStoreError>& result, std::string_view ko, std::string_view en);
};

}  // namespace brelt
