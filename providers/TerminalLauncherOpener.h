#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/FileManager.h"

namespace brelt {

/// Opens a Terminal launcher (a "*.command" script of this program) in a terminal emulator.
/// Injectable: the controller holds an `Opener`, tests give their own.
namespace TerminalLauncherOpener {

/// Starts something that shows the launcher to the person; false when nothing could be started.
using Opener = std::function<bool(const Path& launcher)>;

/// The terminal emulators tried, in order: the system's chosen one ("x-terminal-emulator" of the
/// Debian alternatives system), then common ones.
[[nodiscard]] std::vector<std::string> defaultTerminalEmulators();

/// Starts the first trusted emulator of `emulators` as `EMULATOR -e LAUNCHER` (an argument list,
/// no shell), under the sanitised environment, in its own process group, without waiting for it;
/// it is reaped in the background when it ends. False when none is trusted or the start fails.
bool openInTerminalEmulator(const Path& launcher,
                            const std::vector<std::string>& emulators = defaultTerminalEmulators());

/// `openInTerminalEmulator` with the default emulators.
[[nodiscard]] Opener defaultOpener();

}  // namespace TerminalLauncherOpener
}  // namespace brelt
