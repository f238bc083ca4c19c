#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/AtomicFileIO.h"
#include "base/FileManager.h"

namespace brelt {

/// Which account a Claude Code status-line session belongs to. The account signed in when a session
/// is first seen with a known account is written to a small binding file; from then on the session
/// is attributed to that account only, and a different account signed in later is a conflict.
/// No operation throws; no lock is taken (the atomic write keeps a binding whole between processes).
namespace ClaudeStatusLineIdentity {

/// The folder of session bindings, inside the bridge-state folder.
inline constexpr std::string_view sessionDirectoryName = "claude-sessions";
inline constexpr std::string_view configFileName = ".claude.json";
inline constexpr std::int64_t kMaxConfigFileBytes = 16'777'216;
inline constexpr std::int64_t kMaxBindingFileBytes = 256;
/// Bindings kept in the session folder, newest by modification date.
inline constexpr std::size_t kMaxBindings = 64;
/// Provider text of the Claude account fingerprint.
inline constexpr std::string_view fingerprintProvider = "anthropic";

struct Outcome {
  enum class Case { account, conflict };

  Case kind = Case::account;
  /// account: the fingerprint the session's envelope carries, absent when none is known.
  std::optional<std::string> fingerprint;

  static Outcome account(std::optional<std::string> fingerprint) { return {Case::account, std::move(fingerprint)}; }
  static Outcome conflict() { return {Case::conflict, std::nullopt}; }

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

/// ".claude.json" in `configDirectory` (trimmed) when it is not blank, else in `homeDirectory`. A
/// relative folder is taken from the working directory.
[[nodiscard]] Path configFileURL(const std::optional<std::string>& configDirectory, const Path& homeDirectory);

/// The keyed fingerprint ("anthropic") of the account Claude Code is signed in to: the first
/// non-blank trimmed value of oauthAccount.emailAddress, then oauthAccount.organizationUuid. Absent
/// when the file is not a safe owned regular file, is larger than 16 MiB, cannot be decoded or
/// names no account. `keyDirectory` is the fingerprint-key folder (application support when absent).
[[nodiscard]] std::optional<std::string> currentAccountFingerprint(const Path& configFileURL,
                                                                   const std::optional<Path>& keyDirectory);

/// The same account's keyed fingerprint and its sync fingerprint ("sync-v1:", under the sync key of
/// `keyDirectory`); absent under the same conditions.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> currentAccountFingerprints(
    const Path& configFileURL, const std::optional<Path>& keyDirectory);

/// The binding file of a session: `sessionDirectory` plus the content digest of the identifier.
[[nodiscard]] Path bindingFileURL(std::string_view sessionID, const Path& sessionDirectory);

/// Binds the session to `currentFingerprint` on its first update with a known account and checks
/// later updates against that binding. Never fails: a binding that cannot be read counts as none,
/// one that cannot be written is skipped (the next update tries again). After a new binding the
/// folder is pruned to the kMaxBindings newest entries (hidden entries are neither counted nor
/// removed).
[[nodiscard]] Outcome resolve(const std::optional<std::string>& sessionID,
                              const std::optional<std::string>& currentFingerprint, const Path& sessionDirectory,
                              const FileManager& fileManager = FileManager::defaultManager());

}  // namespace ClaudeStatusLineIdentity
}  // namespace brelt
