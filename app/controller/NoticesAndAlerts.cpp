// What a served refresh request reports (failure notices, the manual summary) and the usage alerts.

#include "app/controller/NoticesAndAlerts.h"

#include <set>
#include <utility>

#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "app/controller/RefreshNotifier.h"
#include "base/Calendar.h"
#include "base/Text.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/engine/OveruseAlertEvaluator.h"
#include "core/engine/UnderuseAlertEvaluator.h"
#include "core/store/UsageStore.h"
#include "core/sync/SyncAlertEvent.h"
#include "platform/NotificationCenter.h"
#include "snapshot/MenuBarContent.h"
#include "snapshot/MenuBarDisplayMode.h"
#include "snapshot/SignInNotice.h"

namespace brelt {

namespace {

// Both keys are read through `userDefaultsFlag`, where a missing entry counts as false, so these
// notices stay off until they are switched on.
constexpr std::string_view kNotifySyncFailureKey = "notifySyncFailure";
constexpr std::string_view kNotifyManualRefreshKey = "notifyManualRefresh";

// None means either that no account has this key or that the account has no sync fingerprint; the
// alert event is built in both cases.
std::optional<std::string> syncFingerprintOf(const std::vector<AccountProfile>& accounts,
                                             const std::string& accountKey) {
  for (const auto& account : accounts) {
    if (account.accountKey == accountKey) return account.syncFingerprint;
  }
  return std::nullopt;
}

}  // namespace

NoticesAndAlerts::NoticesAndAlerts(ControllerContext& context, Services services, Links links)
    : context_(context),
      published_(context.published()),
      services_(services),
      links_(std::move(links)),
      poster_(context, services.notificationCenter),
      // The delegate is handed to the centre by `startDelivering`.
      notifier_(std::make_shared<RefreshNotifier>(context.executor())) {}

NoticesAndAlerts::~NoticesAndAlerts() = default;

// Without a centre only the callback is stored. Until this call the notifier has no `onOpen` from
// here.
void NoticesAndAlerts::startDelivering(std::function<void(std::optional<AIProvider>)> onOpen) {
  if (NotificationCenter* centre = services_.notificationCenter) centre->setDelegate(notifier_);
  notifier_->onOpen = std::move(onOpen);
}

// Only the callback is cleared; the notifier remains the centre's delegate and may be shared
// beyond this object.
void NoticesAndAlerts::stop() {
  if (notifier_) notifier_->onOpen = nullptr;
}

NotificationScheduleSettings NoticesAndAlerts::notificationSchedule() const {
  return context_.store().state().notificationScheduleSettings.value_or(NotificationScheduleSettings{});
}

bool NoticesAndAlerts::userDefaultsFlag(std::string_view key) const {
  return context_.userDefaults().boolean(key).value_or(false);
}

// Uses the published snapshot, not the store's, so that the figures in a notice agree with those
// the menu bar shows.
std::vector<MenuBarEntry> NoticesAndAlerts::menuBarEntries(Date at) const {
  MenuBarContent content;
  content.windows = windowSelection(resolveMenuBarDisplayMode(context_.userDefaults()));
  content.antigravityGroups = context_.store().state().antigravityDisplayGroups();
  return content.entries(published_.snapshot.get(), at);
}

// Works out the entries for a single provider's question; `finishRefresh` computes them once and
// passes them to the other overload for its whole list.
RefreshOutcome NoticesAndAlerts::refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis) const {
  return refreshOutcome(provider, startedAt, basis, menuBarEntries(context_.currentDate()));
}

// The checks run in a fixed order: a failure of this refresh wins over the sign-in state, a
// connected subscription counts as updated, and everything else is skipped with a reason.
RefreshOutcome NoticesAndAlerts::refreshOutcome(AIProvider provider, Date startedAt, UsageValueBasis basis,
                                                const std::vector<MenuBarEntry>& entries) const {
  const UsageStore& store = context_.store();
  const auto& failures = store.status().failureMeta();
  // Only a failure from `startedAt` on belongs to this refresh: with a start at 10:00:00, one
  // stamped 10:00:00 counts and one stamped 09:59:59 is left over from earlier and ignored.
  if (const auto failure = failures.find(provider);
      failure != failures.end() && failure->second.lastFailureAt && *failure->second.lastFailureAt >= startedAt) {
    return RefreshOutcome::failed(failure->second.failureCode.value_or("unknown"));
  }
  const auto& states = store.status().authStates();
  const auto found = states.find(provider);
  const ProviderAuthState state = found != states.end() ? found->second : ProviderAuthState::unknown();
  if (state.kind() == ProviderAuthState::Case::connectedSubscription) {
    // The provider's first entry supplies the figure. A connected provider without an entry still
    // counts as updated, just without a figure.
    for (const auto& entry : entries) {
      if (entry.provider == provider) return RefreshOutcome::updated(entry.remaining.figures(basis).binding);
    }
    return RefreshOutcome::updated(std::nullopt);
  }
  // The notice depends on whether the provider was signed in before, which is judged from its
  // active account and the stored observations.
  const bool wasSignedIn =
      SignInNotice::wasSignedIn(store.accounts().activeAccount(provider), store.state().observations);
  if (auto notice = SignInNotice::shortNotice(state, wasSignedIn, context_.language())) {
    return RefreshOutcome::skipped(std::move(*notice));
  }
  // Reached when there is no notice for the state, so that a skipped provider still carries a
  // reason.
  return RefreshOutcome::skipped(text(context_.language(), "연결 상태 확인 전", "Connection not checked yet"));
}

// Outcomes are worked out first, then reported according to the trigger, and the usage alerts come
// last. The same `now` serves the allowed hours, the menu-bar entries, the events and the alerts,
// so they cannot disagree about the time.
void NoticesAndAlerts::finishRefresh(RefreshTrigger trigger, std::set<AIProvider> scope, Date startedAt) {
  if (context_.isShuttingDown()) return;
  const UsageStore& store = context_.store();
  const Date now = context_.currentDate();
  const bool allowed = notificationSchedule().isAllowedTime(now, Calendar::current());
  const UsageValueBasis basis = store.state().usageValueBasis();

  std::vector<AIProvider> providers;
  // Goes through the stored provider order instead of `scope`, so that the summary lists providers
  // in that order.
  for (const AIProvider provider : normalizedOrder(store.state().providerOrderIDs)) {
    if (scope.contains(provider)) providers.push_back(provider);
  }
  // The list keeps the provider order for the summary; the map is the form the failure tracker
  // takes.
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
      // Comes after `record`, so the tracker sees each automatic refresh even while the notice is
      // switched off. The `break` leaves only the switch; the usage alerts are still evaluated.
      if (!allowed || !userDefaultsFlag(kNotifySyncFailureKey)) break;
      std::vector<SyncAlertEvent> events;
      for (const auto& [provider, code] : announce) {
        // The identifier is the same for each failure of one provider, whatever its code.
        poster_.post("sync-failure-" + std::string(rawValue(provider)),
                     RefreshNotificationText::syncFailureMessage(provider, code, context_.language()), true, provider);
        events.push_back(SyncAlertEvent::syncFailure(provider, code, links_.deviceID(), now));
      }
      links_.enqueueOutgoingAlerts(std::move(events));
      break;
    }
    case RefreshTrigger::manual: {
      // A manual refresh remembers its failures, so that the next automatic one stays quiet about them.
      (void)failureAlerts_.record(outcomes, true);
      // The allowed hours are not consulted here: a refresh the person asked for is summed up at
      // any time of day.
      if (!userDefaultsFlag(kNotifyManualRefreshKey)) break;
      bool anyFailed = false;
      for (const auto& [provider, outcome] : results) {
        // One failed provider is enough to make the summary play a sound; skipped ones do not.
        anyFailed = anyFailed || outcome.kind() == RefreshOutcome::Case::failed;
      }
      const auto message = RefreshNotificationText::refreshSummaryMessage(results, basis, context_.language());
      // A click can lead to a provider only when the summary is about exactly one; with two or
      // more, none is named.
      const auto single = providers.size() == 1 ? std::optional<AIProvider>(providers.front()) : std::nullopt;
      poster_.post("manual-refresh", message, anyFailed, single);
      break;
    }
  }
  evaluateUsageAlerts(now);
}

// Repeats the shutdown and hours checks because it can also be called directly. Outside the
// allowed hours it returns before any cycle is marked as notified, so a cycle that still qualifies
// later can be announced then.
void NoticesAndAlerts::evaluateUsageAlerts(Date now) {
  if (context_.isShuttingDown()) return;
  if (!notificationSchedule().isAllowedTime(now, Calendar::current())) return;
  UsageStore& store = context_.store();
  const AppPrivateState& state = store.state();
  const std::string deviceID = links_.deviceID();
  std::vector<SyncAlertEvent> events;

  if (state.underuseAlertSettings && state.underuseAlertSettings->isAnyEnabled()) {
    const auto& stored = state.notifiedUnderuseCycleKeys;
    // The cycles already announced go to the evaluator, which is how one cycle is kept from
    // alerting at each refresh. A list that was never stored counts as empty.
    const std::set<std::string> notified =
        stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{};
    const auto candidates = UnderuseAlertEvaluator::underuseCandidates(store.snapshot().lastSnapshot(),
                                                                       *state.underuseAlertSettings, notified, now);
    std::vector<std::string> keys;
    for (const auto& candidate : candidates) {
      poster_.post("underuse-" + candidate.cycleKey,
                   RefreshNotificationText::underuseAlertMessage(candidate, now, context_.language()), true,
                   candidate.provider);
      // The same candidate becomes a local notification and an event for the other devices; the
      // event carries the sync fingerprint looked up from the account key.
      events.push_back(SyncAlertEvent::from(candidate, syncFingerprintOf(store.state().accounts, candidate.accountKey),
                                            deviceID, now));
      keys.push_back(candidate.cycleKey);
    }
    // The notifications went out either way; a failed write only risks a repeat.
    if (!keys.empty()) (void)store.status().markUnderuseCyclesNotified(keys);
  }

  if (state.overuseAlertSettings && state.overuseAlertSettings->isAnyEnabled()) {
    // Read from the store afresh, since marking the under-use cycles above may have changed its
    // state.
    const auto& stored = store.state().notifiedOveruseCycleKeys;
    const std::set<std::string> notified =
        stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{};
    const auto candidates = OveruseAlertEvaluator::overuseCandidates(store.snapshot().lastSnapshot(),
                                                                     *state.overuseAlertSettings, notified, now);
    std::vector<std::string> keys;
    for (const auto& candidate : candidates) {
      poster_.post("overuse-" + candidate.cycleKey,
                   RefreshNotificationText::overuseAlertMessage(candidate, now, context_.language()), true,
                   candidate.provider);
      events.push_back(SyncAlertEvent::from(candidate, syncFingerprintOf(store.state().accounts, candidate.accountKey),
                                            deviceID, now));
      keys.push_back(candidate.cycleKey);
    }
    // Marked in one write after the loop, and not at all without candidates, so a quiet refresh
    // causes no write.
    if (!keys.empty()) (void)store.status().markOveruseCyclesNotified(keys);
  }

  // Under-use and over-use events leave in one batch, under-use first; the batch may be empty.
  links_.enqueueOutgoingAlerts(std::move(events));
}

}  // namespace brelt
