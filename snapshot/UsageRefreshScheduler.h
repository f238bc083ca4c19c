#pragma once

#include <optional>
#include <string>

#include "base/AppLanguage.h"
#include "base/Date.h"
#include "snapshot/UsageRefreshInterval.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// Why the next refresh runs when it does.
struct UsageRefreshScheduleReason {
  enum class Case { adaptiveBackoff, resetPullForward, regular };

  Case kind = Case::regular;
  double effectiveSeconds = 0;  // adaptiveBackoff: the lengthened delay
  Date resetsAt;                // resetPullForward: the reset that pulled the refresh forward

  static UsageRefreshScheduleReason adaptiveBackoff(double effectiveSeconds) {
    return {Case::adaptiveBackoff, effectiveSeconds, Date()};
  }
  static UsageRefreshScheduleReason resetPullForward(Date resetsAt) { return {Case::resetPullForward, 0, resetsAt}; }
  static UsageRefreshScheduleReason regular() { return {}; }

  /// The badge shown beside the next refresh time ("Eased to 20 min", "Moved up after reset");
  /// absent for `regular`.
  [[nodiscard]] std::optional<std::string> badgeText(ResolvedAppLanguage language) const;

  /// The same case with equal payloads.
  friend bool operator==(const UsageRefreshScheduleReason& a, const UsageRefreshScheduleReason& b);
};

/// When the next refresh runs, after what delay from the planning time, and why.
struct UsageRefreshPlan {
  Date fireDate;
  double delay = 0;
  UsageRefreshScheduleReason reason;

  friend bool operator==(const UsageRefreshPlan&, const UsageRefreshPlan&) = default;
};

/// Plans automatic refreshes from the base interval, the current widget snapshot and what it saw
/// of recent refreshes: after an activity hold, unchanged refreshes double the delay up to a
/// ceiling; a window that resets before the next regular refresh pulls the refresh to just after
/// its reset. A plain value, changed by the controller on the executor; it never times anything.
class UsageRefreshScheduler {
 public:
  static constexpr int maxUnchangedCycles = 10;

  /// Starts with no signature, no cycles and an activity hold until `now` + `activeHoldSeconds`.
  UsageRefreshScheduler(Date now, double activeHoldSeconds, double maxBackoffSeconds, double resetGraceSeconds,
                        double minDelaySeconds);

  /// The snapshot reduced to the text that decides whether anything changed: per provider (by raw
  /// value), account, sign-in notice, rows (by id) with their failure code, and windows (by key)
  /// with their value to one decimal, status and reset minute. Empty for a snapshot without sections.
  [[nodiscard]] static std::string snapshotSignature(const WidgetSnapshotV1& snapshot);

  /// After a finished refresh run: an unchanged automatic refresh after the hold counts one cycle
  /// (up to 10), within the hold nothing; a manual run, the first record or a change starts a new
  /// hold with no cycles.
  void recordRefresh(const WidgetSnapshotV1& snapshot, bool isManual, Date at);

  /// After an inbox change: its signature becomes the last one and a new hold starts.
  void noteExternalChange(const WidgetSnapshotV1& snapshot, Date at);

  /// Starts a new hold without cycles; the signature stays.
  void resetActivity(Date at);

  struct ResetTarget {
    Date resetsAt;
    Date target;  // resetsAt + the reset grace
    friend bool operator==(const ResetTarget&, const ResetTarget&) = default;
  };

  /// The earliest moment at which a window's reset is due to be picked up: over windows in stored
  /// order that have a reset time later than their reading, are not full (a percent of 99.999 or
  /// more) and whose reset plus grace lies after `now`; the first met wins a tie.
  [[nodiscard]] std::optional<ResetTarget> earliestResetTarget(const WidgetSnapshotV1& snapshot, Date now) const;

  /// The next refresh: the base interval, backed off when enabled, after the hold and with at least
  /// one unchanged cycle; or, when a reset target comes before that, the target (at least
  /// `minDelaySeconds` from now).
  [[nodiscard]] UsageRefreshPlan nextPlan(UsageRefreshInterval baseInterval, bool adaptiveBackoffEnabled,
                                          const WidgetSnapshotV1& snapshot, Date now) const;

  [[nodiscard]] double activeHoldSeconds() const { return activeHoldSeconds_; }
  [[nodiscard]] double maxBackoffSeconds() const { return maxBackoffSeconds_; }
  [[nodiscard]] double resetGraceSeconds() const { return resetGraceSeconds_; }
  [[nodiscard]] double minDelaySeconds() const { return minDelaySeconds_; }
  [[nodiscard]] const std::optional<std::string>& lastSignature() const { return lastSignature_; }
  [[nodiscard]] Date activeUntil() const { return activeUntil_; }
  [[nodiscard]] int unchangedCycles() const { return unchangedCycles_; }

 private:
  void startHold(Date at);

  double activeHoldSeconds_;
  double maxBackoffSeconds_;
  double resetGraceSeconds_;
  double minDelaySeconds_;
  std::optional<std::string> lastSignature_;
  Date activeUntil_;
  int unchangedCycles_ = 0;
};

}  // namespace brelt
