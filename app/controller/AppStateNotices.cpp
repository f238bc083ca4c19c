// What a served refresh request reports (failure notices, the manual summary) and the usage alerts.

#include <set>

#include "app/controller/AppState.h"
#include "base/Calendar.h"
#include "core/engine/OveruseAlertEvaluator.h"
#include "core/engine/UnderuseAlertEvaluator.h"
#include "snapshot/MenuBarDisplayMode.h"

namespace brelt {

namespace {

constexpr std::string_view kNotifySyncFailureKey = "notifySyncFailure";
constexpr std::string_view kNotifyManualRefreshKey = "notifyManualRefresh";

// Empty both when no account has this key and when the account has no sync fingerprint, so callers
// cannot tell the two apart.
std::optional<std::string> syncFingerprintOf(const std::vector<AccountProfile>& accounts, const std::string& accountKey) {
  for (const auto& account : accounts) {
    if (account.accountKey == accountKey) return account.syncFingerprint;
  }
  return std::nullopt;
}

}  // namespace

NotificationScheduleSettings AppState::notificationSchedule() const {
  return store_->state().notificationScheduleSettings.value_or(NotificationScheduleSettings{});
}

// An unset flag reads as off, so the notices governed by the two keys above appear only after
// being switched on.
bool AppState::userDefaultsFlag(std::string_view key) const {
  return userDefaults().boolean(key).value_or(false);
}

void AppState::postNotification(std::string identifier, const RefreshNotificationText::Message& message,
                                bool playsSound, std::optional<AIProvider> provider) {
  // Without a notification center the request is dropped silently, and callers carry on as if it
  // had been posted.
  if (services_.notificationCenter == nullptr) return;
  LocalNotificationRequest request;
  request.identifier = std::move(identifier);
  request.threadIdentifier = std::string(RefreshNotifier::threadIdentifier);
  request.title = message.title;
  request.body = message.body;
  request.playsDefaultSound = playsSound;
  // Attached only when the notice concerns one provider.
  if (provider) request.userInfo = RefreshNotifier::userInfo(*provider);
  services_.notificationCenter->add(std::move(request));
}

void AppState::enqueueOutgoingAlerts(std::vector<SyncAlertEvent> events) {
  // With sync off the events are discarded, not kept for a later time when it is on.
  if (!iCloudSyncEnabled.get() || events.empty()) return;
  // The queueing runs later on the executor and holds the controller weakly. The events are moved
  // into the closure because the caller's vector is gone by then.
  services_.executor->post(weakly(shared_from_this(), [events = std::move(events)](AppState& self) {
    self.cloudSyncCoordinator_->enqueueOutgoingAlerts(events);
  }));
  scheduleCloudSync(1.0);
}

std::vector<MenuBarEntry> AppState::menuBarEntries(Date at) const {
  MenuBarContent content;
  content.windows = windowSelection(resolveMenuBarDisplayMode(userDefaults()));
  content.antigravityGroups = store_->state().antigravityDisplayGroups();
  return content.entries(snapshot.get(), at);
}

// Builds the menu bar entries for a single question. A caller asking about several providers
// should build them once and use the overload below, so that every answer rests on the same
// entries.
RefreshOutcome AppState::refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis) const {
  return refreshOutcome(provider, startedAt, basis, menuBarEntries(currentDate()));
}

// The order of the tests decides the result: a failure from this run comes first, then a connected
// subscription, and anything else counts as skipped.
RefreshOutcome AppState::refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis,
                                        const std::vector<MenuBarEntry>& entries) const {
  const auto& failures = store_->failureMeta();
  // Only failures from this run count. With a start at 10:00:00, one recorded at 09:58:00 is
  // ignored, while one at exactly 10:00:00 makes the outcome failed.
  if (const auto failure = failures.find(provider); failure != failures.end() && failure->second.lastFailureAt &&
                                                     *failure->second.lastFailureAt >= startedAt) {
    return RefreshOutcome::failed(failure->second.failureCode.value_or("unknown"));
  }
  const auto& states = store_->authStates();
  const auto found = states.find(provider);
  const ProviderAuthState state = found != states.end() ? found->second : ProviderAuthState::unknown();
  if (state.kind() == ProviderAuthState::Case::connectedSubscription) {
    // The first entry of the provider supplies the figure. A connected provider without an entry
    // still counts as updated, just with no figure to show.
    for (const auto& entry : entries) {
      if (entry.provider == provider) return RefreshOutcome::updated(entry.remaining.figures(basis).binding);
    }
    return RefreshOutcome::updated(std::nullopt);
  }
  // The notice for the sign-in state explains the skip; a state that has none gets the general
  // text below.
  if (auto notice = state.shortNotice(language())) return RefreshOutcome::skipped(std::move(*notice));
  return RefreshOutcome::skipped(text(language(), "연결 상태 확인 전", "Connection not checked yet"));
}

void AppState::finishRefresh(RefreshTrigger trigger, std::set<AIProvider> scope, Date startedAt) {
  if (isShuttingDown_) return;
  const Date now = currentDate();
  const bool allowed = notificationSchedule().isAllowedTime(now, Calendar::current());
  const UsageValueBasis basis = store_->state().usageValueBasis();

  std::vector<AIProvider> providers;
  // Walks the stored display order rather than the set, so the summary lists providers as the
  // person arranged them. The scope only decides which of them are included.
  for (const AIProvider provider : normalizedOrder(store_->state().providerOrderIDs)) {
    if (scope.contains(provider)) providers.push_back(provider);
  }
  // The same outcomes are kept twice: the vector preserves display order for the summary, and the
  // map is keyed for the failure record.
  std::vector<std::pair<AIProvider, RefreshOutcome>> results;
  std::map<AIProvider, RefreshOutcome> outcomes;
  const std::vector<MenuBarEntry> entries = menuBarEntries(now);
  for (const AIProvider provider : providers) {
    auto outcome = refreshOutcome(provider, startedAt, basis, entries);
    results.emplace_back(provider, outcome);
    outcomes.emplace(provider, std::move(outcome));
  }

  switch (trigger) {
    case RefreshTrigger::automatic: {
      // Failures met outside the allowed hours are not remembered, so that they are announced at
      // the first automatic refresh inside them.
      const auto announce = failureAlerts_.record(outcomes, allowed);
      // Tested after the record call, so the failure record is updated even while notices are off.
      // Leaving here skips only the failure notices; the usage alerts after the switch still run.
      if (!allowed || !userDefaultsFlag(kNotifySyncFailureKey)) break;
      std::vector<SyncAlertEvent> events;
      for (const auto& [provider, code] : announce) {
        // The identifier is built from the provider alone, so repeated failures of one provider
        // share it whatever their code.
        postNotification("sync-failure-" + std::string(rawValue(provider)),
                         RefreshNotificationText::syncFailureMessage(provider, code, language()), true, provider);
        events.push_back(SyncAlertEvent::syncFailure(provider, code, cloudSyncDeviceID_, now));
      }
      enqueueOutgoingAlerts(std::move(events));
      break;
    }
    case RefreshTrigger::manual: {
      // A manual refresh remembers its failures, so that the next automatic one stays quiet about them.
      (void)failureAlerts_.record(outcomes, true);
      // The allowed hours are not tested here: the person asked for this refresh and gets its
      // summary at any time.
      if (!userDefaultsFlag(kNotifyManualRefreshKey)) break;
      bool anyFailed = false;
      for (const auto& [provider, outcome] : results) {
        anyFailed = anyFailed || outcome.kind() == RefreshOutcome::Case::failed;
      }
      const auto message = RefreshNotificationText::refreshSummaryMessage(results, basis, language());
      // A summary of one provider carries that provider; with several, or none, there is no single
      // one to attach.
      const auto single = providers.size() == 1 ? std::optional<AIProvider>(providers.front()) : std::nullopt;
      // The sound plays only if at least one provider failed. Two updated and one failed gives a
      // sound, three updated gives a silent summary.
      postNotification("manual-refresh", message, anyFailed, single);
      break;
    }
  }
  evaluateUsageAlerts(now);
}

// Reached after a served refresh and also after an inbox drain that brought new readings, so it
// repeats the shutdown and hour tests itself.
void AppState::evaluateUsageAlerts(Date now) {
  if (isShuttingDown_) return;
  // Returning here marks no cycle as notified, so an alert held back by the hours can still be
  // raised by a later call.
  if (!notificationSchedule().isAllowedTime(now, Calendar::current())) return;
  const AppPrivateState& state = store_->state();
  std::vector<SyncAlertEvent> events;

  if (state.underuseAlertSettings && state.underuseAlertSettings->isAnyEnabled()) {
    // A missing list means nothing has been announced yet. The keys become a set for the
    // evaluator, which receives them together with the latest snapshot.
    const auto& stored = state.notifiedUnderuseCycleKeys;
    const std::set<std::string> notified = stored ? std::set<std::string>(stored->begin(), stored->end())
                                                  : std::set<std::string>{};
    const auto candidates =
        UnderuseAlertEvaluator::underuseCandidates(store_->lastSnapshot(), *state.underuseAlertSettings, notified, now);
    std::vector<std::string> keys;
    for (const auto& candidate : candidates) {
      postNotification("underuse-" + candidate.cycleKey,
                       RefreshNotificationText::underuseAlertMessage(candidate, now, language()), true,
                       candidate.provider);
      // The event carries the account's sync fingerprint, looked up by account key, and the id of
      // this device.
      events.push_back(SyncAlertEvent::from(candidate, syncFingerprintOf(store_->state().accounts, candidate.accountKey),
                                            cloudSyncDeviceID_, now));
      keys.push_back(candidate.cycleKey);
    }
    // The notifications went out either way; a failed write only risks a repeat.
    if (!keys.empty()) (void)store_->markUnderuseCyclesNotified(keys);
  }

  if (state.overuseAlertSettings && state.overuseAlertSettings->isAnyEnabled()) {
    // Read from the store again, because marking the underuse cycles above may have changed it.
    // Overuse keeps its own list, so one cycle can be announced once for each kind.
    const auto& stored = store_->state().notifiedOveruseCycleKeys;
    const std::set<std::string> notified = stored ? std::set<std::string>(stored->begin(), stored->end())
                                                  : std::set<std::string>{};
    const auto candidates =
        OveruseAlertEvaluator::overuseCandidates(store_->lastSnapshot(), *state.overuseAlertSettings, notified, now);
    std::vector<std::string> keys;
    for (const auto& candidate : candidates) {
      postNotification("overuse-" + candidate.cycleKey,
                       RefreshNotificationText::overuseAlertMessage(candidate, now, language()), true,
                       candidate.provider);
      events.push_back(SyncAlertEvent::from(candidate, syncFingerprintOf(store_->state().accounts, candidate.accountKey),
                                            cloudSyncDeviceID_, now));
      keys.push_back(candidate.cycleKey);
    }
    // Marked only after all notices have been posted, in one write for the whole list.
    if (!keys.empty()) (void)store_->markOveruseCyclesNotified(keys);
  }

  // Both kinds leave in one batch, so a single call schedules at most one cloud sync. An empty
  // batch is ignored there.
  enqueueOutgoingAlerts(std::move(events));
}

}  // namespace brelt
