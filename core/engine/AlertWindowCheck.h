#pragma once

// What the under-use and over-use evaluators share: the window class thresholds, the single-window
// preconditions and the walk over a snapshot's windows. Internal to the engine.

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/Date.h"
#include "base/NumberFormat.h"
#include "core/engine/CompletedUsageCycle.h"
#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt::alertwindow {

/// A window that shows a percent now and resets after now: its remaining percent r and the seconds
/// t until its reset (t > 0).
struct OpenPercentWindow {
  double remainingPercent = 0;
  double secondsToReset = 0;
};

/// Steps 1 and 2 of the single-window test: absent for a window without a usable percent now, or
/// without a reset time after now.
[[nodiscard]] inline std::optional<OpenPercentWindow> openPercentWindow(const DisplayWindowSnapshot& window, Date now) {
  const EffectiveWindowStatus status = window.effectiveStatus(now);
  if (status.kind() != EffectiveWindowStatus::Case::availablePercent) return std::nullopt;
  if (!window.resetsAt) return std::nullopt;
  const double t = window.resetsAt->timeIntervalSince(now);
  if (!(t > 0)) return std::nullopt;
  return OpenPercentWindow{status.value(), t};
}

/// The threshold in seconds of the window's class. Doubles, so that any stored number of hours
/// converts without overflow.
[[nodiscard]] inline double classThreshold(const DisplayWindowSnapshot& window, std::int64_t fiveHourMinutes,
                                           std::int64_t weeklyHours) {
  if (CompletedUsageCycle::isWeeklyWindow(window.windowKey, window.windowDurationMinutes)) {
    return static_cast<double>(weeklyHours) * 3600.0;
  }
  return static_cast<double>(fiveHourMinutes) * 60.0;
}

/// The fields every candidate carries.
struct CandidateFields {
  std::string cycleKey;
  const ProviderSnapshotSection* section = nullptr;
  const DisplayRowSnapshot* row = nullptr;
  const DisplayWindowSnapshot* window = nullptr;
  double remainingPercent = 0;
};

/// Walks the snapshot's windows in section, row and window order and calls `emit` for each that
/// passes `passes(rule, window)` and whose key (`keyPrefix` + its cycle key) is not in
/// `notifiedKeys`. Sections whose provider's rule is off, and Google rows outside the selected
/// model groups, are skipped. A window whose reset lies so far away that its five-minute slot does
/// not fit a 64-bit integer has no cycle key and is skipped as well.
template <class Settings, class Passes, class Emit>
void forEachCandidate(const WidgetSnapshotV1& snapshot, const Settings& settings,
                      const std::set<std::string>& notifiedKeys, const std::string& keyPrefix, Date now, Passes passes,
                      Emit emit) {
  const MenuBarAntigravityGroups groups = snapshot.antigravityDisplayGroups();
  for (const ProviderSnapshotSection& section : snapshot.providers) {
    const auto& rule = settings[section.provider];
    if (!rule.enabled) continue;
    for (const DisplayRowSnapshot& row : section.rows) {
      if (row.provider == AIProvider::google && !includes(groups, row.bucketId)) continue;
      for (const DisplayWindowSnapshot& window : row.windows) {
        if (!passes(rule, window, now)) continue;
        // passes() guarantees an available percent and a reset time.
        if (!roundedToInt64(window.resetsAt->secondsSince1970 / 300.0)) continue;
        std::string key = keyPrefix + CompletedUsageCycle::cycleID(section.accountKey, section.provider, row.bucketId,
                                                                   window.windowKey, *window.resetsAt);
        if (notifiedKeys.contains(key)) continue;
        const double r = window.effectiveStatus(now).value();
        emit(CandidateFields{std::move(key), &section, &row, &window, std::fmin(std::fmax(r, 0.0), 100.0)});
      }
    }
  }
}

}  // namespace brelt::alertwindow
