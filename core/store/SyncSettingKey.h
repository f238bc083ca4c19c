#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "base/Enum.h"

namespace brelt {

/// The settings that travel between devices. The raw values are the case names and key the private
/// state's `settingsUpdatedAt`, where each records when its setting last changed.
enum class SyncSettingKey {
  refreshInterval,
  adaptiveRefreshBackoff,
  providerColorStyle,
  appAppearance,
  providerOrder,
  enabledProviders,
  antigravityDisplayGroups,
  usageValueBasis,
  underuseAlerts,
  overuseAlerts,
  notificationSchedule,
};

template <>
struct EnumTraits<SyncSettingKey> {
  static constexpr std::array<std::pair<SyncSettingKey, std::string_view>, 11> cases{{
      {SyncSettingKey::refreshInterval, "refreshInterval"},
      {SyncSettingKey::adaptiveRefreshBackoff, "adaptiveRefreshBackoff"},
      {SyncSettingKey::providerColorStyle, "providerColorStyle"},
      {SyncSettingKey::appAppearance, "appAppearance"},
      {SyncSettingKey::providerOrder, "providerOrder"},
      {SyncSettingKey::enabledProviders, "enabledProviders"},
      {SyncSettingKey::antigravityDisplayGroups, "antigravityDisplayGroups"},
      {SyncSettingKey::usageValueBasis, "usageValueBasis"},
      {SyncSettingKey::underuseAlerts, "underuseAlerts"},
      {SyncSettingKey::overuseAlerts, "overuseAlerts"},
      {SyncSettingKey::notificationSchedule, "notificationSchedule"},
  }};
};

}  // namespace brelt
