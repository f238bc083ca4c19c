// When the devices are brought in step, and how that went.

#include "app/controller/CloudSyncController.h"

#include <algorithm>
#include <utility>

#include "app/controller/CloudSyncFingerprints.h"
#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "base/AccountHasher.h"
#include "base/BundleInfo.h"
#include "base/ContainerLocator.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/engine/RefreshOutcome.h"
#include "core/store/UsageStore.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/CloudSyncError.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "core/sync/SyncAlertEvent.h"
#include "core/sync/SyncMerger.h"

namespace brelt {

namespace {

constexpr std::int64_t kMaxConflictRetries = 3;

}  // namespace

CloudSyncController::CloudSyncController(ControllerContext& context, Services services, Links links)
    : context_(context), published_(context.published()), links_(std::move(links)) {
  Executor& executor = context_.executor();
  WorkerPool& pool = context_.workerPool();
  const Clock* clock = &context_.clock();
  UsageStore& store = context_.store();

  cloudSyncDeviceID_ = store.cloudSyncDeviceID();
  // The embedded database's file where an earlier version kept it moves into the data folder on
  // start, also while sync is off. A failure leaves it where it is; opening the database says why.
  if (!services.cloudDatabaseFactory && ContainerLocator::checkAppSupportDirectory(store.appSupportDirectory())) {
    (void)SQLiteCloudDatabase::adoptEarlierFile(SQLiteCloudDatabase::earlierDefaultFile(store.appSupportDirectory()),
                                                SQLiteCloudDatabase::defaultFile(store.appSupportDirectory()));
  }

  // The coordinator owns the transport; the database opens on first use. A server named in the
  // defaults (or the bundle information) replaces the embedded file; its string is kept in memory
  // only, and a string the server database refuses fails every sync with why rather than falling
  // back to the file.
  CloudKitSyncTransport::DatabaseFactory databaseFactory = std::move(services.cloudDatabaseFactory);
  const std::optional<std::string> server = configuredSyncServer(context_.userDefaults(), context_.bundle());
  published_.cloudSyncThisComputerOnly.set(!server && !databaseFactory && !services.cloudSyncTransport);
  if (!databaseFactory && server) {
    databaseFactory = [configured = *server, &executor, &pool,
                       clock]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
      auto opened = PostgresCloudDatabase::open(configured, executor, pool, [clock] { return clock->now(); });
      if (!opened) return opened.error().description;
      return std::shared_ptr<CloudDatabase>(std::move(opened).value());
    };
  }
  if (!databaseFactory) {
    databaseFactory = [folder = store.appSupportDirectory(),
                       file = SQLiteCloudDatabase::defaultFile(store.appSupportDirectory()), &executor, &pool,
                       clock]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
      // Never opened through a link in place of Brelt's folder.
      if (auto own = ContainerLocator::checkAppSupportDirectory(folder); !own) {
        return own.error().errorDescription(ResolvedAppLanguage::en);
      }
      // The file an earlier version kept elsewhere is brought over first; until that succeeds the
      // database is not opened, so that no second, empty one starts beside it.
      if (auto adopted = SQLiteCloudDatabase::adoptEarlierFile(SQLiteCloudDatabase::earlierDefaultFile(folder), file);
          !adopted) {
        return adopted.error().description;
      }
      auto opened = SQLiteCloudDatabase::open(file, executor, pool, [clock] { return clock->now(); });
      if (!opened) return opened.error().description;
      return std::shared_ptr<CloudDatabase>(std::move(opened).value());
    };
  }
  std::shared_ptr<CloudSyncTransport> transport = std::move(services.cloudSyncTransport);
  if (!transport) {
    transport =
        std::make_shared<CloudKitSyncTransport>(std::string(CloudSyncSchema::containerIdentifier), context_.bundle(),
                                                std::move(databaseFactory), [clock] { return clock->now(); });
  }
  cloudSyncCoordinator_ =
      std::make_shared<CloudSyncCoordinator>(CloudSyncRole::collector, cloudSyncDeviceID_, std::move(transport),
                                             store.appSupportDirectory(), kMaxConflictRetries);
  // An account is named under the shared key by the Claude sign-in read at that moment or by the
  // Antigravity account its status line last named, else by what the identity read of the pass that
  // took the key over found of it.
  auto namedAccounts = std::make_shared<std::map<std::string, std::string>>();
  cloudSyncCoordinator_->setFingerprintSource(
      [claude = signedInSyncFingerprints(ContainerLocator::homeDirectoryURL(), store.appSupportDirectory()),
       namedAccounts](const AccountProfile& profile) -> std::optional<std::string> {
        if (auto named = claude(profile)) return named;
        if (const auto it = namedAccounts->find(profile.accountKey); it != namedAccounts->end()) return it->second;
        return std::nullopt;
      });
  cloudSyncCoordinator_->setIdentityReader([alive = alive_, namedAccounts](std::set<AIProvider> providers) {
    return readIdentities(alive, std::move(providers), namedAccounts);
  });

  if (!published_.iCloudSyncEnabled.get()) {
    published_.cloudSyncStatus.set(CloudSyncStatus::disabled());
  } else if (published_.lastCloudSyncAt.get()) {
    published_.cloudSyncStatus.set(syncedStatus(*published_.lastCloudSyncAt.get(), SyncState(store.state())));
  } else {
    published_.cloudSyncStatus.set(CloudSyncStatus::idle());
  }
}

CloudSyncController::~CloudSyncController() {
  *alive_ = nullptr;
  // A pass that still holds the coordinator hands no notice to this part any more.
  cloudSyncCoordinator_->transport().setRemoteChangeHandler(nullptr);
}

std::optional<std::string> configuredSyncServer(const UserDefaults& defaults, const BundleInfo& bundle) {
  std::optional<std::string> server = defaults.string(PostgresCloudDatabase::configurationKey);
  if (!server || server->empty()) {
    const auto fromBundle = bundle.object(PostgresCloudDatabase::configurationKey);
    server = fromBundle && fromBundle->is_string() ? std::optional<std::string>(fromBundle->get<std::string>())
                                                   : std::nullopt;
  }
  if (server && server->empty()) return std::nullopt;
  return server;
}

Task<void> CloudSyncController::syncCloudNow(RefreshTrigger trigger) {
  // A pass requested while one runs is dropped, not queued.
  if (context_.isShuttingDown() || !published_.iCloudSyncEnabled.get() || published_.isSyncingCloud.get()) co_return;
  published_.isSyncingCloud.set(true);
  published_.cloudSyncStatus.set(CloudSyncStatus::syncing());
  UsageStore& store = context_.store();
  const Date now = context_.currentDate();
  const bool reported = trigger == RefreshTrigger::manual;

  const std::weak_ptr<ControllerContext> weak = context_.weakContext();
  const auto coordinator = cloudSyncCoordinator_;  // alive for the whole pass
  // The last pass's record, when the store still holds it, is given again rather than copied.
  const auto localState = lastPassStateIsCurrent() ? lastPassState_ : std::make_shared<const SyncState>(store.state());
  noteLastPassState(localState);
  remoteChangeDuringPass_ = false;
  const NotificationScheduleSettings schedule =
      store.state().notificationScheduleSettings.value_or(NotificationScheduleSettings{});
  auto outcome = co_await coordinator->synchronize(localState, schedule, now);
  const auto self = weak.lock();
  if (!self) co_return;
  // Switched off while the pass waited: the switch's `disabled` stays, and neither the merged
  // record nor the received alerts are taken in. The store keeps its own data; the next pass after
  // switching on merges again.
  if (!published_.iCloudSyncEnabled.get()) {
    coordinator->forgetSettledCloudCopy();
    published_.isSyncingCloud.set(false);
    co_return;
  }

  std::optional<std::string> failureMessage;
  bool unreachable = false;
  if (!outcome.ok()) {
    failureMessage = noteFailedPass(outcome.error(), reported, now, unreachable);
  } else {
    failureMessage = takeInOutcome(std::move(outcome).value(), localState, *coordinator, reported, now);
  }
  if (failureMessage) {
    published_.cloudSyncStatus.set(CloudSyncStatus::failed(*failureMessage));
    (void)store.status().recordDiagnostic(std::nullopt, std::string(DiagnosticLogEntry::deviceSyncFailedCode), now);
    if (reported) {
      context_.setStatusBanner(text(context_.language(), "기기 간 동기화 실패: ", "Device sync failed: ") +
                               *failureMessage);
    }
  }
  published_.isSyncingCloud.set(false);
  planAfterPass(unreachable, outcome.ok());
}

std::optional<std::string> CloudSyncController::noteFailedPass(const CloudSyncError& error, bool reported, Date now,
                                                               bool& unreachable) {
  const ResolvedAppLanguage language = context_.language();
  if (!error.is(CloudSyncTransportError::Case::unavailable)) return localizedMessage(error, language);
  const CloudSyncAvailability availability = error.transportError()->availability;
  published_.cloudSyncStatus.set(CloudSyncStatus::unavailable(availability));
  // A database that cannot be reached (a server down when Brelt starts, say) is a failure and
  // logged as every other failed pass is; no account or no entitlement is a status only.
  if (availability.kind == CloudSyncAvailability::Case::error) {
    (void)context_.store().status().recordDiagnostic(std::nullopt,
                                                     std::string(DiagnosticLogEntry::deviceSyncFailedCode), now);
    unreachable = true;
  }
  if (reported) context_.setStatusBanner(availability.description(language));
  return std::nullopt;
}

std::optional<std::string> CloudSyncController::takeInOutcome(CloudSyncOutcome outcome,
                                                              std::shared_ptr<const SyncState> given,
                                                              CloudSyncCoordinator& coordinator, bool reported,
                                                              Date now) {
  UsageStore& store = context_.store();
  const SyncState& localState = *given;
  const ResolvedAppLanguage language = context_.language();
  const Date syncedAt = outcome.syncedAt;
  // The store may have changed while the pass waited (a refresh, the inbox, a setting, an
  // account): the merged record then goes onto what it holds now instead of replacing it.
  const bool changedMeanwhile =
      lastPassState_ == given ? !lastPassStateIsCurrent() : !localState.isHeldBy(store.state());
  // Until a profile whose fingerprint the shared key replaced is named again, the other devices'
  // profiles that may be its own account stay out.
  const std::size_t mergedProfiles = outcome.mergedState.profiles.size();
  SyncState taken = SyncMerger::withoutProfilesAwaitingRekey(
      std::move(outcome.mergedState), localState, store.state().activeAccountKeysByProvider(), outcome.syncKeyID);
  // What stayed out is merged again, whole, by a later pass.
  const bool heldBack = taken.profiles.size() != mergedProfiles;
  if (heldBack) coordinator.forgetSettledCloudCopy();
  bool changed = false;
  if (!changedMeanwhile && !heldBack && !outcome.didChangeLocalState) {
    // The store still holds what the pass was given, and the merge changed nothing of it: only the
    // time is noted, without comparing the record once more.
    if (auto noted = store.noteCloudSyncAt(syncedAt, now); !noted.ok()) {
      return localizedMessage(noted.error(), language);
    }
    noteLastPassState(std::move(given));
  } else {
    if (changedMeanwhile) taken = SyncMerger::rebase(SyncState(store.state()), localState, taken);
    auto applied = store.applySyncedState(std::move(taken), syncedAt, now);
    if (!applied.ok()) return localizedMessage(applied.error(), language);
    changed = applied.value().changed;
    // Nothing taken in and nothing changed meanwhile: the store holds what the pass was given.
    noteLastPassState(!changed && !changedMeanwhile
                          ? std::move(given)
                          : std::make_shared<const SyncState>(std::move(applied.value().held)));
  }
  published_.lastCloudSyncAt.set(syncedAt);
  published_.cloudSyncStatus.set(syncedStatus(syncedAt, *lastPassState_));
  // Readings of other devices count as readings here: a window of theirs that resets before the
  // planned refresh brings it forward.
  if (changed && links_.pullRefreshForward) links_.pullRefreshForward(now);
  if (outcome.adoptedRemoteSyncKey) {
    (void)store.status().recordDiagnostic(std::nullopt, std::string(DiagnosticLogEntry::deviceSyncKeyAdoptedCode), now);
  }
  for (const auto& event : outcome.deliveredAlerts) {
    links_.postNotification("cloud-alert-" + event.id, event.notificationMessage(now, language), true, event.provider);
  }
  if (reported) {
    context_.setStatusBanner(
        text(language, "동기화 데이터베이스와 동기화를 완료했습니다.", "Finished syncing with the sync database."));
  }
  // What changed meanwhile is not in the cloud yet.
  if (changedMeanwhile) scheduleCloudSync(1.0);
  // What the other device wrote is taken in, but it reads nothing this one saves until it is updated.
  if (outcome.earlierVersionWriter) {
    return localizedMessage(CloudSyncError(CloudSyncTransportError::earlierVersionWriter()), language);
  }
  return std::nullopt;
}

bool CloudSyncController::lastPassStateIsCurrent() {
  if (!lastPassState_) return false;
  const UsageStore& store = context_.store();
  if (store.revision() == lastPassRevision_) return true;
  if (!lastPassState_->isHeldBy(store.state())) return false;
  lastPassRevision_ = store.revision();
  return true;
}

void CloudSyncController::noteLastPassState(std::shared_ptr<const SyncState> state) {
  lastPassState_ = std::move(state);
  lastPassRevision_ = context_.store().revision();
}

void CloudSyncController::planAfterPass(bool unreachable, bool succeeded) {
  // A database that could not be reached is tried again soon, until it answers: the notices of
  // other devices' saves only come once it has been reached, and the next refresh may be an hour
  // away. The pass that reaches it brings this device up to date.
  if (unreachable) {
    retryDelay_ = retryDelay_ ? std::min(*retryDelay_ * 2, retryMostSeconds) : retryFirstSeconds;
    scheduleCloudSync(*retryDelay_);
    return;
  }
  if (succeeded) retryDelay_.reset();
  // Another device saved while this pass ran, perhaps after it read the cloud's copy.
  if (remoteChangeDuringPass_) {
    remoteChangeDuringPass_ = false;
    scheduleCloudSync(remoteChangeDelaySeconds);
  }
}

CloudSyncStatus CloudSyncController::syncedStatus(Date at, const SyncState& state) const {
  if (published_.cloudSyncThisComputerOnly.get()) return CloudSyncStatus::savedOnThisComputer(at);
  return CloudSyncStatus::synced(at, CloudSyncStatus::localOnlyProfileCount(state));
}

Task<void> CloudSyncController::readIdentities(std::shared_ptr<CloudSyncController*> alive,
                                               std::set<AIProvider> providers,
                                               std::shared_ptr<std::map<std::string, std::string>> namedAccounts) {
  Task<void> read;
  {
    CloudSyncController* sync = *alive;
    if (sync == nullptr) co_return;
    const auto self = sync->context_.retain();
    if (!self || self->isShuttingDown() || !sync->links_.readCodexIdentity) co_return;
    // The fingerprint source itself reads the Claude sign-in and the Antigravity account that the
    // status line last named.
    if (!providers.contains(AIProvider::openai) || !self->enabledProviders().contains(AIProvider::openai)) co_return;
    read = sync->links_.readCodexIdentity();
  }
  co_await std::move(read);
  CloudSyncController* sync = *alive;
  if (sync == nullptr) co_return;
  namedAccounts->clear();
  for (const auto& profile : sync->context_.store().state().accounts) {
    if (profile.syncFingerprint) (*namedAccounts)[profile.accountKey] = *profile.syncFingerprint;
  }
}

void CloudSyncController::scheduleCloudSync(double after) {
  if (context_.isShuttingDown() || !published_.iCloudSyncEnabled.get()) return;
  if (cloudSyncDebounceTask_) cloudSyncDebounceTask_->cancel();
  ControllerTask task;
  cloudSyncDebounceTask_ = task;
  Executor& executor = context_.executor();
  const Date now = context_.currentDate();
  Date wakeAt = now.addingTimeInterval(after);
  if (cloudSyncWaitingSince_) {
    wakeAt = std::min(wakeAt, std::max(now, cloudSyncWaitingSince_->addingTimeInterval(maxCloudSyncWaitSeconds)));
  } else {
    cloudSyncWaitingSince_ = now;
  }
  spawn(executor,
        [](std::weak_ptr<ControllerContext> weak, CloudSyncController* sync, Executor& on, Date at,
           ControllerTask pending) -> Task<void> {
          co_await sleepUntil(on, at, pending.stop->get_token());
          Task<void> pass;
          {
            const auto self = weak.lock();
            if (!self || pending.isCancelled()) co_return;
            sync->cloudSyncWaitingSince_.reset();
            if (self->isShuttingDown() || !sync->published_.iCloudSyncEnabled.get()) co_return;
            pass = sync->syncCloudNow(RefreshTrigger::automatic);
          }
          co_await pass;
        }(context_.weakContext(), this, executor, wakeAt, task));
}

void CloudSyncController::setICloudSyncEnabled(bool enabled) {
  if (context_.isShuttingDown() || enabled == published_.iCloudSyncEnabled.get()) return;
  if (!context_.store().settings().setICloudSyncEnabled(enabled).ok()) {
    context_.setStatusBanner(
        text(context_.language(), "다중 기기 동기화 설정 저장 실패", "Could not save the multi-device sync setting"));
    return;
  }
  published_.iCloudSyncEnabled.set(enabled);
  if (!enabled) {
    cancelWaitingPass();
    published_.cloudSyncStatus.set(CloudSyncStatus::disabled());
    return;
  }
  published_.cloudSyncStatus.set(CloudSyncStatus::idle());
  spawn(context_.executor(), [](std::weak_ptr<ControllerContext> weak, CloudSyncController* sync) -> Task<void> {
    Task<void> pass;
    {
      const auto self = weak.lock();
      if (!self) co_return;
      pass = sync->syncCloudNow(RefreshTrigger::manual);
    }
    co_await pass;
  }(context_.weakContext(), this));
}

bool CloudSyncController::isCloudKitProvisioned() const {
  return CloudKitSyncTransport::isCloudKitProvisioned(CloudSyncSchema::containerIdentifier, context_.bundle());
}

std::string CloudSyncController::cloudSyncKeyID() const {
  return AccountHasher::syncKeyID(context_.store().appSupportDirectory());
}

void CloudSyncController::enqueueOutgoingAlerts(std::vector<SyncAlertEvent> events) {
  if (!published_.iCloudSyncEnabled.get() || events.empty()) return;
  context_.executor().post([weak = context_.weakContext(), this, events = std::move(events)] {
    if (const auto self = weak.lock()) cloudSyncCoordinator_->enqueueOutgoingAlerts(events);
  });
  scheduleCloudSync(1.0);
}

void CloudSyncController::cancelWaitingPass() {
  if (cloudSyncDebounceTask_) cloudSyncDebounceTask_->cancel();
  cloudSyncDebounceTask_.reset();
  cloudSyncWaitingSince_.reset();
  retryDelay_.reset();
}

void CloudSyncController::stop() {
  cancelWaitingPass();
  followsStoreChanges_ = false;
  // Waits for a notice being handed over: none comes once this returns.
  cloudSyncCoordinator_->transport().setRemoteChangeHandler(nullptr);
}

void CloudSyncController::followStoreChanges() {
  if (followsStoreChanges_ || context_.isShuttingDown()) return;
  followsStoreChanges_ = true;
  if (!lastPassState_) noteLastPassState(std::make_shared<const SyncState>(context_.store().state()));
  const std::weak_ptr<ControllerContext> weak = context_.weakContext();
  Executor& executor = context_.executor();
  cloudSyncCoordinator_->transport().setRemoteChangeHandler([weak, this, &executor] {
    executor.post([weak, this] {
      if (const auto self = weak.lock()) noteRemoteChange();
    });
  });
}

void CloudSyncController::noteStoreChange() {
  // Looked at once the operation that changed the store has ended (a pass notes what it left).
  if (!followsStoreChanges_ || storeChangePosted_) return;
  storeChangePosted_ = true;
  context_.executor().post([weak = context_.weakContext(), this] {
    const auto self = weak.lock();
    if (!self) return;
    storeChangePosted_ = false;
    if (context_.isShuttingDown() || !published_.iCloudSyncEnabled.get()) return;
    if (published_.isSyncingCloud.get() || cloudSyncWaitingSince_) return;
    // Most changes (a refresh's times, the diagnostic log) leave the shared record as the last pass
    // left it, which is told without copying it (a reading changes the latest day, which the
    // comparison looks at first).
    if (lastPassStateIsCurrent() ||
        (lastPassState_ && CloudSyncCoordinator::isContentEqual(*lastPassState_, context_.store().state()))) {
      return;
    }
    scheduleCloudSync(storeChangeDelaySeconds);
  });
}

void CloudSyncController::noteRemoteChange() {
  if (context_.isShuttingDown() || !published_.iCloudSyncEnabled.get()) return;
  if (published_.isSyncingCloud.get()) {
    remoteChangeDuringPass_ = true;
    return;
  }
  if (cloudSyncWaitingSince_) return;  // the waiting pass reads the cloud anyway
  scheduleCloudSync(remoteChangeDelaySeconds);
}

}  // namespace brelt
