/*
 * Answers the notification centre's callbacks by posting the work to the controller's executor,
 * and translates between a provider and the user info that carries it, so that what `userInfo`
 * writes into a notification is what `provider` reads back after a click.
 */
#include "app/controller/RefreshNotifier.h"

namespace brelt {

void RefreshNotifier::willPresent(const LocalNotificationRequest& /*request*/,
                                  std::function<void(NotificationPresentationOptions)> completion) {
  executor_.post([completion = std::move(completion)] {
    if (completion) completion(NotificationPresentationOptions{true, true, true});
  });
}

void RefreshNotifier::didReceive(NotificationResponse response, std::function<void()> completion) {
  // Decoded on the calling thread; only the handler needs the executor.
  const auto opened = provider(response.request.userInfo);
  // The weak pointer is checked before `onOpen` is touched, because this task may run after the
  // notifier is gone. `completion` is owned by the task itself, so it still runs in that case.
  executor_.post([this, alive = std::weak_ptr<bool>(alive_), opened, completion = std::move(completion)] {
    if (alive.lock() && onOpen) onOpen(opened);
    if (completion) completion();
  });
}

std::optional<AIProvider> RefreshNotifier::provider(const json::Value& userInfo) {
  if (!userInfo.is_object()) return std::nullopt;
  const auto it = userInfo.find(std::string(providerKey));
  if (it == userInfo.end() || !it->is_string()) return std::nullopt;
  return fromRawValue<AIProvider>(it->get<std::string>());
}

json::Value RefreshNotifier::userInfo(AIProvider provider) {
  json::Value info = json::Value::object();
  info[std::string(providerKey)] = std::string(rawValue(provider));
  return info;
}

Task<NotificationAuthorizationStatus> RefreshNotifier::notificationSettings(NotificationCenter& centre) {
  co_return co_await centre.authorizationStatus();
}

}  // namespace brelt
