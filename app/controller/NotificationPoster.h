#pragma once

// How the controller hands a local notification to the notification centre. The notices and alerts
// post through it, and so does sync for the alerts other devices sent: neither reaches the other
// to post.

#include <optional>
#include <string>

#include "core/engine/RefreshNotificationText.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class ControllerContext;
class NotificationCenter;

class NotificationPoster {
 public:
  /// `centre`: where the notifications go; none posts nothing.
  NotificationPoster(ControllerContext& context, NotificationCenter* centre) : context_(context), centre_(centre) {}

  /// Hands one notification to the centre (thread "refresh"), its open action in the controller's
  /// language; a `provider` is named in its user info, for the click.
  void post(std::string identifier, const RefreshNotificationText::Message& message, bool playsSound,
            std::optional<AIProvider> provider) const;

 private:
  ControllerContext& context_;
  NotificationCenter* centre_;
};

}  // namespace brelt
