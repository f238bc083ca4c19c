/*
 * Repairs the status-line connections of both CLIs when the helper program has moved, and reads
 * the modification times of Claude's configuration files. The repair walks a fixed table of
 * targets, hands each one's files to CLIStatusLineManager and records a diagnostic when something
 * was repaired or failed. Without a helper nothing is examined.
 */
#include <sys/stat.h>

#include <array>
#include <string>

#include "app/controller/AppState.h"
#include "base/ContainerLocator.h"

namespace brelt {

namespace {

struct RepairTarget {
  BridgeProvider cli;
  AIProvider provider;
  // Start of the diagnostic code: "claude" gives claude_statusline_repaired or
  // claude_statusline_repair_failed.
  const char* codePrefix;
};

constexpr std::array<RepairTarget, 2> kRepairTargets = {{
    {BridgeProvider::claude, AIProvider::anthropic, "claude"},
    {BridgeProvider::antigravity, AIProvider::google, "antigravity"},
}};

std::optional<Date> contentModificationDate(const Path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  // Seconds and nanoseconds join into one double: 1700000000 s and 500000000 ns give 1700000000.5.
  // At this size a double resolves about a quarter of a microsecond, so closer times may compare
  // equal.
  return Date(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

}  // namespace

void AppState::repairStatusLineIntegrations() { repairStatusLineIntegrations(bridgeHelperExecutableURL()); }

void AppState::repairStatusLineIntegrations(const std::optional<Path>& helperURL) {
  if (!helperURL) return;
  const FileManager& fileManager = FileManager::defaultManager();
  const Path home = fileManager.homeDirectoryForCurrentUser();
  const Path& appSupport = store_->appSupportDirectory();
  const std::vector<Path> applications = CLIStatusLineManager::applicationsDirectories(home);
  for (const RepairTarget& target : kRepairTargets) {
    const Path settings = target.cli == BridgeProvider::claude ? CLIStatusLineManager::claudeSettingsURL(home)
                                                               : CLIStatusLineManager::antigravitySettingsURL(home);
    const auto repaired = CLIStatusLineManager::repairIfHelperMoved(
        target.cli, *helperURL, ContainerLocator::cliIntegrationsFileURL(appSupport),
        ContainerLocator::inboxDirectoryURL(appSupport), ContainerLocator::bridgeStateDirectoryURL(appSupport), settings,
        applications, currentDate(), fileManager);
    std::optional<std::string> code;
    // Three outcomes: an error, a repair made (true), or nothing to do (false), which leaves code
    // empty and logs nothing. An error does not end the loop, so the other CLI still gets its
    // turn.
    if (!repaired.ok()) {
      code = std::string(target.codePrefix) + "_statusline_repair_failed";
    } else if (repaired.value()) {
      code = std::string(target.codePrefix) + "_statusline_repaired";
    }
    // A log entry that cannot be saved is not worth stopping the start for.
    if (code) (void)store_->recordDiagnostic(target.provider, *code, currentDate());
  }
}

// The order is fixed: .claude.json first, then the settings file. A file that cannot be read by
// stat keeps its place as an empty entry, so its appearing or vanishing changes the result too.
std::vector<std::optional<Date>> AppState::claudeConfigurationStamps() const {
  const Path home = FileManager::defaultManager().homeDirectoryForCurrentUser();
  return {contentModificationDate(home / ".claude.json"),
          contentModificationDate(CLIStatusLineManager::claudeSettingsURL(home))};
}

}  // namespace brelt
