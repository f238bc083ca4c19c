#pragma once

class QWidget;

namespace brelt {

/// Asks an X11 window manager to treat `window` as a desktop widget: on every workspace
/// (_NET_WM_DESKTOP 0xFFFFFFFF and sticky), below other windows, and out of the task bar and the
/// pager. Sets the properties the window manager reads when the window is mapped and sends the
/// requests it honours for a window already shown. Does nothing on other platforms, where the
/// window's Qt flags (tool window, stays on bottom) are all there is.
void applyDesktopWidgetHints(QWidget& window);

}  // namespace brelt
