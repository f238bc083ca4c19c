#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brelt {

using Path = std::filesystem::path;

/// Canonical paths and the checks of Tessgate's path options and of the original status-line
/// command it runs. Any thread.
namespace BridgePathPolicy {

/// Tessgate's three locations once accepted.
struct ResolvedPaths {
  Path inboxDirectory;
  Path stateFileURL;
  Path bridgeStateDirectory;
  friend bool operator==(const ResolvedPaths&, const ResolvedPaths&) = default;
};

/// `path` with "." and ".." removed and the symbolic links of its longest existing part resolved;
/// the components that do not exist yet are appended unchanged. A relative path is taken against
/// the working folder.
[[nodiscard]] Path canonicalPath(const Path& path);

/// True when the canonical path equals the folder's canonical path or lies below it (case-sensitive).
[[nodiscard]] bool isPath(const Path& path, const Path& insideDirectory);

/// True when the entry itself exists and is a symbolic link (the link is not followed).
[[nodiscard]] bool isSymlink(const Path& at);

/// Accepts Tessgate's `--inbox`, `--state-file` and `--bridge-state-dir` values: an absent value
/// takes the default under the application-support folder; a given value must be absolute, not a
/// symbolic link, and its canonical form must be exactly the default (or, with
/// `allowTemporaryDirectory`, lie inside `temporaryDirectory`). Nothing when any is refused.
[[nodiscard]] std::optional<ResolvedPaths> resolveValidatedPaths(const std::optional<Path>& inboxDirectory,
                                                                 const std::optional<Path>& stateFileURL,
                                                                 const std::optional<Path>& bridgeStateDirectory,
                                                                 const Path& appSupportDirectory,
                                                                 const Path& temporaryDirectory,
                                                                 bool allowTemporaryDirectory);

/// The application-support folder that holds `stateFileURL`, when that is one of Brelt's own: the
/// state file is "cli-integrations.json" directly inside an absolute folder named "Brelt" that is
/// itself a folder (not a symbolic link) owned by this user and writable by nobody else. Brelt
/// writes its own state file's path into the status-line command, so that Tessgate finds Brelt's
/// folders even when the CLI runs with another XDG_DATA_HOME than Brelt did. Nothing is read.
[[nodiscard]] std::optional<Path> ownDataDirectory(const Path& stateFileURL);

/// Longest original command accepted, in UTF-8 bytes after trimming.
inline constexpr std::size_t maxPassthroughCommandBytes = 4096;

/// True when the person's original status-line command may be run: not blank, at most 4096 bytes
/// after trimming, no NUL, and it names neither "Tessgate" nor `bridgeExecutablePath`.
[[nodiscard]] bool isSafePassthroughCommand(std::string_view command,
                                            const std::optional<std::string>& bridgeExecutablePath);

}  // namespace BridgePathPolicy
}  // namespace brelt
