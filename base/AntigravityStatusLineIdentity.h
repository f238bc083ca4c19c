#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/AtomicFileIO.h"

namespace brelt {

/// Which account the Antigravity CLI is signed in to, as its status line last named it. The CLI
/// names its account (by e-mail address) only there: neither its settings nor its `/usage` report
/// do. Tessgate keeps the last address it saw in a private file beside the fingerprint keys, so
/// that Brelt can make the account's sync fingerprint again under another sync key (after the
/// machine took over the shared one), as it does for Claude from Claude Code's own configuration.
/// The file holds the trimmed address alone, mode 0600 in a folder of mode 0700; it never leaves the
/// machine and is never logged. No operation throws or fails: a file that cannot be read or
/// written counts as none.
namespace AntigravityStatusLineIdentity {

inline constexpr std::string_view accountFileName = ".antigravity-account";
/// The longest address kept, in bytes; a longer one is not kept.
inline constexpr std::int64_t kMaxAccountBytes = 320;

/// The account file in `keyDirectory` (the application-support folder when absent).
[[nodiscard]] Path accountFileURL(const std::optional<Path>& keyDirectory);

/// Keeps `email` (trimmed; a blank or overlong one is not kept) as the address of the signed-in
/// account; the file is written only when it holds another one.
void rememberAccount(std::string_view email, const std::optional<Path>& keyDirectory);

/// The keyed fingerprint ("google") of the kept address and its sync fingerprint, under the keys
/// of `keyDirectory`; absent when no address is kept or the file is not a private regular file of
/// this user.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> currentAccountFingerprints(
    const std::optional<Path>& keyDirectory);

}  // namespace AntigravityStatusLineIdentity
}  // namespace brelt
