/*
 * Reads the session's environment variables into a plain value, from which both the Qt platform
 * list and the message for a failed start are derived. A platform already chosen through
 * QT_QPA_PLATFORM takes precedence in both. Qt reads that variable while constructing the
 * application object, so `chooseQtPlatform` must run before then.
 */
#include "platform/DisplaySession.h"

#include <cstdlib>
#include <string_view>

namespace brelt {

namespace {

bool isSet(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

DisplaySession DisplaySession::read(const std::function<const char*(const char*)>& variable) {
  const auto get = [&variable](const char* name) -> const char* {
    // An empty `variable` selects the process environment.
    return variable ? variable(name) : std::getenv(name);
  };
  DisplaySession session;
  const char* type = get("XDG_SESSION_TYPE");
  session.wayland = isSet(get("WAYLAND_DISPLAY")) || (type != nullptr && std::string_view(type) == "wayland");
  session.x11 = isSet(get("DISPLAY"));
  if (const char* chosen = get("QT_QPA_PLATFORM"); isSet(chosen)) session.chosenQtPlatform = chosen;
  return session;
}

std::optional<std::string> DisplaySession::qtPlatform() const {
  // Without an X server, Qt is left to its own default.
  if (chosenQtPlatform || !x11) return std::nullopt;
  // Qt tries the list in order, so a session offering both uses X11 first and Wayland only if xcb
  // fails to start.
  return wayland ? "xcb;wayland" : "xcb";
}

std::string DisplaySession::noUsablePlatformText(const std::string& program, bool waylandPlatformInstalled) const {
  const std::string opening = program + ": cannot open a window: ";
  if (chosenQtPlatform) {
    return opening + "the Qt platform \"" + *chosenQtPlatform +
           "\" chosen with QT_QPA_PLATFORM did not start; unset QT_QPA_PLATFORM" +
           (waylandPlatformInstalled ? "" : ", or install qt6-wayland for \"wayland\"") + ".";
  }
  if (wayland && !x11) {
    if (!waylandPlatformInstalled) {
      return opening +
             "this Wayland session has no X server and Qt's Wayland platform is not installed; install xwayland "
             "or qt6-wayland.";
    }
    return opening + "this Wayland session has no X server and its compositor did not answer at WAYLAND_DISPLAY; " +
           "install xwayland, or start " + program + " inside the session.";
  }
  if (x11) {
    return opening + "the X server named by DISPLAY did not answer" +
           (wayland && !waylandPlatformInstalled ? "; install xwayland, or qt6-wayland to run without it"
                                                 : "; start " + program + " inside the desktop session") +
           ".";
  }
  // Reached only when neither display kind was detected and no platform was chosen.
  return opening + "no X server or Wayland compositor is named (DISPLAY, WAYLAND_DISPLAY); start " + program +
         " inside a desktop session, with xwayland or qt6-wayland installed for a Wayland one.";
}

void chooseQtPlatform() {
  // Overwriting loses no choice: `qtPlatform` returns a value only when the variable was unset or
  // empty.
  if (const auto platform = DisplaySession::read().qtPlatform()) setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
}

}  // namespace brelt
