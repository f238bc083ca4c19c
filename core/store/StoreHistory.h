#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Calendar.h"
#include "base/Date.h"
#include "base/Result.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/UsageMerger.h"
#include "core/store/UsageStoreError.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

class UsageStore;

/// The usage history the store keeps: the latest reading of every window, the completed cycles of
/// the windows that reset and the daily records. Part of the `UsageStore`.
class StoreHistory {
 public:
  static constexpr std::string_view rejectedObservationCodePrefix = "rejected_observation_";

  explicit StoreHistory(UsageStore& store) : store_(store) {}
  StoreHistory(const StoreHistory&) = delete;
  StoreHistory& operator=(const StoreHistory&) = delete;

  /// Merges each observation with the stored one of its window, in order: one outcome each. A
  /// rejected observation leaves a diagnostic entry; a window that reset between the stored and the
  /// new reading becomes a completed cycle; each stored reading counts into its day's record. Ends
  /// with a commit when anything changed.
  Result<std::vector<UsageMergeOutcome>, UsageStoreError> ingest(std::span<const UsageObservation> observations,
                                                                 Date now);
  /// Closes every stored window whose reset time is not later than `now` into a completed cycle;
  /// returns how many cycles were added or replaced (then the batch-aware persist).
  Result<std::size_t, UsageStoreError> recordCompletedCycles(Date now);
  /// Removes the observations with this identifier; commits when one was removed.
  Result<Ok, UsageStoreError> removeObservation(const std::string& id, Date now);
  /// Removes the cycles of one account, or all of them; persists (batch-aware) when any went.
  Result<Ok, UsageStoreError> clearCompletedCycles(const std::optional<std::string>& accountKey);

  /// The window's length in seconds: its duration when above 0, else a week for "seven_day" or a
  /// key containing "week" (any case), else five hours.
  [[nodiscard]] static double windowDurationSeconds(const UsageObservation& observation);
  /// Whether the window reset between the stored reading `previous` and the new reading `current`
  /// of the same window.
  [[nodiscard]] static bool windowDidReset(const UsageObservation& previous, const UsageObservation& current);
  /// The completed cycle of a stored reading whose window ended, when it makes a valid one.
  [[nodiscard]] static std::optional<CompletedUsageCycle> closedCycle(const UsageObservation& observation,
                                                                      Date recordedAt);

 private:
  bool upsertCompletedCycle(CompletedUsageCycle cycle);
  void updateDailyRecord(const UsageObservation& observation, const Calendar& calendar);

  UsageStore& store_;
};

}  // namespace brelt
