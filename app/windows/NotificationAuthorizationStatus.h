#pragma once

#include <functional>

namespace brelt {

/// The notification centre's answer about this application's permission to notify.
enum class NotificationAuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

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
