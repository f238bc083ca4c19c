/*
 * Looks up and edits the provider account profiles held in the store's state, and rewrites the
 * data tied to them when one is deleted or has its sharing switched. Lookups read `store_.state()`
 * and hand back copies. Edits take a mutable reference from the store, return `Ok` early when
 * there is nothing to do, change the state in place and end in `store_.commit(now)`, whose error
 * goes to the caller. `migrateLegacyFingerprint` finds a profile and leaves the edit and its
 * commit to `updateAccountIdentity`.
 */
#include "core/store/StoreAccounts.h"

#include <algorithm>

#include "base/Text.h"
#include "core/store/UsageStore.h"

namespace brelt {
namespace {

// The bucket that `setSharedChatCodex` re-scopes when the caller names none.
constexpr std::string_view kCodexBucket = "codex";
// Re-scoped by `setSharedChatCodex` whichever bucket is the target.
constexpr std::string_view kSharedDefaultBucket = "shared-default";

// Absent and empty count alike, so an empty fingerprint neither matches a profile nor overwrites a
// stored value.
bool isGiven(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

AccountProfile StoreAccounts::activeAccount(AIProvider provider) const {
  const AppPrivateState& state = store_.state();
  if (auto it = state.activeAccountKeys.find(id(provider)); it != state.activeAccountKeys.end()) {
    auto match = std::find_if(state.accounts.begin(), state.accounts.end(), [&](const AccountProfile& a) {
      return a.provider == provider && a.accountKey == it->second;
    });
    // An active key that names none of this provider's profiles is not an error: the search falls
    // through to the first profile in stored order.
    if (match != state.accounts.end()) return *match;
  }
  auto first = std::find_if(state.accounts.begin(), state.accounts.end(),
                            [&](const AccountProfile& a) { return a.provider == provider; });
  if (first != state.accounts.end()) return *first;
  return AppPrivateState::defaultAccount(provider);
}

// The copies stay usable while the state is edited. `addAccount` and `deleteAccount` also use this
// for counting, so what they get depends on whether they call it before or after their own change.
std::vector<AccountProfile> StoreAccounts::accounts(AIProvider provider) const {
  const AppPrivateState& state = store_.state();
  std::vector<AccountProfile> out;
  std::copy_if(state.accounts.begin(), state.accounts.end(), std::back_inserter(out),
               [&](const AccountProfile& a) { return a.provider == provider; });
  return out;
}

Result<AccountProfile, UsageStoreError> StoreAccounts::addAccount(AIProvider provider, const std::string& alias,
                                                                  Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  std::string chosen = trimmingWhitespaceAndNewlines(alias);
  if (chosen.empty()) {
    // Counted before the new profile is appended: with two profiles stored, the alias takes the
    // number 3.
    chosen = AccountProfile::numberedAlias(static_cast<std::int64_t>(accounts(provider).size()) + 1,
                                           store_.resolvedLanguage());
  }
  AccountProfile profile;
  profile.accountKey = id(provider) + "-" + asciiLowercased(makeUUIDString().substr(0, 8));
  profile.provider = provider;
  // Must be worked out before `chosen` is moved from below. A typed alias that looks like a
  // default one is not marked custom here, unlike in `renameAccount`.
  profile.hasCustomAlias = !AccountProfile::isDefaultAlias(chosen);
  profile.alias = std::move(chosen);
  // Stored as a copy, since `profile` is still needed for the active key and the return value.
  state.accounts.push_back(profile);
  state.activeAccountKeys[id(provider)] = profile.accountKey;
  if (auto committed = store_.commit(now); !committed) return committed.error();
  return profile;
}

Result<Ok, UsageStoreError> StoreAccounts::setActiveAccount(AIProvider provider, const std::string& accountKey,
                                                            Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  const bool exists = std::any_of(state.accounts.begin(), state.accounts.end(), [&](const AccountProfile& a) {
    return a.provider == provider && a.accountKey == accountKey;
  });
  // Checked before the map is touched, so an unknown key, or one of another provider, leaves no
  // entry behind.
  if (!exists) return Ok{};
  // Adds an empty entry when the provider had none; the comparison below then sees a difference
  // and the key is stored.
  auto& active = state.activeAccountKeys[id(provider)];
  if (active == accountKey) return Ok{};
  active = accountKey;
  return store_.commit(now);
}

Result<Ok, UsageStoreError> StoreAccounts::renameAccount(const std::string& accountKey, const std::string& alias,
                                                         Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  std::string chosen = trimmingWhitespaceAndNewlines(alias);
  if (chosen.empty()) return Ok{};
  auto profile = std::find_if(state.accounts.begin(), state.accounts.end(),
                              [&](const AccountProfile& a) { return a.accountKey == accountKey; });
  if (profile == state.accounts.end()) return Ok{};
  // The same text alone is not enough to stop: renaming "Account 2" to "Account 2" still commits
  // if the alias was not yet marked custom.
  if (profile->alias == chosen && profile->hasCustomAlias == true) return Ok{};
  // A rename is always the person's choice, even when the text looks like a default alias.
  profile->alias = std::move(chosen);
  profile->hasCustomAlias = true;
  return store_.commit(now);
}

Result<Ok, UsageStoreError> StoreAccounts::deleteAccount(const std::string& accountKey, Date now) {
  // The other edits here ask for `editableStateBesidesCycles()`; this one also erases from
  // `completedCycles`.
  AppPrivateState& state = store_.editableState();
  auto profile = std::find_if(state.accounts.begin(), state.accounts.end(),
                              [&](const AccountProfile& a) { return a.accountKey == accountKey; });
  if (profile == state.accounts.end()) return Ok{};
  // Copied because the erasure of the profile below invalidates `profile`, while the provider is
  // needed afterwards.
  const AIProvider provider = profile->provider;
  if (accounts(provider).size() <= 1) return Ok{};
  if (isGiven(profile->syncFingerprint)) {
    // The other devices know the account by its fingerprint only; without one it never travelled.
    auto& deleted = state.deletedAccounts.emplace(state.deletedAccounts.value_or(std::vector<SyncAccountTombstone>{}));
    // Deleting the same account again replaces its tombstone, so the pair is listed once, at the
    // end and with the latest time.
    std::erase_if(deleted, [&](const SyncAccountTombstone& t) {
      return t.provider == provider && t.syncFingerprint == *profile->syncFingerprint;
    });
    deleted.push_back(SyncAccountTombstone{provider, *profile->syncFingerprint, now.wholeSeconds()});
    // Drops from the front, so the entry just added survives; one entry over the limit removes
    // exactly the first.
    if (deleted.size() > SyncState::kMaxDeletedAccounts) {
      deleted.erase(deleted.begin(), deleted.end() - static_cast<std::ptrdiff_t>(SyncState::kMaxDeletedAccounts));
    }
  }

  // Matches by key alone, as do the erasures below; nothing may use `profile` from here on.
  std::erase_if(state.accounts, [&](const AccountProfile& a) { return a.accountKey == accountKey; });
  std::erase_if(state.observations, [&](const UsageObservation& o) { return o.accountKey == accountKey; });
  if (state.completedCycles) {
    std::erase_if(*state.completedCycles, [&](const CompletedUsageCycle& c) { return c.accountKey == accountKey; });
  }
  if (state.dailyUsageRecords) {
    std::erase_if(*state.dailyUsageRecords, [&](const DailyUsageRecord& r) { return r.accountKey == accountKey; });
  }
  if (auto it = state.activeAccountKeys.find(id(provider));
      it != state.activeAccountKeys.end() && it->second == accountKey) {
    // Only profiles sharing the deleted key could leave the provider with none; normalisation then
    // makes a new one at the next start.
    if (const auto remaining = accounts(provider); !remaining.empty()) it->second = remaining.front().accountKey;
  }
  return store_.commit(now);
}

Result<Ok, UsageStoreError> StoreAccounts::updateAccountIdentity(const std::string& accountKey,
                                                                 const std::optional<std::string>& externalFingerprint,
                                                                 const std::optional<std::string>& planLabel,
                                                                 const std::optional<std::string>& syncFingerprint,
                                                                 Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  auto profile = std::find_if(state.accounts.begin(), state.accounts.end(),
                              [&](const AccountProfile& a) { return a.accountKey == accountKey; });
  if (profile == state.accounts.end()) return Ok{};
  bool changed = false;
  // Absent, empty or equal values are skipped, so a caller can pass only what it knows.
  auto fill = [&](std::optional<std::string>& stored, const std::optional<std::string>& given) {
    if (!isGiven(given) || stored == given) return;
    stored = given;
    changed = true;
  };
  fill(profile->externalFingerprint, externalFingerprint);
  if (isGiven(syncFingerprint) && profile->syncFingerprint != syncFingerprint) {
    // One made under an earlier key stays known as a former one, so that devices still holding it
    // recognise the account.
    profile->replaceSyncFingerprint(*syncFingerprint, now);
    changed = true;
  }
  fill(profile->planLabel, planLabel);
  // Up to three fields share one commit, and reporting an unchanged identity again commits
  // nothing.
  if (!changed) return Ok{};
  return store_.commit(now);
}

Result<Ok, UsageStoreError> StoreAccounts::setSharedChatCodex(const std::string& accountKey, bool confirmed,
                                                              const std::optional<std::string>& bucketId, Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  auto profile = std::find_if(state.accounts.begin(), state.accounts.end(), [&](const AccountProfile& a) {
    return a.accountKey == accountKey && a.provider == AIProvider::openai;
  });
  if (profile == state.accounts.end()) return Ok{};
  profile->sharedChatCodexConfirmed = confirmed;
  // Stored as given, so an absent bucket clears an earlier one.
  profile->sharedCodexBucketId = bucketId;
  const std::string target = bucketId.value_or(std::string(kCodexBucket));
  for (auto& o : state.observations) {
    if (o.accountKey != accountKey || o.provider != AIProvider::openai) continue;
    // With bucket "x", observations of "x" and "shared-default" change while those of "codex" keep
    // their scope; with no bucket, "codex" and "shared-default" change.
    if (o.bucketId != target && o.bucketId != kSharedDefaultBucket) continue;
    // Works in both directions: withdrawing the confirmation puts the same observations back to
    // `code`.
    o.scope = confirmed ? UsageScope::shared : UsageScope::code;
  }
  return store_.commit(now);
}

std::optional<AccountProfile> StoreAccounts::account(AIProvider provider, const std::optional<std::string>& fingerprint,
                                                     const std::optional<std::string>& legacyFingerprint,
                                                     const std::optional<std::string>& syncFingerprint) const {
  const AppPrivateState& state = store_.state();
  // Each call scans the whole list for one kind of match, so a stronger match late in the list
  // beats a weaker one near its start.
  auto firstWhere = [&](auto&& matches) -> std::optional<AccountProfile> {
    for (const auto& a : state.accounts) {
      if (a.provider == provider && matches(a)) return a;
    }
    return std::nullopt;
  };
  if (isGiven(fingerprint)) {
    if (auto found = firstWhere([&](const AccountProfile& a) { return a.externalFingerprint == fingerprint; })) {
      return found;
    }
  }
  if (isGiven(legacyFingerprint)) {
    if (auto found = firstWhere([&](const AccountProfile& a) { return a.externalFingerprint == legacyFingerprint; })) {
      return found;
    }
  }
  if (isGiven(syncFingerprint)) {
    if (auto found = firstWhere([&](const AccountProfile& a) { return a.syncFingerprint == syncFingerprint; })) {
      return found;
    }
    // Tried only after no profile holds the fingerprint as its current one, so a current holder
    // wins over a profile that merely had it before.
    if (auto found = firstWhere([&](const AccountProfile& a) { return a.knowsSyncFingerprint(*syncFingerprint); })) {
      return found;
    }
  }
  return std::nullopt;
}

Result<std::optional<AccountProfile>, UsageStoreError> StoreAccounts::migrateLegacyFingerprint(
    AIProvider provider, const std::string& fingerprint, const std::string& legacyFingerprint,
    const std::optional<std::string>& planLabel, Date now) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  if (fingerprint.empty() || legacyFingerprint.empty() || fingerprint == legacyFingerprint) {
    // A success with no profile, which callers must tell apart from an error.
    return std::optional<AccountProfile>();
  }
  auto profile = std::find_if(state.accounts.begin(), state.accounts.end(), [&](const AccountProfile& a) {
    return a.provider == provider && a.externalFingerprint == legacyFingerprint;
  });
  if (profile == state.accounts.end()) return std::optional<AccountProfile>();
  // Kept as a copy so the profile can be found again after the commit, without relying on the
  // earlier iterator.
  const std::string key = profile->accountKey;
  // The absent sync fingerprint leaves the stored one as it is.
  if (auto updated = updateAccountIdentity(key, fingerprint, planLabel, std::nullopt, now); !updated) {
    return updated.error();
  }
  auto after = std::find_if(state.accounts.begin(), state.accounts.end(),
                            [&](const AccountProfile& a) { return a.accountKey == key; });
  if (after == state.accounts.end()) return std::optional<AccountProfile>();
  return std::optional<AccountProfile>(*after);
}

}  // namespace brelt
