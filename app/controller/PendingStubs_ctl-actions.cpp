// Minimal versions of controller operations that other areas own, so that the sign-in, install,
// status-line, account and deep-link operations build and can be tested on their own. Each one is
// replaced when its owner's work is merged.

#include "app/controller/AppState.h"

namespace brelt {

// stand-in until ctl-core lands: builds only the store and the Codex client, starts nothing.
AppState::AppState(AppStateServices services) : services_(std::move(services)) {
  store_ = std::make_unique<UsageStore>(std::nullopt, std::nullopt, std::nullopt, FileManager::defaultManager(),
                                        services_.clock->now(), *services_.clock);
  auto factory = services_.codexTransportFactory ? services_.codexTransportFactory
                                                 : CodexAppServerClient::processTransportFactory();
  const Clock* clock = services_.clock;
  codexClient_ = CodexAppServerClient::make(*services_.executor, *services_.workerPool, std::move(factory),
                                            [clock] { return clock->now(); }, 30);
}

// stand-in until ctl-core lands
std::shared_ptr<AppState> AppState::make(AppStateServices services) {
  return std::shared_ptr<AppState>(new AppState(std::move(services)));
}

// stand-in until ctl-core lands
AppState::~AppState() {
  if (codexClient_) codexClient_->terminateTransport();
}

// stand-in until ctl-core lands
void AppState::reloadPublishedState() {}

// stand-in until ctl-core lands
void AppState::reloadWidgetIfNeeded(bool /*force*/) {}

// stand-in until ctl-core lands
Task<void> AppState::refresh(std::set<AIProvider> /*scope*/, bool /*force*/, RefreshTrigger /*trigger*/) { co_return; }

// stand-in until ctl-core lands
void AppState::refreshEnvironmentStatus() {}

// stand-in until ctl-core lands
void AppState::refreshStatusLineState() {}

// stand-in until ctl-core lands
void AppState::registerOpenDetailWindow(std::function<void()> action) { openDetailWindowAction_ = std::move(action); }

// stand-in until ctl-reads lands
Task<ClaudeAuthCheckResult> AppState::refreshClaudeAuthStatus(bool /*bindAccountAutomatically*/,
                                                              bool /*publishSnapshot*/, bool /*reloadUI*/) {
  co_return ClaudeAuthCheckResult{ProviderAuthState::loggedOut(), std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt};
}

// stand-in until ctl-reads lands
void AppState::refreshGoogleAuthStatus(bool /*publishSnapshot*/, bool /*reloadUI*/) {}

// stand-in until ctl-reads lands
void AppState::updateLatchedCLIProviders() {}

// stand-in until ctl-reads lands
Task<void> AppState::refreshCodex(bool /*force*/, bool /*bindAccountAutomatically*/, bool /*publishSnapshot*/,
                                  bool /*reloadsWidget*/) {
  co_return;
}

// stand-in until ctl-reads lands: the chosen language, the system's preference otherwise.
ResolvedAppLanguage AppState::language() const {
  return resolved(appLanguage.get(), systemPreferredLanguages());
}

}  // namespace brelt
