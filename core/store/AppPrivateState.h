#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "base/Json.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "core/store/SyncAccountTombstone.h"
#include "snapshot/AIProvider.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/DiagnosticLogEntry.h"
#include "snapshot/PendingUnlinkedEvent.h"
#include "snapshot/UsageObservation.h"
#include "snapshot/UsageRefreshInterval.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

struct SyncState;

/// Everything Brelt keeps between runs apart from the user-defaults preferences, written as one
/// JSON document, "state-v1.json". A plain value: the store owns the only live copy and changes it
/// through its operations.
///
/// JSON: the field names as keys; `schemaVersion`, `accounts`, `activeAccountKeys`,
/// `observations`, `pendingUnlinkedEvents` and `diagnosticLogs` are required, everything else may
/// be missing and is left out when absent. Coding neither normalises, clamps nor fills anything in:
/// an absent field stays absent and the accessors give its default.
struct AppPrivateState {
  static constexpr std::int64_t kSchemaVersion = 1;
  /// The caps that the store's operations keep after every addition (oldest dropped first).
  static constexpr std::size_t kMaxCompletedCycles = 500;
  static constexpr std::size_t kMaxDailyUsageRecords = 540;
  static constexpr std::size_t kMaxNotifiedKeys = 200;
  static constexpr std::size_t kMaxPendingUnlinkedEvents = 20;
  static constexpr std::size_t kMaxDiagnosticLogs = 200;

  std::int64_t schemaVersion = kSchemaVersion;
  std::optional<std::int64_t> refreshIntervalMinutes{};
  std::optional<bool> adaptiveRefreshBackoffEnabled{};
  std::optional<std::string> providerColorStyleID{};
  std::optional<std::string> appAppearanceID{};
  std::optional<std::string> appLanguageID{};
  std::optional<bool> iCloudSyncEnabled{};
  std::optional<Date> lastCloudSyncAt{};
  std::optional<std::string> cloudSyncDeviceID{};
  std::optional<std::vector<std::string>> providerOrderIDs{};
  std::optional<std::vector<std::string>> enabledProviderIDs{};
  std::optional<std::string> antigravityDisplayGroupsID{};
  std::optional<std::string> usageValueBasisID{};
  /// Oldest reset first, at most 500.
  std::optional<std::vector<CompletedUsageCycle>> completedCycles{};
  /// Earliest day first, at most 540.
  std::optional<std::vector<DailyUsageRecord>> dailyUsageRecords{};
  std::optional<UnderuseAlertSettings> underuseAlertSettings{};
  std::optional<OveruseAlertSettings> overuseAlertSettings{};
  std::optional<NotificationScheduleSettings> notificationScheduleSettings{};
  /// `SyncSettingKey` raw value → when that setting last changed. Other keys are kept as they are.
  std::optional<std::map<std::string, Date>> settingsUpdatedAt{};
  std::optional<std::vector<std::string>> notifiedUnderuseCycleKeys{};
  std::optional<std::vector<std::string>> notifiedOveruseCycleKeys{};
  /// Accounts deleted here or on another device (cloud sync), oldest deletion first.
  std::optional<std::vector<SyncAccountTombstone>> deletedAccounts{};
  /// When the completed-cycle history was last cleared, here or on another device.
  std::optional<Date> completedCyclesClearedAt{};
  /// Saved readings deleted here or on another device (cloud sync), oldest deletion first.
  std::optional<std::vector<SyncObservationTombstone>> deletedObservations{};
  /// Accounts whose completed cycles were cleared, one entry per account, oldest first.
  std::optional<std::vector<SyncAccountCyclesClear>> accountCyclesCleared{};
  /// Every provider's profiles, in creation order.
  std::vector<AccountProfile> accounts{};
  /// Provider raw id → the key of that provider's active profile.
  std::map<std::string, std::string> activeAccountKeys{};
  /// The latest observation of every window: one per account, provider, bucket and window.
  std::vector<UsageObservation> observations{};
  /// Oldest first, at most 20.
  std::vector<PendingUnlinkedEvent> pendingUnlinkedEvents{};
  std::optional<std::string> codexExecutablePath{};
  std::optional<std::string> claudeExecutablePath{};
  std::optional<std::string> antigravityExecutablePath{};
  /// Oldest first, at most 200.
  std::vector<DiagnosticLogEntry> diagnosticLogs{};

  AppPrivateState() = default;
  /// A fresh state: every other field starts absent.
  AppPrivateState(std::int64_t schemaVersion, std::vector<AccountProfile> accounts,
                  std::map<std::string, std::string> activeAccountKeys, std::vector<UsageObservation> observations,
                  std::vector<PendingUnlinkedEvent> pendingUnlinkedEvents,
                  std::optional<std::string> codexExecutablePath, std::optional<std::string> claudeExecutablePath,
                  std::optional<std::string> antigravityExecutablePath, std::vector<DiagnosticLogEntry> diagnosticLogs);

  /// A fresh installation: one profile "<provider>-local-1" with the default alias per provider,
  /// each active, and nothing else.
  [[nodiscard]] static AppPrivateState defaultState();
  /// The profile that the default state and normalisation make for a provider.
  [[nodiscard]] static AccountProfile defaultAccount(AIProvider provider);

  // Settings as the rest of the system works with them; raw values match exactly.
  [[nodiscard]] UsageRefreshInterval refreshInterval() const;
  [[nodiscard]] ProviderColorStyle providerColorStyle() const;
  [[nodiscard]] AppAppearance appAppearance() const;
  [[nodiscard]] AppLanguage appLanguage() const;
  [[nodiscard]] std::vector<AIProvider> providerOrder() const;
  /// Never empty.
  [[nodiscard]] std::set<AIProvider> enabledProviders() const;
  [[nodiscard]] std::vector<AIProvider> orderedEnabledProviders() const;
  [[nodiscard]] MenuBarAntigravityGroups antigravityDisplayGroups() const;
  [[nodiscard]] UsageValueBasis usageValueBasis() const;
  [[nodiscard]] const std::vector<CompletedUsageCycle>& completedCyclesOrEmpty() const;
  [[nodiscard]] const std::vector<DailyUsageRecord>& dailyUsageRecordsOrEmpty() const;
  [[nodiscard]] UnderuseAlertSettings effectiveUnderuseAlertSettings() const;
  [[nodiscard]] OveruseAlertSettings effectiveOveruseAlertSettings() const;
  [[nodiscard]] NotificationScheduleSettings effectiveNotificationSchedule() const;
  /// `activeAccountKeys` by provider; keys that name no provider are left out.
  [[nodiscard]] std::map<AIProvider, std::string> activeAccountKeysByProvider() const;

  /// Repairs the state in place, at start-up and after a sync: drops manual-check observations and
  /// invalid cycles, gives every provider a profile and every provider an active key that names one
  /// of its profiles.
  void normalize();

  /// A copy with the synced parts replaced by `syncState`'s; every other field is kept, and a
  /// setting the sync state does not carry keeps its value and stamp.
  [[nodiscard]] AppPrivateState applying(const SyncState& syncState) const;
  /// The same in place, the synced lists moved in; `previousAccounts` are the profiles held
  /// before (which decide where an active key goes when its profile is gone).
  void apply(SyncState syncState, const std::vector<AccountProfile>& previousAccounts);

  static AppPrivateState decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  /// The keys of the three long lists, which `encodeJsonWithoutLongLists` leaves out.
  static constexpr std::string_view kCompletedCyclesKey = "completedCycles";
  static constexpr std::string_view kDailyUsageRecordsKey = "dailyUsageRecords";
  static constexpr std::string_view kDiagnosticLogsKey = "diagnosticLogs";
  /// `encodeJson` without `completedCycles`, `dailyUsageRecords` and `diagnosticLogs`, for an
  /// encoder that writes those itself.
  void encodeJsonWithoutLongLists(json::ObjectWriter& w) const;
  friend bool operator==(const AppPrivateState&, const AppPrivateState&) = default;
};

}  // namespace brelt
