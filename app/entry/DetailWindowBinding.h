#pragma once

#include <functional>

#include "app/controller/AppState.h"
#include "app/entry/AppWiring.h"
#include "app/windows/DetailWindowModel.h"
#include "app/windows/qt/DetailWindowView.h"

namespace brelt {

/// The controller's page as the detail window names it, and back.
[[nodiscard]] DetailWindowPage detailWindowPage(const DetailSidebarSelection& selection);
[[nodiscard]] DetailSidebarSelection detailSidebarSelection(const DetailWindowPage& page);

/// The appearance a window is given for the one chosen in the settings (see
/// MenuBarExtra::windowAppearance); none gives the chosen one.
using WindowAppearanceOf = std::function<AppAppearance(AppAppearance)>;

/// What the detail window shows: the selection, the sheet items, the order and use of the AIs, and
/// the appearance `appearanceOf` gives for the chosen one.
[[nodiscard]] DetailWindowInput detailWindowInput(const AppState& state, const WindowAppearanceOf& appearanceOf = {});
/// The selection and the sheets' items written back to the controller.
[[nodiscard]] DetailWindowActions detailWindowActions(const AppWiring& wiring);
/// The sheets' confirmations: connecting the status line, running the checked install script.
[[nodiscard]] DetailWindowSheetActions detailWindowSheetActions(const AppWiring& wiring);

/// The detail window with its pages, kept current with the controller.
[[nodiscard]] DetailWindowView* makeDetailWindow(const AppWiring& wiring, DetailWindowPages pages,
                                                 WindowAppearanceOf appearanceOf = {}, QWidget* parent = nullptr);

}  // namespace brelt
