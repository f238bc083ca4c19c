#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"
#include "base/BridgeInboxEnvelope.h"
#include "base/CLIIntegrationStateFile.h"
#include "base/Date.h"
#include "base/FileManager.h"
#include "base/Json.h"
#include "base/Result.h"

namespace brelt {

/// The manager's own error: the settings file is JSON but not an object.
class CLIStatusLineError final : public LocalizedAppError {
 public:
  enum class Case { invalidSettingsJSON };

  static CLIStatusLineError invalidSettingsJSON() { return CLIStatusLineError(Case::invalidSettingsJSON); }

  Case kind;

  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;

  friend bool operator==(const CLIStatusLineError& a, const CLIStatusLineError& b) { return a.kind == b.kind; }

 private:
  explicit CLIStatusLineError(Case k) : kind(k) {}
};

/// Why an operation of CLIStatusLineManager failed: its own error, a file that could not be read or
/// written, a settings file that is not JSON (the parser's own text), or a value that could not be
/// serialised.
using CLIStatusLineFailure =
    std::variant<CLIStatusLineError, AtomicFileIOError, json::DecodingError, json::EncodingError>;

/// The failure's text: the localised text of the system's own errors, the parser's text otherwise.
[[nodiscard]] std::string errorDescription(const CLIStatusLineFailure& failure, ResolvedAppLanguage language);

/// What connecting would change in a CLI's settings file, for a confirmation sheet.
struct StatusLineChangePreview {
  BridgeProvider provider = BridgeProvider::claude;
  std::string settingsPath;
  /// The settings file has a "statusLine" member, of any JSON type.
  bool hadExistingStatusLine = false;
  /// The text "command" of the existing "statusLine" object.
  std::optional<std::string> existingCommand;
  /// Pretty-printed, key-sorted JSON of an object holding only the existing "statusLine" ("{}"
  /// when there is none or it cannot be serialised).
  std::string beforeSnippet;
  /// The same for the new "statusLine".
  std::string afterSnippet;
  std::string proposedCommand;

  /// The provider's raw value, "-" and the settings path.
  [[nodiscard]] std::string id() const;

  friend bool operator==(const StatusLineChangePreview&, const StatusLineChangePreview&) = default;
};

enum class StatusLineDisconnectResult {
  /// The recorded original "statusLine" was put back.
  restoredOriginal,
  /// The installed "statusLine" was removed, or the settings file no longer exists.
  removedInstalled,
  /// The settings file no longer holds the installed command; it was left as it is.
  preservedUserEdit,
  /// No backup was recorded for this CLI.
  notConnected,
};

/// Installs Tessgate as the status-line command of Claude Code ("~/.claude/settings.json") and of
/// the Antigravity CLI ("~/.gemini/antigravity-cli/settings.json") and takes it out again. Before a
/// settings file changes, what was there is recorded in "cli-integrations.json", so that Tessgate
/// keeps running the person's own command and disconnect can put it back. Every member of a
/// settings file other than "statusLine" is kept. No state, no lock: every operation reads the
/// files afresh and writes whole files atomically (0600, folders 0700). Any thread.
namespace CLIStatusLineManager {

/// Largest settings file read.
inline constexpr std::int64_t kMaxSettingsBytes = 1'048'576;

/// The status-line command: the quoted Tessgate path, "--provider" and the raw value,
/// "--state-file" and the quoted path, then "--inbox", "--bridge-state-dir" and "--account-key"
/// with their quoted values when given (an empty account key is left out).
[[nodiscard]] std::string makeCommand(BridgeProvider provider, const Path& helperURL, const Path& stateFileURL,
                                      const std::optional<Path>& inboxURL,
                                      const std::optional<Path>& bridgeStateDirectoryURL,
                                      const std::optional<std::string>& accountKey);

/// The text in single quotes for /bin/sh, each "'" written as "'\''".
[[nodiscard]] std::string shellQuoted(std::string_view text);

/// The settings object. A missing file, or one holding only white space, is an empty object; a
/// link is followed. Fails with the read error (larger than 1 MiB, not a regular file, …), the
/// parser's error, or invalidSettingsJSON for JSON that is not an object.
[[nodiscard]] Result<json::Value, CLIStatusLineFailure> readSettings(const Path& at);

/// The "statusLine" object to install; `existing` is the previous "statusLine" when it was an
/// object (nullptr otherwise). "padding" is carried over; the Antigravity CLI also gets "enabled"
/// and "stack_with_default".
[[nodiscard]] json::Value makeStatusLine(BridgeProvider provider, const json::Value* existing,
                                         const std::string& command);

/// The path quoted at the start of a command made by makeCommand, and the rest after the closing
/// quote (with its leading blank). None when the command does not begin with a complete quote.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parseQuotedExecutable(std::string_view command);

/// The integration state; a missing, unreadable, corrupt or other-version file reads as version 1
/// with no integrations.
[[nodiscard]] CLIIntegrationStateFile loadState(const Path& from);

/// What connect would change; writes nothing.
[[nodiscard]] Result<StatusLineChangePreview, CLIStatusLineFailure> preview(
    BridgeProvider provider, const Path& helperURL, const Path& stateFileURL, const std::optional<Path>& inboxURL,
    const std::optional<Path>& bridgeStateDirectoryURL, const std::optional<std::string>& accountKey,
    const Path& settingsURL);

/// Records the backup in the state file, then installs the command in the settings file. Connecting
/// over its own earlier installation keeps the original status line of the first connection.
/// On a failed settings write the state file already holds the new backup.
[[nodiscard]] Result<CLIIntegrationBackup, CLIStatusLineFailure> connect(
    BridgeProvider provider, const Path& helperURL, const Path& stateFileURL, const std::optional<Path>& inboxURL,
    const std::optional<Path>& bridgeStateDirectoryURL, const std::optional<std::string>& accountKey,
    const Path& settingsURL, Date now, const FileManager& fileManager = FileManager::defaultManager());

/// Puts the original status line back (or removes the installed one) when the settings file still
/// holds the installed command, leaves a person's edit alone, then drops the backup. The settings
/// file is written first; a failed state write is reported after it changed.
[[nodiscard]] Result<StatusLineDisconnectResult, CLIStatusLineFailure> disconnect(
    BridgeProvider provider, const Path& stateFileURL, const Path& settingsURL,
    const FileManager& fileManager = FileManager::defaultManager());

/// True when a backup exists, the settings file's command equals the installed one, and the
/// Tessgate path quoted in it is an executable file (or cannot be read out of it). Never fails.
[[nodiscard]] bool isConnected(BridgeProvider provider, const Path& settingsURL, const Path& stateFileURL,
                               const FileManager& fileManager = FileManager::defaultManager());

/// Where this program is installed, for the repair rule: the install prefix's "bin" and "libexec"
/// folders, the home folder's ".local/bin", and "/opt".
[[nodiscard]] std::vector<Path> applicationsDirectories(const Path& homeDirectory);

/// Claude Code's settings file: home/.claude/settings.json.
[[nodiscard]] Path claudeSettingsURL(const Path& homeDirectory);
/// The Antigravity CLI's settings file: home/.gemini/antigravity-cli/settings.json.
[[nodiscard]] Path antigravitySettingsURL(const Path& homeDirectory);

/// True when `path` lies below one of the folders (compared after removing "." and "..").
[[nodiscard]] bool isInsideApplicationsDirectory(std::string_view path, const std::vector<Path>& directories);

/// Rewrites an installed integration for the current Tessgate location when the installed one is
/// no longer an executable file, its arguments differ, or only the new location is an install
/// location. Acts only when the settings file still holds the installed command; keeps the
/// original status line and the bound account key. True when it rewrote both files.
[[nodiscard]] Result<bool, CLIStatusLineFailure> repairIfHelperMoved(
    BridgeProvider provider, const Path& helperURL, const Path& stateFileURL, const std::optional<Path>& inboxURL,
    const std::optional<Path>& bridgeStateDirectoryURL, const Path& settingsURL,
    const std::vector<Path>& applicationsDirectories, Date now,
    const FileManager& fileManager = FileManager::defaultManager());

}  // namespace CLIStatusLineManager
}  // namespace brelt
