#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/SyncState.h"

namespace brelt {

/// Merges this device's shared record with the cloud's into one. Pure: the same inputs always give
/// the same result.
///
/// The local record is read first and wins every tie. Remote accounts are matched to local ones by
/// provider and sync fingerprint, current or former (a device that took over the shared key keeps
/// the fingerprints of its own key as former ones), and everything the remote record says about an
/// account is filed under the merged account key; remote data of an account that cannot be matched
/// or added is dropped. Profiles of one account, wherever they came from, end as one. A remote
/// value replaces a local one only when it is strictly newer. The long-lived lists are bounded, and
/// cut last: after the accounts are joined and the deletions applied.
///
/// Deletions travel as data: the deleted accounts, deleted readings and cleared histories of both
/// sides are joined and applied to the merged record (see `applyDeletions`).
namespace SyncMerger {

inline constexpr std::size_t maxCompletedCycles = 500;
inline constexpr std::size_t maxDailyUsageRecords = 540;
inline constexpr std::size_t maxNotifiedCycleKeys = 200;

/// Remote account key → the key its data is filed under in the merged record.
using AccountKeyMap = std::map<std::string, std::string>;

struct AccountMapping {
  AccountKeyMap keyMap;
  /// Remote accounts that match no local one, under the key chosen for them.
  std::vector<AccountProfile> newProfiles;
};

[[nodiscard]] SyncState merge(const SyncState& local, const SyncState& remote);

/// One provider, and a fingerprint that one of them carries now or carried before is known to the other.
[[nodiscard]] bool isSameAccount(const AccountProfile& a, const AccountProfile& b);

/// The key id inside a "sync-v1:<key id>:<digest>" fingerprint; absent for any other form.
[[nodiscard]] std::optional<std::string> syncFingerprintKeyID(std::string_view fingerprint);
/// Whether `fingerprint` is a sync fingerprint made under a key other than `keyID`.
[[nodiscard]] bool madeUnderAnotherKey(std::string_view fingerprint, std::string_view keyID);

/// The sync fingerprint of a profile under the shared key, when the device can still tell it.
using FingerprintSource = std::function<std::optional<std::string>(const AccountProfile&)>;

/// The record with every sync fingerprint made under another key than `keyID` replaced: by the one
/// `recompute` gives under that key, else by none until the identity is read again; the old one
/// joins the profile's former fingerprints either way. Fingerprints of another form stay. A profile
/// without one takes the one `recompute` gives under that key, identified at `now`: a profile that
/// met its account by a status-line reading (which names the account only by its local
/// fingerprint) then travels at once, not only after the next identity read.
[[nodiscard]] SyncState underSyncKey(SyncState state, std::string_view keyID, const FingerprintSource& recompute,
                                     Date now);

/// Profiles of one account (one provider and a shared current or former fingerprint) become one:
/// the first that carries this device's own fingerprint, else the first, keeps its key and takes
/// what the others add (fingerprints, plan, a chosen alias); their readings, cycles, daily records
/// and notified keys are filed under it, merged where both held the same one. The long-lived lists
/// are cut to their bounds only then, so that what two keys of one account both held counts once.
void foldDuplicateAccounts(SyncState& state);

[[nodiscard]] AccountMapping accountKeyMap(const std::vector<AccountProfile>& local,
                                           const std::vector<AccountProfile>& remote);
[[nodiscard]] std::vector<AccountProfile> mergeProfiles(const std::vector<AccountProfile>& local,
                                                        const std::vector<AccountProfile>& remote,
                                                        const AccountKeyMap& keyMap,
                                                        const std::vector<AccountProfile>& newProfiles);

/// The remote lists filed under the merged keys; items of unmapped accounts are dropped.
[[nodiscard]] std::vector<UsageObservation> rekeyObservations(const std::vector<UsageObservation>& remote,
                                                              const AccountKeyMap& keyMap);
[[nodiscard]] std::vector<CompletedUsageCycle> rekeyCompletedCycles(const std::vector<CompletedUsageCycle>& remote,
                                                                    const AccountKeyMap& keyMap);
[[nodiscard]] std::vector<DailyUsageRecord> rekeyDailyUsageRecords(const std::vector<DailyUsageRecord>& remote,
                                                                   const AccountKeyMap& keyMap);
[[nodiscard]] std::vector<std::string> rekeyNotifiedKeys(const std::vector<std::string>& remote,
                                                         const AccountKeyMap& keyMap);

[[nodiscard]] std::vector<UsageObservation> mergeObservations(const std::vector<UsageObservation>& local,
                                                              const std::vector<UsageObservation>& remote);
[[nodiscard]] std::vector<CompletedUsageCycle> mergeCompletedCycles(const std::vector<CompletedUsageCycle>& local,
                                                                    const std::vector<CompletedUsageCycle>& remote);
[[nodiscard]] std::vector<DailyUsageRecord> mergeDailyUsageRecords(const std::vector<DailyUsageRecord>& local,
                                                                   const std::vector<DailyUsageRecord>& remote);
[[nodiscard]] std::vector<std::string> mergeNotifiedKeys(const std::vector<std::string>& local,
                                                         const std::vector<std::string>& remote);
[[nodiscard]] SyncSettings mergeSettings(const SyncSettings& local, const SyncSettings& remote);
/// One entry per provider and fingerprint, the latest deletion; oldest first, the newest 200 kept.
[[nodiscard]] std::vector<SyncAccountTombstone> mergeDeletedAccounts(const std::vector<SyncAccountTombstone>& local,
                                                                     const std::vector<SyncAccountTombstone>& remote);
/// One entry per provider, fingerprint and window, with the latest reading time and deletion; oldest
/// deletion first, the newest 200 kept.
[[nodiscard]] std::vector<SyncObservationTombstone> mergeDeletedObservations(
    const std::vector<SyncObservationTombstone>& local, const std::vector<SyncObservationTombstone>& remote);
/// One entry per provider and fingerprint, the latest clear; oldest first, the newest 200 kept.
[[nodiscard]] std::vector<SyncAccountCyclesClear> mergeAccountCyclesCleared(
    const std::vector<SyncAccountCyclesClear>& local, const std::vector<SyncAccountCyclesClear>& remote);
/// For every account that `state.deletedAccounts` names: removes its readings, cycles and daily
/// records up to the deletion, and the profile itself (with its notified keys) unless something of
/// it was recorded, or its identity was set, after the deletion. Removes the cycles that reset at
/// or before `state.completedCyclesClearedAt`, an account's cycles up to its entry of
/// `accountCyclesCleared`, and the readings that `deletedObservations` names.
void applyDeletions(SyncState& state);

/// The merged record as this device takes it in while an active profile of its own (of `local`,
/// active by `activeKeys`) waits to be named under the shared key `keyID`: its fingerprint was
/// made under another key and no identity read has named it again. Until then the other devices'
/// profiles of the same provider that match none of this device's stay out, with everything
/// recorded of them: one of them may be the waiting profile's own account, which this device
/// would otherwise hold twice. The cloud keeps them; a pass after the identity read brings them
/// in, matched or not.
[[nodiscard]] SyncState withoutProfilesAwaitingRekey(SyncState merged, const SyncState& local,
                                                     const std::map<AIProvider, std::string>& activeKeys,
                                                     std::string_view keyID);

/// The record a device takes in after a pass that was given `passLocal` and produced `merged`: the
/// merged record itself while the device still holds `passLocal`, else the merged record merged
/// onto what the device holds now, so that a change made while the pass waited is kept (and goes
/// out with the next pass).
[[nodiscard]] SyncState rebase(const SyncState& current, const SyncState& passLocal, const SyncState& merged);

}  // namespace SyncMerger
}  // namespace brelt
