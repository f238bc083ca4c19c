/*
 * Both permission actions start the same coroutine on the wiring's executor, which reads the
 * notification centre's status once and passes it on, as it is or reduced to yes or no.
 */
#include "app/entry/NotificationPermissionBinding.h"

#include <utility>

#include "app/controller/RefreshNotifier.h"
#include "base/Task.h"

namespace brelt {

namespace {

/// Reads the permission and hands it to `done` on the executor.
Task<void> readPermission(NotificationCenter* centre, std::function<void(NotificationAuthorizationStatus)> done) {
  // Stays in force when there is no centre, so `done` is still called and the asker gets an
  // answer.
  NotificationAuthorizationStatus status = NotificationAuthorizationStatus::denied;
  if (centre != nullptr) {
    Task<NotificationAuthorizationStatus> read = RefreshNotifier::notificationSettings(*centre);
    status = co_await std::move(read);
  }
  if (done) done(status);
}

// A permission not yet determined counts as no: only the three granted forms let a request answer
// true.
bool canNotify(NotificationAuthorizationStatus status) {
  switch (status) {
    case NotificationAuthorizationStatus::authorized:
    case NotificationAuthorizationStatus::provisional:
    case NotificationAuthorizationStatus::ephemeral:
      return true;
    case NotificationAuthorizationStatus::notDetermined:
    case NotificationAuthorizationStatus::denied:
      return false;
  }
  return false;
}

}  // namespace

NotificationPermissionActions notificationPermissionActions(const AppWiring& wiring) {
  NotificationPermissionActions permission;
  // Without an executor both actions stay empty, so callers must test them before use, as
  // `makeProviderPage` does.
  if (wiring.executor == nullptr) return permission;
  // The closures keep bare pointers, so the executor and the centre must outlive them.
  Executor* executor = wiring.executor;
  NotificationCenter* centre = wiring.notificationCenter;
  permission.notificationSettings = [executor, centre](std::function<void(NotificationAuthorizationStatus)> done) {
    spawn(*executor, readPermission(centre, std::move(done)));
  };
  permission.requestAuthorization = [executor, centre](std::function<void(bool)> done) {
    spawn(*executor, readPermission(centre, [done = std::move(done)](NotificationAuthorizationStatus status) {
      if (done) done(canNotify(status));
    }));
  };
  return permission;
}

}  // namespace brelt
