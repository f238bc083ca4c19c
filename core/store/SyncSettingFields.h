#pragma once

#include "core/store/AppPrivateState.h"
#include "core/store/SyncState.h"

namespace brelt::detail {

/// Calls `visit(key, stateField, syncField)` for every synced setting, in the order of
/// `SyncSettingKey`, with member pointers into `AppPrivateState` and `SyncSettings`. The one
/// place that pairs a setting's key with its two fields.
template <class Visitor>
void forEachSyncedSetting(Visitor&& visit) {
  visit(SyncSettingKey::refreshInterval, &AppPrivateState::refreshIntervalMinutes,
        &SyncSettings::refreshIntervalMinutes);
  visit(SyncSettingKey::adaptiveRefreshBackoff, &AppPrivateState::adaptiveRefreshBackoffEnabled,
        &SyncSettings::adaptiveRefreshBackoff);
  visit(SyncSettingKey::providerColorStyle, &AppPrivateState::providerColorStyleID,
        &SyncSettings::providerColorStyleID);
  visit(SyncSettingKey::appAppearance, &AppPrivateState::appAppearanceID, &SyncSettings::appAppearanceID);
  visit(SyncSettingKey::providerOrder, &AppPrivateState::providerOrderIDs, &SyncSettings::providerOrderIDs);
  visit(SyncSettingKey::enabledProviders, &AppPrivateState::enabledProviderIDs, &SyncSettings::enabledProviderIDs);
  visit(SyncSettingKey::antigravityDisplayGroups, &AppPrivateState::antigravityDisplayGroupsID,
        &SyncSettings::antigravityDisplayGroupsID);
  visit(SyncSettingKey::usageValueBasis, &AppPrivateState::usageValueBasisID, &SyncSettings::usageValueBasisID);
  visit(SyncSettingKey::underuseAlerts, &AppPrivateState::underuseAlertSettings, &SyncSettings::underuseAlerts);
  visit(SyncSettingKey::overuseAlerts, &AppPrivateState::overuseAlertSettings, &SyncSettings::overuseAlerts);
  visit(SyncSettingKey::notificationSchedule, &AppPrivateState::notificationScheduleSettings,
        &SyncSettings::notificationSchedule);
}

}  // namespace brelt::detail
