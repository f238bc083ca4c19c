// Where a sync pass finds an account's fingerprint under the shared sync key.

#include "app/controller/CloudSyncFingerprints.h"

#include <utility>

#include "base/AntigravityStatusLineIdentity.h"
#include "base/ClaudeStatusLineIdentity.h"

namespace brelt {

std::function<std::optional<std::string>(const AccountProfile&)> signedInSyncFingerprints(
    std::filesystem::path homeDirectory, std::optional<std::filesystem::path> keyDirectory) {
  return [home = std::move(homeDirectory),
          keys = std::move(keyDirectory)](const AccountProfile& profile) -> std::optional<std::string> {
    if (!profile.externalFingerprint) return std::nullopt;
    std::optional<std::pair<std::string, std::string>> current;
    switch (profile.provider) {
      case AIProvider::anthropic:
        current = ClaudeStatusLineIdentity::currentAccountFingerprints(
            ClaudeStatusLineIdentity::configFileURL(std::nullopt, home), keys);
        break;
      case AIProvider::google:
        current = AntigravityStatusLineIdentity::currentAccountFingerprints(keys);
        break;
      case AIProvider::openai:
        // Named by the identity read of the pass that took the key over.
        return std::nullopt;
    }
    // Only the account signed in now can be named again; another one waits for its next reading.
    if (!current || current->first != *profile.externalFingerprint) return std::nullopt;
    return current->second;
  };
}

}  // namespace brelt
