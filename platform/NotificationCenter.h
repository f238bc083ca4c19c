#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Json.h"
#include "base/Task.h"

namespace brelt {

/// Whether the person lets the application show notifications.
enum class NotificationAuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

/// How a notification is shown while the application is in front.
struct NotificationPresentationOptions {
  bool banner = false;
  bool list = false;
  bool sound = false;
  friend bool operator==(const NotificationPresentationOptions&, const NotificationPresentationOptions&) = default;
};

/// One local notification, delivered at once. A request with the identifier of an earlier one
/// takes its place.
struct LocalNotificationRequest {
  std::string identifier;
  /// Notifications of one thread are grouped together.
  std::string threadIdentifier;
  std::string title;
  std::string body;
  /// The default sound, or silence.
  bool playsDefaultSound = false;
  /// The title of the notification's one action, which opens the application, in the person's
  /// language; "Open" when empty.
  std::string openActionTitle;
  /// A JSON object handed back when the notification is clicked; null for none.
  json::Value userInfo;
  friend bool operator==(const LocalNotificationRequest&, const LocalNotificationRequest&) = default;
};

/// A click on a notification (or one of its actions).
struct NotificationResponse {
  LocalNotificationRequest request;
  std::string actionIdentifier;
};

/// Answers the notification centre's two questions. The centre may call from any thread.
class NotificationCenterDelegate {
 public:
  virtual ~NotificationCenterDelegate() = default;
  /// A notification arrives while the application is in front: how to show it.
  virtual void willPresent(const LocalNotificationRequest& request,
                           std::function<void(NotificationPresentationOptions)> completion) = 0;
  /// The person clicked a notification; `completion` is called once the click has been handled.
  virtual void didReceive(NotificationResponse response, std::function<void()> completion) = 0;
};

/// The desktop's notification service as the application uses it. Posting is fire-and-forget:
/// a refused or failed delivery is not reported back.
class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;
  /// The current authorisation, asked of the service.
  [[nodiscard]] virtual Task<NotificationAuthorizationStatus> authorizationStatus() = 0;
  /// Delivers `request` now.
  virtual void add(LocalNotificationRequest request) = 0;
  /// The delegate, held weakly; an expired one is never called.
  virtual void setDelegate(std::weak_ptr<NotificationCenterDelegate> delegate) = 0;
};

}  // namespace brelt
