// The operations the views and the program call, each handed to the part of the controller that
// owns it.

#include <utility>

#include "app/controller/AppState.h"
#include "app/controller/CLIIntegration.h"
#include "app/controller/CloudSyncController.h"
#include "app/controller/NoticesAndAlerts.h"
#include "app/controller/ProviderReads.h"
#include "app/controller/RefreshCoordinator.h"
#include "app/controller/SettingsOperations.h"
#include "app/controller/SignInFlows.h"
#include "core/engine/RefreshOutcome.h"
#include "core/store/UsageStore.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/CodexProtocol.h"

namespace brelt {

// The part is dereferenced without a test, so it has to exist before the first call. The same
// holds for the other forwarders below and the parts they use.
void AppState::refreshStatusLineState() { cliIntegration_->refreshStatusLineState(); }
void AppState::startMonitoring() { refreshes_->startMonitoring(); }
std::vector<std::optional<Date>> AppState::claudeConfigurationStamps() const {
  // The namespace is spelled out because the member has the same name: an unqualified call would
  // find the member first and recurse without end.
  return brelt::claudeConfigurationStamps();
}
// A plain function, not a coroutine: it hands back the task made by refreshes_ and adds no frame
// of its own. It therefore takes no shared reference to this object for the time the task is
// suspended.
Task<void> AppState::refresh(std::set<AIProvider> scope, bool force, RefreshTrigger trigger) {
  return refreshes_->refresh(std::move(scope), force, trigger);
}
void AppState::reloadWidgetIfNeeded(bool force) { refreshes_->reloadWidgetIfNeeded(force); }
void AppState::rescheduleRefresh(Date now) { refreshes_->rescheduleRefresh(now); }
Task<void> AppState::handleRefreshTimerTick() { return refreshes_->handleRefreshTimerTick(); }
void AppState::handleWillSleep() { refreshes_->handleWillSleep(); }
void AppState::handleDidWake() { refreshes_->handleDidWake(); }
// The caller gets the task itself and has to await or spawn it; dropping the result would lose the
// only handle this function gives out.
Task<void> AppState::handleRefreshRequestSignal() { return refreshes_->handleRefreshRequestSignal(); }
void AppState::drainInbox(SnapshotWrite snapshotWrite) { refreshes_->drainInbox(snapshotWrite); }
void AppState::handleInboxChange() { refreshes_->handleInboxChange(); }
void AppState::refreshEnvironmentStatus() { cliIntegration_->refreshEnvironmentStatus(); }
// The status is passed on by reference, so no copy of the snapshot is made at this level.
void AppState::applyEnvironmentStatus(const EnvironmentStatusSnapshot& status) {
  cliIntegration_->applyEnvironmentStatus(status);
}
void AppState::forceSyncSnapshotToWidget() { refreshes_->forceSyncSnapshotToWidget(); }
Task<void> AppState::startOpenAIOAuth() { return signIn_->startOpenAIOAuth(); }
Task<void> AppState::cancelOpenAIOAuth() { return signIn_->cancelOpenAIOAuth(); }
Task<void> AppState::logoutOpenAI() { return signIn_->logoutOpenAI(); }
// The notification is taken by value and moved on, so the caller's object is not needed once the
// call has been made, even if the work continues later.
void AppState::handleOpenAILoginCompleted(CodexLoginCompletedNotification notification) {
  signIn_->handleOpenAILoginCompleted(std::move(notification));
}
Task<void> AppState::startClaudeOAuth() { return signIn_->startClaudeOAuth(); }
void AppState::cancelClaudeOAuth() { signIn_->cancelClaudeOAuth(); }
Task<void> AppState::logoutClaude() { return signIn_->logoutClaude(); }
void AppState::launchClaudeInTerminal() { signIn_->launchClaudeInTerminal(); }
Task<void> AppState::prepareAgyCLIInstallPreview() { return signIn_->prepareAgyCLIInstallPreview(); }
// The script to install is the one the caller hands in; nothing is looked up here. Moving it gives
// the sign-in part its own object for a task that may outlast this call.
Task<void> AppState::confirmAgyCLIInstall(VerifiedInstallScript script) {
  return signIn_->confirmAgyCLIInstall(std::move(script));
}
Task<void> AppState::installAgyCLI() { return signIn_->installAgyCLI(); }
void AppState::revertGoogleApiKeyMode() { signIn_->revertGoogleApiKeyMode(); }
void AppState::startGoogleOAuthAndSync() { signIn_->startGoogleOAuthAndSync(); }
void AppState::openAntigravityDesktopApp() { signIn_->openAntigravityDesktopApp(); }
// The result can be empty, so callers have to test it before they use the path.
std::optional<Path> AppState::bridgeHelperExecutableURL() const { return cliIntegration_->bridgeHelperExecutableURL(); }
void AppState::prepareStatusLineConnectPreview(BridgeProvider provider) {
  cliIntegration_->prepareStatusLineConnectPreview(provider);
}
// The preview comes from the caller, so what gets confirmed is exactly the object passed in and
// not a preview remembered at this level.
void AppState::confirmStatusLineConnect(StatusLineChangePreview preview) {
  cliIntegration_->confirmStatusLineConnect(std::move(preview));
}
void AppState::disconnectStatusLine(BridgeProvider provider) { cliIntegration_->disconnectStatusLine(provider); }
// An empty path is a permitted argument and is passed on as it is, not replaced by a default here.
void AppState::setExecutablePath(std::optional<std::string> path, AIProvider provider) {
  cliIntegration_->setExecutablePath(std::move(path), provider);
}
void AppState::addAccount(AIProvider provider, std::string alias) { settings_->addAccount(provider, std::move(alias)); }
// Accounts are addressed by provider and key here, while renaming and deleting below pass the key
// alone.
void AppState::switchActiveAccount(AIProvider provider, std::string accountKey) {
  settings_->switchActiveAccount(provider, std::move(accountKey));
}
void AppState::renameAccount(std::string accountKey, std::string newAlias) {
  settings_->renameAccount(std::move(accountKey), std::move(newAlias));
}
void AppState::deleteAccount(std::string accountKey) { settings_->deleteAccount(std::move(accountKey)); }
// The bucket id is optional, and its absence is forwarded unchanged, so the settings part decides
// what a missing id means.
void AppState::setOpenAISharedConfirmation(bool confirmed, std::optional<std::string> bucketId) {
  settings_->setOpenAISharedConfirmation(confirmed, std::move(bucketId));
}
// The event travels by reference and only the key is moved, so the caller's event has to stay
// alive until the call returns.
void AppState::bindPendingEvent(const PendingUnlinkedEvent& event, std::string toAccountKey) {
  settings_->bindPendingEvent(event, std::move(toAccountKey));
}
void AppState::discardPendingEvent(const PendingUnlinkedEvent& event) { settings_->discardPendingEvent(event); }
void AppState::deleteObservation(const UsageObservation& observation) { settings_->deleteObservation(observation); }
// Moving a stop token keeps its link to the same stop source, so a stop requested by the caller
// still reaches the read. A default-constructed token has no source and never reports a stop.
Task<void> AppState::readCLIUsage(BridgeProvider provider, SnapshotWrite snapshotWrite, std::stop_token stop) {
  return providerReads_->readCLIUsage(provider, snapshotWrite, std::move(stop));
}
// Only answers a question: the key is borrowed for the length of the call, and the decision comes
// back as a plain bool for the caller to act on.
bool AppState::shouldApplyCLIResult(AIProvider provider, const std::string& accountKey, std::stop_token stop) const {
  return providerReads_->shouldApplyCLIResult(provider, accountKey, std::move(stop));
}
void AppState::recordCLIFailure(AIProvider provider, const std::string& code, SnapshotWrite snapshotWrite) {
  providerReads_->recordCLIFailure(provider, code, snapshotWrite);
}
// The result of the check is delivered through the task, so the caller has it only after awaiting.
Task<ClaudeAuthCheckResult> AppState::refreshClaudeAuthStatus(AccountBinding binding, SnapshotWrite snapshotWrite,
                                                              std::stop_token stop) {
  return providerReads_->refreshClaudeAuthStatus(binding, snapshotWrite, std::move(stop));
}
void AppState::refreshGoogleAuthStatus(SnapshotWrite snapshotWrite) {
  providerReads_->refreshGoogleAuthStatus(snapshotWrite);
}
void AppState::updateLatchedCLIProviders() { providerReads_->updateLatchedCLIProviders(); }
void AppState::clearCLISafetyLatch(AIProvider provider) { providerReads_->clearCLISafetyLatch(provider); }
// The cache, binding and snapshot choices are separate types, so swapping two of them does not
// compile, which a row of bools would let through.
Task<void> AppState::refreshCodex(CodexCache cache, AccountBinding binding, SnapshotWrite snapshotWrite,
                                  std::stop_token stop) {
  return providerReads_->refreshCodex(cache, binding, snapshotWrite, std::move(stop));
}
void AppState::handleCodexRateLimitsPush() { providerReads_->handleCodexRateLimitsPush(); }
// The start time is handed over along with the scope, so results can be judged against the moment
// the run began and not the moment it ended.
void AppState::finishRefresh(RefreshTrigger trigger, std::set<AIProvider> scope, Date startedAt) {
  notices_->finishRefresh(trigger, std::move(scope), startedAt);
}
// Takes the start time and the value basis as arguments, so the caller fixes both for the outcome
// it asks about.
RefreshOutcome AppState::refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis) const {
  return notices_->refreshOutcome(provider, startedAt, basis);
}
void AppState::evaluateUsageAlerts(Date now) { notices_->evaluateUsageAlerts(now); }
Task<void> AppState::syncCloudNow(RefreshTrigger trigger) { return cloudSync_->syncCloudNow(trigger); }
void AppState::scheduleCloudSync(double after) { cloudSync_->scheduleCloudSync(after); }
void AppState::setICloudSyncEnabled(bool enabled) { cloudSync_->setICloudSyncEnabled(enabled); }
bool AppState::isCloudKitProvisioned() const { return cloudSync_->isCloudKitProvisioned(); }
std::string AppState::cloudSyncKeyID() const { return cloudSync_->cloudSyncKeyID(); }
// Tells where the local sync database belongs, or nothing when a sync server is configured. It
// works the answer out on every call, so a changed configuration shows at once, and it does not
// test whether the file exists.
std::optional<std::filesystem::path> AppState::embeddedSyncDatabaseFile() const {
  // The server is looked for first because it replaces the local file: returning a path here would
  // point callers at a database that the configured server makes irrelevant.
  if (configuredSyncServer(userDefaults(), bundle())) return std::nullopt;
  return SQLiteCloudDatabase::defaultFile(store().appSupportDirectory());
}
ResolvedAppLanguage AppState::language() const { return settings_->language(); }
void AppState::setRefreshInterval(UsageRefreshInterval interval) { settings_->setRefreshInterval(interval); }
void AppState::setAdaptiveIntervalEnabled(bool enabled) { settings_->setAdaptiveIntervalEnabled(enabled); }
void AppState::setProviderColorStyle(ProviderColorStyle style) { settings_->setProviderColorStyle(style); }
void AppState::setAppearance(AppAppearance appearance) { settings_->setAppearance(appearance); }
void AppState::setLanguage(AppLanguage language) { settings_->setLanguage(language); }
// The list is moved along, so a caller that passes a temporary pays for no copy of it.
void AppState::setProviderOrder(std::vector<AIProvider> order) { settings_->setProviderOrder(std::move(order)); }
void AppState::moveProvider(AIProvider provider, int by) { settings_->moveProvider(provider, by); }
void AppState::setProviderEnabled(AIProvider provider, bool enabled) {
  settings_->setProviderEnabled(provider, enabled);
}
void AppState::setAntigravityGroups(MenuBarAntigravityGroups groups) { settings_->setAntigravityGroups(groups); }
void AppState::setValueBasis(UsageValueBasis basis) { settings_->setValueBasis(basis); }
// The whole settings object is replaced, not a single field: a caller that changes one value has
// to start from the current settings or the others are overwritten.
void AppState::setUnderuseAlertSettings(UnderuseAlertSettings settings) {
  settings_->setUnderuseAlertSettings(std::move(settings));
}
void AppState::setOveruseAlertSettings(OveruseAlertSettings settings) {
  settings_->setOveruseAlertSettings(std::move(settings));
}
// The three values are passed on unchanged; no range or order of start and end is enforced at this
// level.
void AppState::setNotificationHours(bool restricted, std::int64_t start, std::int64_t end) {
  settings_->setNotificationHours(restricted, start, end);
}
void AppState::clearCompletedCycleHistory() { settings_->clearCompletedCycleHistory(); }

}  // namespace brelt
