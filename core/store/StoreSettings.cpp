/*
 * Changes one stored setting at a time and writes the state file within the same call. The public
 * setters turn their argument into its stored form, often a raw value or identifier text, and hand
 * it to setSetting with a pointer to the state field and, for a synced setting, the key to stamp.
 * setSetting edits the store's state in place, so the new value is already there when the write
 * runs and has to be undone if the write fails. The two adopt methods go through the ordinary
 * setters, so an adopted value is stamped and rolled back like a chosen one.
 */
#include "core/store/StoreSettings.h"

#include "core/store/UsageStore.h"

namespace brelt {

// Keeps one time per key, a later change replacing the earlier one. The fraction is cut, so a
// clock reading of 1,000.8 seconds is kept as 1,000.
void StoreSettings::markSettingUpdated(SyncSettingKey key, Date at) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  // The first stamp finds no map yet, and indexing through an empty optional would be undefined
  // behaviour.
  if (!state.settingsUpdatedAt) state.settingsUpdatedAt.emplace();
  (*state.settingsUpdatedAt)[std::string(rawValue(key))] = at.wholeSeconds();
}

// Field is the optional type of the state member, so a setting that had no value before a failed
// write goes back to having none. The template is defined in this source file, so the setters that
// use it belong here too.
template <class Field, class Value>
Result<Ok, UsageStoreError> StoreSettings::setSetting(Field AppPrivateState::*field, Value value,
                                                      std::optional<SyncSettingKey> stamp) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  // Announced once the value is final: a failed write puts the old one back first.
  const UsageStore::AnnouncementScope once(store_);
  // Both copies must be taken before the first change. The stamps are saved whole rather than for
  // this key alone, so a map that markSettingUpdated had to create goes away again on failure.
  Field previous = state.*field;
  auto previousStamps = state.settingsUpdatedAt;
  state.*field = std::move(value);
  // Stamped before the write so that the value and its time reach the file together.
  if (stamp) markSettingUpdated(*stamp, store_.clock().now());
  auto written = store_.persistPrivateState();
  if (!written) {
    state.*field = std::move(previous);
    state.settingsUpdatedAt = std::move(previousStamps);
  }
  return written;
}

Result<Ok, UsageStoreError> StoreSettings::setRefreshInterval(UsageRefreshInterval interval) {
  return setSetting(&AppPrivateState::refreshIntervalMinutes, std::optional<std::int64_t>(rawValue(interval)),
                    SyncSettingKey::refreshInterval);
}

Result<Ok, UsageStoreError> StoreSettings::setAdaptiveRefreshBackoffEnabled(bool enabled) {
  return setSetting(&AppPrivateState::adaptiveRefreshBackoffEnabled, std::optional<bool>(enabled),
                    SyncSettingKey::adaptiveRefreshBackoff);
}

Result<Ok, UsageStoreError> StoreSettings::setProviderColorStyle(ProviderColorStyle style) {
  return setSetting(&AppPrivateState::providerColorStyleID, std::optional<std::string>(rawValue(style)),
                    SyncSettingKey::providerColorStyle);
}

Result<Ok, UsageStoreError> StoreSettings::setAppLanguage(AppLanguage language) {
  return setSetting(&AppPrivateState::appLanguageID, std::optional<std::string>(rawValue(language)), std::nullopt);
}

Result<Ok, UsageStoreError> StoreSettings::setICloudSyncEnabled(bool enabled) {
  return setSetting(&AppPrivateState::iCloudSyncEnabled, std::optional<bool>(enabled), std::nullopt);
}

Result<Ok, UsageStoreError> StoreSettings::setAppAppearance(AppAppearance appearance) {
  return setSetting(&AppPrivateState::appAppearanceID, std::optional<std::string>(rawValue(appearance)),
                    SyncSettingKey::appAppearance);
}

Result<Ok, UsageStoreError> StoreSettings::setProviderOrder(const std::vector<AIProvider>& order) {
  std::vector<std::string> ids;
  for (AIProvider provider : normalizedOrder(order)) ids.push_back(id(provider));
  return setSetting(&AppPrivateState::providerOrderIDs, std::optional<std::vector<std::string>>(std::move(ids)),
                    SyncSettingKey::providerOrder);
}

Result<Ok, UsageStoreError> StoreSettings::setEnabledProviders(const std::set<AIProvider>& providers) {
  // Returns success without a write or a stamp, so the caller cannot tell this from a stored set
  // by the result.
  if (providers.empty()) return Ok{};
  return setSetting(&AppPrivateState::enabledProviderIDs,
                    std::optional<std::vector<std::string>>(normalizedEnabledIDs(providers)),
                    SyncSettingKey::enabledProviders);
}

Result<Ok, UsageStoreError> StoreSettings::setAntigravityDisplayGroups(MenuBarAntigravityGroups groups) {
  return setSetting(&AppPrivateState::antigravityDisplayGroupsID, std::optional<std::string>(rawValue(groups)),
                    SyncSettingKey::antigravityDisplayGroups);
}

Result<Ok, UsageStoreError> StoreSettings::setUsageValueBasis(UsageValueBasis basis) {
  return setSetting(&AppPrivateState::usageValueBasisID, std::optional<std::string>(rawValue(basis)),
                    SyncSettingKey::usageValueBasis);
}

Result<Ok, UsageStoreError> StoreSettings::setUnderuseAlertSettings(const UnderuseAlertSettings& settings) {
  return setSetting(&AppPrivateState::underuseAlertSettings, std::optional<UnderuseAlertSettings>(settings),
                    SyncSettingKey::underuseAlerts);
}

Result<Ok, UsageStoreError> StoreSettings::setOveruseAlertSettings(const OveruseAlertSettings& settings) {
  return setSetting(&AppPrivateState::overuseAlertSettings, std::optional<OveruseAlertSettings>(settings),
                    SyncSettingKey::overuseAlerts);
}

Result<Ok, UsageStoreError> StoreSettings::setNotificationSchedule(bool restrictToAllowedHours,
                                                                   std::int64_t startMinutesFromMidnight,
                                                                   std::int64_t endMinutesFromMidnight) {
  // Stored as given: the hours rules reduce the minutes into a day where they read them.
  NotificationScheduleSettings schedule;
  // Nothing compares the two ends: a start of 1,320 and an end of 420 are kept in that order.
  schedule.restrictToAllowedHours = restrictToAllowedHours;
  schedule.startMinutesFromMidnight = startMinutesFromMidnight;
  schedule.endMinutesFromMidnight = endMinutesFromMidnight;
  return setSetting(&AppPrivateState::notificationScheduleSettings,
                    std::optional<NotificationScheduleSettings>(schedule), SyncSettingKey::notificationSchedule);
}

Result<bool, UsageStoreError> StoreSettings::adoptLegacyAntigravityDisplayGroups(
    const std::optional<std::string>& savedValue) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  // A stored value wins over the saved one, so a call after a successful adoption ends here. After
  // a failed write the field is empty again and the next call can try once more.
  if (state.antigravityDisplayGroupsID || !savedValue) return false;
  // "gemini" is the default anyway: adopting it would only stamp a value nobody chose.
  if (*savedValue != "geminiAndClaudeGPT" && *savedValue != "claudeGPT") return false;
  // The dereference relies on the test above letting just two names through; a name added there
  // must also be a raw value of the enum.
  if (auto set = setAntigravityDisplayGroups(*fromRawValue<MenuBarAntigravityGroups>(*savedValue)); !set) {
    return set.error();
  }
  return true;
}

Result<bool, UsageStoreError> StoreSettings::adoptLegacyUsageValueBasis(const std::optional<std::string>& savedValue) {
  AppPrivateState& state = store_.editableStateBesidesCycles();
  // The order matters: savedValue is known to hold text before it is dereferenced.
  if (state.usageValueBasisID || !savedValue || *savedValue != "used") return false;
  if (auto set = setUsageValueBasis(UsageValueBasis::used); !set) return set.error();
  return true;
}

}  // namespace brelt
