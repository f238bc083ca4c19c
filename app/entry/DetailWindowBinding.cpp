/*
 * Translates between the controller's state and the detail window. A complete input is built from
 * the controller when the window is made and again after announced changes, while the window's
 * selection, cleared previews and confirmations become controller operations. A page picked in the
 * window is written to the controller and comes back with the next input, so the controller's
 * value is the one that lasts.
 */
#include "app/entry/DetailWindowBinding.h"

#include "base/AppLanguage.h"
#include "core/store/UsageStore.h"

namespace brelt {

// Has to stay the inverse of `detailSidebarSelection`: a picked page is stored through that one
// and read back through this one, so a case mapped differently would move the selection.
DetailWindowPage detailWindowPage(const DetailSidebarSelection& selection) {
  switch (selection.kind) {
    case DetailSidebarSelection::Case::dashboard:
      return DetailWindowPage::dashboard();
    case DetailSidebarSelection::Case::settings:
      return DetailWindowPage::settings();
    case DetailSidebarSelection::Case::provider:
      return DetailWindowPage::forProvider(selection.provider);
    case DetailSidebarSelection::Case::diagnostics:
      return DetailWindowPage::diagnostics();
  }
  // Reached only by a kind outside the cases above, which falls back to the dashboard.
  return DetailWindowPage::dashboard();
}

DetailSidebarSelection detailSidebarSelection(const DetailWindowPage& page) {
  switch (page.kind) {
    case DetailWindowPage::Case::dashboard:
      return DetailSidebarSelection::dashboard();
    case DetailWindowPage::Case::settings:
      return DetailSidebarSelection::settings();
    case DetailWindowPage::Case::provider:
      return DetailSidebarSelection::forProvider(page.provider);
    case DetailWindowPage::Case::diagnostics:
      return DetailSidebarSelection::diagnostics();
  }
  return DetailSidebarSelection::dashboard();
}

DetailWindowInput detailWindowInput(const AppState& state, const WindowAppearanceOf& appearanceOf) {
  DetailWindowInput input;
  input.language = state.language();
  // Calling an empty std::function throws, so without a mapping the chosen appearance is used as
  // it is.
  input.appAppearance = appearanceOf ? appearanceOf(state.appAppearance()) : state.appAppearance();
  input.selectedDetailTab = detailWindowPage(state.selectedDetailTab());
  const AppPrivateState& stored = state.store().state();
  input.providerOrderIDs = stored.providerOrderIDs;
  input.enabledProviderIDs = stored.enabledProviderIDs;
  input.activeStatusLinePreview = state.activeStatusLinePreview();
  input.activeAgyInstallPreview = state.activeAgyInstallPreview();
  // The message is worded in the language read above, so that has to be set first. Each input
  // starts afresh: once the store reports no failure, the next input has no message.
  if (const auto& failure = state.store().stateFile().saveFailure()) {
    input.saveFailure = StateFile::saveFailureMessage(*failure, input.language);
  }
  return input;
}

DetailWindowActions detailWindowActions(const AppWiring& wiring) {
  DetailWindowActions actions;
  actions.setSelectedDetailTab = [wiring](DetailWindowPage page) {
    // Capturing `page` by reference works because `perform` runs its body before it returns.
    wiring.perform([&](AppState& s) { s.selectedDetailTab.set(detailSidebarSelection(page)); });
  };
  actions.clearActiveStatusLinePreview = [wiring] {
    wiring.perform([](AppState& s) { s.activeStatusLinePreview.set(std::nullopt); });
  };
  actions.clearActiveAgyInstallPreview = [wiring] {
    wiring.perform([](AppState& s) { s.activeAgyInstallPreview.set(std::nullopt); });
  };
  return actions;
}

DetailWindowSheetActions detailWindowSheetActions(const AppWiring& wiring) {
  DetailWindowSheetActions actions;
  actions.confirmStatusLineConnect = [wiring](StatusLineChangePreview preview) {
    wiring.perform([&](AppState& s) { s.confirmStatusLineConnect(std::move(preview)); });
  };
  actions.confirmAgyCLIInstall = [wiring](VerifiedInstallScript script) {
    // Unlike `perform`, the launched work can outlast this call, so the body owns the script;
    // `run` keeps the body in its coroutine frame until the operation has ended.
    wiring.launch([script = std::move(script)](AppState& s) { return s.confirmAgyCLIInstall(script); });
  };
  return actions;
}

DetailWindowView* makeDetailWindow(const AppWiring& wiring, DetailWindowPages pages, WindowAppearanceOf appearanceOf,
                                   QWidget* parent) {
  const auto app = wiring.app();
  auto* window = new DetailWindowView(detailWindowActions(wiring), detailWindowSheetActions(wiring), std::move(pages),
                                      app ? detailWindowInput(*app, appearanceOf) : DetailWindowInput{}, parent);
  // Holds its own copy of `appearanceOf` and asks it again for each input, so a changed desktop
  // state is taken up then too.
  const auto update = [window, wiring, appearanceOf] {
    if (auto state = wiring.app()) window->setInput(detailWindowInput(*state, appearanceOf));
  };
  // No first update is needed, since the window was built with its input.
  observeChanges(*window, wiring, update);
  return window;
}

}  // namespace brelt
