// Minimal versions of controller operations that are built elsewhere, so that the provider reads,
// notices, alerts, cloud sync and settings can be built and tested on their own. Each one is
// replaced when the full controller lands.

#include "app/controller/AppState.h"
#include "base/FileManager.h"

namespace brelt {

// stand-in until ctl-core lands: builds the controller and its collaborators, starts nothing.
std::shared_ptr<AppState> AppState::make(AppStateServices services) {
  return std::shared_ptr<AppState>(new AppState(std::move(services)));
}

// stand-in until ctl-core lands: only the store, the Codex client, the sync coordinator, the
// notifier and the values read from the store once.
AppState::AppState(AppStateServices services) : services_(std::move(services)) {
  const Clock* clock = services_.clock;
  const Date now = clock->now();
  store_ = std::make_unique<UsageStore>(std::nullopt, std::nullopt, std::nullopt, FileManager::defaultManager(), now,
                                        *clock);
  auto factory = services_.codexTransportFactory ? services_.codexTransportFactory
                                                 : CodexAppServerClient::processTransportFactory();
  codexClient_ = CodexAppServerClient::make(*services_.executor, *services_.workerPool, std::move(factory),
                                            [clock] { return clock->now(); }, 30);
  cloudSyncDeviceID_ = store_->cloudSyncDeviceID();
  cloudSyncCoordinator_ = std::make_shared<CloudSyncCoordinator>(
      CloudSyncRole::collector, cloudSyncDeviceID_, services_.cloudSyncTransport, store_->appSupportDirectory(), 3);
  refreshScheduler_.emplace(now, 1800, 3600, 60, 5);
  notifier_ = std::make_shared<RefreshNotifier>(*services_.executor);
  appAppearance.set(store_->state().appAppearance());
  appLanguage.set(store_->state().appLanguage());
  iCloudSyncEnabled.set(store_->state().iCloudSyncEnabled.value_or(false));
  lastCloudSyncAt.set(store_->state().lastCloudSyncAt);
}

// stand-in until ctl-core lands
AppState::~AppState() = default;

// stand-in until ctl-core lands
void AppState::reloadPublishedState() {}

// stand-in until ctl-core lands
void AppState::reloadWidgetIfNeeded(bool /*force*/) {}

// stand-in until ctl-core lands
void AppState::rescheduleRefresh(Date /*now*/) {}

// stand-in until ctl-core lands
Task<void> AppState::refresh(std::set<AIProvider> /*scope*/, bool /*force*/, RefreshTrigger /*trigger*/) { co_return; }

// stand-in until ctl-core lands
void AppState::openDetailWindow(std::optional<AIProvider> /*provider*/, std::optional<UsageScope> /*scope*/) {}

// stand-in until ctl-core lands
std::vector<std::optional<Date>> AppState::claudeConfigurationStamps() const { return {std::nullopt, std::nullopt}; }

}  // namespace brelt
