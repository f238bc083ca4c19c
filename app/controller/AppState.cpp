#include "app/controller/AppState.h"

#include <cassert>
#include <utility>

#include "app/controller/AppStateServices.h"
#include "app/controller/CLIIntegration.h"
#include "app/controller/CloudSyncController.h"
#include "app/controller/ControllerContext.h"
#include "app/controller/NoticesAndAlerts.h"
#include "app/controller/NotificationPoster.h"
#include "app/controller/ProviderReads.h"
#include "app/controller/RefreshCoordinator.h"
#include "app/controller/SettingsOperations.h"
#include "app/controller/SignInFlows.h"
#include "app/controller/StatePublisher.h"
#include "base/FileUserDefaults.h"
#include "base/Text.h"
#include "core/store/UsageStore.h"
#include "core/sync/SyncAlertEvent.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "providers/ClaudeAuthChecker.h"

namespace brelt {

/// What the parts of the controller reach of it.
class AppState::Context final : public ControllerContext {
 public:
  explicit Context(AppState& state) : state_(state) {}

  [[nodiscard]] Executor& executor() const override { return *state_.services_->executor; }
  [[nodiscard]] WorkerPool& workerPool() const override { return *state_.services_->workerPool; }
  [[nodiscard]] const Clock& clock() const override { return *state_.services_->clock; }
  [[nodiscard]] UserDefaults& userDefaults() const override { return state_.userDefaults(); }
  [[nodiscard]] WidgetCenter& widgetCenter() const override { return state_.widgetCenter(); }
  [[nodiscard]] const BundleInfo& bundle() const override { return state_.bundle(); }

  [[nodiscard]] UsageStore& store() const override { return *state_.store_; }
  [[nodiscard]] PublishedControllerState& published() const override { return state_; }
  [[nodiscard]] bool isShuttingDown() const override { return state_.isShuttingDown_; }
  [[nodiscard]] ResolvedAppLanguage language() const override { return state_.settings_->language(); }
  [[nodiscard]] std::set<AIProvider> enabledProviders() const override { return state_.enabledProviders(); }
  void setStatusBanner(std::optional<std::string> message) override {
    state_.statusBannerMessage.set(std::move(message));
  }
  [[nodiscard]] std::weak_ptr<ControllerContext> weakContext() override {
    // Shares the controller's ownership: holding the context holds the controller. Empty while the
    // controller is made or once it is gone.
    const std::shared_ptr<AppState> state = state_.weak_from_this().lock();
    if (!state) return {};
    return std::shared_ptr<ControllerContext>(state, this);
  }

 private:
  AppState& state_;
};

std::shared_ptr<AppState> AppState::make(AppStateServices services) {
  // The constructor is private; the controller only ever lives in a shared pointer, which every
  // task and handler it starts holds weakly.
  std::shared_ptr<AppState> state(new AppState(std::move(services)));
  state->finishStartUp();
  return state;
}

namespace {

// Each part is made from the services it alone uses and the parts it is handed, all made before
// it: what a function below takes is all that part reaches of the rest of the controller, so no
// link can reach a part that does not exist yet. The one way back is the publisher's, which is
// made before the parts and reaches the refresh coordinator and sync once they exist.

std::unique_ptr<ProviderReads> makeProviderReads(ControllerContext& context, const AppStateServices& given) {
  // No process yet: the app server starts with the first Codex read.
  return std::make_unique<ProviderReads>(context, ProviderReads::Services{
                                                      .codexTransportFactory = given.codexTransportFactory,
                                                      .cliUsageLatch = given.cliUsageLatch,
                                                  });
}

std::unique_ptr<CLIIntegration> makeCLIIntegration(ControllerContext& context, const AppStateServices& given,
                                                   ProviderReads& reads) {
  return std::make_unique<CLIIntegration>(context,
                                          CLIIntegration::Services{
                                              .programDirectory = given.programDirectory,
                                          },
                                          CLIIntegration::Links{
                                              .clearUsageLatch =
                                                  [&reads](BridgeProvider cli) {
                                                    reads.cliUsageLatch().clear(cli);
                                                    reads.updateLatchedCLIProviders();
                                                  },
                                          });
}

std::unique_ptr<CloudSyncController> makeCloudSync(ControllerContext& context, const AppStateServices& given,
                                                   const NotificationPoster& poster, ProviderReads& reads,
                                                   std::function<void(Date)> pullRefreshForward) {
  // The coordinator and its transport, and the sync status the stored state implies.
  return std::make_unique<CloudSyncController>(
      context,
      CloudSyncController::Services{
          .cloudDatabaseFactory = given.cloudDatabaseFactory,
          .cloudSyncTransport = given.cloudSyncTransport,
      },
      CloudSyncController::Links{
          .postNotification =
              [&poster](std::string identifier, const RefreshNotificationText::Message& message, bool playsSound,
                        std::optional<AIProvider> provider) {
                poster.post(std::move(identifier), message, playsSound, provider);
              },
          .readCodexIdentity =
              [&reads] {
                return reads.refreshCodex(CodexCache::bypassed, AccountBinding::keepProfiles, SnapshotWrite::atOnce);
              },
          .pullRefreshForward = std::move(pullRefreshForward),
      });
}

std::unique_ptr<NoticesAndAlerts> makeNotices(ControllerContext& context, const AppStateServices& given,
                                              CloudSyncController& sync) {
  // The notification delegate is handed to the centre at the end of start-up.
  return std::make_unique<NoticesAndAlerts>(
      context,
      NoticesAndAlerts::Services{
          .notificationCenter = given.notificationCenter,
      },
      NoticesAndAlerts::Links{
          .deviceID = [&sync] { return sync.deviceID(); },
          .enqueueOutgoingAlerts =
              [&sync](std::vector<SyncAlertEvent> events) { sync.enqueueOutgoingAlerts(std::move(events)); },
      });
}

std::unique_ptr<RefreshCoordinator> makeRefreshCoordinator(ControllerContext& context, const AppStateServices& given,
                                                           StatePublisher& publisher, ProviderReads& reads,
                                                           CLIIntegration& cli, NoticesAndAlerts& notices,
                                                           CloudSyncController& sync) {
  // The timer (unarmed), the scheduler, the widget reload baseline and the inbox (not watched yet).
  return std::make_unique<RefreshCoordinator>(
      context, publisher,
      RefreshCoordinator::Services{
          .workspace = given.workspace,
      },
      RefreshCoordinator::Links{
          .readCLIUsage =
              [&reads](BridgeProvider provider, std::stop_token stop) {
                return reads.readCLIUsage(provider, SnapshotWrite::withRun, std::move(stop));
              },
          .readCodex =
              [&reads](CodexCache cache, std::stop_token stop) {
                return reads.refreshCodex(cache, AccountBinding::keepProfiles, SnapshotWrite::withRun, std::move(stop));
              },
          .checkGoogleSignIn = [&reads](SnapshotWrite write) { reads.refreshGoogleAuthStatus(write); },
          .detectStatusLines = [&cli] { cli.refreshStatusLineState(); },
          .detectEnvironment = [&cli] { cli.refreshEnvironmentStatus(); },
          .finishRefresh = [&notices](RefreshTrigger trigger, std::set<AIProvider> scope,
                                      Date startedAt) { notices.finishRefresh(trigger, std::move(scope), startedAt); },
          .evaluateUsageAlerts = [&notices](Date now) { notices.evaluateUsageAlerts(now); },
          .scheduleCloudSync = [&sync](double after) { sync.scheduleCloudSync(after); },
      });
}

std::unique_ptr<SignInFlows> makeSignInFlows(ControllerContext& context, const AppStateServices& given,
                                             ProviderReads& reads, CLIIntegration& cli, RefreshCoordinator& refreshes) {
  return std::make_unique<SignInFlows>(
      context,
      SignInFlows::Services{
          .workspace = given.workspace,
          .terminalLauncherOpener = given.terminalLauncherOpener,
          .desktopAppLauncher = given.desktopAppLauncher,
          .installScriptSessionFactory = given.installScriptSessionFactory,
      },
      SignInFlows::Links{
          .codexClient = reads.codexClient(),
          .readCodex =
              [&reads](CodexCache cache, AccountBinding binding) {
                return reads.refreshCodex(cache, binding, SnapshotWrite::atOnce);
              },
          .checkClaudeSignIn =
              [&reads](AccountBinding binding) {
                return reads.refreshClaudeAuthStatus(binding, SnapshotWrite::atOnce);
              },
          .checkGoogleSignIn = [&reads] { reads.refreshGoogleAuthStatus(SnapshotWrite::atOnce); },
          .refresh = [&refreshes](
                         std::set<AIProvider> scope, bool force,
                         RefreshTrigger trigger) { return refreshes.refresh(std::move(scope), force, trigger); },
          .detectEnvironment = [&cli] { cli.refreshEnvironmentStatus(); },
      });
}

std::unique_ptr<SettingsOperations> makeSettings(ControllerContext& context, StatePublisher& publisher,
                                                 ProviderReads& reads, NoticesAndAlerts& notices,
                                                 RefreshCoordinator& refreshes) {
  return std::make_unique<SettingsOperations>(
      context, publisher,
      SettingsOperations::Links{
          .rearmRefresh = [&refreshes](Date now) { refreshes.rearmRefresh(now); },
          .rescheduleRefresh = [&refreshes](Date now) { refreshes.rescheduleRefresh(now); },
          .refreshProvider =
              [&refreshes](AIProvider provider) {
                return refreshes.refresh({provider}, false, RefreshTrigger::automatic);
              },
          .evaluateUsageAlerts = [&notices](Date now) { notices.evaluateUsageAlerts(now); },
          .terminateCodexTransport = [&reads] { reads.terminateCodexTransport(); },
      });
}

}  // namespace

AppState::AppState(AppStateServices services)
    : services_(std::make_unique<AppStateServices>(std::move(services))), context_(std::make_unique<Context>(*this)) {
  const AppStateServices& given = *services_;
  assert(given.executor != nullptr && given.workerPool != nullptr && given.clock != nullptr);
  if (given.userDefaults == nullptr) ownedUserDefaults_ = std::make_unique<FileUserDefaults>();
  if (given.widgetCenter == nullptr) ownedWidgetCenter_ = std::make_unique<SignalWidgetCenter>();
  // Each step uses what the steps before it made: the adoption and the language override read the
  // migrated defaults, the parts read the store and what was published from it, and a failed save
  // is told in the language that the settings, made last, hold.
  migrateLegacyDefaults();
  openStore();
  adoptLegacyDisplaySettings();
  publishStoredState();
  makeParts();
  reportSaveFailures();
}

void AppState::openStore() {
  const AppStateServices& given = *services_;
  store_ =
      std::make_unique<UsageStore>(given.appSupportDirectory, given.appGroupDirectory, given.widgetContainerSnapshotURL,
                                   FileManager::defaultManager(), context_->currentDate(), *given.clock);
  if (given.readingSavePacingSeconds > 0) {
    store_->stateFile().paceSaves(*given.executor, given.readingSavePacingSeconds);
  }
  // Every announced change of the store reaches the views, the widgets, the timer and sync here.
  // Made before the parts, which hold it while they work: until the refresh coordinator and sync
  // exist, the steps that reach them are left out.
  publisher_ = std::make_unique<StatePublisher>(*store_, StatePublisher::Steps{
                                                             .publishValues = [this] { reloadPublishedState(); },
                                                             .reloadWidgets =
                                                                 [this] {
                                                                   if (refreshes_)
                                                                     refreshes_->reloadWidgetIfNeeded(false);
                                                                 },
                                                             .replanRefresh =
                                                                 [this] {
                                                                   if (refreshes_) refreshes_->replanIfInputsChanged();
                                                                 },
                                                             .noteSyncChange =
                                                                 [this] {
                                                                   if (cloudSync_) cloudSync_->noteStoreChange();
                                                                 },
                                                         });
}

void AppState::adoptLegacyDisplaySettings() {
  // A failed adoption counts as none.
  const UserDefaults& defaults = userDefaults();
  const auto groupsAdopted =
      store_->settings().adoptLegacyAntigravityDisplayGroups(defaults.string("menuBarAntigravityGroups"));
  const auto basisAdopted = store_->settings().adoptLegacyUsageValueBasis(defaults.string("menuBarValueBasis"));
  if ((groupsAdopted.ok() && groupsAdopted.value()) || (basisAdopted.ok() && basisAdopted.value())) {
    (void)store_->publishSnapshot(context_->currentDate());
    widgetCenter().reloadTimelines(WidgetCenter::applicationWidgetKind);
  }
}

void AppState::publishStoredState() {
  const AppPrivateState& state = store_->state();
  snapshot.set(store_->snapshot().lastSnapshot());
  appAppearance.set(state.appAppearance());
  appLanguage.set(state.appLanguage());
  iCloudSyncEnabled.set(state.iCloudSyncEnabled.value_or(false));
  lastCloudSyncAt.set(state.lastCloudSyncAt);
}

void AppState::makeParts() {
  const AppStateServices& given = *services_;
  ControllerContext& context = *context_;
  providerReads_ = makeProviderReads(context, given);
  cliIntegration_ = makeCLIIntegration(context, given, *providerReads_);
  poster_ = std::make_unique<NotificationPoster>(context, given.notificationCenter);
  // The refresh coordinator is made after sync, which reaches it once it exists.
  cloudSync_ = makeCloudSync(context, given, *poster_, *providerReads_, [this](Date at) {
    if (refreshes_) refreshes_->pullRefreshForward(at);
  });
  notices_ = makeNotices(context, given, *cloudSync_);
  refreshes_ =
      makeRefreshCoordinator(context, given, *publisher_, *providerReads_, *cliIntegration_, *notices_, *cloudSync_);
  signIn_ = makeSignInFlows(context, given, *providerReads_, *cliIntegration_, *refreshes_);
  // Last, though the controller's language is theirs: no part speaks while it is made.
  settings_ = makeSettings(context, *publisher_, *providerReads_, *notices_, *refreshes_);
  settings_->loadLanguageOverride();
}

void AppState::reportSaveFailures() {
  // A state that cannot be written is said where the person looks, not only in the log the store
  // writes: the banner, the diagnostics page and a notification. A failure already met while the
  // controller was made is told at once.
  // The banner goes once a write succeeds again.
  store_->stateFile().setSaveFailureHandler([this](const std::optional<UsageStoreError>& error) {
    const auto lang = language();
    if (!error) {
      if (statusBannerMessage.get() == savedFailureBanner_) statusBannerMessage.set(std::nullopt);
      savedFailureBanner_.reset();
      return;
    }
    const std::string title = text(lang, "데이터를 저장할 수 없습니다", "Brelt cannot save its data");
    const std::string reason = error->errorDescription(lang);
    savedFailureBanner_ = StateFile::saveFailureMessage(*error, lang);
    statusBannerMessage.set(savedFailureBanner_);
    const auto& logs = store_->state().diagnosticLogs;
    diagnosticLogs.assignIfChanged(std::vector<DiagnosticLogEntry>(logs.rbegin(), logs.rend()));
    poster_->post("brelt.state-save-failure", {title, reason}, false, std::nullopt);
  });
}

AppState::~AppState() = default;

void AppState::finishStartUp() {
  cliIntegration_->repairStatusLineIntegrations();
  publisher_->publish();
  cliIntegration_->refreshStatusLineState();
  startMonitoring();
  // A click on a notification opens the page of the provider it names.
  notices_->startDelivering([weak = weak_from_this()](std::optional<AIProvider> provider) {
    if (auto self = weak.lock()) self->openDetailWindowFromNotification(provider);
  });
  spawn(*services_->executor, runStartUpTask(weak_from_this()));
}

Task<void> AppState::runStartUpTask(std::weak_ptr<AppState> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  if (self->isShuttingDown_) {
    self->startUpTaskFinished_ = true;
    co_return;
  }
  self->providerReads_->startObservingCodex([weak](const CodexLoginCompletedNotification& notification) {
    if (auto state = weak.lock()) state->handleOpenAILoginCompleted(notification);
  });
  co_await self->refresh(self->enabledProviders(), false, RefreshTrigger::automatic);
  if (self->iCloudSyncEnabled.get() && !self->isShuttingDown_) co_await self->syncCloudNow(RefreshTrigger::automatic);
  // Held until here: what the start-up changed went with the start-up pass.
  if (!self->isShuttingDown_) self->cloudSync_->followStoreChanges();
  self->startUpTaskFinished_ = true;
}

bool AppState::isRefreshingAll() const {
  const std::set<AIProvider> enabled = enabledProviders();
  if (enabled.empty()) return false;
  const auto& refreshing = refreshingProviders.get();
  for (AIProvider provider : enabled) {
    if (refreshing.count(provider) == 0) return false;
  }
  return true;
}

UsageStore& AppState::store() { return *store_; }

const UsageStore& AppState::store() const { return *store_; }

const std::shared_ptr<RefreshNotifier>& AppState::notifier() const { return notices_->notifier(); }

std::set<AIProvider> AppState::enabledProviders() const {
  return normalizedEnabledProviders(store_->state().enabledProviderIDs);
}

UserDefaults& AppState::userDefaults() const {
  return services_->userDefaults != nullptr ? *services_->userDefaults : *ownedUserDefaults_;
}

WidgetCenter& AppState::widgetCenter() const {
  return services_->widgetCenter != nullptr ? *services_->widgetCenter : *ownedWidgetCenter_;
}

const BundleInfo& AppState::bundle() const {
  return services_->bundle != nullptr ? *services_->bundle : BundleInfo::main();
}

}  // namespace brelt
