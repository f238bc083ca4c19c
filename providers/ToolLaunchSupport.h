#pragma once

// What the provider tools share about finding a CLI and handing it to the person in a terminal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileManager.h"

namespace brelt {

/// The one rule for finding a tool: the configured path, trimmed, when the trusted-executable
/// check accepts it; otherwise the first accepted entry of `searchList`; otherwise none. A refused
/// configured path is no error. Never starts or opens the file.
[[nodiscard]] std::optional<std::string> lookUpExecutable(const std::optional<std::string>& configuredPath,
                                                          const std::vector<std::string>& searchList,
                                                          const FileManager& fileManager);

/// A terminal launcher: "#!/bin/sh", a line that removes the script itself, a clear screen, the
/// title between two rules of 50 "=", an empty line, each step, an empty line, then the tool in
/// place of the shell. The lines are joined by line feeds with no final one. `title` and `steps`
/// are our own fixed texts (echoed in double quotes); the path is single-quoted for the shell.
[[nodiscard]] std::string terminalLauncherScript(std::string_view title, const std::vector<std::string>& steps,
                                                 std::string_view executablePath);

}  // namespace brelt
