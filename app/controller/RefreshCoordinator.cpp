// Refresh coordination: the running refresh and the requests that join or wait for it, the timer
// and its plan, sleep and wake, the widget's refresh requests, the inbox and the widget reloads.

#include "app/controller/RefreshCoordinator.h"

#include <algorithm>
#include <utility>

#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "app/controller/StatePublisher.h"
#include "base/AccountHasher.h"
#include "base/ContainerLocator.h"
#include "base/Text.h"
#include "core/engine/RefreshOutcome.h"
#include "core/engine/StatusLineAttribution.h"
#include "core/store/InboxConsumer.h"
#include "core/store/UsageStore.h"
#include "platform/WidgetCenter.h"
#include "snapshot/SharedFolders.h"
#include "snapshot/UsageRefreshTimer.h"

namespace brelt {

namespace {

/// Every provider asked for is being read already.
bool covers(const std::set<AIProvider>& running, const std::set<AIProvider>& requested) {
  return std::includes(running.begin(), running.end(), requested.begin(), requested.end());
}

constexpr double kActiveHoldSeconds = 1800;
constexpr double kMaxBackoffSeconds = 3600;
constexpr double kResetGraceSeconds = 60;
constexpr double kMinDelaySeconds = 5;

}  // namespace

RefreshCoordinator::RefreshCoordinator(ControllerContext& context, StatePublisher& publisher, Services services,
                                       Links links)
    : context_(context),
      published_(context.published()),
      publisher_(publisher),
      services_(services),
      links_(std::move(links)),
      // The timer starts unarmed; the scheduler holds off any back-off for its first 1800 s.
      refreshTimer_(std::make_unique<UsageRefreshTimer>(context.executor())),
      refreshScheduler_(std::in_place, context.currentDate(), kActiveHoldSeconds, kMaxBackoffSeconds,
                        kResetGraceSeconds, kMinDelaySeconds),
      // The widgets are asked to reload only once their content changed since start-up.
      lastWidgetReloadedSnapshot_(context.store().snapshot().lastSnapshot()),
      // Not watching yet.
      inboxConsumer_(
          std::make_unique<InboxConsumer>(ContainerLocator::inboxDirectoryURL(context.store().appSupportDirectory()))) {
}

RefreshCoordinator::~RefreshCoordinator() = default;

UsageStore& RefreshCoordinator::store() const { return context_.store(); }

void RefreshCoordinator::startMonitoring() {
  rescheduleRefresh(context_.currentDate());
  // The widget hosts find this run's folders whatever environment they were started with.
  (void)SharedFolders::publish({store().appSupportDirectory(), store().appGroupDirectory()});

  std::weak_ptr<ControllerContext> weak = context_.weakContext();
  // The change signal runs on the executor, after the inbox's quiet period on the controller's clock.
  inboxConsumer_->startWatching(context_.executor(), context_.clock(), [weak, this] {
    if (auto state = weak.lock()) handleInboxChange();
  });

  if (services_.workspace != nullptr) {
    sleepObserver_ = services_.workspace->addWillSleepObserver([weak, this] {
      if (auto state = weak.lock()) handleWillSleep();
    });
    wakeObserver_ = services_.workspace->addDidWakeObserver([weak, this] {
      if (auto state = weak.lock()) handleDidWake();
    });
  }

  widgetRefreshToken_ = context_.widgetCenter().observeRefreshRequests(context_.executor(), [weak, this] {
    if (auto state = weak.lock()) launchWeakMainThreadTask(&RefreshCoordinator::handleRefreshRequestSignal);
  });
}

void RefreshCoordinator::stop() {
  if (refreshRun_) refreshRun_->task.cancel();  // the record stays until the run ends
  refreshTimer_->stop();
  published_.nextRefreshPlan.set(std::nullopt);

  inboxConsumer_->stopWatching();

  if (Workspace* workspace = services_.workspace) {
    if (sleepObserver_) workspace->removeObserver(*sleepObserver_);
    if (wakeObserver_) workspace->removeObserver(*wakeObserver_);
  }
  sleepObserver_.reset();
  wakeObserver_.reset();
  if (widgetRefreshToken_) {
    context_.widgetCenter().cancelRefreshRequests(*widgetRefreshToken_);
    widgetRefreshToken_.reset();
  }
}

bool RefreshCoordinator::allowsExternalRefresh(const ExternalRefreshChannel& channel) {
  return externalRefreshGate_.shouldAllowRefresh(channel, store().appGroupDirectory(), context_.currentDate());
}

Task<void> RefreshCoordinator::refresh(std::set<AIProvider> scope, bool force, RefreshTrigger trigger) {
  // Held for the whole request: the run it waits for resumes it.
  const auto self = context_.retain();
  if (context_.isShuttingDown() || scope.empty()) co_return;

  // Join a run that reads everything asked for; a joining request records nothing itself.
  if (refreshRun_ && covers(refreshRun_->scope, scope)) {
    const Task<void> running = refreshRun_->completion;
    const Date startedAt = refreshRun_->startedAt;
    co_await running;
    links_.finishRefresh(trigger, scope, startedAt);
    co_return;
  }

  // Otherwise queue behind whatever runs, without testing coverage again.
  while (refreshRun_) {
    const Task<void> running = refreshRun_->completion;
    co_await running;
  }
  if (context_.isShuttingDown()) co_return;

  // No suspension from here until the run is recorded.
  const Date startedAt = context_.currentDate();
  published_.refreshingProviders.set(scope);
  std::string id = makeUUIDString();
  ControllerTask handle;
  Task<void> task = runRefreshTask(context_.weakContext(), this, id, scope, force, handle.stop->get_token());
  refreshRun_ = RefreshRun{std::move(id), handle, task, scope, startedAt};

  co_await task;

  if (!context_.isShuttingDown()) {
    const Date finishedAt = context_.currentDate();
    const std::set<AIProvider> enabled = context_.enabledProviders();
    // An automatic refresh of only some providers (one just turned on) neither starts nor ends a
    // back-off.
    if (trigger == RefreshTrigger::manual || covers(scope, enabled)) {
      refreshScheduler_->recordRefresh(store().snapshot().lastSnapshot(), trigger == RefreshTrigger::manual,
                                       finishedAt);
    }
    rescheduleRefresh(finishedAt);
  }
  links_.finishRefresh(trigger, scope, startedAt);
}

Task<void> RefreshCoordinator::runRefreshTask(std::weak_ptr<ControllerContext> weak, RefreshCoordinator* coordinator,
                                              std::string id, std::set<AIProvider> scope, bool force,
                                              std::stop_token stop) {
  const auto self = weak.lock();
  if (!self) co_return;
  co_await coordinator->performRefresh(scope, force, stop);
  // A run that was replaced meanwhile leaves the newer one alone.
  if (coordinator->refreshRun_ && coordinator->refreshRun_->id == id) {
    coordinator->refreshRun_.reset();
    coordinator->published_.refreshingProviders.set({});
  }
}

Task<void> RefreshCoordinator::performRefresh(std::set<AIProvider> scope, bool force, std::stop_token stop) {
  // The run publishes once, at its end: neither the drain below nor a reading of the run publishes
  // a part of it.
  const StatePublisher::Hold publishing = publisher_.hold();
  drainInbox(SnapshotWrite::withRun);
  // A CLI installed or removed since the last look is noticed now, before the reads, so that the
  // reads and the connection steps see the same executables.
  links_.detectStatusLines();

  Task<void> claude = refreshBridgeProviderIfInScope(BridgeProvider::claude, scope, stop);
  Task<void> antigravity = refreshBridgeProviderIfInScope(BridgeProvider::antigravity, scope, stop);
  claude.start();
  antigravity.start();

  // A Codex read that is already under way (the app server's push) or a ChatGPT sign-in keeps this
  // run away from Codex; it is not retried.
  if (scope.count(AIProvider::openai) != 0 && published_.activeOAuthProvider.get() != AIProvider::openai &&
      !published_.isRefreshingCodex.get()) {
    co_await links_.readCodex(force ? CodexCache::bypassed : CodexCache::allowed, stop);
  }
  co_await claude;
  co_await antigravity;

  if (context_.isShuttingDown()) co_return;
  const Date finishedAt = context_.currentDate();
  (void)store().history().recordCompletedCycles(finishedAt);
  (void)store().publishSnapshot(finishedAt);  // a failed write keeps the rebuilt snapshot in memory
  links_.scheduleCloudSync(3.0);
}

Task<void> RefreshCoordinator::refreshBridgeProviderIfInScope(BridgeProvider provider, std::set<AIProvider> scope,
                                                              std::stop_token stop) {
  if (scope.count(providerOf(provider)) == 0) co_return;
  co_await links_.readCLIUsage(provider, std::move(stop));
}

void RefreshCoordinator::reloadWidgetIfNeeded(bool force) {
  const WidgetSnapshotV1& current = store().snapshot().lastSnapshot();
  if (!force && lastWidgetReloadedSnapshot_ && lastWidgetReloadedSnapshot_->hasSameWidgetContent(current)) return;
  lastWidgetReloadedSnapshot_ = current;
  context_.widgetCenter().reloadTimelines(WidgetCenter::applicationWidgetKind);
}

void RefreshCoordinator::rescheduleRefresh(Date now) {
  if (context_.isShuttingDown()) return;
  armRefresh(nextPlan(now), now);
}

void RefreshCoordinator::pullRefreshForward(Date now) {
  if (context_.isShuttingDown()) return;
  const UsageRefreshPlan plan = nextPlan(now);
  // A stream of readings would otherwise put the refresh off by a whole interval each time, and
  // the providers that the status line does not cover would never be read.
  const std::optional<UsageRefreshPlan>& planned = published_.nextRefreshPlan.get();
  if (planned && refreshTimer_->scheduled() && planned->fireDate <= plan.fireDate) return;
  armRefresh(plan, now);
}

UsageRefreshPlan RefreshCoordinator::nextPlan(Date now) const {
  const AppPrivateState& state = store().state();
  return refreshScheduler_->nextPlan(usageRefreshIntervalFromSavedMinutes(state.refreshIntervalMinutes),
                                     state.adaptiveRefreshBackoffEnabled.value_or(false),
                                     store().snapshot().lastSnapshot(), now);
}

void RefreshCoordinator::armRefresh(const UsageRefreshPlan& plan, Date now) {
  published_.nextRefreshPlan.set(plan);
  plannedInputs_ = planInputs();
  std::weak_ptr<ControllerContext> weak = context_.weakContext();
  // Replaces the timer armed before: at most one tick is pending.
  refreshTimer_->scheduleOnce(plan.fireDate, now, [weak, this] {
    if (auto self = weak.lock()) launchWeakMainThreadTask(&RefreshCoordinator::handleRefreshTimerTick);
  });
}

RefreshCoordinator::PlanInputs RefreshCoordinator::planInputs() const {
  const AppPrivateState& state = store().state();
  return {usageRefreshIntervalFromSavedMinutes(state.refreshIntervalMinutes),
          state.adaptiveRefreshBackoffEnabled.value_or(false)};
}

void RefreshCoordinator::replanIfInputsChanged() {
  // Asleep or stopped: no timer to move.
  if (context_.isShuttingDown() || !published_.nextRefreshPlan.get()) return;
  const Date now = context_.currentDate();
  if (plannedInputs_ && *plannedInputs_ == planInputs()) return;
  rescheduleRefresh(now);
}

void RefreshCoordinator::rearmRefresh(Date now) {
  refreshScheduler_->resetActivity(now);
  rescheduleRefresh(now);
}

void RefreshCoordinator::launchWeakMainThreadTask(Task<void> (RefreshCoordinator::*body)()) {
  spawn(context_.executor(), runWeakly(context_.weakContext(), this, body));
}

Task<void> RefreshCoordinator::runWeakly(std::weak_ptr<ControllerContext> weak, RefreshCoordinator* coordinator,
                                         Task<void> (RefreshCoordinator::*body)()) {
  const auto self = weak.lock();
  if (!self) co_return;
  co_await ((*coordinator).*body)();
}

Task<void> RefreshCoordinator::handleRefreshTimerTick() {
  const auto self = context_.retain();
  if (context_.isShuttingDown()) co_return;
  co_await refresh(context_.enabledProviders(), false, RefreshTrigger::automatic);
  // Also covers a tick that joined a running refresh, which does not re-arm by itself.
  rescheduleRefresh(context_.currentDate());
}

void RefreshCoordinator::handleWillSleep() {
  refreshTimer_->stop();
  published_.nextRefreshPlan.set(std::nullopt);
}

void RefreshCoordinator::handleDidWake() { spawn(context_.executor(), runDidWakeTask(context_.weakContext(), this)); }

Task<void> RefreshCoordinator::runDidWakeTask(std::weak_ptr<ControllerContext> weak, RefreshCoordinator* coordinator) {
  const auto self = weak.lock();
  if (!self || self->isShuttingDown()) co_return;
  // Waking counts as activity: the base interval for the next 1800 s, whatever came before.
  coordinator->refreshScheduler_->resetActivity(self->currentDate());
  coordinator->rescheduleRefresh(self->currentDate());
  coordinator->links_.detectEnvironment();
  co_await coordinator->refresh(self->enabledProviders(), false, RefreshTrigger::automatic);
}

Task<void> RefreshCoordinator::handleRefreshRequestSignal() {
  const auto self = context_.retain();
  if (context_.isShuttingDown()) co_return;
  // Refused requests are dropped silently: the widget's button already gave its feedback.
  if (!externalRefreshGate_.shouldAllowRefresh(ExternalRefreshChannel::darwinNotification(),
                                               store().appGroupDirectory(), context_.currentDate())) {
    co_return;
  }
  co_await refresh(context_.enabledProviders(), true, RefreshTrigger::manual);
}

void RefreshCoordinator::drainInbox(SnapshotWrite snapshotWrite) {
  // Held for the whole drain, which applies every envelope it reads: one that is counted as applied
  // while nothing took it in would lose its file with the next save.
  const auto self = context_.retain();
  if (!self) return;
  bool didChange = false;
  std::optional<InboxDrainResult> drained;
  // The batch's error (a folder that cannot be listed, a failed final write) is dropped: what was
  // applied stays applied.
  const auto drain = [&]() -> Result<Ok, UsageStoreError> {
    auto result = inboxConsumer_->drainHoldingAppliedFiles(
        [this, &didChange](const BridgeInboxEnvelope& envelope) { return applyInboxEnvelope(envelope, didChange); },
        [this](const std::string& code) { recordInboxError(code); }, InboxConsumer::kEnvelopesPerDrain);
    if (result.ok()) drained = std::move(result).value();
    // A Google reading may have given the active Google profile its first Antigravity reading. Its
    // nested batch follows this one's choice: a nested batch that does not write the snapshot
    // would keep this whole drain's readings out of the widget's files.
    if (didChange) {
      links_.checkGoogleSignIn(snapshotWrite);
      // Windows that reset meanwhile become cycles with the same write.
      (void)store().history().recordCompletedCycles(context_.currentDate());
    }
    return Ok{};
  };
  // The readings' state write may wait (paced saves): their files stay in the inbox until then.
  (void)store().performBatch(context_.currentDate(), snapshotWrite == SnapshotWrite::atOnce, drain,
                             UsageStore::SaveTiming::paced);
  // An envelope file goes only once the state holding it is on disk: a failed write loses none.
  // The drains skip the files held so; a state still unsaved is written (or its paced write
  // planned) before they go.
  // A drain that took nothing new in still writes a state left unsaved by an earlier failed write,
  // so that the files it holds can go.
  if (drained && (!drained->appliedFiles.empty() || store().stateFile().hasUnsavedChanges())) {
    store().stateFile().removeOnceSaved(std::move(drained->appliedFiles));
  }
  // Once a backlog's listing is done, the folder is listed once more at once: what arrived while
  // it was taken in follows without waiting for the change signal.
  if (drained && drained->more) {
    inboxBacklog_ = true;
    continueDrainingInbox();
  } else if (drained && std::exchange(inboxBacklog_, false)) {
    continueDrainingInbox();
  }

  if (didChange) {
    const Date at = context_.currentDate();
    // New readings count as activity: the timer leaves any back-off at once.
    refreshScheduler_->noteExternalChange(store().snapshot().lastSnapshot(), at);
    if (snapshotWrite == SnapshotWrite::atOnce) {
      pullRefreshForward(at);
      links_.evaluateUsageAlerts(at);
    }
  }
}

void RefreshCoordinator::handleInboxChange() { drainInbox(SnapshotWrite::atOnce); }

void RefreshCoordinator::continueDrainingInbox() {
  if (inboxDrainPosted_ || context_.isShuttingDown()) return;
  inboxDrainPosted_ = true;
  context_.executor().post([weak = context_.weakContext(), this] {
    const auto state = weak.lock();
    if (!state) return;
    inboxDrainPosted_ = false;
    // What is left waits in the inbox for the next start.
    if (!context_.isShuttingDown()) drainInbox(SnapshotWrite::atOnce);
  });
}

Result<Ok, UsageStoreError> RefreshCoordinator::applyInboxEnvelope(const BridgeInboxEnvelope& envelope,
                                                                   bool& didChange) {
  const AIProvider provider = providerOf(envelope.provider);
  const std::vector<AccountProfile> accounts = store().accounts().accounts(provider);
  const AccountProfile active = store().accounts().activeAccount(provider);
  const auto account = StatusLineAttribution::resolveEnvelopeAccount(envelope, accounts, active);
  if (!account) {
    // Never lost: kept for the person to link or discard.
    return store().status().addPendingUnlinkedEvent(StatusLineAttribution::pendingEvent(envelope),
                                                    context_.currentDate());
  }

  // A keyed fingerprint replaces a missing or legacy one, never the other way round, and two keyed
  // fingerprints do not replace each other here.
  std::optional<std::string> fingerprint;
  if (envelope.accountFingerprint) {
    const auto& stored = account->externalFingerprint;
    if (!stored || (AccountHasher::isLegacyFingerprint(*stored) &&
                    startsWith(*envelope.accountFingerprint, AccountHasher::hmacV1Prefix))) {
      fingerprint = envelope.accountFingerprint;
    }
  }
  if (auto bound = store().accounts().updateAccountIdentity(account->accountKey, fingerprint, envelope.planLabel,
                                                            envelope.accountSyncFingerprint, context_.currentDate());
      !bound) {
    return bound;
  }
  const std::vector<UsageObservation> observations =
      StatusLineAttribution::envelopeObservations(envelope, account->accountKey);
  // Staleness and duplicates are judged against the moment the CLI reported.
  if (auto merged = store().history().ingest(observations, envelope.observedAt); !merged) return merged.error();
  if (auto cleared = store().status().setFailure(std::nullopt, provider, std::nullopt, context_.currentDate());
      !cleared)
    return cleared;
  didChange = true;
  return Ok{};
}

void RefreshCoordinator::recordInboxError(const std::string& code) {
  (void)store().status().recordDiagnostic(std::nullopt, code, context_.currentDate());
}

void RefreshCoordinator::forceSyncSnapshotToWidget() {
  const ResolvedAppLanguage lang = context_.language();
  // Every widget reloads below; the publisher's own check then finds nothing new.
  const StatePublisher::Hold publishing = publisher_.hold();
  const auto published = store().publishSnapshot(context_.currentDate());
  if (!published) {
    context_.setStatusBanner(text(lang, "위젯 동기화 실패: ", "Widget sync failed: ") +
                             published.error().errorDescription(lang));
    return;
  }
  lastWidgetReloadedSnapshot_ = store().snapshot().lastSnapshot();
  context_.widgetCenter().reloadAllTimelines();
  context_.setStatusBanner(text(lang, "현재 사용량 기록을 위젯 저장소에 동기화했습니다.",
                                "Synced the current usage to the widget storage."));
}

}  // namespace brelt
