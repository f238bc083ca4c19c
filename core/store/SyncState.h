#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "base/Json.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/DailyUsageRecord.h"
#include "core/engine/NotificationScheduleSettings.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "core/store/SyncAccountTombstone.h"
#include "core/store/SyncSettingKey.h"
#include "snapshot/AccountProfile.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

struct AppPrivateState;

/// A setting's value with the time it last changed on the device that set it.
template <class T>
struct SyncStamped {
  T value{};
  Date updatedAt{};
  friend bool operator==(const SyncStamped&, const SyncStamped&) = default;

  /// JSON: "value" and "updatedAt", both always written and required.
  static SyncStamped decodeJson(const json::ObjectReader& r) {
    return SyncStamped{r.required<T>("value"), r.required<Date>("updatedAt")};
  }
  void encodeJson(json::ObjectWriter& w) const {
    w.required("value", value);
    w.required("updatedAt", updatedAt);
  }
};

/// The eleven settings that travel between devices; an absent field means the device stores no
/// value for that setting. Fields in the order of `SyncSettingKey`.
struct SyncSettings {
  std::optional<SyncStamped<std::int64_t>> refreshIntervalMinutes{};
  std::optional<SyncStamped<bool>> adaptiveRefreshBackoff{};
  std::optional<SyncStamped<std::string>> providerColorStyleID{};
  std::optional<SyncStamped<std::string>> appAppearanceID{};
  std::optional<SyncStamped<std::vector<std::string>>> providerOrderIDs{};
  std::optional<SyncStamped<std::vector<std::string>>> enabledProviderIDs{};
  std::optional<SyncStamped<std::string>> antigravityDisplayGroupsID{};
  std::optional<SyncStamped<std::string>> usageValueBasisID{};
  std::optional<SyncStamped<UnderuseAlertSettings>> underuseAlerts{};
  std::optional<SyncStamped<OveruseAlertSettings>> overuseAlerts{};
  std::optional<SyncStamped<NotificationScheduleSettings>> notificationSchedule{};

  friend bool operator==(const SyncSettings&, const SyncSettings&) = default;

  /// JSON: only the keys of present settings (field names); any subset reads, unknown keys are
  /// ignored.
  static SyncSettings decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
};

/// What one device shares with its others: profiles, observations, cycles, daily records, the
/// alert keys already posted, the stamped settings and the deletions. Equality compares every list
/// in order. Every member is listed once more, in `detail::kSyncStateMembers`
/// (core/store/SyncStateMembers.h), through which the record is written, read, taken from and
/// given back to a private state, compared and merged: a member added here goes there too.
/// The language, the cloud-sync switch and its bookkeeping, the active accounts, pending events,
/// tool paths and the diagnostic log never travel.
struct SyncState {
  /// The stamp of a setting that holds a value but has no entry in `settingsUpdatedAt`:
  /// 0001-01-01T00:00:00Z, earlier than any real change.
  static constexpr Date kDistantPast{-62'135'769'600.0};

  std::vector<AccountProfile> profiles{};
  std::vector<UsageObservation> observations{};
  std::vector<CompletedUsageCycle> completedCycles{};
  std::vector<DailyUsageRecord> dailyUsageRecords{};
  std::vector<std::string> notifiedUnderuseCycleKeys{};
  std::vector<std::string> notifiedOveruseCycleKeys{};
  SyncSettings settings{};
  /// Deleted accounts, oldest deletion first, at most `kMaxDeletedAccounts`.
  std::vector<SyncAccountTombstone> deletedAccounts{};
  /// The completed-cycle history was cleared at this time: cycles that reset at or before it are
  /// gone on every device.
  std::optional<Date> completedCyclesClearedAt{};
  /// Deleted saved readings, oldest deletion first, at most `kMaxDeletedObservations`.
  std::vector<SyncObservationTombstone> deletedObservations{};
  /// Accounts whose cycles were cleared, one entry per account, oldest first, at most `kMaxDeletedAccounts`.
  std::vector<SyncAccountCyclesClear> accountCyclesCleared{};

  static constexpr std::size_t kMaxDeletedAccounts = 200;
  static constexpr std::size_t kMaxDeletedObservations = 200;

  SyncState() = default;
  SyncState(std::vector<AccountProfile> profiles, std::vector<UsageObservation> observations,
            std::vector<CompletedUsageCycle> completedCycles, std::vector<DailyUsageRecord> dailyUsageRecords,
            std::vector<std::string> notifiedUnderuseCycleKeys, std::vector<std::string> notifiedOveruseCycleKeys,
            SyncSettings settings);
  /// The shared record of a private state: absent lists become empty ones; a stored setting travels
  /// with its stamp, or with the distant past when it has none.
  explicit SyncState(const AppPrivateState& privateState);
  /// The same, its lists moved out of `privateState` (which is left without any of them).
  [[nodiscard]] static SyncState takenFrom(AppPrivateState& privateState);
  /// What `assignFrom` found different.
  struct Assigned {
    /// Some member differed.
    bool changed = false;
    /// The completed cycles differed.
    bool completedCyclesChanged = false;
  };
  /// Makes this record `SyncState(privateState)` again in place, member by member: one that differs
  /// is assigned over the one held (whose entries keep their storage), one that is the same is left
  /// as it is, uncopied (most changes leave the long histories as they were).
  Assigned assignFrom(const AppPrivateState& privateState);
  /// The settings part alone.
  [[nodiscard]] static SyncSettings settingsOf(const AppPrivateState& privateState);
  /// Whether `SyncState(privateState)` would equal this record, found without copying it.
  [[nodiscard]] bool isHeldBy(const AppPrivateState& privateState) const;

  friend bool operator==(const SyncState&, const SyncState&);

  /// Whether a reading, a completed cycle or a daily record of the account is held.
  [[nodiscard]] bool holdsRecordsOf(std::string_view accountKey) const;

  /// JSON: the seven original keys always written (lists even when empty) and required when
  /// reading; `deletedAccounts`, `deletedObservations` and `accountCyclesCleared` (each when not
  /// empty) and `completedCyclesClearedAt` are optional, so a reader that predates them reads the
  /// rest unchanged.
  static SyncState decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;

  /// The keys of the two long lists, and every member but them (for writers that write those
  /// lists in parts of their own).
  static constexpr std::string_view kCompletedCyclesKey = "completedCycles";
  static constexpr std::string_view kDailyUsageRecordsKey = "dailyUsageRecords";
  /// `observationsText`: the readings already encoded as a JSON array, written as they are.
  void encodeJsonWithoutLongLists(json::ObjectWriter& w,
                                  std::optional<std::string> observationsText = std::nullopt) const;
};

}  // namespace brelt
