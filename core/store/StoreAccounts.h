#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "base/Result.h"
#include "core/store/UsageStoreError.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"

namespace brelt {

class UsageStore;

/// The providers' account profiles the store keeps: lookups, and the changes that commit. Part of
/// the `UsageStore`.
class StoreAccounts {
 public:
  explicit StoreAccounts(UsageStore& store) : store_(store) {}
  StoreAccounts(const StoreAccounts&) = delete;
  StoreAccounts& operator=(const StoreAccounts&) = delete;

  /// The provider's active profile: the one its active key names, else its first profile, else an
  /// unsaved "<provider>-local-1" stand-in. Never absent.
  [[nodiscard]] AccountProfile activeAccount(AIProvider provider) const;
  /// The provider's profiles in stored order.
  [[nodiscard]] std::vector<AccountProfile> accounts(AIProvider provider) const;
  /// The first of the provider's profiles whose fingerprint equals `fingerprint`, else
  /// `legacyFingerprint`, else whose sync fingerprint equals `syncFingerprint` (empty values skipped).
  [[nodiscard]] std::optional<AccountProfile> account(AIProvider provider,
                                                      const std::optional<std::string>& fingerprint,
                                                      const std::optional<std::string>& legacyFingerprint,
                                                      const std::optional<std::string>& syncFingerprint) const;

  /// Appends a profile ("<provider>-" and 8 characters of a new UUID), makes it active and commits.
  /// A blank alias becomes "계정 N" / "Account N", N being the provider's profile count + 1.
  Result<AccountProfile, UsageStoreError> addAccount(AIProvider provider, const std::string& alias, Date now);
  /// Activates one of the provider's profiles; commits when that changed anything.
  Result<Ok, UsageStoreError> setActiveAccount(AIProvider provider, const std::string& accountKey, Date now);
  /// Sets a trimmed, non-blank alias and marks it as the person's own; commits when that changed
  /// anything.
  Result<Ok, UsageStoreError> renameAccount(const std::string& accountKey, const std::string& alias, Date now);
  /// Deletes a profile with its observations, cycles and daily records and commits; the last
  /// profile of a provider is silently kept. Activates the provider's first remaining profile when
  /// the deleted one was active.
  Result<Ok, UsageStoreError> deleteAccount(const std::string& accountKey, Date now);
  /// Fills in the given non-empty values that differ from the stored ones; never clears one.
  /// Commits when a field changed.
  Result<Ok, UsageStoreError> updateAccountIdentity(const std::string& accountKey,
                                                    const std::optional<std::string>& externalFingerprint,
                                                    const std::optional<std::string>& planLabel,
                                                    const std::optional<std::string>& syncFingerprint, Date now);
  /// Sets an OpenAI profile's shared ChatGPT/Codex switch and bucket, re-scopes its observations of
  /// that bucket (or "codex") and of "shared-default" to `shared` or `code`, and commits.
  Result<Ok, UsageStoreError> setSharedChatCodex(const std::string& accountKey, bool confirmed,
                                                 const std::optional<std::string>& bucketId, Date now);
  /// Moves the profile holding `legacyFingerprint` to the keyed `fingerprint` (with the plan label);
  /// returns it as stored afterwards, or absent when the fingerprints are empty or equal or no
  /// profile holds the legacy one.
  Result<std::optional<AccountProfile>, UsageStoreError> migrateLegacyFingerprint(
      AIProvider provider, const std::string& fingerprint, const std::string& legacyFingerprint,
      const std::optional<std::string>& planLabel, Date now);

 private:
  UsageStore& store_;
};

}  // namespace brelt
