#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"
#include "base/ChildProcess.h"
#include "base/FileManager.h"
#include "base/Json.h"
#include "base/ProcessSecurity.h"
#include "base/Result.h"
#include "providers/GoogleAntigravityError.h"
#include "providers/InstallScriptSession.h"
#include "providers/VerifiedInstallScript.h"
#include "snapshot/ProviderAuthState.h"

namespace brelt {

/// The launch of a child failed; `posixError` is the errno value.
struct InstallLaunchError {
  int posixError = 0;
  [[nodiscard]] std::string description() const;
  friend bool operator==(const InstallLaunchError&, const InstallLaunchError&) = default;
};

/// Every way a download, a run or a one-step install can fail: our own refusals, the transport's
/// error as it is, a file error of the temporary folder, a failed launch.
using AntigravityInstallError =
    std::variant<GoogleAntigravityError, InstallScriptTransportError, AtomicFileIOError, InstallLaunchError>;

/// The error in the person's language (the transport and launch errors are untranslated).
[[nodiscard]] std::string localizedMessage(const AntigravityInstallError& error, ResolvedAppLanguage language);

/// The first `limit` bytes of one output stream of a child; the rest is dropped. Thread-safe.
class BoundedOutput {
 public:
  explicit BoundedOutput(std::size_t limit = 4096) : limit_(limit) {}
  void append(std::string_view bytes);
  [[nodiscard]] std::string data() const;
  /// The last line that is not empty once trimmed (the captured bytes as UTF-8; undecodable bytes
  /// count as empty text).
  [[nodiscard]] std::optional<std::string> lastNonEmptyLine() const;

 private:
  mutable std::mutex lock_;
  std::string data_;
  std::size_t limit_;
};

/// What `prepareTerminalOAuthLauncher` fails with.
using AntigravityLauncherError = std::variant<ProcessSecurityError, AtomicFileIOError>;

/// What `clearGeminiApiKeyMode` fails with: a read or write error, the JSON parser's error for a
/// file that is not JSON, `invalidSettingsJSON` for a top level that is not an object.
using AntigravitySettingsError =
    std::variant<AtomicFileIOError, json::DecodingError, json::EncodingError, GoogleAntigravityError>;

/// The Antigravity CLI (`agy`): finding it and its desktop application, its sign-in mode, its
/// Terminal sign-in launcher, and the download, checks and run of its official install script.
/// Stateless; any thread. The blocking operations (download, run) are meant to be offloaded to a
/// worker thread by asynchronous callers.
namespace GoogleAntigravityManager {

// ---- install script: download and checks ----

/// The hosts of the install-script allow-list (settings of this build). The install host must
/// match exactly; the main and API domains match themselves and their sub-domains; the
/// user-content domain matches its sub-domains only.
inline constexpr std::string_view installHost = "antigravity.google";
inline constexpr std::string_view vendorMainDomain = "google.com";
inline constexpr std::string_view vendorAPIDomain = "googleapis.com";
inline constexpr std::string_view vendorUserContentDomain = "googleusercontent.com";

/// "https://" + installHost + "/cli/install.sh".
[[nodiscard]] const std::string& officialInstallScriptURL();
inline constexpr std::int64_t maxInstallScriptBytes = 262'144;
inline constexpr std::array<std::string_view, 4> allowedInterpreterLines = {"#!/bin/sh", "#!/bin/bash",
                                                                            "#!/usr/bin/env sh", "#!/usr/bin/env bash"};

/// True for an https URL without user information, on port 443 (written or not), whose host is
/// made of non-empty labels of a-z, 0-9 and "-" (compared lower-cased) and is on the allow-list.
[[nodiscard]] bool isAllowedInstallScriptURL(std::string_view url);

/// Downloads the script at `url` into memory through `session` (redirects only to allowed URLs,
/// at most `maxBytes` held at any time) and checks it with `validateInstallScript`. Nothing is
/// written anywhere.
[[nodiscard]] Result<VerifiedInstallScript, AntigravityInstallError> fetchAndVerifyInstallScript(
    const std::string& url, std::int64_t maxBytes, InstallScriptSession& session, std::stop_token stopToken = {});
/// The same through a fresh `CurlInstallScriptSession`.
[[nodiscard]] Result<VerifiedInstallScript, AntigravityInstallError> fetchAndVerifyInstallScript(
    const std::string& url, std::int64_t maxBytes, std::stop_token stopToken = {});

/// The checks of downloaded bytes, in order: both URLs allowed, not empty, within the limit, no
/// NUL byte, UTF-8, an allowed interpreter line first.
[[nodiscard]] Result<VerifiedInstallScript, GoogleAntigravityError> validateInstallScript(std::string data,
                                                                                          const std::string& sourceURL,
                                                                                          const std::string& finalURL,
                                                                                          std::int64_t maxBytes);

// ---- install script: the run ----

inline constexpr double installTimeoutSeconds = 120;
inline constexpr std::size_t installOutputLimit = 4096;
/// Prefix of the private temporary folder of a run, inside the user's temporary folder.
inline constexpr std::string_view installFolderPrefix = "brelt-agy-install-";

using ProcessCreatedHandler = std::function<void(std::shared_ptr<ChildProcess>)>;

/// Checks the digest again, writes the script into a private temporary folder, runs it with
/// "/bin/bash --noprofile --norc" under the sanitised environment, stops it after
/// `timeoutSeconds` (or at cancellation: then it is stopped at once) and removes the folder. The
/// child leads its own process group, so stopping it also stops what it started. With
/// `discoverAfterInstall` the answer is the `agy` that the fixed search list now finds (a
/// configured path is never trusted here), else the captured standard output.
/// `onProcessCreated` receives the child as soon as it runs.
[[nodiscard]] Result<std::string, AntigravityInstallError> executeVerifiedInstallScript(
    const VerifiedInstallScript& script, double timeoutSeconds, bool discoverAfterInstall,
    const ProcessCreatedHandler& onProcessCreated = {}, std::stop_token stopToken = {},
    const FileManager& fileManager = FileManager::defaultManager());

/// Downloads the official script (limit `maxInstallScriptBytes`) and runs it with discovery and
/// the time-out `installTimeoutSeconds`, without a preview. Returns the `agy` path.
[[nodiscard]] Result<std::string, AntigravityInstallError> installOfficialAgyCLI(
    const ProcessCreatedHandler& onProcessCreated = {}, std::stop_token stopToken = {});

// ---- the CLI, the application and the settings ----

/// The places searched for `agy`, in order, for the home folder `homePath`.
[[nodiscard]] std::vector<std::string> agySearchList(const std::string& homePath);

/// The configured path (trimmed) when it is a trusted executable, else the first trusted entry of
/// the search list; an untrusted configured path is skipped, not an error.
[[nodiscard]] std::optional<std::string> discoverAgyExecutable(
    const std::optional<std::string>& customPath, const FileManager& fileManager = FileManager::defaultManager());
[[nodiscard]] std::optional<std::string> discoverAgyExecutable(const std::optional<std::string>& customPath,
                                                               const std::vector<std::string>& searchList,
                                                               const FileManager& fileManager);

/// Where the Antigravity desktop application is installed on Linux, in order: the system package
/// folder "/usr/share/antigravity", the unpacked archive under "/opt/antigravity", then the user's
/// own "~/.local/share/antigravity".
[[nodiscard]] std::vector<Path> desktopAppLocations(const Path& homeDirectory);
/// The first of `locations` (default: `desktopAppLocations` of the file manager's home) that exists.
[[nodiscard]] std::optional<Path> desktopAppURL(const FileManager& fileManager = FileManager::defaultManager());
[[nodiscard]] std::optional<Path> desktopAppURL(const std::vector<Path>& locations, const FileManager& fileManager);

/// How the Antigravity application is started: a program and its arguments (no shell).
struct DesktopAppLaunch {
  std::string executable;
  std::vector<std::string> arguments;

  friend bool operator==(const DesktopAppLaunch&, const DesktopAppLaunch&) = default;
};

/// The folders of desktop entries, in the order the desktop searches them: $XDG_DATA_HOME (or
/// ~/.local/share) then each absolute entry of $XDG_DATA_DIRS (or /usr/local/share:/usr/share),
/// each followed by "applications".
[[nodiscard]] std::vector<Path> applicationDirectories(const Environment& environment, const Path& homeDirectory);

/// How to start the application installed at `appFolder`: its desktop entry
/// "antigravity.desktop" (the first in `applicationDirectories`) through the first trusted
/// `entryLaunchers` as `LAUNCHER launch ENTRY` (gio's form), else the program "antigravity" in
/// the folder (or its "bin") when it is a trusted executable. Absent when neither exists: the folder
/// itself is never handed to the file manager.
[[nodiscard]] std::optional<DesktopAppLaunch> desktopAppLaunch(const Path& appFolder,
                                                               const std::vector<Path>& applicationDirectories,
                                                               const std::vector<std::string>& entryLaunchers,
                                                               const FileManager& fileManager);

/// Starts the application found at `appFolder` (`desktopAppLaunch` with this session's folders
/// and "/usr/bin/gio"), detached in its own process group under the sanitised environment; it is
/// reaped in the background. False when there is nothing to start or the start fails.
bool launchDesktopApp(const Path& appFolder, const FileManager& fileManager = FileManager::defaultManager());

/// The sign-in method reported for Gemini API-key mode.
inline constexpr std::string_view geminiApiKeyMethod = "gemini-api-key";
inline constexpr std::int64_t settingsFileLimit = 1'048'576;

/// `nonSubscription("gemini-api-key")` when the CLI's settings file says "modelProvider": "gemini";
/// else `cliNotInstalled` without a trusted `agy`; else `connectedSubscription(boundPlanLabel)`
/// when the account already has an Antigravity reading, `awaitingFirstSession` otherwise.
[[nodiscard]] ProviderAuthState inspectAuthState(const Path& settingsURL,
                                                 const std::optional<std::string>& customAgyPath,
                                                 const std::optional<std::string>& boundPlanLabel,
                                                 bool hasVerifiedSession,
                                                 const FileManager& fileManager = FileManager::defaultManager());

/// Removes "modelProvider" from the CLI's settings file, keeping every other key; a missing file,
/// or one without the key, is left alone.
[[nodiscard]] Result<Ok, AntigravitySettingsError> clearGeminiApiKeyMode(const Path& settingsURL);

inline constexpr std::string_view terminalLauncherFileName = "launch-agy-oauth.command";

/// Writes "launch-agy-oauth.command" (mode 0700, folder 0700) into `appSupportDirectory`: a script
/// that deletes itself, explains the Google sign-in in `language` and then runs `agy`. The
/// executable must be trusted. Returns the file's path.
[[nodiscard]] Result<Path, AntigravityLauncherError> prepareTerminalOAuthLauncher(const std::string& agyExecutablePath,
                                                                                  const Path& appSupportDirectory,
                                                                                  ResolvedAppLanguage language);

}  // namespace GoogleAntigravityManager
}  // namespace brelt
