#include "app/controller/AppState.h"

#include <cassert>
#include <utility>

#include "base/ContainerLocator.h"
#include "base/FileUserDefaults.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "core/sync/SQLiteCloudDatabase.h"

namespace brelt {

namespace {

constexpr double kActiveHoldSeconds = 1800;
constexpr double kMaxBackoffSeconds = 3600;
constexpr double kResetGraceSeconds = 60;
constexpr double kMinDelaySeconds = 5;
constexpr double kCodexCacheSeconds = 30;
constexpr std::int64_t kMaxConflictRetries = 3;

}  // namespace

std::shared_ptr<AppState> AppState::make(AppStateServices services) {
  // The constructor is private; the controller only ever lives in a shared pointer, which every
  // task and handler it starts holds weakly.
  std::shared_ptr<AppState> state(new AppState(std::move(services)));
  state->finishStartUp();
  return state;
}

AppState::AppState(AppStateServices services) : services_(std::move(services)) {
  assert(services_.executor != nullptr && services_.workerPool != nullptr && services_.clock != nullptr);
  Executor& executor = *services_.executor;
  WorkerPool& pool = *services_.workerPool;
  const Clock* clock = services_.clock;
  if (services_.userDefaults == nullptr) ownedUserDefaults_ = std::make_unique<FileUserDefaults>();
  if (services_.widgetCenter == nullptr) ownedWidgetCenter_ = std::make_unique<SignalWidgetCenter>();

  // 2. The timer starts unarmed; the scheduler holds off any back-off for its first 1800 s.
  refreshTimer_ = std::make_unique<UsageRefreshTimer>(executor);
  refreshScheduler_.emplace(currentDate(), kActiveHoldSeconds, kMaxBackoffSeconds, kResetGraceSeconds, kMinDelaySeconds);
  // 4. Before the store reads them in step 7.
  migrateLegacyDefaults();
  loadLanguageOverride();  // which the migration may have brought over

  // 5.
  store_ = std::make_unique<UsageStore>(services_.appSupportDirectory, services_.appGroupDirectory,
                                        services_.widgetContainerSnapshotURL, FileManager::defaultManager(), currentDate(),
                                        *clock);
  // A state that cannot be written is said where the person looks, not only in the log the store
  // writes: the banner, the diagnostics page and a notification. A failure already met while the
  // store started is told at once.
  store_->setSaveFailureHandler([this](const UsageStoreError& error) {
    const auto lang = language();
    const std::string title = text(lang, "데이터를 저장할 수 없습니다", "Brelt cannot save its data");
    const std::string reason = error.errorDescription(lang);
    statusBannerMessage.set(title + ": " + reason);
    const auto& logs = store_->state().diagnosticLogs;
    diagnosticLogs.assignIfChanged(std::vector<DiagnosticLogEntry>(logs.rbegin(), logs.rend()));
    postNotification("brelt.state-save-failure", {title, reason}, false, std::nullopt);
  });

  // 6. No process yet: the app server starts with the first Codex read.
  auto transportFactory = services_.codexTransportFactory ? services_.codexTransportFactory
                                                          : CodexAppServerClient::processTransportFactory();
  codexClient_ = CodexAppServerClient::make(executor, pool, std::move(transportFactory),
                                            [clock] { return clock->now(); }, kCodexCacheSeconds);

  // 7. A failed adoption counts as none.
  const UserDefaults& defaults = userDefaults();
  const auto groupsAdopted = store_->adoptLegacyAntigravityDisplayGroups(defaults.string("menuBarAntigravityGroups"));
  const auto basisAdopted = store_->adoptLegacyUsageValueBasis(defaults.string("menuBarValueBasis"));
  if ((groupsAdopted.ok() && groupsAdopted.value()) || (basisAdopted.ok() && basisAdopted.value())) {
    (void)store_->publishSnapshot(currentDate());
    widgetCenter().reloadTimelines(WidgetCenter::applicationWidgetKind);
  }

  // 8 to 10.
  const AppPrivateState& state = store_->state();
  snapshot.set(store_->lastSnapshot());
  appAppearance.set(state.appAppearance());
  appLanguage.set(state.appLanguage());
  iCloudSyncEnabled.set(state.iCloudSyncEnabled.value_or(false));
  lastCloudSyncAt.set(state.lastCloudSyncAt);

  // 11.
  cloudSyncDeviceID_ = store_->cloudSyncDeviceID();

  // 12. The coordinator owns the transport; the database opens on first use. A server named in the
  // defaults (or the bundle information) replaces the embedded file; its string is kept in memory
  // only, and a string the server database refuses fails every sync with why rather than falling
  // back to the file.
  CloudKitSyncTransport::DatabaseFactory databaseFactory = services_.cloudDatabaseFactory;
  std::optional<std::string> server = defaults.string(PostgresCloudDatabase::configurationKey);
  if (!server || server->empty()) {
    const auto fromBundle = bundle().object(PostgresCloudDatabase::configurationKey);
    server = fromBundle && fromBundle->is_string() ? std::optional<std::string>(fromBundle->get<std::string>())
                                                   : std::nullopt;
  }
  if (!databaseFactory && server && !server->empty()) {
    databaseFactory = [configured = *server, &executor, &pool,
                       clock]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
      auto opened = PostgresCloudDatabase::open(configured, executor, pool, [clock] { return clock->now(); });
      if (!opened) return opened.error().description;
      return std::shared_ptr<CloudDatabase>(std::move(opened).value());
    };
  }
  if (!databaseFactory) {
    databaseFactory = [folder = store_->appSupportDirectory(),
                       file = SQLiteCloudDatabase::defaultFile(store_->appSupportDirectory(),
                                                               CloudSyncSchema::containerIdentifier),
                       &executor, &pool, clock]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
      // Never opened through a link in place of Brelt's folder.
      if (auto own = ContainerLocator::checkAppSupportDirectory(folder); !own) {
        return own.error().errorDescription(ResolvedAppLanguage::en);
      }
      auto opened = SQLiteCloudDatabase::open(file, executor, pool, [clock] { return clock->now(); });
      if (!opened) return opened.error().description;
      return std::shared_ptr<CloudDatabase>(std::move(opened).value());
    };
  }
  std::shared_ptr<CloudSyncTransport> transport = services_.cloudSyncTransport;
  if (!transport) {
    transport = std::make_shared<CloudKitSyncTransport>(std::string(CloudSyncSchema::containerIdentifier), bundle(),
                                                        std::move(databaseFactory), [clock] { return clock->now(); });
  }
  cloudSyncCoordinator_ = std::make_shared<CloudSyncCoordinator>(CloudSyncRole::collector, cloudSyncDeviceID_,
                                                                 std::move(transport),
                                                                 store_->appSupportDirectory(), kMaxConflictRetries);

  // 13.
  if (!iCloudSyncEnabled.get()) {
    cloudSyncStatus.set(CloudSyncStatus::disabled());
  } else if (lastCloudSyncAt.get()) {
    cloudSyncStatus.set(CloudSyncStatus::synced(*lastCloudSyncAt.get()));
  } else {
    cloudSyncStatus.set(CloudSyncStatus::idle());
  }

  // 14. The widgets are asked to reload only once their content changed since start-up.
  lastWidgetReloadedSnapshot_ = store_->lastSnapshot();

  // 15. Not watching yet.
  inboxConsumer_ = std::make_unique<InboxConsumer>(ContainerLocator::inboxDirectoryURL(store_->appSupportDirectory()));

  // The notification delegate; it is handed to the centre in step 20.
  notifier_ = std::make_shared<RefreshNotifier>(executor);
}

AppState::~AppState() = default;

void AppState::finishStartUp() {
  repairStatusLineIntegrations();  // 16
  reloadPublishedState();          // 17
  refreshStatusLineState();        // 18
  startMonitoring();               // 19
  // 20 and 21: a click on a notification opens the page of the provider it names.
  if (services_.notificationCenter != nullptr) services_.notificationCenter->setDelegate(notifier_);
  notifier_->onOpen = [weak = weak_from_this()](std::optional<AIProvider> provider) {
    if (auto self = weak.lock()) self->openDetailWindowFromNotification(provider);
  };
  spawn(*services_.executor, runStartUpTask(weak_from_this()));  // 22
}

Task<void> AppState::runStartUpTask(std::weak_ptr<AppState> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  if (self->isShuttingDown_) {
    self->startUpTaskFinished_ = true;
    co_return;
  }
  self->codexClient_->setOnAsyncRateLimitUpdate(
      [weak](const CodexRateLimitsUpdatedNotification&, Date) {
        if (auto state = weak.lock()) state->handleCodexRateLimitsPush();
      });
  self->codexClient_->setOnLoginCompleted([weak](const CodexLoginCompletedNotification& notification) {
    if (auto state = weak.lock()) state->handleOpenAILoginCompleted(notification);
  });
  co_await self->refresh(self->enabledProviders(), false, RefreshTrigger::automatic);
  if (self->iCloudSyncEnabled.get() && !self->isShuttingDown_) co_await self->syncCloudNow(RefreshTrigger::automatic);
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

std::set<AIProvider> AppState::enabledProviders() const {
  return normalizedEnabledProviders(store_->state().enabledProviderIDs);
}

UserDefaults& AppState::userDefaults() const {
  return services_.userDefaults != nullptr ? *services_.userDefaults : *ownedUserDefaults_;
}

WidgetCenter& AppState::widgetCenter() const {
  return services_.widgetCenter != nullptr ? *services_.widgetCenter : *ownedWidgetCenter_;
}

const BundleInfo& AppState::bundle() const {
  return services_.bundle != nullptr ? *services_.bundle : BundleInfo::main();
}

}  // namespace brelt
