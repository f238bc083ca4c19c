/*
 * Hands out tokens for sleep and wake handlers and runs one kind when a test posts its event;
 * requests to open something are logged in order and answered with a preset result.
 */
#include "platform/RecordingWorkspace.h"

#include <utility>

namespace brelt {

Workspace::ObserverToken RecordingWorkspace::addWillSleepObserver(Handler handler) {
  const ObserverToken token = nextToken_++;
  sleepHandlers_.emplace(token, std::move(handler));
  return token;
}

Workspace::ObserverToken RecordingWorkspace::addDidWakeObserver(Handler handler) {
  const ObserverToken token = nextToken_++;
  wakeHandlers_.emplace(token, std::move(handler));
  return token;
}

void RecordingWorkspace::removeObserver(ObserverToken token) {
  // Both kinds share one counter, so a token is in at most one map: with sleep 1 and wake 2,
  // removing 2 leaves the sleep handler.
  sleepHandlers_.erase(token);
  wakeHandlers_.erase(token);
}

bool RecordingWorkspace::openURL(const std::string& url) {
  openedURLs.push_back(url);
  return opensSucceed;
}

bool RecordingWorkspace::openFile(const Path& file) {
  openedFiles.push_back(file);
  return opensSucceed;
}

void RecordingWorkspace::callAll(const std::map<ObserverToken, Handler>& handlers) {
  const auto copy = handlers;  // a handler may remove observers
  for (const auto& [token, handler] : copy) handler();
}

void RecordingWorkspace::postWillSleep() const { callAll(sleepHandlers_); }
void RecordingWorkspace::postDidWake() const { callAll(wakeHandlers_); }

}  // namespace brelt
