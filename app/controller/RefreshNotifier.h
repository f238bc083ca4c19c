#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/Executor.h"
#include "base/Json.h"
#include "base/Task.h"
#include "platform/NotificationCenter.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// The delegate of the notification centre: every notification is shown while the application is
/// in front, and a click turns into the provider it was about (or none), handed to `onOpen` on the
/// controller's executor. The centre may call from any thread.
class RefreshNotifier final : public NotificationCenterDelegate {
 public:
  using OpenHandler = std::function<void(std::optional<AIProvider>)>;

  /// The thread identifier of every notification of the application.
  static constexpr std::string_view threadIdentifier = "refresh";
  /// The user-info key naming the notification's provider.
  static constexpr std::string_view providerKey = "provider";

  /// `executor` must outlive the notifier.
  explicit RefreshNotifier(Executor& executor) : executor_(executor) {}

  /// Set once at start-up; called on the executor.
  OpenHandler onOpen;

  /// Banner, list and sound for every notification.
  void willPresent(const LocalNotificationRequest& request,
                   std::function<void(NotificationPresentationOptions)> completion) override;
  /// Calls `onOpen` with the provider of the clicked notification, then `completion`, both on the
  /// executor; the action is not looked at.
  void didReceive(NotificationResponse response, std::function<void()> completion) override;

  /// The provider named by a notification's user info: a string under "provider" that is exactly
  /// a provider's raw value; anything else is none.
  [[nodiscard]] static std::optional<AIProvider> provider(const json::Value& userInfo);
  /// The user info naming `provider`.
  [[nodiscard]] static json::Value userInfo(AIProvider provider);

  /// Whether the person allows notifications, as the centre answers.
  [[nodiscard]] static Task<NotificationAuthorizationStatus> notificationSettings(NotificationCenter& centre);

 private:
  Executor& executor_;
  /// The notifier may go before work it posted runs.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brelt
