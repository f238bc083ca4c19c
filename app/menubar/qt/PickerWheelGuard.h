#pragma once

class QWidget;

namespace brelt {

/// Pickers (drop-down menus, number and time fields, sliders) take the mouse wheel only once a
/// person has clicked or tabbed into them: over an unfocused picker the wheel scrolls the page
/// around it and leaves the value alone.
namespace PickerWheelGuard {

/// Guards one picker: it takes focus by click or tab only (not by the wheel), and a wheel event
/// that reaches it unfocused goes on to its parents instead.
void guard(QWidget* picker);

/// Guards every picker inside `root` (and `root` itself when it is one).
void guardAll(QWidget* root);

}  // namespace PickerWheelGuard
}  // namespace brelt
