#pragma once

// The controller as the views and the program see it: the published values and every operation.
// The work is done by the parts it is cut into (refresh coordination, provider reads, sign-in
// flows, CLI integration, notices and alerts, cloud sync, settings), each in its own header; a
// file that works with one part includes that part's header, not this one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/controller/PublishedControllerState.h"
#include "base/FileManager.h"
#include "base/Task.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"

namespace brelt {

class UsageStore;
class UserDefaults;
class WidgetCenter;
class RefreshNotifier;
class RefreshCoordinator;
class ProviderReads;
class NoticesAndAlerts;
class NotificationPoster;
class CloudSyncController;
class CLIIntegration;
class SettingsOperations;
class SignInFlows;
class StatePublisher;
struct AppStateServices;
class BundleInfo;
struct ClaudeAuthCheckResult;
struct CodexLoginCompletedNotification;
class RefreshOutcome;
enum class BridgeProvider;
enum class MenuBarAntigravityGroups;
enum class ProviderColorStyle;
enum class RefreshTrigger;
enum class UsageRefreshInterval;
enum class UsageValueBasis;

/// The one controller object: owns the store and the parts of the controller, publishes what the
/// views show and carries out everything the views ask for. It lives on its executor's thread;
/// every task and handler it starts holds it weakly and does nothing once it is gone.
class AppState : public PublishedControllerState, public std::enable_shared_from_this<AppState> {
 public:
  /// Builds the controller and starts it (monitoring, first refresh, first sync). Never fails.
  [[nodiscard]] static std::shared_ptr<AppState> make(AppStateServices services);

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState();

  /// Every enabled provider is being refreshed (false when none is enabled).
  [[nodiscard]] bool isRefreshingAll() const;

  [[nodiscard]] UsageStore& store();
  [[nodiscard]] const UsageStore& store() const;

  // ---- operations (grouped by area; each hands over to the part of the controller that owns it) ----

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
  /// The publisher does so after every change the store announces.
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
  /// Applies every envelope of the inbox in one store batch; `atOnce` also writes the snapshot,
  /// re-plans and evaluates the alerts after a change.
  void drainInbox(SnapshotWrite snapshotWrite);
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
  Task<void> readCLIUsage(BridgeProvider provider, SnapshotWrite snapshotWrite, std::stop_token stop = {});
  /// Whether a reading made for `accountKey` may still be stored.
  [[nodiscard]] bool shouldApplyCLIResult(AIProvider provider, const std::string& accountKey,
                                          std::stop_token stop = {}) const;
  /// Stores a failure code for the provider; a code that repeats writes no second diagnostic.
  void recordCLIFailure(AIProvider provider, const std::string& code, SnapshotWrite snapshotWrite);
  /// Asks `claude auth status` and stores the sign-in state and the account identity.
  Task<ClaudeAuthCheckResult> refreshClaudeAuthStatus(AccountBinding binding, SnapshotWrite snapshotWrite,
                                                      std::stop_token stop = {});
  /// Works out the Antigravity sign-in state from its settings file and stores it.
  void refreshGoogleAuthStatus(SnapshotWrite snapshotWrite);
  /// Mirrors the safety latch into `latchedCLIProviders`.
  void updateLatchedCLIProviders();
  /// Lets the provider's CLI be read again after its safety latch stopped it.
  void clearCLISafetyLatch(AIProvider provider);

  // ---- Codex refresh ----
  /// One Codex reading, bound to the right OpenAI profile. Never fails.
  Task<void> refreshCodex(CodexCache cache, AccountBinding binding, SnapshotWrite snapshotWrite,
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
  /// The embedded sync database file sync uses; absent when a PostgreSQL server is configured.
  [[nodiscard]] std::optional<std::filesystem::path> embeddedSyncDatabaseFile() const;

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
  [[nodiscard]] const std::shared_ptr<RefreshNotifier>& notifier() const;

 private:
  friend class AppStateTestPeer;
  class Context;

  /// Makes the store, its publisher and the parts, in the order of what uses what (see the steps).
  explicit AppState(AppStateServices services);
  /// The store and its publisher.
  void openStore();
  /// Takes over the former program's Antigravity groups and value basis once, while the store
  /// holds none, and tells the widgets when it did.
  void adoptLegacyDisplaySettings();
  /// The published values the parts read as they are made (sync works out its status from
  /// whether it is on and when it last ran); the rest waits for the first publishing round.
  void publishStoredState();
  /// Each part, handed only the parts made before it.
  void makeParts();
  /// Tells of a state that cannot be written in the banner, the log page and a notification.
  void reportSaveFailures();

  /// Steps of creation that need the controller to be shared: repair, publishing, detection,
  /// monitoring and the start-up task.
  void finishStartUp();
  [[nodiscard]] static Task<void> runStartUpTask(std::weak_ptr<AppState> weak);
  // What the context hands the parts (ControllerContext.h).
  [[nodiscard]] std::set<AIProvider> enabledProviders() const;
  [[nodiscard]] UserDefaults& userDefaults() const;
  [[nodiscard]] WidgetCenter& widgetCenter() const;
  [[nodiscard]] const BundleInfo& bundle() const;

  std::unique_ptr<AppStateServices> services_;
  // ---- services made here when none was given ----
  std::unique_ptr<UserDefaults> ownedUserDefaults_;
  std::unique_ptr<WidgetCenter> ownedWidgetCenter_;

  std::unique_ptr<UsageStore> store_;
  std::unique_ptr<Context> context_;
  /// Answers the store's change announcements; made right after the store, stopped first.
  std::unique_ptr<StatePublisher> publisher_;
  /// The stored cycles as last published (before sorting): unchanged ones are not sorted again.
  std::vector<CompletedUsageCycle> publishedCyclesSource_;
  bool isShuttingDown_ = false;
  // Set once the start-up task (its first refresh and first sync pass) has ended. Read only by
  // the tests (through AppStateTestPeer), which wait for it before starting their own work.
  bool startUpTaskFinished_ = false;
  std::function<void()> openDetailWindowAction_;

  // ---- the parts, in the order they are made; `shutdown` stops them in the order it names ----
  std::unique_ptr<ProviderReads> providerReads_;
  std::unique_ptr<CLIIntegration> cliIntegration_;
  /// How sync and the save failures post a notification.
  std::unique_ptr<NotificationPoster> poster_;
  std::unique_ptr<CloudSyncController> cloudSync_;
  std::unique_ptr<NoticesAndAlerts> notices_;
  std::unique_ptr<RefreshCoordinator> refreshes_;
  std::unique_ptr<SignInFlows> signIn_;
  std::unique_ptr<SettingsOperations> settings_;
};

}  // namespace brelt
