#include "app/controller/AppState.h"

namespace brelt {

// stand-in until ctl-reads lands
Task<void> AppState::readCLIUsage(BridgeProvider /*provider*/, bool /*publishSnapshot*/, std::stop_token /*stop*/) {
  co_return;
}

// stand-in until ctl-reads lands
void AppState::refreshGoogleAuthStatus(bool /*publishSnapshot*/, bool /*reloadUI*/) {}

// stand-in until ctl-reads lands
Task<void> AppState::refreshCodex(bool /*force*/, bool /*bindAccountAutomatically*/, bool /*publishSnapshot*/,
                                  bool /*reloadsWidget*/, std::stop_token /*stop*/) {
  co_return;
}

// stand-in until ctl-reads lands
void AppState::handleCodexRateLimitsPush() {}

// stand-in until ctl-reads lands
void AppState::finishRefresh(RefreshTrigger /*trigger*/, std::set<AIProvider> /*scope*/, Date /*startedAt*/) {}

// stand-in until ctl-reads lands
void AppState::evaluateUsageAlerts(Date /*now*/) {}

// stand-in until ctl-reads lands
Task<void> AppState::syncCloudNow(RefreshTrigger /*trigger*/) { co_return; }

// stand-in until ctl-reads lands
void AppState::scheduleCloudSync(double /*after*/) {}

// stand-in until ctl-reads lands (minimal: the chosen language, else the system's)
ResolvedAppLanguage AppState::language() const {
  return resolved(appLanguage.get(), systemPreferredLanguages());
}

// stand-in until ctl-reads lands
Task<ClaudeAuthCheckResult> AppState::refreshClaudeAuthStatus(bool /*bindAccountAutomatically*/,
                                                              bool /*publishSnapshot*/, bool /*reloadUI*/) {
  co_return ClaudeAuthCheckResult{ProviderAuthState::loggedOut(), std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt};
}

// stand-in until ctl-reads lands
void AppState::updateLatchedCLIProviders() {}

}  // namespace brelt
