/*
 * Turns a message into a notification request and hands it to the centre, or does nothing when
 * there is no centre.
 */
#include "app/controller/NotificationPoster.h"

#include <utility>

#include "app/controller/ControllerContext.h"
#include "app/controller/RefreshNotifier.h"
#include "base/Text.h"
#include "platform/NotificationCenter.h"

namespace brelt {

void NotificationPoster::post(std::string identifier, const RefreshNotificationText::Message& message, bool playsSound,
                              std::optional<AIProvider> provider) const {
  if (centre_ == nullptr) return;
  LocalNotificationRequest request;
  request.identifier = std::move(identifier);
  request.threadIdentifier = std::string(RefreshNotifier::threadIdentifier);
  request.title = message.title;
  request.body = message.body;
  request.playsDefaultSound = playsSound;
  // The language is read at each post, so a later change applies to the next notification.
  request.openActionTitle = text(context_.language(), "열기", "Open");
  // Without a provider the user info stays as the request was created.
  if (provider) request.userInfo = RefreshNotifier::userInfo(*provider);
  centre_->add(std::move(request));
}

}  // namespace brelt
