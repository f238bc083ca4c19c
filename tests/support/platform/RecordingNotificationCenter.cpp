/*
 * Stores added requests and plays the notification service towards a weakly held delegate,
 * forwarding a shown notification or a click to it. Without a live delegate both calls return
 * false and the completion is never run.
 */
#include "support/platform/RecordingNotificationCenter.h"

namespace brelt {

Task<NotificationAuthorizationStatus> RecordingNotificationCenter::authorizationStatus() { co_return status_; }

void RecordingNotificationCenter::add(LocalNotificationRequest request) { requests_.push_back(std::move(request)); }

std::vector<std::string> RecordingNotificationCenter::identifiers() const {
  std::vector<std::string> out;
  out.reserve(requests_.size());
  for (const auto& request : requests_) out.push_back(request.identifier);
  return out;
}

bool RecordingNotificationCenter::present(const LocalNotificationRequest& request,
                                          std::function<void(NotificationPresentationOptions)> completion) {
  // The locked pointer keeps the delegate alive until its call returns, even if the test drops its
  // last owner meanwhile.
  auto delegate = delegate_.lock();
  if (!delegate) return false;
  delegate->willPresent(request, std::move(completion));
  return true;
}

bool RecordingNotificationCenter::click(const LocalNotificationRequest& request, std::function<void()> completion,
                                        std::string actionIdentifier) {
  auto delegate = delegate_.lock();
  if (!delegate) return false;
  delegate->didReceive(NotificationResponse{request, std::move(actionIdentifier)}, std::move(completion));
  return true;
}

}  // namespace brelt
