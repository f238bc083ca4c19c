#pragma once

#include "app/entry/AppWiring.h"
#include "app/windows/NotificationAuthorizationStatus.h"

namespace brelt {

/// The permission to notify, as the settings page and the limit alerts ask for it. The desktop's
/// notification service has no permission prompt: the permission is there while the service is,
/// and a request only reads it again. Without a service it reads as denied.
[[nodiscard]] NotificationPermissionActions notificationPermissionActions(const AppWiring& wiring);

}  // namespace brelt
