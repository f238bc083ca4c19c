/*
 * Keeps sleep and wake handlers in separate maps and runs one map's handlers, in token order, when
 * a subclass reports that event.
 */
#include "platform/Workspace.h"

#include <utility>

namespace brelt {

Workspace::ObserverToken ObservingWorkspace::addWillSleepObserver(Handler handler) {
  const ObserverToken token = nextToken_++;
  sleepHandlers_.emplace(token, std::move(handler));
  return token;
}

Workspace::ObserverToken ObservingWorkspace::addDidWakeObserver(Handler handler) {
  const ObserverToken token = nextToken_++;
  wakeHandlers_.emplace(token, std::move(handler));
  return token;
}

void ObservingWorkspace::removeObserver(ObserverToken token) {
  sleepHandlers_.erase(token);
  wakeHandlers_.erase(token);
}

void ObservingWorkspace::callAll(const std::map<ObserverToken, Handler>& handlers) {
  // A handler removed during the round but not yet reached is still called; one added waits for
  // the next event.
  const auto copy = handlers;
  for (const auto& [token, handler] : copy) handler();
}

}  // namespace brelt
