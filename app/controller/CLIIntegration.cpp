// The CLI tools on this machine: detection, the status-line connections and their repair, and the
// choice of executables.

#include "app/controller/CLIIntegration.h"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "app/controller/ControllerContext.h"
#include "app/controller/PublishedControllerState.h"
#include "base/ContainerLocator.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"
#include "core/store/UsageStore.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/CodexAppServerClient.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {

namespace {

/// Looks at the file system only; runs on any thread.
EnvironmentStatusSnapshot detectEnvironment(const std::optional<std::string>& codexPath,
                                            const std::optional<std::string>& claudePath,
                                            const std::optional<std::string>& agyPath,
                                            const Path& appSupportDirectory) {
  // Everything that depends on the controller arrives as an argument, which is what lets the same
  // function serve the direct call in refreshStatusLineState and the worker pool in
  // runEnvironmentTask.
  const FileManager& fileManager = FileManager::defaultManager();
  const Path home = fileManager.homeDirectoryForCurrentUser();
  const Path stateFile = ContainerLocator::cliIntegrationsFileURL(appSupportDirectory);
  EnvironmentStatusSnapshot status;
  // Each chosen path is handed to its provider's own search, so what is published is the search's
  // result and not simply the stored choice.
  status.detectedCodexPath = CodexAppServerClient::discoverExecutable(codexPath, fileManager);
  status.detectedClaudePath = ClaudeAuthChecker::findExecutable(claudePath, fileManager);
  status.detectedAgyPath = GoogleAntigravityManager::discoverAgyExecutable(agyPath, fileManager);
  // Without a desktop app the field keeps its default value.
  if (auto app = GoogleAntigravityManager::desktopAppURL(fileManager)) status.antigravityAppURL = app->string();
  // Whether a CLI counts as connected is judged from its settings file together with the state
  // file, so both must come from the same places that connect and disconnect use.
  status.isClaudeStatusLineConnected = CLIStatusLineManager::isConnected(
      BridgeProvider::claude, CLIStatusLineManager::claudeSettingsURL(home), stateFile, fileManager);
  status.isAntigravityStatusLineConnected = CLIStatusLineManager::isConnected(
      BridgeProvider::antigravity, CLIStatusLineManager::antigravitySettingsURL(home), stateFile, fileManager);
  return status;
}

constexpr std::string_view kHelperName = "Tessgate";

Path settingsURL(BridgeProvider provider) {
  const Path home = FileManager::defaultManager().homeDirectoryForCurrentUser();
  switch (provider) {
    case BridgeProvider::claude:
      return CLIStatusLineManager::claudeSettingsURL(home);
    case BridgeProvider::antigravity:
      return CLIStatusLineManager::antigravitySettingsURL(home);
  }
  // Reached just for a value outside the enumerators; the switch has no default so that a compiler
  // can report a case that is missing.
  return CLIStatusLineManager::claudeSettingsURL(home);
}

std::string cliName(BridgeProvider provider) {
  switch (provider) {
    case BridgeProvider::claude:
      return "Claude Code";
    case BridgeProvider::antigravity:
      return "Antigravity CLI";
  }
  return "Claude Code";
}

/// The files and folders of the application-support folder that the status-line command names.
struct BridgeLocations {
  Path stateFile;
  Path inbox;
  Path bridgeState;
};

// Single source of the three locations for preview, connect and disconnect. If they differed
// between these calls, a disconnect could look for its record in another file than the one the
// connect was given.
BridgeLocations bridgeLocations(const Path& appSupport) {
  return {ContainerLocator::cliIntegrationsFileURL(appSupport), ContainerLocator::inboxDirectoryURL(appSupport),
          ContainerLocator::bridgeStateDirectoryURL(appSupport)};
}

/// The failure in the person's language (a JSON library's own text stays as it is).
std::string failureText(const CLIStatusLineFailure& failure, ResolvedAppLanguage language) {
  return errorDescription(failure, language);
}

// Covers successful results only; errors go through failureText. preservedUserEdit belongs here
// because the manager finished its work and chose to leave the file alone.
std::string disconnectText(StatusLineDisconnectResult result, ResolvedAppLanguage language) {
  switch (result) {
    case StatusLineDisconnectResult::restoredOriginal:
      return text(language, "원래 상태 표시줄 명령을 복원했습니다.", "Restored the original status line command.");
    case StatusLineDisconnectResult::removedInstalled:
      return text(language, "앱이 추가한 상태 표시줄 설정을 해제했습니다.",
                  "Removed the status line setting Brelt added.");
    case StatusLineDisconnectResult::preservedUserEdit:
      return text(language, "연결 후 사용자가 수정한 설정이 있어 기존 파일을 유지했습니다.",
                  "Kept the file as it is: its settings were edited after connecting.");
    case StatusLineDisconnectResult::notConnected:
      return text(language, "연결된 설정이 없습니다.", "No connected setting.");
  }
  return {};
}

// Ties a CLI to the provider under which its diagnostics are filed and to the prefix of their
// codes.
struct RepairTarget {
  BridgeProvider cli;
  AIProvider provider;
  const char* codePrefix;
};

// The array size is part of the type, so a further CLI needs both a new row and a larger count.
// The repair's choice of settings file treats anything but claude as Antigravity and would have to
// grow as well.
constexpr std::array<RepairTarget, 2> kRepairTargets = {{
    {BridgeProvider::claude, AIProvider::anthropic, "claude"},
    {BridgeProvider::antigravity, AIProvider::google, "antigravity"},
}};

}  // namespace

CLIIntegration::CLIIntegration(ControllerContext& context, Services services, Links links)
    : context_(context), published_(context.published()), services_(std::move(services)), links_(std::move(links)) {}

UsageStore& CLIIntegration::store() const { return context_.store(); }

// May be called repeatedly: the handle is dropped after the cancel. A detection already running on
// the pool is not waited for; runEnvironmentTask discards its result when it resumes.
void CLIIntegration::stop() {
  if (environmentRefreshTask_) {
    environmentRefreshTask_->cancel();
    environmentRefreshTask_.reset();
  }
}

// Detects on the calling thread and publishes before returning, unlike refreshEnvironmentStatus.
// The actions below rely on this to show the new connection state at once, at the price of file
// system work on that thread.
void CLIIntegration::refreshStatusLineState() {
  const AppPrivateState& state = store().state();
  applyEnvironmentStatus(detectEnvironment(state.codexExecutablePath, state.claudeExecutablePath,
                                           state.antigravityExecutablePath, store().appSupportDirectory()));
}

// Starts a detection in the background and returns at once. At most one run is current: a newer
// request cancels the one before it, so a late older result cannot replace a newer one.
void CLIIntegration::refreshEnvironmentStatus() {
  if (context_.isShuttingDown()) return;
  // The handle is not reset when a run ends, so this may also cancel a finished one, which has no
  // effect because its result has already been applied.
  if (environmentRefreshTask_) environmentRefreshTask_->cancel();
  const AppPrivateState& state = store().state();
  ControllerTask handle;
  // The member and the coroutine hold copies of the same handle, so a cancel through the member is
  // seen by the check after the await in runEnvironmentTask.
  environmentRefreshTask_ = handle;
  spawn(context_.executor(),
        runEnvironmentTask(context_.weakContext(), this, handle, state.codexExecutablePath, state.claudeExecutablePath,
                           state.antigravityExecutablePath, store().appSupportDirectory()));
}

// The paths are taken by value because the coroutine outlives the call that starts it, and the
// store's state may change while the detection runs.
Task<void> CLIIntegration::runEnvironmentTask(std::weak_ptr<ControllerContext> weak, CLIIntegration* integration,
                                              ControllerTask handle, std::optional<std::string> codexPath,
                                              std::optional<std::string> claudePath, std::optional<std::string> agyPath,
                                              Path appSupportDirectory) {
  Executor* executor = nullptr;
  WorkerPool* pool = nullptr;
  {
    // The strong reference lives only in this block. Holding it across the await would keep the
    // context alive until the detection ends.
    const auto self = weak.lock();
    if (!self) co_return;
    executor = &self->executor();
    pool = &self->workerPool();
  }
  // The detection works on copies and never on the controller; a cancelled task only drops its
  // result.
  // Built outside the co_await expression: g++ 12 destroys a lambda temporary of such an expression
  // twice.
  auto detection = [codexPath, claudePath, agyPath, appSupportDirectory] {
    return detectEnvironment(codexPath, claudePath, agyPath, appSupportDirectory);
  };
  // The lambda is moved in with its own copies of the paths, so the worker thread reads nothing
  // that belongs to the store.
  auto awaiter = offload(*pool, *executor, handle.stop->get_token(), std::move(detection));
  auto detected = co_await awaiter;
  // The context is locked again because it may have gone away during the detection. The plain
  // integration pointer is used only after this lock and the checks below have succeeded.
  const auto self = weak.lock();
  // A failed detection leaves the published values as they were and shows no message.
  if (!self || handle.isCancelled() || self->isShuttingDown() || !detected.ok()) co_return;
  integration->applyEnvironmentStatus(detected.value());
}

// Common end of the direct and the background detection. A field that was not found is passed on
// as empty, so a CLI that has been removed also disappears from the published state.
void CLIIntegration::applyEnvironmentStatus(const EnvironmentStatusSnapshot& status) {
  published_.detectedCodexPath.assignIfChanged(status.detectedCodexPath);
  published_.detectedClaudePath.assignIfChanged(status.detectedClaudePath);
  published_.detectedAgyPath.assignIfChanged(status.detectedAgyPath);
  published_.antigravityAppURL.assignIfChanged(status.antigravityAppURL);
  published_.isClaudeStatusLineConnected.assignIfChanged(status.isClaudeStatusLineConnected);
  published_.isAntigravityStatusLineConnected.assignIfChanged(status.isAntigravityStatusLineConnected);
}

// The program's folder comes from services_ when set there, else from the running executable. For
// /usr/local/bin/brelt the candidates are /usr/local/bin/Tessgate and /usr/local/libexec/Tessgate,
// in this order, so a helper beside the program wins.
std::optional<Path> CLIIntegration::bridgeHelperExecutableURL() const {
  Path programDirectory;
  if (services_.programDirectory) {
    programDirectory = *services_.programDirectory;
  } else {
    std::error_code error;
    const Path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link is treated like a missing helper instead of raising an exception.
    if (error) return std::nullopt;
    programDirectory = executable.parent_path();
  }
  const FileManager& files = FileManager::defaultManager();
  // Beside the program (the build tree, or both installed into the same folder), else in the
  // private helper folder of the installation.
  const Path beside = programDirectory / kHelperName;
  if (files.isExecutableFile(beside)) return beside;
  const Path helpers = programDirectory.parent_path() / "libexec" / kHelperName;
  if (files.isExecutableFile(helpers)) return helpers;
  return std::nullopt;
}

// First step of connecting: publishes what would be changed and leaves the connecting to
// confirmStatusLineConnect. Any failure goes to the banner and leaves an earlier preview
// published.
void CLIIntegration::prepareStatusLineConnectPreview(BridgeProvider provider) {
  const auto helper = bridgeHelperExecutableURL();
  if (!helper) {
    context_.setStatusBanner(text(context_.language(),
                                  "Brelt 옆이나 libexec 폴더에서 Tessgate 도우미를 찾지 못했습니다.",
                                  "The Tessgate helper was not found beside Brelt or in its libexec folder."));
    return;
  }
  const auto places = bridgeLocations(store().appSupportDirectory());
  auto preview = CLIStatusLineManager::preview(provider, *helper, places.stateFile, places.inbox, places.bridgeState,
                                               std::nullopt, settingsURL(provider));
  if (preview) {
    published_.activeStatusLinePreview.set(*preview);
  } else {
    context_.setStatusBanner(failureText(preview.error(), context_.language()));
  }
}

void CLIIntegration::confirmStatusLineConnect(StatusLineChangePreview preview) {
  // The helper is looked up again since it may have gone after the preview was made. In that case
  // the method returns without a message and the preview stays published.
  const auto helper = bridgeHelperExecutableURL();
  if (!helper) return;
  const auto places = bridgeLocations(store().appSupportDirectory());
  // Uses the settings path recorded in the preview, so the file connected is the one the preview
  // named, even if settingsURL would now give another.
  auto connected =
      CLIStatusLineManager::connect(preview.provider, *helper, places.stateFile, places.inbox, places.bridgeState,
                                    std::nullopt, Path(preview.settingsPath), context_.currentDate());
  if (!connected) {
    context_.setStatusBanner(failureText(connected.error(), context_.language()));
    return;
  }
  // Cleared only after success; after an error the preview remains and can be confirmed again. The
  // parameter is a copy, so preview.provider below is unaffected.
  published_.activeStatusLinePreview.set(std::nullopt);
  const std::string name = cliName(preview.provider);
  context_.setStatusBanner(
      text(context_.language(), name + " 상태 표시줄 연동을 연결했습니다.", "Connected the " + name + " status line."));
  refreshStatusLineState();
}

void CLIIntegration::disconnectStatusLine(BridgeProvider provider) {
  const auto places = bridgeLocations(store().appSupportDirectory());
  // Only the state file and the settings file are needed here, not the helper, so a connection can
  // be removed even when the helper program is gone.
  auto result = CLIStatusLineManager::disconnect(provider, places.stateFile, settingsURL(provider));
  if (!result) {
    context_.setStatusBanner(failureText(result.error(), context_.language()));
    return;
  }
  context_.setStatusBanner(disconnectText(*result, context_.language()));
  refreshStatusLineState();
}

// Order matters: check, store, clear the latch, detect. A refused path returns before the store
// and the latch are touched, so the former choice stays in force.
void CLIIntegration::setExecutablePath(std::optional<std::string> path, AIProvider provider) {
  if (path) {
    const std::string trimmed = trimmingWhitespaceAndNewlines(*path);
    // The check applies to paths with content. Null, or a text that trims to nothing such as "
    // \n", passes straight to the store.
    if (!trimmed.empty() && !ProcessSecurity::isTrustedExecutable(trimmed)) {
      context_.setStatusBanner(
          ProcessSecurityError::untrustedExecutable(trimmed).errorDescription(context_.language()));
      return;
    }
  }
  // A failed write keeps the new choice in memory; the next successful write saves it.
  (void)store().status().setExecutablePath(path, provider);
  // The provider is mapped to the CLI whose usage latch the choice affects: anthropic to claude,
  // google to antigravity. OpenAI has no latch to clear here.
  switch (provider) {
    case AIProvider::openai:
      break;
    case AIProvider::anthropic:
      links_.clearUsageLatch(BridgeProvider::claude);
      break;
    case AIProvider::google:
      links_.clearUsageLatch(BridgeProvider::antigravity);
      break;
  }
  // Must follow the store call, because the detection reads the chosen paths from the store's
  // state. That holds after a failed write too, as the new choice is then in memory.
  refreshStatusLineState();
}

// Looks up the helper itself; the overload below accepts one that the caller already has.
void CLIIntegration::repairStatusLineIntegrations() { repairStatusLineIntegrations(bridgeHelperExecutableURL()); }

void CLIIntegration::repairStatusLineIntegrations(const std::optional<Path>& helperURL) {
  // Without a helper there is no new location to write, so existing connections are left as they
  // are.
  if (!helperURL) return;
  const FileManager& fileManager = FileManager::defaultManager();
  const Path home = fileManager.homeDirectoryForCurrentUser();
  const Path& appSupport = store().appSupportDirectory();
  const std::vector<Path> applications = CLIStatusLineManager::applicationsDirectories(home);
  for (const RepairTarget& target : kRepairTargets) {
    const Path settings = target.cli == BridgeProvider::claude ? CLIStatusLineManager::claudeSettingsURL(home)
                                                               : CLIStatusLineManager::antigravitySettingsURL(home);
    const auto repaired = CLIStatusLineManager::repairIfHelperMoved(
        target.cli, *helperURL, ContainerLocator::cliIntegrationsFileURL(appSupport),
        ContainerLocator::inboxDirectoryURL(appSupport), ContainerLocator::bridgeStateDirectoryURL(appSupport),
        settings, applications, context_.currentDate(), fileManager);
    // Stays empty when the manager reports success with false, meaning nothing was repaired, so an
    // ordinary start adds no log entry.
    std::optional<std::string> code;
    if (!repaired.ok()) {
      // The prefix is made a std::string first, since two character pointers cannot be joined with
      // +. For Antigravity this gives antigravity_statusline_repair_failed, and the loop still
      // goes on to the next target.
      code = std::string(target.codePrefix) + "_statusline_repair_failed";
    } else if (repaired.value()) {
      code = std::string(target.codePrefix) + "_statusline_repaired";
    }
    // A log entry that cannot be saved is not worth stopping the start for.
    if (code) (void)store().status().recordDiagnostic(target.provider, *code, context_.currentDate());
  }
}

}  // namespace brelt
