#pragma once

#include "app/entry/AppWiring.h"
#include "app/entry/ProviderSectionsBinding.h"
#include "app/windows/ProviderPageModel.h"

class QWidget;

namespace brelt {

/// What the page of one AI reads: the controller's published values, the store's state and the
/// user default "menuBarHiddenProviders". The page filters by its provider itself.
[[nodiscard]] ProviderPageInput providerPageInput(const AppState& state, const UserDefaults& defaults);
/// The same, with "menuBarHiddenProviders" from settings already read.
[[nodiscard]] ProviderPageInput providerPageInput(const AppState& state, const MenuBarSettings& menuBar);
/// Only what the page's rules derive from (language, active profiles, pending events, stored
/// settings): the part of the input that the popover's provider sections need.
[[nodiscard]] ProviderPageInput providerPageRulesInput(const AppState& state);

/// The page's controller operations. Asynchronous ones (sign-ins, sign-outs, the Codex read, the
/// install-script download, the refresh) start on the executor and return at once; all of them do
/// nothing once the controller is gone.
[[nodiscard]] ProviderPageActions providerPageActions(const AppWiring& wiring);

/// The live page of `provider`: the frame with its profiles, pending-events, display, limit-alerts
/// and saved-readings sections, kept current with the controller and the glue's defaults. The
/// permission to notify is read each time the page comes on screen.
[[nodiscard]] QWidget* makeProviderPage(const AppWiring& wiring, AIProvider provider, QWidget* parent = nullptr);

}  // namespace brelt
