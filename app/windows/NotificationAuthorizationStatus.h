#pragma once

#include <functional>

// The status is the notification centre's own type, so that the pages and the controller agree on it.
#include "platform/NotificationCenter.h"

namespace brelt {

/// How a settings page reaches the notification centre. The lead wires both to the platform's
/// notification centre; every callback runs on the main thread.
struct NotificationPermissionActions {
  /// Asks for permission to show alerts and play sounds (no badge); the callback gets true only
  /// when permission was granted (false also when the request failed).
  std::function<void(std::function<void(bool granted)>)> requestAuthorization;
  /// Reads the current authorisation status (never fails).
  std::function<void(std::function<void(NotificationAuthorizationStatus)>)> notificationSettings;
};

}  // namespace brelt
