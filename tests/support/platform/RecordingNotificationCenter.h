#pragma once

#include <optional>
#include <vector>

#include "platform/NotificationCenter.h"

namespace brelt {

/// A notification centre for tests: it keeps every request in the order it was added, answers
/// the authorisation it was given, and lets a test play the service's side (a notification shown
/// in front, a click).
class RecordingNotificationCenter final : public NotificationCenter {
 public:
  explicit RecordingNotificationCenter(
      NotificationAuthorizationStatus status = NotificationAuthorizationStatus::authorized)
      : status_(status) {}

  [[nodiscard]] Task<NotificationAuthorizationStatus> authorizationStatus() override;
  void add(LocalNotificationRequest request) override;
  void setDelegate(std::weak_ptr<NotificationCenterDelegate> delegate) override { delegate_ = std::move(delegate); }

  void setAuthorizationStatus(NotificationAuthorizationStatus status) { status_ = status; }
  [[nodiscard]] std::shared_ptr<NotificationCenterDelegate> delegate() const { return delegate_.lock(); }

  /// Every request added, in order (replaced ones included).
  [[nodiscard]] const std::vector<LocalNotificationRequest>& requests() const { return requests_; }
  /// The identifiers of `requests()`, in order.
  [[nodiscard]] std::vector<std::string> identifiers() const;
  void clear() { requests_.clear(); }

  /// Asks the delegate how `request` is shown in front; false when there is no delegate. The
  /// answer arrives through `completion`, possibly later.
  bool present(const LocalNotificationRequest& request,
               std::function<void(NotificationPresentationOptions)> completion);
  /// A click on `request`; false when there is no delegate.
  bool click(const LocalNotificationRequest& request, std::function<void()> completion,
             std::string actionIdentifier = "default");

 private:
  NotificationAuthorizationStatus status_;
  std::weak_ptr<NotificationCenterDelegate> delegate_;
  std::vector<LocalNotificationRequest> requests_;
};

}  // namespace brelt
