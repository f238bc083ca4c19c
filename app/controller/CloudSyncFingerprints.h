#pragma once

// Where a sync pass finds an account's fingerprint under the shared sync key: after the device took
// that key over, and for a profile that met its account only through a status-line reading.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "snapshot/AccountProfile.h"

namespace brelt {

/// For a Claude profile whose keyed fingerprint is the one of the account Claude Code is signed in
/// to now (its configuration file in `homeDirectory`), and for an Antigravity profile whose keyed
/// fingerprint is the one of the account the CLI's status line last named (the address Tessgate
/// keeps in `keyDirectory`), that account's sync fingerprint under the sync key of `keyDirectory`;
/// none for every other profile. Reads the file on each call.
[[nodiscard]] std::function<std::optional<std::string>(const AccountProfile&)> signedInSyncFingerprints(
    std::filesystem::path homeDirectory, std::optional<std::filesystem::path> keyDirectory);

}  // namespace brelt
