/*
 * Converts between a device's private state and the record it shares, and reads and writes that
 * record as JSON. Most of the work runs through two visitors, `forEachSyncMember` and
 * `forEachSyncedSetting`, so that a member is described in one table instead of in each function.
 * Data leaves a private state by copy through `assignFrom` or by move through `takenFrom`. It
 * comes back through `apply`, which installs the profiles, repairs the active account keys against
 * them and then hands over the remaining lists and the settings.
 */
#include "core/store/SyncState.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/Text.h"
#include "core/store/AppPrivateState.h"
#include "core/store/SyncSettingFields.h"
#include "core/store/SyncStateMembers.h"

namespace brelt {

// The deletion lists, the per-account clears and `completedCyclesClearedAt` are not parameters and
// start out empty.
SyncState::SyncState(std::vector<AccountProfile> profiles_, std::vector<UsageObservation> observations_,
                     std::vector<CompletedUsageCycle> completedCycles_,
                     std::vector<DailyUsageRecord> dailyUsageRecords_,
                     std::vector<std::string> notifiedUnderuseCycleKeys_,
                     std::vector<std::string> notifiedOveruseCycleKeys_, SyncSettings settings_)
    : profiles(std::move(profiles_)),
      observations(std::move(observations_)),
      completedCycles(std::move(completedCycles_)),
      dailyUsageRecords(std::move(dailyUsageRecords_)),
      notifiedUnderuseCycleKeys(std::move(notifiedUnderuseCycleKeys_)),
      notifiedOveruseCycleKeys(std::move(notifiedOveruseCycleKeys_)),
      settings(std::move(settings_)) {}

SyncState::SyncState(const AppPrivateState& state) { assignFrom(state); }

SyncSettings SyncState::settingsOf(const AppPrivateState& state) {
  SyncSettings settings;
  detail::forEachSyncedSetting([&](SyncSettingKey key, auto stateField, auto syncField) {
    const auto& stored = state.*stateField;
    // An absent setting stays absent in the record, and `apply` skips it on the other side, so a
    // device without a value imposes none.
    if (!stored) return;
    Date stamp = kDistantPast;
    if (state.settingsUpdatedAt) {
      if (auto it = state.settingsUpdatedAt->find(std::string(rawValue(key))); it != state.settingsUpdatedAt->end()) {
        stamp = it->second;
      }
    }
    auto& out = settings.*syncField;
    out.emplace();
    out->value = *stored;
    out->updatedAt = stamp;
  });
  return settings;
}

namespace {

/// A member moved out of where a private state keeps it, which is left without it.
template <class T>
T taken(T& kept) {
  T out = std::move(kept);
  // A moved-from value is valid but unspecified, so the member is reset explicitly.
  kept = T{};
  return out;
}
// Chosen over the general form for optional lists: an absent list comes out as an empty one, as
// the record's own lists are not optional.
template <class T>
std::vector<T> taken(std::optional<std::vector<T>>& list) {
  std::vector<T> out = list ? std::move(*list) : std::vector<T>{};
  // Without the reset the optional would still count as present, around a moved-from vector.
  list.reset();
  return out;
}

/// A member given back to a private state: a later list that holds nothing is kept as none.
template <class T>
void give(T& kept, T member, detail::SyncMemberSince) {
  kept = std::move(member);
}
// A list of the `first` kind comes back present even when empty, so one that was absent before
// being taken returns as an empty list. A `later` one that was absent returns absent.
template <class T>
void give(std::optional<std::vector<T>>& kept, std::vector<T> list, detail::SyncMemberSince since) {
  if (since == detail::SyncMemberSince::later && list.empty()) {
    kept.reset();
  } else {
    kept = std::move(list);
  }
}

// The settings have no single field in the private state: they are spread over one field each,
// plus the stamps. Code that visits every member branches on this at compile time.
template <class Member>
constexpr bool isSettings = std::is_same_v<typename Member::StoredType, detail::SyncSettingsFields>;

}  // namespace

SyncState SyncState::takenFrom(AppPrivateState& state) {
  SyncState out;
  detail::forEachSyncMember([&](const auto& member) {
    if constexpr (isSettings<std::remove_cvref_t<decltype(member)>>) {
      // Copied rather than moved: the settings stay in `state` while the other members leave it.
      out.*member.shared = settingsOf(state);
    } else {
      out.*member.shared = taken(state.*member.stored);
    }
  });
  return out;
}

SyncState::Assigned SyncState::assignFrom(const AppPrivateState& state) {
  Assigned assigned;
  detail::forEachSyncMember([&](const auto& member) {
    auto& held = this->*member.shared;
    // `decltype(auto)` keeps a reference when `memberOf` returns one, where plain `auto` would
    // copy a long list just to compare it.
    decltype(auto) now = detail::memberOf(state, member);
    if (detail::sameInOrder(held, now)) return;
    held = now;
    assigned.changed = true;
    // The cycles are recognised by their type, which no other member of `SyncState` has; a second
    // list of that type would raise this flag too.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(held)>, std::vector<CompletedUsageCycle>>) {
      assigned.completedCyclesChanged = true;
    }
  });
  return assigned;
}

bool SyncState::isHeldBy(const AppPrivateState& state) const {
  return detail::sameSyncMembers(*this, state, detail::SyncComparison::exact);
}

bool operator==(const SyncState& a, const SyncState& b) {
  return detail::sameSyncMembers(a, b, detail::SyncComparison::exact);
}

namespace {

/// The JSON key of each setting: its `SyncSettings` field name, in the order of `SyncSettingKey`.
constexpr std::array<std::string_view, 11> kSettingJsonKeys{
    "refreshIntervalMinutes", "adaptiveRefreshBackoff", "providerColorStyleID",       "appAppearanceID",
    "providerOrderIDs",       "enabledProviderIDs",     "antigravityDisplayGroupsID", "usageValueBasisID",
    "underuseAlerts",         "overuseAlerts",          "notificationSchedule",
};

// Indexes by the enumerator's position, so a new setting needs its key at the same place in the
// array: `providerOrder` is 4 and gives "providerOrderIDs". These keys are not the raw values used
// in `settingsUpdatedAt`, where the same setting is "providerOrder".
std::string_view jsonKey(SyncSettingKey key) { return kSettingJsonKeys[static_cast<std::size_t>(key)]; }

}  // namespace

SyncSettings SyncSettings::decodeJson(const json::ObjectReader& r) {
  SyncSettings s;
  detail::forEachSyncedSetting([&](SyncSettingKey key, auto, auto syncField) {
    using Field = std::remove_cvref_t<decltype(s.*syncField)>;
    // The type read is the `SyncStamped` wrapper, not the bare value, so a present key stands for
    // an object with both the value and its time.
    s.*syncField = r.optional<typename Field::value_type>(jsonKey(key));
  });
  return s;
}

void SyncSettings::encodeJson(json::ObjectWriter& w) const {
  detail::forEachSyncedSetting(
      [&](SyncSettingKey key, auto, auto syncField) { w.optional(jsonKey(key), this->*syncField); });
}

SyncAccountTombstone SyncAccountTombstone::decodeJson(const json::ObjectReader& r) {
  return SyncAccountTombstone{r.required<AIProvider>("provider"), r.required<std::string>("syncFingerprint"),
                              r.required<Date>("deletedAt")};
}

void SyncAccountTombstone::encodeJson(json::ObjectWriter& w) const {
  w.required("provider", provider);
  w.required("syncFingerprint", syncFingerprint);
  w.required("deletedAt", deletedAt);
}

// The fields are filled by position, so the reads must follow the declaration order. Swapping two
// of the three strings, or the two dates, would still compile.
SyncObservationTombstone SyncObservationTombstone::decodeJson(const json::ObjectReader& r) {
  return SyncObservationTombstone{r.required<AIProvider>("provider"),  r.required<std::string>("syncFingerprint"),
                                  r.required<std::string>("bucketId"), r.required<std::string>("windowKey"),
                                  r.required<Date>("observedAt"),      r.required<Date>("deletedAt")};
}

void SyncObservationTombstone::encodeJson(json::ObjectWriter& w) const {
  w.required("provider", provider);
  w.required("syncFingerprint", syncFingerprint);
  w.required("bucketId", bucketId);
  w.required("windowKey", windowKey);
  w.required("observedAt", observedAt);
  w.required("deletedAt", deletedAt);
}

SyncAccountCyclesClear SyncAccountCyclesClear::decodeJson(const json::ObjectReader& r) {
  return SyncAccountCyclesClear{r.required<AIProvider>("provider"), r.required<std::string>("syncFingerprint"),
                                r.required<Date>("clearedAt")};
}

void SyncAccountCyclesClear::encodeJson(json::ObjectWriter& w) const {
  w.required("provider", provider);
  w.required("syncFingerprint", syncFingerprint);
  w.required("clearedAt", clearedAt);
}

namespace {

// A missing key is an error for a member of the `first` kind and an empty default for a `later`
// one.
template <class T>
void decodeMember(const json::ObjectReader& r, std::string_view key, detail::SyncMemberSince since, T& member) {
  member = since == detail::SyncMemberSince::first ? r.required<T>(key) : r.optional<T>(key).value_or(T{});
}
// Takes the optional member, `completedCyclesClearedAt`. Here absence has a meaning of its own, so
// it is kept instead of becoming a default date.
template <class T>
void decodeMember(const json::ObjectReader& r, std::string_view key, detail::SyncMemberSince,
                  std::optional<T>& member) {
  member = r.optional<T>(key);
}

// Counterpart of `decodeMember`: a `later` member left out here reads back as empty, while a
// `first` one is written even when empty because its key is required.
template <class T>
void encodeMember(json::ObjectWriter& w, std::string_view key, detail::SyncMemberSince since, const T& member) {
  if (since == detail::SyncMemberSince::first || !detail::holdsNothing(member)) w.required(key, member);
}
template <class T>
void encodeMember(json::ObjectWriter& w, std::string_view key, detail::SyncMemberSince,
                  const std::optional<T>& member) {
  w.optional(key, member);
}

}  // namespace

SyncState SyncState::decodeJson(const json::ObjectReader& r) {
  SyncState s;
  detail::forEachSyncMember([&](const auto& member) { decodeMember(r, member.key, member.since, s.*member.shared); });
  return s;
}

// The two passes split the members by `history`, so each is written exactly once, with the history
// lists after all the others.
void SyncState::encodeJson(json::ObjectWriter& w) const {
  encodeJsonWithoutLongLists(w);
  detail::forEachSyncMember([&](const auto& member) {
    if (member.history) encodeMember(w, member.key, member.since, this->*member.shared);
  });
}

void SyncState::encodeJsonWithoutLongLists(json::ObjectWriter& w, std::optional<std::string> observationsText) const {
  detail::forEachSyncMember([&](const auto& member) {
    if (member.history) return;
    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(member)>::SharedType,
                                 std::vector<UsageObservation>>) {
      // The given text replaces only the encoding of the readings; the key still comes from the
      // table. Nothing here checks the text, so the caller must pass a complete JSON array that
      // matches `observations`.
      if (observationsText) {
        w.writtenText(member.key, std::move(*observationsText));
        return;
      }
    }
    encodeMember(w, member.key, member.since, this->*member.shared);
  });
}

// Profiles, deletions and notified keys do not count: an account with a profile but no reading,
// cycle or daily record gives false.
bool SyncState::holdsRecordsOf(std::string_view accountKey) const {
  return std::any_of(observations.begin(), observations.end(),
                     [&](const UsageObservation& o) { return o.accountKey == accountKey; }) ||
         std::any_of(completedCycles.begin(), completedCycles.end(),
                     [&](const CompletedUsageCycle& c) { return c.accountKey == accountKey; }) ||
         std::any_of(dailyUsageRecords.begin(), dailyUsageRecords.end(),
                     [&](const DailyUsageRecord& d) { return d.accountKey == accountKey; });
}

AppPrivateState AppPrivateState::applying(const SyncState& syncState) const {
  AppPrivateState out = *this;
  // Passes the accounts of this untouched object, not those of `out`, which `apply` overwrites
  // before it looks up the old profiles.
  out.apply(syncState, accounts);
  return out;
}

// `previousAccounts` must not refer to this object's own `accounts`, since those are replaced
// first and the old profiles are searched afterwards. `syncState` is a copy of the caller's
// record, or is moved in, and its lists are emptied on the way.
void AppPrivateState::apply(SyncState syncState, const std::vector<AccountProfile>& previousAccounts) {
  AppPrivateState& out = *this;
  out.accounts = std::move(syncState.profiles);
  // An active profile folded into another one of the same account leaves that one active.
  for (auto& entry : out.activeAccountKeys) {
    const std::string& providerID = entry.first;
    std::string& key = entry.second;
    const auto named = [&](const AccountProfile& a) { return a.accountKey == key; };
    if (std::any_of(out.accounts.begin(), out.accounts.end(), named)) continue;
    const auto before = std::find_if(previousAccounts.begin(), previousAccounts.end(), named);
    // The key named no profile before either, so there is no fingerprint to match by and it is
    // left as it is.
    if (before == previousAccounts.end()) continue;
    // Looks for a profile of the same provider that knows the old profile's current fingerprint or
    // one of its former ones. If the old profile has F2 now and had F1 before, a profile that
    // knows only F1 is still a match.
    const auto same = std::find_if(out.accounts.begin(), out.accounts.end(), [&](const AccountProfile& a) {
      if (a.provider != before->provider) return false;
      if (before->syncFingerprint && a.knowsSyncFingerprint(*before->syncFingerprint)) return true;
      return std::any_of(before->formerSyncFingerprints.begin(), before->formerSyncFingerprints.end(),
                         [&](const std::string& f) { return a.knowsSyncFingerprint(f); });
    });
    if (same != out.accounts.end()) {
      // `key` refers to the map's value, so this changes the active entry itself.
      key = same->accountKey;
      continue;
    }
    // The active profile was deleted on another device. Its CLI is most likely still signed in
    // here, to that account and to no other: an empty profile takes its place as the active one,
    // so that the CLI's next reading brings the account back (as the deletion's rule says) rather
    // than being held as unlinked beside another account's profile. It keeps this device's own
    // fingerprint of the account: when the account comes back through another device and the CLI
    // here is still signed in to it, the next pass names it again and the two profiles become this
    // one, rather than this one staying active and empty beside the account's new start.
    const bool deleted = std::any_of(
        syncState.deletedAccounts.begin(), syncState.deletedAccounts.end(), [&](const SyncAccountTombstone& t) {
          return t.provider == before->provider && before->knowsSyncFingerprint(t.syncFingerprint);
        });
    // A profile that is gone without a matching deletion gets no replacement, and the key stays
    // unchanged.
    if (!deleted) continue;
    AccountProfile waiting;
    // A fresh random key keeps the waiting profile apart from records stored under the deleted
    // account's key.
    waiting.accountKey = providerID + "-" + asciiLowercased(makeUUIDString().substr(0, 8));
    waiting.provider = before->provider;
    waiting.alias = AccountProfile::defaultAlias();
    waiting.externalFingerprint = before->externalFingerprint;
    out.accounts.push_back(waiting);
    key = waiting.accountKey;
  }
  // Has to follow the loop above, which still reads `syncState.deletedAccounts` before this moves
  // it out. The profiles are left out because they were moved in at the start and may have gained
  // waiting ones since; giving them again would replace them with a moved-from list. The settings
  // are handled field by field below.
  detail::forEachSyncMember([&](const auto& member) {
    if constexpr (!isSettings<std::remove_cvref_t<decltype(member)>>) {
      if constexpr (!std::is_same_v<typename std::remove_cvref_t<decltype(member)>::SharedType,
                                    std::vector<AccountProfile>>) {
        give(out.*member.stored, std::move(syncState.*member.shared), member.since);
      }
    }
  });

  // Starts from the stamps already held, so a setting missing from the record keeps its time.
  std::map<std::string, Date> stamps = settingsUpdatedAt.value_or(std::map<std::string, Date>{});
  detail::forEachSyncedSetting([&](SyncSettingKey key, auto stateField, auto syncField) {
    const auto& incoming = syncState.settings.*syncField;
    if (!incoming) return;
    // No times are compared: a setting present in the record replaces the local one, so which side
    // is newer must be settled before the call.
    out.*stateField = incoming->value;
    // The distant past stands for "no known time" and is not recorded as a stamp. A setting left
    // without an entry gets the same distant past from `settingsOf` the next time it is shared.
    if (incoming->updatedAt > SyncState::kDistantPast) stamps[std::string(rawValue(key))] = incoming->updatedAt;
  });
  // An empty map is stored as none, so a state that never had stamps does not gain an empty set of
  // them.
  if (stamps.empty()) {
    out.settingsUpdatedAt.reset();
  } else {
    out.settingsUpdatedAt = std::move(stamps);
  }
}

}  // namespace brelt
