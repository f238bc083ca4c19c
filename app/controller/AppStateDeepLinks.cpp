/*
 * Routes an incoming app link to one of three results: a provider's official chat, a manual
 * refresh, or the detail window, with a page selected if the link names one. Hosts are tested in
 * that order, and the first two branches return before the window is touched. The refresh methods
 * at the end cut their request down to enabled providers and pass it to the same scoped refresh
 * that a refresh link starts.
 */
#include "app/controller/AppState.h"
#include "app/controller/AppStateServices.h"
#include "app/controller/DeepLinkURL.h"
#include "app/controller/RefreshCoordinator.h"
#include "app/controller/SignInFlows.h"
#include "base/Text.h"
#include "core/engine/RefreshOutcome.h"
#include "core/store/UsageStore.h"

namespace brelt {

namespace {

// Matching is exact, so callers pass lower-cased names. Provider values are tried before the fixed
// pages.
std::optional<DetailSidebarSelection> pageNamed(std::string_view name) {
  if (auto provider = fromRawValue<AIProvider>(name)) return DetailSidebarSelection::forProvider(*provider);
  if (name == "dashboard") return DetailSidebarSelection::dashboard();
  if (name == "settings") return DetailSidebarSelection::settings();
  if (name == "diagnostics") return DetailSidebarSelection::diagnostics();
  return std::nullopt;
}

}  // namespace

void AppState::handleDeepLink(const std::string& url) {
  const auto link = DeepLinkURL::parse(url);
  if (!link) return;
  const std::string scheme = lowercased(link->scheme);
  if (scheme != "brelt" && scheme != "orvumwidget") return;
  const std::string host = link->host ? lowercased(*link->host) : std::string();
  std::optional<std::string> firstElement;
  // Index 0 is passed over, so a path with one component or none leaves this empty.
  if (link->pathComponents.size() > 1) firstElement = lowercased(link->pathComponents[1]);

  // An unknown or missing provider falls through to the window code below.
  if (host == "official" && firstElement) {
    if (auto provider = fromRawValue<AIProvider>(*firstElement)) {
      signIn_->openURLWithDesktop(officialChatURL(*provider));
      return;
    }
  }

  if (host == "refresh") {
    const auto channel = ExternalRefreshChannel::deepLink(link->firstQueryValue("nonce"));
    // A refused refresh ends the link here, without opening the window.
    if (!refreshes_->allowsExternalRefresh(channel)) return;
    // The refresh runs on its own; the link's handling does not wait for it.
    spawn(*services_->executor, [](std::shared_ptr<AppState> self) -> Task<void> {
      const auto scope = normalizedEnabledProviders(self->store_->state().enabledProviderIDs);
      co_await self->refresh(scope, true, RefreshTrigger::manual);
    }(shared_from_this()));
    return;
  }

  const std::string pageName = host == "service" ? firstElement.value_or(std::string()) : host;
  if (auto page = pageNamed(pageName)) selectedDetailTab.set(*page);
  // Scope values are matched as given, without lower-casing.
  std::optional<UsageScope> scope;
  if (auto value = link->firstQueryValue("scope")) scope = fromRawValue<UsageScope>(*value);
  openDetailWindow(std::nullopt, scope);
}

Task<void> AppState::refresh(AIProvider provider) {
  // Held in the coroutine frame, so the controller outlives the suspension below.
  auto self = shared_from_this();
  const auto enabled = normalizedEnabledProviders(store_->state().enabledProviderIDs);
  // A disabled provider is not refreshed even when asked for by name.
  if (enabled.count(provider) == 0) co_return;
  // Built apart: g++ 12 destroys a temporary of a co_await expression twice.
  std::set<AIProvider> scope;
  scope.insert(provider);
  co_await refresh(std::move(scope), true, RefreshTrigger::manual);
}

Task<void> AppState::refreshAll(bool force, RefreshTrigger trigger) {
  auto self = shared_from_this();
  auto scope = normalizedEnabledProviders(store_->state().enabledProviderIDs);
  co_await refresh(std::move(scope), force, trigger);
}

}  // namespace brelt
