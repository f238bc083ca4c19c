#include "providers/TerminalLauncherOpener.h"

#include <thread>

#include "base/ChildProcess.h"
#include "base/ContainerLocator.h"
#include "base/ProcessSecurity.h"

namespace brelt::TerminalLauncherOpener {

std::vector<std::string> defaultTerminalEmulators() {
  return {"/usr/bin/x-terminal-emulator", "/usr/bin/gnome-terminal", "/usr/bin/konsole", "/usr/bin/xfce4-terminal",
          "/usr/bin/xterm"};
}

bool openInTerminalEmulator(const Path& launcher, const std::vector<std::string>& emulators) {
  for (const auto& emulator : emulators) {
    if (!ProcessSecurity::isTrustedExecutable(emulator)) continue;
    ChildProcessOptions options;
    options.executable = emulator;
    options.arguments = {"-e", launcher.string()};
    options.environment = ProcessSecurity::sanitizedEnvironment(
        ProcessSecurity::processEnvironment(), {},
        ProcessSecurity::defaultToolPaths(ContainerLocator::homeDirectoryURL().string()));
    options.ownProcessGroup = true;
    // The person's window: it stays open when this program ends.
    options.endsWithProgram = false;
    auto spawned = ChildProcess::spawn(options);
    if (!spawned) continue;
    // The terminal may stay open for as long as the person likes: one waiting thread reaps it.
    std::thread([child = *spawned] {
      while (!child->waitAndReap(3600)) {
      }
    }).detach();
    return true;
  }
  return false;
}

Opener defaultOpener() {
  return [](const Path& launcher) { return openInTerminalEmulator(launcher); };
}

}  // namespace brelt::TerminalLauncherOpener
