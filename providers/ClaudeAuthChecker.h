#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"
#include "base/ChildProcess.h"
#include "base/FileManager.h"
#include "base/Json.h"
#include "base/ProcessSecurity.h"
#include "base/Result.h"
#include "snapshot/ProviderAuthState.h"

namespace brelt {

/// How the Claude Code CLI is signed in, with the account fingerprints that match its readings to
/// a local account. The fingerprints and the plan label are present only for a connected
/// subscription.
struct ClaudeAuthCheckResult {
  ProviderAuthState authState;
  /// Keyed fingerprint ("hmac-v1:") of the account.
  std::optional<std::string> accountFingerprint;
  /// The older unkeyed fingerprint of the same identifier.
  std::optional<std::string> legacyAccountFingerprint;
  /// The subscription type the CLI reports.
  std::optional<std::string> planLabel;
  /// Fingerprint under the shared sync key ("sync-v1:").
  std::optional<std::string> syncFingerprint;

  friend bool operator==(const ClaudeAuthCheckResult&, const ClaudeAuthCheckResult&) = default;
};

/// What `writeTerminalLauncher` fails with.
using ClaudeLauncherError = std::variant<ProcessSecurityError, AtomicFileIOError>;

/// Everything done with the sign-in of the `claude` CLI: finding it, asking how it is signed in,
/// the browser sign-in, the sign-out and the Terminal launcher. Stateless.
///
/// `checkStatus`, `signIn` and `signOut` block until the CLI is done and are meant to be offloaded
/// to a worker thread by asynchronous callers. All three honour a Claude configuration folder
/// through CLAUDE_CONFIG_DIR.
namespace ClaudeAuthChecker {

/// The decoded output of `claude auth status --json`; other members are ignored.
struct RawAuthStatus {
  std::optional<bool> loggedIn;
  std::optional<std::string> authMethod;
  std::optional<std::string> apiProvider;
  std::optional<std::string> email;
  std::optional<std::string> orgId;
  std::optional<std::string> subscriptionType;

  static RawAuthStatus decodeJson(const json::ObjectReader& r);
};

inline constexpr double statusTimeout = 5.0;
inline constexpr double signOutTimeout = 10.0;
/// How long a browser sign-in may take before it is stopped.
inline constexpr double signInTimeout = 300.0;
inline constexpr std::int64_t outputLimit = 1'048'576;
inline constexpr std::string_view terminalLauncherFileName = "launch-claude-usage.command";

/// Failure codes of `ProviderAuthState::error`.
inline constexpr std::string_view timeoutCode = "claude_auth_timeout";
inline constexpr std::string_view execFailedCode = "claude_auth_exec_failed";
inline constexpr std::string_view parseErrorCode = "claude_auth_parse_error";

/// The configured path (trimmed) when it is a trusted executable; else the first trusted one of
/// ~/.local/bin/claude, /opt/homebrew/bin/claude, /usr/local/bin/claude, ~/.npm-global/bin/claude.
/// An untrusted configured path is skipped, not an error.
[[nodiscard]] std::optional<std::string> findExecutable(const std::optional<std::string>& configuredPath,
                                                        const FileManager& fileManager = FileManager::defaultManager());

/// CLAUDE_CONFIG_DIR set to `configDirectory` (unchanged) when it is given and not empty.
[[nodiscard]] Environment environmentOverrides(const std::optional<std::string>& configDirectory);

/// Runs `claude auth status --json` (5 s, exit status ignored) and reads its answer. Never fails:
/// a missing CLI is `cliNotInstalled`, a time-out `error("claude_auth_timeout")`, any other
/// failure of the run (also cancellation) `error("claude_auth_exec_failed")`.
[[nodiscard]] ClaudeAuthCheckResult checkStatus(const std::optional<std::string>& configuredPath,
                                                const std::optional<std::string>& configDirectory,
                                                std::stop_token stopToken = {});

/// The answer of `claude auth status --json`: logged out, a subscription signed in through
/// "claude.ai" (with fingerprints of its e-mail address, else of its organisation id), or another
/// sign-in method; `error("claude_auth_parse_error")` for anything that is not such an object.
[[nodiscard]] ClaudeAuthCheckResult parseStatus(std::string_view bytes);

/// Runs the browser sign-in `claude auth login --claudeai` (standard input inherited, its output
/// drained and dropped) until it ends by itself, `timeout` passes or `stopToken` is triggered.
/// True only when it ended by itself with status 0. `onProcessCreated` receives the started child
/// (which leads its own process group); terminating it ends the sign-in early. A child still
/// running at the end gets SIGTERM and, 0.3 s later, SIGKILL, with its group; it is always stopped
/// before this returns.
[[nodiscard]] bool signIn(const std::optional<std::string>& configuredPath,
                          const std::optional<std::string>& configDirectory,
                          const std::function<void(std::shared_ptr<ChildProcess>)>& onProcessCreated = {},
                          std::stop_token stopToken = {}, double timeout = signInTimeout);

/// Runs `claude auth logout` (10 s, zero exit required); true when it succeeded.
[[nodiscard]] bool signOut(const std::optional<std::string>& configuredPath,
                           const std::optional<std::string>& configDirectory, std::stop_token stopToken = {});

/// Writes "launch-claude-usage.command" (mode 0700; its folder made 0700 when missing) into
/// `directory`: a script that deletes itself, explains the automatic usage reading in `language`
/// and then runs the executable. The executable must be trusted. Returns the file's path.
[[nodiscard]] Result<Path, ClaudeLauncherError> writeTerminalLauncher(const std::string& executablePath,
                                                                      const Path& directory,
                                                                      ResolvedAppLanguage language);

}  // namespace ClaudeAuthChecker
}  // namespace brelt
