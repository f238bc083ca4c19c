#include "app/controller/AppState.h"

namespace brelt {

void AppState::openURLWithDesktop(const std::string& url) {
  // Whether the desktop managed to open it is not looked at: nothing would be done differently.
  if (services_.workspace != nullptr) (void)services_.workspace->openURL(url);
}

bool AppState::openTerminalLauncher(const Path& launcher) {
  const auto& opener = services_.terminalLauncherOpener;
  if (opener ? opener(launcher) : TerminalLauncherOpener::openInTerminalEmulator(launcher)) return true;
  const auto lang = language();
  statusBannerMessage.set(text(lang, "터미널 실행 실패: ", "Could not open a terminal: ") +
                          text(lang, "터미널 에뮬레이터를 시작하지 못했습니다.", "no terminal emulator could be started."));
  return false;
}

}  // namespace brelt
