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
#include "base/Date.h"
#include "base/Executor.h"
#include "base/Observable.h"
#include "base/Task.h"
#include "base/UserDefaults.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/engine/RefreshOutcome.h"
#include "core/store/InboxConsumer.h"
#include "core/store/UsageStore.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/CloudSyncStatus.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/engine/RefreshNotificationText.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "core/sync/CloudSyncTransport.h"
#include "core/sync/SyncAlertEvent.h"
#include "mac/CLIStatusLineManager.h"
#include "mac/CLIUsageSafetyLatch.h"
#include "mac/ClaudeAuthChecker.h"
#include "mac/ChildProcess.h"
#include "mac/CodexAppServerClient.h"
#include "mac/VerifiedInstallScript.h"
#include "platform/NotificationCenter.h"
#include "app/controller/RefreshNotifier.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/DiagnosticLogEntry.h"
#include "snapshot/ExternalRefreshGate.h"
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
  /// Completes when the run has finished and its results are published; joinable by several waiters.
  std::shared_ptr<Task<void>> completion;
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
  // Further services (notification centre, workspace, widget centre, user defaults, cloud
  // database, Codex transport) are added by the operations that use them.

  // ---- provider reads, notices, alerts, cloud sync, settings ----
  /// Where local notifications go; none posts nothing.
  NotificationCenter* notificationCenter = nullptr;
  /// The application's own preferences (menu-bar keys, notification switches, language override).
  UserDefaults* userDefaults = nullptr;
  /// The cloud database the sync coordinator talks to.
  std::shared_ptr<CloudSyncTransport> cloudSyncTransport;
  /// Makes the channel to a new `codex app-server`; none: a real child process.
  std::function<std::shared_ptr<CodexTransport>()> codexTransportFactory;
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

  // ---- start-up, refresh coordination, publishing ----
  /// Copies the store's contents into the published mirrors.
  void reloadPublishedState();
  /// Asks the widget host to reload when the snapshot changed since the last reload (or `force`).
  void reloadWidgetIfNeeded(bool force);
  /// Re-arms the refresh timer from the scheduler's plan at `now`.
  void rescheduleRefresh(Date now);
  /// Reads the providers of `scope` (joining a run already under way) and reports the results.
  Task<void> refresh(std::set<AIProvider> scope, bool force, RefreshTrigger trigger);
  /// The modification times of Claude Code's `~/.claude.json` and `~/.claude/settings.json`.
  [[nodiscard]] std::vector<std::optional<Date>> claudeConfigurationStamps() const;
  /// Shows the detail window on the provider's page (none: the current page), with a scope hint.
  void openDetailWindow(std::optional<AIProvider> provider, std::optional<UsageScope> scope);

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
  explicit AppState(AppStateServices services);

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
  /// Queues alert events for the other devices and schedules a sync one second later.
  void enqueueOutgoingAlerts(std::vector<SyncAlertEvent> events);
  /// The stored allowed hours, or the unrestricted default.
  [[nodiscard]] NotificationScheduleSettings notificationSchedule() const;
  [[nodiscard]] bool userDefaultsFlag(std::string_view key) const;
  [[nodiscard]] CLIUsageSafetyLatch& cliUsageLatch() const;
  /// Shows the failure text of a setting in the banner and publishes.
  void reportSettingFailure(std::string_view ko, std::string_view en);
  /// Resets the scheduler's activity and re-arms the timer.
  void rearmRefresh(Date now);
  /// Rebuilds and writes the snapshot, then the widget reload check.
  Result<Ok, UsageStoreError> publishSnapshotAndReloadWidget(Date now);
  [[nodiscard]] Date currentDate() const { return services_.clock->now(); }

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
  FailureAlertTracker failureAlerts_;
  ExternalRefreshGate externalRefreshGate_{15};
  bool isShuttingDown_ = false;
  // sleepObserver_ / wakeObserver_ tokens are added with monitoring.
  std::optional<std::int32_t> widgetRefreshToken_;
  std::function<void()> openDetailWindowAction_;
  std::shared_ptr<ChildProcess> claudeOAuthProcess_;
  std::shared_ptr<ChildProcess> agyInstallProcess_;
};

}  // namespace brelt
