#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace brelt {

/// A workspace for tests: records what was asked of it and lets the test play the system's part
/// (`postWillSleep`, `postDidWake` call the handlers at once, on the caller's thread).
class RecordingWorkspace final : public Workspace {
 public:
  ObserverToken addWillSleepObserver(Handler handler) override;
  ObserverToken addDidWakeObserver(Handler handler) override;
  void removeObserver(ObserverToken token) override;
  void activateApplication() override { ++activationCount; }
  bool openURL(const std::string& url) override;
  bool openFile(const Path& file) override;

  void postWillSleep() const;
  void postDidWake() const;

  [[nodiscard]] std::size_t sleepObserverCount() const { return sleepHandlers_.size(); }
  [[nodiscard]] std::size_t wakeObserverCount() const { return wakeHandlers_.size(); }

  int activationCount = 0;
  std::vector<std::string> openedURLs;
  std::vector<Path> openedFiles;
  /// What `openURL` and `openFile` answer.
  bool opensSucceed = true;

 private:
  static void callAll(const std::map<ObserverToken, Handler>& handlers);

  ObserverToken nextToken_ = 1;
  std::map<ObserverToken, Handler> sleepHandlers_;
  std::map<ObserverToken, Handler> wakeHandlers_;
};

}  // namespace brelt
