#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brelt {

/// The kind of graphical session the programs run in, read from the environment, and what follows
/// from it for where their windows can go.
///
/// Wayland lets no window place itself or choose its layer, and Qt cannot even read a window's
/// place there. Through XWayland, the X11 requests are honoured by the desktops that most people
/// run (GNOME's Mutter and KDE's KWin: place, above, below, every workspace), and an unmanaged X11
/// window is drawn at its own place above every window on any compositor. So the programs run on
/// X11 (XWayland on a Wayland desktop) whenever an X server is reachable, and natively on Wayland
/// only when there is none, or when the person chose the platform with QT_QPA_PLATFORM.
struct DisplaySession {
  /// WAYLAND_DISPLAY is set, or the session says it is a Wayland one.
  bool wayland = false;
  /// An X server is named (DISPLAY): the session's own or XWayland.
  bool x11 = false;
  /// QT_QPA_PLATFORM as the person set it; none when unset or empty.
  std::optional<std::string> chosenQtPlatform;

  /// The session described by `variable` (the environment by default).
  [[nodiscard]] static DisplaySession read(const std::function<const char*(const char*)>& variable = {});

  /// The Qt platform to ask for: none when the person chose one (theirs holds) or when there is no
  /// X server; else X11, with Wayland as the fallback should the X server not answer.
  [[nodiscard]] std::optional<std::string> qtPlatform() const;
  /// Whether every tray's click position is a place on the screen. Under Wayland a tray host is
  /// itself a Wayland client and may know only where in its icon it was clicked (Plasma's tray
  /// still passes screen places), so there a position is used only when it falls on a screen.
  [[nodiscard]] bool trayGivesScreenPlaces() const { return !wayland; }
  /// Whether a window that must stay at one place above the others (the status strip) is shown
  /// unmanaged: under XWayland, where some compositors (sway, weston) place every managed X11
  /// window themselves and ignore its layer.
  [[nodiscard]] bool stripIsUnmanaged() const { return wayland && x11; }

  /// The one line `program` says when Qt could open none of its platforms in this session: what
  /// is missing and what to install. `waylandPlatformInstalled`: Qt's Wayland platform plugin
  /// (Debian's qt6-wayland) is there.
  [[nodiscard]] std::string noUsablePlatformText(const std::string& program, bool waylandPlatformInstalled) const;
};

/// Sets QT_QPA_PLATFORM to `DisplaySession::qtPlatform()` of the environment; call before the Qt
/// application object is made.
void chooseQtPlatform();

}  // namespace brelt
