#include "platform/DisplaySession.h"

#include <cstdlib>
#include <string_view>

namespace brelt {

namespace {

bool isSet(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

DisplaySession DisplaySession::read(const std::function<const char*(const char*)>& variable) {
  const auto get = [&variable](const char* name) -> const char* {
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
  if (chosenQtPlatform || !x11) return std::nullopt;
  return wayland ? "xcb;wayland" : "xcb";
}

void chooseQtPlatform() {
  if (const auto platform = DisplaySession::read().qtPlatform()) setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
}

}  // namespace brelt
