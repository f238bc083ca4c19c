#pragma once

class QWidget;

namespace brelt {

/// Asks an X11 window manager to treat `window` as a desktop widget: on every workspace
/// (_NET_WM_DESKTOP 0xFFFFFFFF and sticky), below other windows, and out of the task bar and the
/// pager; and never to give it the keyboard focus (no WM_TAKE_FOCUS in WM_PROTOCOLS, so with Qt's
/// WM_HINTS input false the window takes no input). Sets the properties the window manager reads
/// when the window is mapped and sends the requests it honours for a window already shown. Does
/// nothing on other platforms, where the window's Qt flags (stays on bottom, no focus) are all
/// there is.
void applyDesktopWidgetHints(QWidget& window);

}  // namespace brelt
