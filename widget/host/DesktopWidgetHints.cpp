#include "widget/host/DesktopWidgetHints.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brelt {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kAddState = 1;
constexpr std::uint32_t kSourceApplication = 1;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t result = reply->atom;
  std::free(reply);
  return result;
}

void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::memcpy(event.data.data32, data.data(), sizeof event.data.data32);
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

/// The window's WM_PROTOCOLS without WM_TAKE_FOCUS. Qt offers it on every window, also on one that
/// says it takes no input (WM_HINTS input false): that pair asks the window manager to offer the
/// window the focus, and wlroots compositors (sway) and weston then give it the keyboard. Without
/// it the window takes no input at all, and the focus stays with the window the person works in.
void withdrawFocusOffer(xcb_connection_t* connection, xcb_window_t id) {
  const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t takeFocus = atom(connection, "WM_TAKE_FOCUS");
  if (protocols == XCB_ATOM_NONE || takeFocus == XCB_ATOM_NONE) return;
  std::vector<xcb_atom_t> offered;
  auto cookie = xcb_get_property(connection, 0, id, protocols, XCB_ATOM_ATOM, 0, 64);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (reply == nullptr) return;
  if (reply->format == 32) {
    const auto* existing = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    offered.assign(existing, existing + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  const auto kept = std::remove(offered.begin(), offered.end(), takeFocus);
  if (kept == offered.end()) return;
  offered.erase(kept, offered.end());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(offered.size()), offered.data());
}

}  // namespace

void applyDesktopWidgetHints(QWidget& window) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen == nullptr) return;

  const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const std::array<xcb_atom_t, 4> wanted = {
      atom(connection, "_NET_WM_STATE_STICKY"), atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
      atom(connection, "_NET_WM_STATE_SKIP_PAGER"), atom(connection, "_NET_WM_STATE_BELOW")};

  // Read when the window is mapped: the states already there (Qt writes its own) are kept.
  withdrawFocusOffer(connection, id);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
  std::vector<xcb_atom_t> states;
  auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64);
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
    if (reply->format == 32) {
      const auto* existing = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      states.assign(existing, existing + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  for (xcb_atom_t a : wanted) {
    if (a != XCB_ATOM_NONE && std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(states.size()), states.data());

  // Honoured by the window manager for a window that is already shown.
  sendToRoot(connection, screen->root, id, desktop, {kAllDesktops, kSourceApplication, 0, 0, 0});
  sendToRoot(connection, screen->root, id, state, {kAddState, wanted[0], wanted[1], kSourceApplication, 0});
  sendToRoot(connection, screen->root, id, state, {kAddState, wanted[2], wanted[3], kSourceApplication, 0});
  xcb_flush(connection);
}

}  // namespace brelt
