// Where a sync pass finds an account's fingerprint under the shared sync key.

#include "app/controller/CloudSyncFingerprints.h"

#include "base/ClaudeStatusLineIdentity.h"

namespace brelt {

std::function<std::optional<std::string>(const AccountProfile&)> signedInSyncFingerprints(
    std::filesystem::path homeDirectory, std::optional<std::filesystem::path> keyDirectory) {
  return [home = std::move(homeDirectory),
          keys = std::move(keyDirectory)](const AccountProfile& profile) -> std::optional<std::string> {
    if (profile.provider != AIProvider::anthropic || !profile.externalFingerprint) return std::nullopt;
    const auto current = ClaudeStatusLineIdentity::currentAccountFingerprints(
        ClaudeStatusLineIdentity::configFileURL(std::nullopt, home), keys);
    // Only the account signed in now can be named again; another one waits for its next reading.
    if (!current || current->first != *profile.externalFingerprint) return std::nullopt;
    return current->second;
  };
}

}  // namespace brelt
