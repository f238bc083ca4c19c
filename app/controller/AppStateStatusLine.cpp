/*
 * Connects and disconnects the status lines of the Claude and Antigravity CLIs and stores the
 * executable chosen for a provider. Connecting takes two steps: a preview is published in
 * activeStatusLinePreview, then the confirmation receives a preview, has the manager connect it
 * and clears the published one. Both steps look up the helper program anew and derive their file
 * locations from the store's application-support folder. Results and the manager's errors go to
 * statusBannerMessage, and a successful change ends with refreshStatusLineState followed by
 * reloadPublishedState.
 */
#include <filesystem>
#include <system_error>

#include "app/controller/AppState.h"
#include "base/ContainerLocator.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"
#include "providers/CLIStatusLineManager.h"

namespace brelt {

namespace {

constexpr std::string_view kHelperName = "Tessgate";

// The switch has no default, so a compiler that checks enumerations can point out a missing case.
// A value outside the listed ones ends at the Claude file.
Path settingsURL(BridgeProvider provider) {
  const Path home = FileManager::defaultManager().homeDirectoryForCurrentUser();
  switch (provider) {
    case BridgeProvider::claude:
      return CLIStatusLineManager::claudeSettingsURL(home);
    case BridgeProvider::antigravity:
      return CLIStatusLineManager::antigravitySettingsURL(home);
  }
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

// Connect and disconnect both take the state file from here, so a disconnect consults the same
// file that the connect was given.
BridgeLocations bridgeLocations(const Path& appSupport) {
  return {ContainerLocator::cliIntegrationsFileURL(appSupport), ContainerLocator::inboxDirectoryURL(appSupport),
          ContainerLocator::bridgeStateDirectoryURL(appSupport)};
}

/// The failure as shown where no language is chosen: the system's own errors in Korean.
std::string platformDescription(const CLIStatusLineFailure& failure) {
  return errorDescription(failure, ResolvedAppLanguage::ko);
}

// A preserved user edit is a successful result, not a failure: the caller shows this text and
// still refreshes the state.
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

}  // namespace

// Finds the helper by its position relative to the program's folder. With the program at
// /opt/brelt/bin/brelt it tries /opt/brelt/bin/Tessgate, then /opt/brelt/libexec/Tessgate. A
// folder set in services_ replaces the lookup of the running program. The result is empty when
// neither candidate is an executable file.
std::optional<Path> AppState::bridgeHelperExecutableURL() const {
  Path programDirectory;
  if (services_.programDirectory) {
    programDirectory = *services_.programDirectory;
  } else {
    std::error_code error;
    // The error_code overload reports an unreadable link through error instead of throwing, so
    // callers just see a helper that was not found.
    const Path executable = std::filesystem::read_symlink("/proc/self/exe", error);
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

void AppState::prepareStatusLineConnectPreview(BridgeProvider provider) {
  const auto helper = bridgeHelperExecutableURL();
  if (!helper) {
    statusBannerMessage.set(text(language(), "Brelt 옆이나 libexec 폴더에서 Tessgate 도우미를 찾지 못했습니다.",
                                 "The Tessgate helper was not found beside Brelt or in its libexec folder."));
    return;
  }
  const auto places = bridgeLocations(store_->appSupportDirectory());
  auto preview = CLIStatusLineManager::preview(provider, *helper, places.stateFile, places.inbox, places.bridgeState,
                                               std::nullopt, settingsURL(provider));
  if (preview) {
    activeStatusLinePreview.set(*preview);
  } else {
    // A failed preview leaves activeStatusLinePreview as it was.
    statusBannerMessage.set(platformDescription(preview.error()));
  }
}

// The preview is taken by value, so its provider can still be read after the published preview has
// been cleared.
void AppState::confirmStatusLineConnect(StatusLineChangePreview preview) {
  const auto helper = bridgeHelperExecutableURL();
  if (!helper) return;
  const auto places = bridgeLocations(store_->appSupportDirectory());
  // The settings path comes from the preview, not from settingsURL, so the connection goes to the
  // file that the preview named. If it fails, the published preview stays and can be confirmed
  // again.
  auto connected =
      CLIStatusLineManager::connect(preview.provider, *helper, places.stateFile, places.inbox, places.bridgeState,
                                    std::nullopt, Path(preview.settingsPath), currentDate());
  if (!connected) {
    statusBannerMessage.set(platformDescription(connected.error()));
    return;
  }
  activeStatusLinePreview.set(std::nullopt);
  const std::string name = cliName(preview.provider);
  statusBannerMessage.set(text(language(), name + " 상태 표시줄 연동을 연결했습니다.",
                               "Connected the " + name + " status line."));
  refreshStatusLineState();
  reloadPublishedState();
}

void AppState::disconnectStatusLine(BridgeProvider provider) {
  const auto places = bridgeLocations(store_->appSupportDirectory());
  auto result = CLIStatusLineManager::disconnect(provider, places.stateFile, settingsURL(provider));
  if (!result) {
    statusBannerMessage.set(platformDescription(result.error()));
    return;
  }
  statusBannerMessage.set(disconnectText(*result, language()));
  refreshStatusLineState();
  reloadPublishedState();
}

void AppState::setExecutablePath(std::optional<std::string> path, AIProvider provider) {
  if (path) {
    const std::string trimmed = trimmingWhitespaceAndNewlines(*path);
    // A null path, or one that trims to nothing such as " \n", skips this check and goes on to the
    // store. A refused path leaves the stored choice and the usage latch untouched.
    if (!trimmed.empty() && !ProcessSecurity::isTrustedExecutable(trimmed)) {
      statusBannerMessage.set(ProcessSecurityError::untrustedExecutable(trimmed).localizedDescription());
      reloadPublishedState();
      return;
    }
  }
  // A failed write keeps the new choice in memory; the next successful write saves it.
  (void)store_->setExecutablePath(path, provider);
  // Storing a choice for Claude or Antigravity also clears that CLI's usage latch, even when the
  // path is null. OpenAI has no latch to clear here.
  switch (provider) {
    case AIProvider::openai:
      break;
    case AIProvider::anthropic:
      cliUsageLatch().clear(BridgeProvider::claude);
      updateLatchedCLIProviders();
      break;
    case AIProvider::google:
      cliUsageLatch().clear(BridgeProvider::antigravity);
      updateLatchedCLIProviders();
      break;
  }
  refreshStatusLineState();
  reloadPublishedState();
}

}  // namespace brelt
