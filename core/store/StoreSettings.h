#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Result.h"
#include "core/store/AppPrivateState.h"
#include "core/store/SyncSettingKey.h"
#include "core/store/UsageStoreError.h"
#include "snapshot/AIProvider.h"

namespace brelt {

class UsageStore;

/// The settings the store keeps. Part of the `UsageStore`.
///
/// Each setter stores the value (stamping the synced ones with the clock's time) and writes the
/// state file at once; when the write fails the old value and stamps are put back and the error
/// is returned. None publishes the snapshot: the caller does where the setting shows there.
class StoreSettings {
 public:
  explicit StoreSettings(UsageStore& store) : store_(store) {}
  StoreSettings(const StoreSettings&) = delete;
  StoreSettings& operator=(const StoreSettings&) = delete;

  Result<Ok, UsageStoreError> setRefreshInterval(UsageRefreshInterval interval);
  Result<Ok, UsageStoreError> setAdaptiveRefreshBackoffEnabled(bool enabled);
  Result<Ok, UsageStoreError> setProviderColorStyle(ProviderColorStyle style);
  /// Not stamped: the language stays on this device.
  Result<Ok, UsageStoreError> setAppLanguage(AppLanguage language);
  /// Not stamped.
  Result<Ok, UsageStoreError> setICloudSyncEnabled(bool enabled);
  Result<Ok, UsageStoreError> setAppAppearance(AppAppearance appearance);
  /// Stores the normalised order (repeats dropped, missing providers appended).
  Result<Ok, UsageStoreError> setProviderOrder(const std::vector<AIProvider>& order);
  /// An empty set changes nothing: the enabled set is never stored empty.
  Result<Ok, UsageStoreError> setEnabledProviders(const std::set<AIProvider>& providers);
  Result<Ok, UsageStoreError> setAntigravityDisplayGroups(MenuBarAntigravityGroups groups);
  Result<Ok, UsageStoreError> setUsageValueBasis(UsageValueBasis basis);
  Result<Ok, UsageStoreError> setUnderuseAlertSettings(const UnderuseAlertSettings& settings);
  Result<Ok, UsageStoreError> setOveruseAlertSettings(const OveruseAlertSettings& settings);
  /// The three values are stored as given.
  Result<Ok, UsageStoreError> setNotificationSchedule(bool restrictToAllowedHours,
                                                      std::int64_t startMinutesFromMidnight,
                                                      std::int64_t endMinutesFromMidnight);
  /// Takes over an earlier version's "claudeGPT" or "geminiAndClaudeGPT" once, while no value is
  /// stored; whether it was taken.
  Result<bool, UsageStoreError> adoptLegacyAntigravityDisplayGroups(const std::optional<std::string>& savedValue);
  /// Takes over an earlier version's "used" once, while no value is stored; whether it was taken.
  Result<bool, UsageStoreError> adoptLegacyUsageValueBasis(const std::optional<std::string>& savedValue);

 private:
  /// Records when a synced setting changed; writes nothing.
  void markSettingUpdated(SyncSettingKey key, Date at);
  /// The setter rule: store, stamp, write; on failure put the field and the stamps back.
  template <class Field, class Value>
  Result<Ok, UsageStoreError> setSetting(Field AppPrivateState::*field, Value value,
                                         std::optional<SyncSettingKey> stamp);

  UsageStore& store_;
};

}  // namespace brelt
