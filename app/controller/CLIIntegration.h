#pragma once

// The CLI tools on this machine: where they are, the status-line connections to them and their
// repair, and the person's choice of executables. The controller's part that owns the background
// detection.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller/ControllerTypes.h"
#include "base/Date.h"
#include "base/FileManager.h"
#include "base/Task.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class ControllerContext;
class PublishedControllerState;
class UsageStore;
struct StatusLineChangePreview;
enum class BridgeProvider;

class CLIIntegration {
 public:
  /// What the CLI integration uses of the reads.
  struct Links {
    /// Lets the CLI's `/usage` reads run again (a new executable was chosen).
    std::function<void(BridgeProvider)> clearUsageLatch;
  };

  /// What the CLI integration is built from.
  struct Services {
    /// The folder of the running program, where the helper Tessgate is looked for; none: the
    /// folder of /proc/self/exe.
    std::optional<Path> programDirectory{};
  };

  CLIIntegration(ControllerContext& context, Services services, Links links);
  CLIIntegration(const CLIIntegration&) = delete;
  CLIIntegration& operator=(const CLIIntegration&) = delete;

  /// Detects the tools, the Antigravity application and both status-line connections now, on this
  /// thread, and publishes what changed.
  void refreshStatusLineState();
  /// Starts a background detection of the tools and connections; only the latest one is applied.
  void refreshEnvironmentStatus();
  /// Publishes a detection result, assigning only the values that changed.
  void applyEnvironmentStatus(const EnvironmentStatusSnapshot& status);

  [[nodiscard]] std::optional<Path> bridgeHelperExecutableURL() const;
  void prepareStatusLineConnectPreview(BridgeProvider provider);
  void confirmStatusLineConnect(StatusLineChangePreview preview);
  void disconnectStatusLine(BridgeProvider provider);
  void setExecutablePath(std::optional<std::string> path, AIProvider provider);

  /// Rewrites status-line integrations whose helper moved, logging each outcome.
  void repairStatusLineIntegrations();
  void repairStatusLineIntegrations(const std::optional<Path>& helperURL);

  /// Drops the running detection.
  void stop();

 private:
  [[nodiscard]] static Task<void> runEnvironmentTask(std::weak_ptr<ControllerContext> weak, CLIIntegration* self,
                                                     ControllerTask handle, std::optional<std::string> codexPath,
                                                     std::optional<std::string> claudePath,
                                                     std::optional<std::string> agyPath, Path appSupportDirectory);

  [[nodiscard]] UsageStore& store() const;

  ControllerContext& context_;
  PublishedControllerState& published_;
  Services services_;
  Links links_;
  std::optional<ControllerTask> environmentRefreshTask_;
};

}  // namespace brelt
