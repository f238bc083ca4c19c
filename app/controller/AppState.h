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

  // ---- operations ----
  // Grouped by the part of the controller that carries them out; an operation handed to a part
  // as it is is described in that part's header, named in the group's heading.

  // ---- start-up and monitoring ----
  /// Copies nine menu-bar and notification preferences once from the former program's defaults,
  /// keeping every value already set here.
  void migrateLegacyDefaults();
  /// `CLIIntegration::refreshStatusLineState`.
  void refreshStatusLineState();
  /// `RefreshCoordinator::startMonitoring`; called once, at creation.
  void startMonitoring();

  // ---- publishing the store's state ----
  /// Copies the store's accounts, readings, cycles, records, sign-in states, pending events, log,
  /// snapshot, appearance and language into the published values, assigning only what changed.
  /// The publisher does so after every change the store announces.
  void reloadPublishedState();

  /// `claudeConfigurationStamps` of ProviderReads.h.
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

  // ---- refreshes, their triggers and timer, and the inbox (RefreshCoordinator.h) ----
  [[nodiscard]] Task<void> refresh(std::set<AIProvider> scope, bool force, RefreshTrigger trigger);
  void reloadWidgetIfNeeded(bool force);
  void rescheduleRefresh(Date now);
  [[nodiscard]] Task<void> handleRefreshTimerTick();
  void handleWillSleep();
  void handleDidWake();
  [[nodiscard]] Task<void> handleRefreshRequestSignal();
  void drainInbox(SnapshotWrite snapshotWrite);
  void handleInboxChange();
  void forceSyncSnapshotToWidget();

  // ---- sign-in and install (SignInFlows.h) ----
  // OpenAI sign-in through the Codex app server.
  [[nodiscard]] Task<void> startOpenAIOAuth();
  [[nodiscard]] Task<void> cancelOpenAIOAuth();
  [[nodiscard]] Task<void> logoutOpenAI();
  void handleOpenAILoginCompleted(CodexLoginCompletedNotification notification);

  // Claude sign-in through the Claude Code CLI.
  [[nodiscard]] Task<void> startClaudeOAuth();
  void cancelClaudeOAuth();
  [[nodiscard]] Task<void> logoutClaude();
  void launchClaudeInTerminal();

  // Antigravity CLI install and Google sign-in.
  [[nodiscard]] Task<void> prepareAgyCLIInstallPreview();
  [[nodiscard]] Task<void> confirmAgyCLIInstall(VerifiedInstallScript script);
  [[nodiscard]] Task<void> installAgyCLI();
  void revertGoogleApiKeyMode();
  void startGoogleOAuthAndSync();
  void openAntigravityDesktopApp();

  // ---- tool detection, status-line connections and executables (CLIIntegration.h) ----
  void refreshEnvironmentStatus();
  void applyEnvironmentStatus(const EnvironmentStatusSnapshot& status);
  [[nodiscard]] std::optional<Path> bridgeHelperExecutableURL() const;
  void prepareStatusLineConnectPreview(BridgeProvider provider);
  void confirmStatusLineConnect(StatusLineChangePreview preview);
  void disconnectStatusLine(BridgeProvider provider);
  void setExecutablePath(std::optional<std::string> path, AIProvider provider);

  // ---- account profiles, pending events and saved readings (SettingsOperations.h) ----
  void addAccount(AIProvider provider, std::string alias);
  void switchActiveAccount(AIProvider provider, std::string accountKey);
  void renameAccount(std::string accountKey, std::string newAlias);
  void deleteAccount(std::string accountKey);
  void setOpenAISharedConfirmation(bool confirmed, std::optional<std::string> bucketId);
  void bindPendingEvent(const PendingUnlinkedEvent& event, std::string toAccountKey);
  void discardPendingEvent(const PendingUnlinkedEvent& event);
  void deleteObservation(const UsageObservation& observation);

  // ---- deep links and the plain refresh requests ----
  /// Answers one `brelt://` or `orvumwidget://` link; anything else is ignored. Never fails.
  void handleDeepLink(const std::string& url);
  /// A manual refresh of one provider past the Codex cache; nothing when it is turned off.
  [[nodiscard]] Task<void> refresh(AIProvider provider);
  /// A refresh of every enabled provider.
  [[nodiscard]] Task<void> refreshAll(bool force, RefreshTrigger trigger);

  // ---- provider reads (ProviderReads.h) ----
  Task<void> readCLIUsage(BridgeProvider provider, SnapshotWrite snapshotWrite, std::stop_token stop = {});
  [[nodiscard]] bool shouldApplyCLIResult(AIProvider provider, const std::string& accountKey,
                                          std::stop_token stop = {}) const;
  void recordCLIFailure(AIProvider provider, const std::string& code, SnapshotWrite snapshotWrite);
  Task<ClaudeAuthCheckResult> refreshClaudeAuthStatus(AccountBinding binding, SnapshotWrite snapshotWrite,
                                                      std::stop_token stop = {});
  void refreshGoogleAuthStatus(SnapshotWrite snapshotWrite);
  void updateLatchedCLIProviders();
  void clearCLISafetyLatch(AIProvider provider);
  Task<void> refreshCodex(CodexCache cache, AccountBinding binding, SnapshotWrite snapshotWrite,
                          std::stop_token stop = {});
  void handleCodexRateLimitsPush();

  // ---- refresh notices and usage alerts (NoticesAndAlerts.h) ----
  void finishRefresh(RefreshTrigger trigger, std::set<AIProvider> scope, Date startedAt);
  [[nodiscard]] RefreshOutcome refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis) const;
  void evaluateUsageAlerts(Date now);
  [[nodiscard]] const std::shared_ptr<RefreshNotifier>& notifier() const;

  // ---- cloud sync (CloudSyncController.h) ----
  Task<void> syncCloudNow(RefreshTrigger trigger);
  void scheduleCloudSync(double after);
  void setICloudSyncEnabled(bool enabled);
  [[nodiscard]] bool isCloudKitProvisioned() const;
  [[nodiscard]] std::string cloudSyncKeyID() const;
  /// The embedded sync database file sync uses; absent when a PostgreSQL server is configured.
  [[nodiscard]] std::optional<std::filesystem::path> embeddedSyncDatabaseFile() const;

  // ---- settings and the controller's language (SettingsOperations.h) ----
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
  /// The banner a standing save failure put up, taken down once a save succeeds again.
  std::optional<std::string> savedFailureBanner_;
  std::unique_ptr<Context> context_;
  /// Answers the store's change announcements; made right after the store, stopped first.
  std::unique_ptr<StatePublisher> publisher_;
  /// The store's cycles revision as last published: unchanged cycles are neither compared nor
  /// sorted again.
  std::optional<std::uint64_t> publishedCyclesRevision_;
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
