#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brelt {

/// Adapts the application's life-cycle events (reopen, quit, URLs opened by the system) to the
/// controller. Every handler is empty until the application wires it; an event that comes before
/// then is answered as below and otherwise dropped. Main thread only.
class AppDelegate {
 public:
  std::function<void()> onTermination;
  std::function<void(const std::vector<std::string>& urls)> onOpenURLs;
  std::function<void()> onReopen;

  /// URLs handed to the program (a link, or a second launch with arguments).
  void applicationOpenURLs(const std::vector<std::string>& urls) {
    if (onOpenURLs) onOpenURLs(urls);
  }

  /// The program was launched again while it runs. Always handled, whatever is visible.
  bool applicationShouldHandleReopen(bool /*hasVisibleWindows*/) {
    if (onReopen) onReopen();
    return true;
  }

  /// Closing the detail window never ends the program: it stays in the tray.
  [[nodiscard]] static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

  void applicationWillTerminate() {
    if (onTermination) onTermination();
  }
};

}  // namespace brelt
