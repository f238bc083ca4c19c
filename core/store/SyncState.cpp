#include "core/store/SyncState.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/Text.h"
#include "core/store/AppPrivateState.h"
#include "core/store/SyncSettingFields.h"

namespace brelt {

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

template <class T>
std::vector<T> taken(std::optional<std::vector<T>>& list) {
  std::vector<T> out = list ? std::move(*list) : std::vector<T>{};
  list.reset();
  return out;
}

template <class T>
bool holds(const std::optional<std::vector<T>>& list, const std::vector<T>& entries) {
  return list ? *list == entries : entries.empty();
}

}  // namespace

SyncState SyncState::takenFrom(AppPrivateState& state) {
  SyncState out;
  out.profiles = std::move(state.accounts);
  state.accounts.clear();
  out.observations = std::move(state.observations);
  state.observations.clear();
  out.completedCycles = taken(state.completedCycles);
  out.dailyUsageRecords = taken(state.dailyUsageRecords);
  out.notifiedUnderuseCycleKeys = taken(state.notifiedUnderuseCycleKeys);
  out.notifiedOveruseCycleKeys = taken(state.notifiedOveruseCycleKeys);
  out.settings = settingsOf(state);
  out.deletedAccounts = taken(state.deletedAccounts);
  out.completedCyclesClearedAt = state.completedCyclesClearedAt;
  out.deletedObservations = taken(state.deletedObservations);
  out.accountCyclesCleared = taken(state.accountCyclesCleared);
  return out;
}

void SyncState::assignFrom(const AppPrivateState& state, bool cyclesHeld) {
  const auto assign = [](auto& list, const auto& stored) {
    if (stored) {
      list = *stored;
    } else {
      list.clear();
    }
  };
  profiles = state.accounts;
  observations = state.observations;
  if (!cyclesHeld) assign(completedCycles, state.completedCycles);
  assign(dailyUsageRecords, state.dailyUsageRecords);
  assign(notifiedUnderuseCycleKeys, state.notifiedUnderuseCycleKeys);
  assign(notifiedOveruseCycleKeys, state.notifiedOveruseCycleKeys);
  settings = settingsOf(state);
  assign(deletedAccounts, state.deletedAccounts);
  completedCyclesClearedAt = state.completedCyclesClearedAt;
  assign(deletedObservations, state.deletedObservations);
  assign(accountCyclesCleared, state.accountCyclesCleared);
}

bool SyncState::isHeldBy(const AppPrivateState& state) const {
  return isHeldByBesidesCycles(state) && holds(state.completedCycles, completedCycles);
}

bool SyncState::isHeldByBesidesCycles(const AppPrivateState& state) const {
  return profiles == state.accounts && observations == state.observations &&
         holds(state.dailyUsageRecords, dailyUsageRecords) &&
         holds(state.notifiedUnderuseCycleKeys, notifiedUnderuseCycleKeys) &&
         holds(state.notifiedOveruseCycleKeys, notifiedOveruseCycleKeys) && settings == settingsOf(state) &&
         holds(state.deletedAccounts, deletedAccounts) && completedCyclesClearedAt == state.completedCyclesClearedAt &&
         holds(state.deletedObservations, deletedObservations) &&
         holds(state.accountCyclesCleared, accountCyclesCleared);
}

namespace {

/// The JSON key of each setting: its `SyncSettings` field name, in the order of `SyncSettingKey`.
constexpr std::array<std::string_view, 11> kSettingJsonKeys{
    "refreshIntervalMinutes", "adaptiveRefreshBackoff", "providerColorStyleID",       "appAppearanceID",
    "providerOrderIDs",       "enabledProviderIDs",     "antigravityDisplayGroupsID", "usageValueBasisID",
    "underuseAlerts",         "overuseAlerts",          "notificationSchedule",
};

std::string_view jsonKey(SyncSettingKey key) { return kSettingJsonKeys[static_cast<std::size_t>(key)]; }

}  // namespace

SyncSettings SyncSettings::decodeJson(const json::ObjectReader& r) {
  SyncSettings s;
  detail::forEachSyncedSetting([&](SyncSettingKey key, auto, auto syncField) {
    using Field = std::remove_cvref_t<decltype(s.*syncField)>;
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

SyncState SyncState::decodeJson(const json::ObjectReader& r) {
  SyncState s(r.required<std::vector<AccountProfile>>("profiles"),
              r.required<std::vector<UsageObservation>>("observations"),
              r.required<std::vector<CompletedUsageCycle>>(kCompletedCyclesKey),
              r.required<std::vector<DailyUsageRecord>>(kDailyUsageRecordsKey),
              r.required<std::vector<std::string>>("notifiedUnderuseCycleKeys"),
              r.required<std::vector<std::string>>("notifiedOveruseCycleKeys"), r.required<SyncSettings>("settings"));
  s.deletedAccounts =
      r.optional<std::vector<SyncAccountTombstone>>("deletedAccounts").value_or(std::vector<SyncAccountTombstone>{});
  s.completedCyclesClearedAt = r.optional<Date>("completedCyclesClearedAt");
  s.deletedObservations = r.optional<std::vector<SyncObservationTombstone>>("deletedObservations")
                              .value_or(std::vector<SyncObservationTombstone>{});
  s.accountCyclesCleared = r.optional<std::vector<SyncAccountCyclesClear>>("accountCyclesCleared")
                               .value_or(std::vector<SyncAccountCyclesClear>{});
  return s;
}

void SyncState::encodeJson(json::ObjectWriter& w) const {
  encodeJsonWithoutLongLists(w);
  w.required(kCompletedCyclesKey, completedCycles);
  w.required(kDailyUsageRecordsKey, dailyUsageRecords);
}

void SyncState::encodeJsonWithoutLongLists(json::ObjectWriter& w, std::optional<std::string> observationsText) const {
  w.required("profiles", profiles);
  if (observationsText) {
    w.writtenText("observations", std::move(*observationsText));
  } else {
    w.required("observations", observations);
  }
  w.required("notifiedUnderuseCycleKeys", notifiedUnderuseCycleKeys);
  w.required("notifiedOveruseCycleKeys", notifiedOveruseCycleKeys);
  w.required("settings", settings);
  if (!deletedAccounts.empty()) w.required("deletedAccounts", deletedAccounts);
  w.optional("completedCyclesClearedAt", completedCyclesClearedAt);
  if (!deletedObservations.empty()) w.required("deletedObservations", deletedObservations);
  if (!accountCyclesCleared.empty()) w.required("accountCyclesCleared", accountCyclesCleared);
}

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
  out.apply(syncState, accounts);
  return out;
}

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
    if (before == previousAccounts.end()) continue;
    const auto same = std::find_if(out.accounts.begin(), out.accounts.end(), [&](const AccountProfile& a) {
      if (a.provider != before->provider) return false;
      if (before->syncFingerprint && a.knowsSyncFingerprint(*before->syncFingerprint)) return true;
      return std::any_of(before->formerSyncFingerprints.begin(), before->formerSyncFingerprints.end(),
                         [&](const std::string& f) { return a.knowsSyncFingerprint(f); });
    });
    if (same != out.accounts.end()) {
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
    if (!deleted) continue;
    AccountProfile waiting;
    waiting.accountKey = providerID + "-" + asciiLowercased(makeUUIDString().substr(0, 8));
    waiting.provider = before->provider;
    waiting.alias = AccountProfile::defaultAlias();
    waiting.externalFingerprint = before->externalFingerprint;
    out.accounts.push_back(waiting);
    key = waiting.accountKey;
  }
  out.observations = std::move(syncState.observations);
  out.completedCycles = std::move(syncState.completedCycles);
  out.dailyUsageRecords = std::move(syncState.dailyUsageRecords);
  out.notifiedUnderuseCycleKeys = std::move(syncState.notifiedUnderuseCycleKeys);
  out.notifiedOveruseCycleKeys = std::move(syncState.notifiedOveruseCycleKeys);
  if (syncState.deletedAccounts.empty()) {
    out.deletedAccounts.reset();
  } else {
    out.deletedAccounts = std::move(syncState.deletedAccounts);
  }
  out.completedCyclesClearedAt = syncState.completedCyclesClearedAt;
  out.deletedObservations =
      syncState.deletedObservations.empty() ? std::nullopt : std::optional(std::move(syncState.deletedObservations));
  out.accountCyclesCleared =
      syncState.accountCyclesCleared.empty() ? std::nullopt : std::optional(std::move(syncState.accountCyclesCleared));

  std::map<std::string, Date> stamps = settingsUpdatedAt.value_or(std::map<std::string, Date>{});
  detail::forEachSyncedSetting([&](SyncSettingKey key, auto stateField, auto syncField) {
    const auto& incoming = syncState.settings.*syncField;
    if (!incoming) return;
    out.*stateField = incoming->value;
    if (incoming->updatedAt > SyncState::kDistantPast) stamps[std::string(rawValue(key))] = incoming->updatedAt;
  });
  if (stamps.empty()) {
    out.settingsUpdatedAt.reset();
  } else {
    out.settingsUpdatedAt = std::move(stamps);
  }
}

}  // namespace brelt
