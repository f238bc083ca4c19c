// The store's settings, alert bookkeeping, pending events, sign-in states, failures and tool paths.

#include <algorithm>
#include <unordered_set>

#include "base/Text.h"
#include "core/store/UsageStore.h"

namespace brelt {
namespace {

constexpr std::string_view kPendingUnlinkedEventCode = "pending_unlinked_event";

// Drops entries from the front until `cap` are left, so a list must be appended to in order of
// age: with a cap of 3, a list of 5 loses its first 2.
template <class T>
void keepNewest(std::vector<T>& list, std::size_t cap) {
  // The size test has to come first: with fewer than `cap` entries, `end() - cap` would point
  // before the beginning.
  if (list.size() > cap) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(cap));
}

}  // namespace

// Stamps the setting in memory alone, to the whole second; the caller has to persist it. The map
// comes into being with the first stamp.
void UsageStore::markSettingUpdated(SyncSettingKey key, Date at) {
  if (!state_.settingsUpdatedAt) state_.settingsUpdatedAt.emplace();
  (*state_.settingsUpdatedAt)[std::string(rawValue(key))] = at.wholeSeconds();
}

// The common path of the setters: puts the value in its field, stamps it when a sync key is given
// and writes the private state. A failed write restores both field and stamps and returns the
// error. The new value is not compared with the old, so setting the same value again stamps and
// writes again.
template <class Field, class Value>
Result<Ok, UsageStoreError> UsageStore::setSetting(Field AppPrivateState::*field, Value value,
                                                   std::optional<SyncSettingKey> stamp) {
  // Announced once the value is final: a failed write puts the old one back first.
  const AnnouncementScope once(*this);
  Field previous = state_.*field;
  // The whole optional map is kept, not just one entry, so that undoing a first stamp leaves no
  // map at all rather than an empty one.
  auto previousStamps = state_.settingsUpdatedAt;
  state_.*field = std::move(value);
  if (stamp) markSettingUpdated(*stamp, clock_.now());
  auto written = persistPrivateState();
  if (!written) {
    state_.*field = std::move(previous);
    state_.settingsUpdatedAt = std::move(previousStamps);
  }
  return written;
}

// Like the other setters, fills an optional field: one that is still empty means nothing was
// chosen, which the adopt methods below rely on.
Result<Ok, UsageStoreError> UsageStore::setRefreshInterval(UsageRefreshInterval interval) {
  return setSetting(&AppPrivateState::refreshIntervalMinutes, std::optional<std::int64_t>(rawValue(interval)),
                    SyncSettingKey::refreshInterval);
}

Result<Ok, UsageStoreError> UsageStore::setAdaptiveRefreshBackoffEnabled(bool enabled) {
  return setSetting(&AppPrivateState::adaptiveRefreshBackoffEnabled, std::optional<bool>(enabled),
                    SyncSettingKey::adaptiveRefreshBackoff);
}

Result<Ok, UsageStoreError> UsageStore::setProviderColorStyle(ProviderColorStyle style) {
  return setSetting(&AppPrivateState::providerColorStyleID, std::optional<std::string>(rawValue(style)),
                    SyncSettingKey::providerColorStyle);
}

// Passes no sync key, so the change leaves `settingsUpdatedAt` untouched; `setICloudSyncEnabled`
// does the same.
Result<Ok, UsageStoreError> UsageStore::setAppLanguage(AppLanguage language) {
  return setSetting(&AppPrivateState::appLanguageID, std::optional<std::string>(rawValue(language)), std::nullopt);
}

Result<Ok, UsageStoreError> UsageStore::setICloudSyncEnabled(bool enabled) {
  return setSetting(&AppPrivateState::iCloudSyncEnabled, std::optional<bool>(enabled), std::nullopt);
}

Result<Ok, UsageStoreError> UsageStore::setAppAppearance(AppAppearance appearance) {
  return setSetting(&AppPrivateState::appAppearanceID, std::optional<std::string>(rawValue(appearance)),
                    SyncSettingKey::appAppearance);
}

// The order is normalized before it is turned into ids, so what is stored can differ from the list
// given.
Result<Ok, UsageStoreError> UsageStore::setProviderOrder(const std::vector<AIProvider>& order) {
  std::vector<std::string> ids;
  for (AIProvider provider : normalizedOrder(order)) ids.push_back(id(provider));
  return setSetting(&AppPrivateState::providerOrderIDs, std::optional<std::vector<std::string>>(std::move(ids)),
                    SyncSettingKey::providerOrder);
}

Result<Ok, UsageStoreError> UsageStore::setEnabledProviders(const std::set<AIProvider>& providers) {
  // An empty set is ignored and reported as success: the providers enabled before stay, with no
  // stamp and no write.
  if (providers.empty()) return Ok{};
  return setSetting(&AppPrivateState::enabledProviderIDs,
                    std::optional<std::vector<std::string>>(normalizedEnabledIDs(providers)),
                    SyncSettingKey::enabledProviders);
}

Result<Ok, UsageStoreError> UsageStore::setAntigravityDisplayGroups(MenuBarAntigravityGroups groups) {
  return setSetting(&AppPrivateState::antigravityDisplayGroupsID, std::optional<std::string>(rawValue(groups)),
                    SyncSettingKey::antigravityDisplayGroups);
}

Result<Ok, UsageStoreError> UsageStore::setUsageValueBasis(UsageValueBasis basis) {
  return setSetting(&AppPrivateState::usageValueBasisID, std::optional<std::string>(rawValue(basis)),
                    SyncSettingKey::usageValueBasis);
}

Result<Ok, UsageStoreError> UsageStore::setUnderuseAlertSettings(const UnderuseAlertSettings& settings) {
  return setSetting(&AppPrivateState::underuseAlertSettings, std::optional<UnderuseAlertSettings>(settings),
                    SyncSettingKey::underuseAlerts);
}

Result<Ok, UsageStoreError> UsageStore::setOveruseAlertSettings(const OveruseAlertSettings& settings) {
  return setSetting(&AppPrivateState::overuseAlertSettings, std::optional<OveruseAlertSettings>(settings),
                    SyncSettingKey::overuseAlerts);
}

Result<Ok, UsageStoreError> UsageStore::setNotificationSchedule(bool restrictToAllowedHours,
                                                                std::int64_t startMinutesFromMidnight,
                                                                std::int64_t endMinutesFromMidnight) {
  // Stored as given: the hours rules reduce the minutes into a day where they read them.
  NotificationScheduleSettings schedule;
  schedule.restrictToAllowedHours = restrictToAllowedHours;
  schedule.startMinutesFromMidnight = startMinutesFromMidnight;
  schedule.endMinutesFromMidnight = endMinutesFromMidnight;
  return setSetting(&AppPrivateState::notificationScheduleSettings, std::optional<NotificationScheduleSettings>(schedule),
                    SyncSettingKey::notificationSchedule);
}

// Takes over a value saved under the legacy setting, true only when it was stored just now. A
// choice already in the state wins, so calling again after a success changes nothing. After a
// failed write the field is empty again, and a later call can retry.
Result<bool, UsageStoreError> UsageStore::adoptLegacyAntigravityDisplayGroups(const std::optional<std::string>& savedValue) {
  if (state_.antigravityDisplayGroupsID || !savedValue) return false;
  // "gemini" is the default anyway: adopting it would only stamp a value nobody chose.
  if (*savedValue != "geminiAndClaudeGPT" && *savedValue != "claudeGPT") return false;
  // Dereferenced without a check: only the two strings tested above get here, and both must remain
  // raw values of `MenuBarAntigravityGroups`.
  if (auto set = setAntigravityDisplayGroups(*fromRawValue<MenuBarAntigravityGroups>(*savedValue)); !set) {
    return set.error();
  }
  return true;
}

Result<bool, UsageStoreError> UsageStore::adoptLegacyUsageValueBasis(const std::optional<std::string>& savedValue) {
  // Only "used" is taken over; any other saved value leaves the field empty and unstamped.
  if (state_.usageValueBasisID || !savedValue || *savedValue != "used") return false;
  if (auto set = setUsageValueBasis(UsageValueBasis::used); !set) return set.error();
  return true;
}

// Adds the keys not yet in `stored`, keeping their order, and persists only if there were some.
// With [a, b] stored, the keys [b, c, c] give [a, b, c]: `seen` catches repeats within `keys` as
// well as keys already listed.
Result<Ok, UsageStoreError> UsageStore::markNotified(std::optional<std::vector<std::string>>& stored,
                                                     const std::vector<std::string>& keys) {
  if (keys.empty()) return Ok{};
  std::vector<std::string> list = stored.value_or(std::vector<std::string>{});
  std::unordered_set<std::string> seen(list.begin(), list.end());
  bool appended = false;
  for (const auto& key : keys) {
    if (seen.insert(key).second) {
      list.push_back(key);
      appended = true;
    }
  }
  if (!appended) return Ok{};
  // Trimmed after appending, so the oldest keys go first. A key dropped here is unknown to the
  // next call, which would append it anew.
  keepNewest(list, AppPrivateState::kMaxNotifiedKeys);
  stored = std::move(list);
  return persistUnlessBatching();
}

Result<Ok, UsageStoreError> UsageStore::markUnderuseCyclesNotified(const std::vector<std::string>& keys) {
  return markNotified(state_.notifiedUnderuseCycleKeys, keys);
}

Result<Ok, UsageStoreError> UsageStore::markOveruseCyclesNotified(const std::vector<std::string>& keys) {
  return markNotified(state_.notifiedOveruseCycleKeys, keys);
}

Result<Ok, UsageStoreError> UsageStore::addPendingUnlinkedEvent(PendingUnlinkedEvent event, Date now) {
  // Read before the next line moves the event away.
  const AIProvider provider = providerOf(event.envelope.provider);
  state_.pendingUnlinkedEvents.push_back(std::move(event));
  keepNewest(state_.pendingUnlinkedEvents, AppPrivateState::kMaxPendingUnlinkedEvents);
  // Appended to the state before persisting, so that the event and its diagnostic go out with one
  // call.
  appendDiagnostic(provider, std::string(kPendingUnlinkedEventCode), now);
  return persistUnlessBatching();
}

// Removes each event with this id; an unknown id succeeds without a write.
Result<Ok, UsageStoreError> UsageStore::removePendingUnlinkedEvent(const std::string& id) {
  const auto removed = std::erase_if(state_.pendingUnlinkedEvents, [&](const PendingUnlinkedEvent& e) { return e.id == id; });
  if (removed == 0) return Ok{};
  return persistUnlessBatching();
}

Result<Ok, UsageStoreError> UsageStore::setAuthState(const ProviderAuthState& authState, AIProvider provider, Date now) {
  // An unchanged state returns early, so reporting the same state repeatedly publishes no new
  // snapshot. A provider without an entry counts as changed, whatever the state.
  if (auto it = authStates_.find(provider); it != authStates_.end() && it->second == authState) return Ok{};
  authStates_[provider] = authState;
  return publishSnapshotUnlessBatching(now);
}

// Sets the provider's failure, or clears it when `failure` is empty. The snapshot is published
// only when the failure changed, while a diagnostic code is recorded even if the same failure
// comes again.
Result<Ok, UsageStoreError> UsageStore::setFailure(const std::optional<ProviderFailureInfo>& failure, AIProvider provider,
                                                   const std::optional<std::string>& diagnosticCode, Date now) {
  std::optional<ProviderFailureInfo> current;
  if (auto it = failureMeta_.find(provider); it != failureMeta_.end()) current = it->second;
  // Compares optionals, so clearing a provider that has no failure is no change.
  const bool changed = current != failure;
  if (!changed && !diagnosticCode) return Ok{};
  if (failure) {
    failureMeta_[provider] = *failure;
  } else {
    failureMeta_.erase(provider);
  }
  if (diagnosticCode) {
    if (auto recorded = recordDiagnostic(provider, *diagnosticCode, now); !recorded) return recorded.error();
  }
  if (!changed) return Ok{};
  return publishSnapshotUnlessBatching(now);
}

// Stores the trimmed path for the provider's tool; no path, or one of whitespace alone, clears it.
// It writes the private state directly, without the sync stamp or the rollback of `setSetting`.
Result<Ok, UsageStoreError> UsageStore::setExecutablePath(const std::optional<std::string>& path, AIProvider provider) {
  std::optional<std::string> trimmed;
  if (path) {
    std::string text = trimmingWhitespaceAndNewlines(*path);
    if (!text.empty()) trimmed = std::move(text);
  }
  switch (provider) {
    case AIProvider::openai:
      state_.codexExecutablePath = std::move(trimmed);
      break;
    case AIProvider::anthropic:
      state_.claudeExecutablePath = std::move(trimmed);
      break;
    case AIProvider::google:
      state_.antigravityExecutablePath = std::move(trimmed);
      break;
  }
  return persistPrivateState();
}

}  // namespace brelt
