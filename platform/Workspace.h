#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/FileManager.h"

namespace brelt {

/// The desktop session as the controller needs it: the system's sleep and wake, bringing the
/// application forward and handing addresses and files to the person's default applications.
/// Implementations deliver the sleep and wake handlers on the controller's executor; a handler must
/// hold its owner weakly.
class Workspace {
 public:
  using ObserverToken = std::int64_t;
  using Handler = std::function<void()>;

  virtual ~Workspace() = default;

  /// Calls `handler` each time the system is about to sleep, until the token is removed.
  [[nodiscard]] virtual ObserverToken addWillSleepObserver(Handler handler) = 0;
  /// Calls `handler` each time the system has woken up, until the token is removed.
  [[nodiscard]] virtual ObserverToken addDidWakeObserver(Handler handler) = 0;
  /// Ends an observation; an unknown token is ignored.
  virtual void removeObserver(ObserverToken token) = 0;

  /// Brings the application's windows in front of other applications'.
  virtual void activateApplication() = 0;
  /// Opens an address with its default handler; false when nothing took it.
  virtual bool openURL(const std::string& url) = 0;
  /// Opens a file, folder or installed application with its default handler; false when nothing
  /// took it.
  virtual bool openFile(const Path& file) = 0;
};

/// The observer bookkeeping every workspace shares: handlers by token, called in the order they
/// were added when the system's event comes.
class ObservingWorkspace : public Workspace {
 public:
  [[nodiscard]] ObserverToken addWillSleepObserver(Handler handler) override;
  [[nodiscard]] ObserverToken addDidWakeObserver(Handler handler) override;
  void removeObserver(ObserverToken token) override;

  [[nodiscard]] std::size_t sleepObserverCount() const { return sleepHandlers_.size(); }
  [[nodiscard]] std::size_t wakeObserverCount() const { return wakeHandlers_.size(); }

 protected:
  /// Call the handlers of the event; a handler may add or remove observers meanwhile.
  void notifyWillSleep() const { callAll(sleepHandlers_); }
  void notifyDidWake() const { callAll(wakeHandlers_); }

 private:
  static void callAll(const std::map<ObserverToken, Handler>& handlers);

  ObserverToken nextToken_ = 1;
  std::map<ObserverToken, Handler> sleepHandlers_;
  std::map<ObserverToken, Handler> wakeHandlers_;
};

}  // namespace brelt
