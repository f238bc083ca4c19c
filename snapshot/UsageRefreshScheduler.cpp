/*
 * Plans the next automatic usage refresh: after the base interval, later while readings stay the
 * same, or earlier when a limit resets first. Each recorded refresh reduces the snapshot to a text
 * signature and compares it with the previous one. A difference starts a hold period without
 * easing, and a match after that period raises a counter. Planning only reads the counter and the
 * end of the hold, so a refresh must be recorded before asking for the plan that should reflect
 * it. The current time is passed in by the caller throughout.
 */
#include "snapshot/UsageRefreshScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/NumberFormat.h"

namespace brelt {

namespace {

/// Readings at or above this percent count as full: their reset times neither enter the
/// signature nor pull a refresh forward.
constexpr double kFullPercent = 99.999;

// Only percents can be full: an amount is not, however large, and neither is an absent value.
bool isFullPercent(const std::optional<RemainingValue>& remaining) {
  return remaining && remaining->kind == RemainingKind::percent && remaining->value >= kFullPercent;
}

// The rounding hides tiny movements from the signature: 42.31 and 42.34 percent both give
// "percent:42.3:" when there is no unit.
std::string valueText(const std::optional<RemainingValue>& remaining) {
  if (!remaining) return "nil";
  // One decimal, halves away from zero (std::round), written with a point whatever the locale.
  const double rounded = std::round(remaining->value * 10) / 10;
  return std::string(rawValue(remaining->kind)) + ":" + formatFixed(rounded, 1) + ":" + remaining->unit.value_or("");
}

// Reset times are compared by the minute: 6000 s and 6020 s both give 100, so a small drift need
// not count as a change. A full window gives "nil", so its reset time can move without affecting
// the signature.
std::string resetText(const DisplayWindowSnapshot& window) {
  if (isFullPercent(window.remaining) || !window.resetsAt) return "nil";
  const double minutes = window.resetsAt->secondsSince1970 / 60;
  if (auto whole = roundedToInt64(minutes)) return formatInteger(*whole);
  // Beyond the range of a 64-bit minute count: clamped, so the text stays deterministic.
  if (std::isnan(minutes)) return "nil";
  return formatInteger(minutes > 0 ? std::numeric_limits<std::int64_t>::max()
                                   : std::numeric_limits<std::int64_t>::min());
}

// Sorts pointers, which spares copying the items and leaves the snapshot untouched. The result is
// valid only as long as the vector passed in, so do not call this with a temporary.
template <class T, class Key>
std::vector<const T*> stablySorted(const std::vector<T>& items, Key key) {
  std::vector<const T*> sorted;
  sorted.reserve(items.size());
  for (const auto& item : items) sorted.push_back(&item);
  std::stable_sort(sorted.begin(), sorted.end(), [&](const T* a, const T* b) { return key(*a) < key(*b); });
  return sorted;
}

}  // namespace

std::optional<std::string> UsageRefreshScheduleReason::badgeText(ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::adaptiveBackoff: {
      double minutes = std::round(effectiveSeconds / 60);  // halves away from zero
      // The negated test also catches NaN, which must not reach the integer cast below.
      if (!(minutes >= 1)) minutes = 1;
      // Works on the rounded value: 3540 s gives "Eased to 59 min", while 3570 s rounds up to 60
      // and takes the hour text.
      if (minutes > 59) return text(language, "완화 1시간", "Eased to 1 hour");
      const std::string m = formatInteger(static_cast<std::int64_t>(minutes));
      return language == ResolvedAppLanguage::ko ? "완화 " + m + "분" : "Eased to " + m + " min";
    }
    case Case::resetPullForward:
      return text(language, "초기화 후 앞당김", "Moved up after reset");
    case Case::regular:
      return std::nullopt;
  }
  return std::nullopt;
}

// Compares only the value that belongs to the kind, so whatever the other field holds is ignored.
bool operator==(const UsageRefreshScheduleReason& a, const UsageRefreshScheduleReason& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case UsageRefreshScheduleReason::Case::adaptiveBackoff:
      return a.effectiveSeconds == b.effectiveSeconds;
    case UsageRefreshScheduleReason::Case::resetPullForward:
      return a.resetsAt == b.resetsAt;
    case UsageRefreshScheduleReason::Case::regular:
      return true;
  }
  return false;
}

// The hold starts at construction, so easing cannot begin before activeHoldSeconds have passed.
// Its end is computed from the parameter, not the member, and so does not depend on the order in
// which members are initialised.
UsageRefreshScheduler::UsageRefreshScheduler(Date now, double activeHoldSeconds, double maxBackoffSeconds,
                                             double resetGraceSeconds, double minDelaySeconds)
    : activeHoldSeconds_(activeHoldSeconds),
      maxBackoffSeconds_(maxBackoffSeconds),
      resetGraceSeconds_(resetGraceSeconds),
      minDelaySeconds_(minDelaySeconds),
      activeUntil_(now.addingTimeInterval(activeHoldSeconds)) {}

// Sorting at each level keeps a mere reordering from looking like a change. Observation and
// generation times are left out on purpose of the comparison: the same values read later must
// match. Notices and failure codes are included, so a sign-in problem that appears or clears
// counts as activity. A window line looks like "W:5h|percent:42.3:||100", with an empty provider
// status.
std::string UsageRefreshScheduler::snapshotSignature(const WidgetSnapshotV1& snapshot) {
  std::vector<std::string> lines;
  auto sections =
      stablySorted(snapshot.providers, [](const ProviderSnapshotSection& s) { return rawValue(s.provider); });
  for (const auto* section : sections) {
    lines.push_back("P:" + std::string(rawValue(section->provider)) + "|" + section->accountKey + "|" +
                    section->authNotice.value_or(""));
    for (const auto* row :
         stablySorted(section->rows, [](const DisplayRowSnapshot& r) -> const std::string& { return r.id; })) {
      lines.push_back("R:" + row->bucketId + "|" + row->failureCode.value_or(""));
      auto windows =
          stablySorted(row->windows, [](const DisplayWindowSnapshot& w) -> const std::string& { return w.windowKey; });
      for (const auto* window : windows) {
        lines.push_back("W:" + window->windowKey + "|" + valueText(window->remaining) + "|" +
                        window->providerStatus.value_or("") + "|" + resetText(*window));
      }
    }
  }
  std::string signature;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) signature.push_back('\n');
    signature += lines[i];
  }
  return signature;
}

// The counter and the hold end are reset together; a counter left over from before would bring
// back the full easing as soon as the hold ends.
void UsageRefreshScheduler::startHold(Date at) {
  unchangedCycles_ = 0;
  activeUntil_ = at.addingTimeInterval(activeHoldSeconds_);
}

void UsageRefreshScheduler::recordRefresh(const WidgetSnapshotV1& snapshot, bool isManual, Date at) {
  std::string signature = snapshotSignature(snapshot);
  if (!isManual && lastSignature_ == signature) {
    // Unchanged refreshes during the hold are not counted. With a hold until 100, one at 90 leaves
    // the counter at 0 and one at 100 raises it to 1.
    if (at >= activeUntil_) unchangedCycles_ = std::min(unchangedCycles_ + 1, maxUnchangedCycles);
    return;
  }
  lastSignature_ = std::move(signature);
  startHold(at);
}

// Stores the signature without comparing it, so the next automatic refresh that finds the same
// content counts as unchanged. The hold restarts even if nothing differs.
void UsageRefreshScheduler::noteExternalChange(const WidgetSnapshotV1& snapshot, Date at) {
  lastSignature_ = snapshotSignature(snapshot);
  startHold(at);
}

// Leaves the stored signature alone, so the next refresh is still compared with the last known
// content.
void UsageRefreshScheduler::resetActivity(Date at) { startHold(at); }

std::optional<UsageRefreshScheduler::ResetTarget> UsageRefreshScheduler::earliestResetTarget(
    const WidgetSnapshotV1& snapshot, Date now) const {
  std::optional<ResetTarget> earliest;
  for (const auto& section : snapshot.providers) {
    for (const auto& row : section.rows) {
      for (const auto& window : row.windows) {
        if (!window.resetsAt || isFullPercent(window.remaining)) continue;
        // A reset time that had already passed when the value was read says nothing new.
        if (!(*window.resetsAt > window.observedAt)) continue;
        // The grace period places the refresh after the reset: a reset at 1000 with 30 s of grace
        // gives 1030. From 1030 on, the target is skipped, so a past reset cannot keep pulling
        // refreshes forward.
        const Date target = window.resetsAt->addingTimeInterval(resetGraceSeconds_);
        if (!(target > now)) continue;
        if (!earliest || target < earliest->target) earliest = ResetTarget{*window.resetsAt, target};
      }
    }
  }
  return earliest;
}

UsageRefreshPlan UsageRefreshScheduler::nextPlan(UsageRefreshInterval baseInterval, bool adaptiveBackoffEnabled,
                                                 const WidgetSnapshotV1& snapshot, Date now) const {
  const double base = seconds(baseInterval);
  double delay = base;
  if (adaptiveBackoffEnabled && now >= activeUntil_ && unchangedCycles_ >= 1) {
    // Doubles per unchanged refresh: a base of 300 s gives 600, then 1200, which a maximum of 900
    // cuts to 900. If the base itself exceeds the maximum, the base becomes the limit, so easing
    // never shortens the interval.
    const double doubled = base * std::pow(2.0, std::min(unchangedCycles_, maxUnchangedCycles));
    delay = std::min(doubled, std::max(base, maxBackoffSeconds_));
  }
  const Date regularFireDate = now.addingTimeInterval(delay);

  // Compared with the eased time, so a reset can cut a long easing short. It applies even when
  // easing is turned off.
  if (auto reset = earliestResetTarget(snapshot, now); reset && reset->target < regularFireDate) {
    const Date earliestAllowed = now.addingTimeInterval(minDelaySeconds_);
    // A target that is too close is moved back: at 1000 with a minimum delay of 15 s, a target of
    // 1005 fires at 1015.
    const Date fireDate = reset->target >= earliestAllowed ? reset->target : earliestAllowed;
    return {fireDate, std::max(minDelaySeconds_, fireDate.timeIntervalSince(now)),
            UsageRefreshScheduleReason::resetPullForward(reset->resetsAt)};
  }
  // The reason follows the resulting delay, not the counter: when the limit equals the base, the
  // plan is regular and shows no badge.
  return {regularFireDate, delay,
          delay > base ? UsageRefreshScheduleReason::adaptiveBackoff(delay) : UsageRefreshScheduleReason::regular()};
}

}  // namespace brelt
