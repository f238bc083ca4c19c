/*
 * Finds the executable to run and builds the text of a shell script that shows instructions and
 * then becomes that program; nothing is written or started here.
 */
#include "providers/ToolLaunchSupport.h"

#include "base/ProcessSecurity.h"
#include "base/Text.h"
#include "providers/CLIStatusLineManager.h"

namespace brelt {

std::optional<std::string> lookUpExecutable(const std::optional<std::string>& configuredPath,
                                            const std::vector<std::string>& searchList,
                                            const FileManager& fileManager) {
  // A configured path that is blank or fails the check is no error: the search list is tried next,
  // in order.
  if (configuredPath) {
    auto trimmed = trimmingWhitespaceAndNewlines(*configuredPath);
    if (!trimmed.empty() && ProcessSecurity::isTrustedExecutable(trimmed, fileManager)) return trimmed;
  }
  for (const auto& candidate : searchList) {
    if (ProcessSecurity::isTrustedExecutable(candidate, fileManager)) return candidate;
  }
  return std::nullopt;
}

std::string terminalLauncherScript(std::string_view title, const std::vector<std::string>& steps,
                                   std::string_view executablePath) {
  const std::string rule(50, '=');
  auto echo = [](std::string_view line) { return "echo \"" + std::string(line) + "\"\n"; };
  // The script unlinks itself first, since nothing after `exec` would run; the shell keeps reading
  // through its open descriptor.
  std::string script = "#!/bin/sh\n/bin/rm -f -- \"$0\"\n/usr/bin/clear\n";
  script += echo(rule) + echo("  " + std::string(title)) + echo(rule) + echo("");
  for (const auto& step : steps) script += echo(step);
  script += echo("");
  // `exec` replaces the shell, so no shell remains once the program ends.
  script += "exec " + CLIStatusLineManager::shellQuoted(executablePath);
  return script;
}

}  // namespace brelt
