#include "app/controller/AppState.h"

namespace brelt {

void AppState::openURLWithDesktop(const std::string& url) {
  // Whether the desktop managed to open it is not looked at: nothing would be done differently.
  if (services_.workspace != nullptr) (void)services_.workspace->openURL(url);
}

bool AppState::openTerminalLauncher(const Path& launcher) {
  const auto& opener = services_.terminalLauncherOpener;
  return opener ? opener(launcher) : TerminalLauncherOpener::openInTerminalEmulator(launcher);
}

}  // namespace brelt
