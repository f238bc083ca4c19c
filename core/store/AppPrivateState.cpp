/*
 * Builds, repairs, reads and writes the saved state, keeping what was stored apart from what
 * callers see. Settings stay in their raw saved form, and the accessors convert them on each call
 * without writing anything back. A state comes either from defaultState or from decodeJson, and
 * decodeJson leaves gaps as it finds them, so normalize has to run separately before code relies
 * on each provider having a profile and a matching active key. Encoding is split in two, so that
 * the three long lists can be written by other means while the remaining keys still come from one
 * place.
 */
#include "core/store/AppPrivateState.h"

#include <algorithm>

namespace brelt {

// The lists, map and strings are taken by value and moved into place, so a caller that passes
// temporaries or moved values pays for no deep copy. Fields without a parameter keep their
// in-class initialisers and start absent.
AppPrivateState::AppPrivateState(std::int64_t schemaVersion_, std::vector<AccountProfile> accounts_,
                                 std::map<std::string, std::string> activeAccountKeys_,
                                 std::vector<UsageObservation> observations_,
                                 std::vector<PendingUnlinkedEvent> pendingUnlinkedEvents_,
                                 std::optional<std::string> codexExecutablePath_,
                                 std::optional<std::string> claudeExecutablePath_,
                                 std::optional<std::string> antigravityExecutablePath_,
                                 std::vector<DiagnosticLogEntry> diagnosticLogs_)
    : schemaVersion(schemaVersion_),
      accounts(std::move(accounts_)),
      activeAccountKeys(std::move(activeAccountKeys_)),
      observations(std::move(observations_)),
      pendingUnlinkedEvents(std::move(pendingUnlinkedEvents_)),
      codexExecutablePath(std::move(codexExecutablePath_)),
      claudeExecutablePath(std::move(claudeExecutablePath_)),
      antigravityExecutablePath(std::move(antigravityExecutablePath_)),
      diagnosticLogs(std::move(diagnosticLogs_)) {}

// The key depends on the provider alone, so a profile made again by normalize gets the same key as
// the one in a fresh state, and observations stored under that key match it again.
AccountProfile AppPrivateState::defaultAccount(AIProvider provider) {
  AccountProfile profile;
  profile.accountKey = id(provider) + "-local-1";
  profile.provider = provider;
  profile.alias = AccountProfile::defaultAlias();
  return profile;
}

AppPrivateState AppPrivateState::defaultState() {
  std::vector<AccountProfile> accounts;
  std::map<std::string, std::string> active;
  for (AIProvider provider : allCases<AIProvider>()) {
    accounts.push_back(defaultAccount(provider));
    // Reads the key back from the profile just appended, so this has to follow the push_back; the
    // active key then names an existing profile from the start.
    active[id(provider)] = accounts.back().accountKey;
  }
  return {kSchemaVersion, std::move(accounts), std::move(active), {}, {}, std::nullopt, std::nullopt, std::nullopt, {}};
}

// The saved number goes to the conversion as it is, absent or not. The field itself is not
// changed, so a value that the conversion does not know is still written back as it was read.
UsageRefreshInterval AppPrivateState::refreshInterval() const {
  return usageRefreshIntervalFromSavedMinutes(refreshIntervalMinutes);
}

ProviderColorStyle AppPrivateState::providerColorStyle() const {
  return providerColorStyleFromSavedValue(providerColorStyleID);
}

AppAppearance AppPrivateState::appAppearance() const { return appAppearanceFromSavedValue(appAppearanceID); }

AppLanguage AppPrivateState::appLanguage() const { return appLanguageFromSavedValue(appLanguageID); }

std::vector<AIProvider> AppPrivateState::providerOrder() const { return normalizedOrder(providerOrderIDs); }

std::set<AIProvider> AppPrivateState::enabledProviders() const {
  return normalizedEnabledProviders(enabledProviderIDs);
}

// The order comes from providerOrder and the set only filters it: with the order A, B, C and the
// enabled set {C, A} the result is A, C. A provider missing from the order would be left out even
// if enabled.
std::vector<AIProvider> AppPrivateState::orderedEnabledProviders() const {
  const auto enabled = enabledProviders();
  std::vector<AIProvider> out;
  for (AIProvider provider : providerOrder()) {
    if (enabled.contains(provider)) out.push_back(provider);
  }
  return out;
}

MenuBarAntigravityGroups AppPrivateState::antigravityDisplayGroups() const {
  return menuBarAntigravityGroupsFromSavedValue(antigravityDisplayGroupsID);
}

UsageValueBasis AppPrivateState::usageValueBasis() const { return usageValueBasisFromSavedValue(usageValueBasisID); }

// The static empty list outlives the call, so a reference can be returned when the field is
// absent. Otherwise the reference points into this state and must not be used after the list is
// reset or the state is gone.
const std::vector<CompletedUsageCycle>& AppPrivateState::completedCyclesOrEmpty() const {
  static const std::vector<CompletedUsageCycle> kNone;
  return completedCycles ? *completedCycles : kNone;
}

const std::vector<DailyUsageRecord>& AppPrivateState::dailyUsageRecordsOrEmpty() const {
  static const std::vector<DailyUsageRecord> kNone;
  return dailyUsageRecords ? *dailyUsageRecords : kNone;
}

// Returns a copy, so changing it does not change the state. The defaults used for an absent field
// are not stored, and the field is still left out on encoding.
UnderuseAlertSettings AppPrivateState::effectiveUnderuseAlertSettings() const {
  return underuseAlertSettings.value_or(UnderuseAlertSettings{});
}

OveruseAlertSettings AppPrivateState::effectiveOveruseAlertSettings() const {
  return overuseAlertSettings.value_or(OveruseAlertSettings{});
}

NotificationScheduleSettings AppPrivateState::effectiveNotificationSchedule() const {
  return notificationScheduleSettings.value_or(NotificationScheduleSettings{});
}

std::map<AIProvider, std::string> AppPrivateState::activeAccountKeysByProvider() const {
  std::map<AIProvider, std::string> out;
  for (const auto& [key, accountKey] : activeAccountKeys) {
    // A key that matches no provider is skipped here but stays in activeAccountKeys, so it
    // survives the next save.
    if (auto provider = fromRawValue<AIProvider>(key)) out.emplace(*provider, accountKey);
  }
  return out;
}

// The order of the two loops matters: the first makes sure that every provider has a profile, and
// the second relies on it when it picks a fallback. Running this again on a repaired state changes
// nothing.
void AppPrivateState::normalize() {
  std::erase_if(observations, [](const UsageObservation& o) { return o.source == ObservationSource::manualCheck; });
  // An absent history stays absent, while one whose cycles are all dropped becomes an empty list,
  // which is a different saved value.
  if (completedCycles) std::erase_if(*completedCycles, [](const CompletedUsageCycle& c) { return !c.isValidCycle(); });

  for (AIProvider provider : allCases<AIProvider>()) {
    const bool hasAccount =
        std::any_of(accounts.begin(), accounts.end(), [&](const AccountProfile& a) { return a.provider == provider; });
    // Appended at the end, so the existing profiles keep their order and the fallback choice below
    // is not disturbed for other providers.
    if (!hasAccount) accounts.push_back(defaultAccount(provider));
  }
  for (AIProvider provider : allCases<AIProvider>()) {
    const std::string key = id(provider);
    if (auto it = activeAccountKeys.find(key); it != activeAccountKeys.end()) {
      // Both provider and key must match: an active key that names a profile of another provider
      // counts as naming none and is replaced.
      const bool names = std::any_of(accounts.begin(), accounts.end(), [&](const AccountProfile& a) {
        return a.provider == provider && a.accountKey == it->second;
      });
      if (names) continue;
    }
    // Takes the provider's first profile in list order. The result is not compared with end()
    // because the loop above left at least one profile for each provider.
    auto first =
        std::find_if(accounts.begin(), accounts.end(), [&](const AccountProfile& a) { return a.provider == provider; });
    // The index operator covers both cases, adding a missing entry and overwriting one whose
    // profile is gone. Entries under keys that name no provider are not visited and stay.
    activeAccountKeys[key] = first->accountKey;
  }
}

// Each field is read under the key that the encoders write, so a new field needs a line here and
// one in an encoder; without either, its value would be lost over a save and a load.
AppPrivateState AppPrivateState::decodeJson(const json::ObjectReader& r) {
  AppPrivateState s;
  s.schemaVersion = r.required<std::int64_t>("schemaVersion");
  s.refreshIntervalMinutes = r.optional<std::int64_t>("refreshIntervalMinutes");
  s.adaptiveRefreshBackoffEnabled = r.optional<bool>("adaptiveRefreshBackoffEnabled");
  s.providerColorStyleID = r.optional<std::string>("providerColorStyleID");
  s.appAppearanceID = r.optional<std::string>("appAppearanceID");
  s.appLanguageID = r.optional<std::string>("appLanguageID");
  s.iCloudSyncEnabled = r.optional<bool>("iCloudSyncEnabled");
  s.lastCloudSyncAt = r.optional<Date>("lastCloudSyncAt");
  s.cloudSyncDeviceID = r.optional<std::string>("cloudSyncDeviceID");
  s.providerOrderIDs = r.optional<std::vector<std::string>>("providerOrderIDs");
  s.enabledProviderIDs = r.optional<std::vector<std::string>>("enabledProviderIDs");
  s.antigravityDisplayGroupsID = r.optional<std::string>("antigravityDisplayGroupsID");
  s.usageValueBasisID = r.optional<std::string>("usageValueBasisID");
  // The key is spelled out here but written through kCompletedCyclesKey. The two must agree, or a
  // saved history would be read as absent; the same holds for dailyUsageRecords and
  // kDailyUsageRecordsKey.
  s.completedCycles = r.optional<std::vector<CompletedUsageCycle>>("completedCycles");
  s.dailyUsageRecords = r.optional<std::vector<DailyUsageRecord>>("dailyUsageRecords");
  s.underuseAlertSettings = r.optional<UnderuseAlertSettings>("underuseAlertSettings");
  s.overuseAlertSettings = r.optional<OveruseAlertSettings>("overuseAlertSettings");
  s.notificationScheduleSettings = r.optional<NotificationScheduleSettings>("notificationScheduleSettings");
  s.settingsUpdatedAt = r.optional<std::map<std::string, Date>>("settingsUpdatedAt");
  s.notifiedUnderuseCycleKeys = r.optional<std::vector<std::string>>("notifiedUnderuseCycleKeys");
  s.notifiedOveruseCycleKeys = r.optional<std::vector<std::string>>("notifiedOveruseCycleKeys");
  s.deletedAccounts = r.optional<std::vector<SyncAccountTombstone>>("deletedAccounts");
  s.completedCyclesClearedAt = r.optional<Date>("completedCyclesClearedAt");
  s.deletedObservations = r.optional<std::vector<SyncObservationTombstone>>("deletedObservations");
  s.accountCyclesCleared = r.optional<std::vector<SyncAccountCyclesClear>>("accountCyclesCleared");
  s.accounts = r.required<std::vector<AccountProfile>>("accounts");
  s.activeAccountKeys = r.required<std::map<std::string, std::string>>("activeAccountKeys");
  s.observations = r.required<std::vector<UsageObservation>>("observations");
  s.pendingUnlinkedEvents = r.required<std::vector<PendingUnlinkedEvent>>("pendingUnlinkedEvents");
  s.codexExecutablePath = r.optional<std::string>("codexExecutablePath");
  s.claudeExecutablePath = r.optional<std::string>("claudeExecutablePath");
  s.antigravityExecutablePath = r.optional<std::string>("antigravityExecutablePath");
  // Required on reading, so a document without this key is incomplete even when there are no
  // entries.
  s.diagnosticLogs = r.required<std::vector<DiagnosticLogEntry>>("diagnosticLogs");
  return s;
}

// The shared keys come first and the three long lists last, so the order of writing differs from
// the order in which decodeJson reads; reading goes by key and does not depend on it.
void AppPrivateState::encodeJson(json::ObjectWriter& w) const {
  encodeJsonWithoutLongLists(w);
  w.optional(kCompletedCyclesKey, completedCycles);
  w.optional(kDailyUsageRecordsKey, dailyUsageRecords);
  // Written even when the list is empty, because decodeJson requires the key.
  w.required(kDiagnosticLogsKey, diagnosticLogs);
}

// The result is not a complete document by itself: the caller must still add diagnosticLogs, which
// decodeJson requires, and the two optional lists if present, or their contents are lost on the
// next load.
void AppPrivateState::encodeJsonWithoutLongLists(json::ObjectWriter& w) const {
  w.required("schemaVersion", schemaVersion);
  w.optional("refreshIntervalMinutes", refreshIntervalMinutes);
  w.optional("adaptiveRefreshBackoffEnabled", adaptiveRefreshBackoffEnabled);
  w.optional("providerColorStyleID", providerColorStyleID);
  w.optional("appAppearanceID", appAppearanceID);
  w.optional("appLanguageID", appLanguageID);
  w.optional("iCloudSyncEnabled", iCloudSyncEnabled);
  w.optional("lastCloudSyncAt", lastCloudSyncAt);
  w.optional("cloudSyncDeviceID", cloudSyncDeviceID);
  w.optional("providerOrderIDs", providerOrderIDs);
  w.optional("enabledProviderIDs", enabledProviderIDs);
  w.optional("antigravityDisplayGroupsID", antigravityDisplayGroupsID);
  w.optional("usageValueBasisID", usageValueBasisID);
  w.optional("underuseAlertSettings", underuseAlertSettings);
  w.optional("overuseAlertSettings", overuseAlertSettings);
  w.optional("notificationScheduleSettings", notificationScheduleSettings);
  w.optional("settingsUpdatedAt", settingsUpdatedAt);
  w.optional("notifiedUnderuseCycleKeys", notifiedUnderuseCycleKeys);
  w.optional("notifiedOveruseCycleKeys", notifiedOveruseCycleKeys);
  w.optional("deletedAccounts", deletedAccounts);
  w.optional("completedCyclesClearedAt", completedCyclesClearedAt);
  w.optional("deletedObservations", deletedObservations);
  w.optional("accountCyclesCleared", accountCyclesCleared);
  // These four are written even when empty, unlike the optional fields around them, since
  // decodeJson requires their keys.
  w.required("accounts", accounts);
  w.required("activeAccountKeys", activeAccountKeys);
  w.required("observations", observations);
  w.required("pendingUnlinkedEvents", pendingUnlinkedEvents);
  w.optional("codexExecutablePath", codexExecutablePath);
  w.optional("claudeExecutablePath", claudeExecutablePath);
  w.optional("antigravityExecutablePath", antigravityExecutablePath);
}

}  // namespace brelt
