#pragma once

#include <cstdint>
#include <functional>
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

}  // namespace brelt
