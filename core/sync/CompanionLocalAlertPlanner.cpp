/*
 * Walks a snapshot's providers, rows and windows and turns each window that passes the filters
 * into a planned alert. A window needs a known percentage, a reset within the horizon, enough
 * left, a positive lead and a cycle not yet notified; only then is its fire time worked out and
 * checked against the reset. Sorting and cutting wait until all windows are collected, so the cap
 * keeps the earliest alerts.
 */
#include "core/sync/CompanionLocalAlertPlanner.h"

#include <algorithm>

#include "base/AccountHasher.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/engine/UnderuseAlertEvaluator.h"
#include "snapshot/AntigravityModelGroup.h"

namespace brelt::CompanionLocalAlertPlanner {

namespace {

// A missing or unrecognized id falls back to gemini instead of stopping the plan.
MenuBarAntigravityGroups groupsOf(const WidgetSnapshotV1& snapshot) {
  if (!snapshot.antigravityDisplayGroupsID) return MenuBarAntigravityGroups::gemini;
  return fromRawValue<MenuBarAntigravityGroups>(*snapshot.antigravityDisplayGroupsID)
      .value_or(MenuBarAntigravityGroups::gemini);
}

/// The fire time moved into the allowed hours, or none when the calendar cannot say when they open.
std::optional<Date> withinAllowedHours(Date fire, const NotificationScheduleSettings& schedule,
                                       const Calendar& calendar) {
  const std::int64_t start = NotificationScheduleSettings::normalizedMinutes(schedule.startMinutesFromMidnight);
  const std::int64_t end = NotificationScheduleSettings::normalizedMinutes(schedule.endMinutesFromMidnight);
  // Equal bounds mean no restriction, not an empty range.
  if (!schedule.restrictToAllowedHours || start == end) return fire;
  const std::int64_t minute = NotificationScheduleSettings::minutesFromMidnight(fire, calendar);
  // The end minute is excluded. A start after the end runs over midnight: 1320 to 420 admits 1380
  // and 60, but not 720.
  const bool inside = start < end ? (start <= minute && minute < end) : (minute >= start || minute < end);
  if (inside) return fire;
  return schedule.nextAllowedDate(fire, calendar);
}

}  // namespace

std::vector<ScheduledLocalAlert> plan(const WidgetSnapshotV1& snapshot, const UnderuseAlertSettings& underuseSettings,
                                      const NotificationScheduleSettings& notificationSchedule,
                                      const std::set<std::string>& notifiedCycleKeys, Date now,
                                      ResolvedAppLanguage language, const Calendar& calendar,
                                      std::int64_t maxScheduled) {
  std::vector<ScheduledLocalAlert> planned;
  if (maxScheduled < 1 || !underuseSettings.isAnyEnabled()) return planned;
  const MenuBarAntigravityGroups groups = groupsOf(snapshot);

  for (const auto& section : snapshot.providers) {
    const ProviderUnderuseRule& rule = underuseSettings[section.provider];
    if (!rule.enabled) continue;
    const double fiveHourLead = static_cast<double>(rule.fiveHourLeadMinutes) * 60.0;
    const double weeklyLead = static_cast<double>(rule.weeklyLeadHours) * 3600.0;

    for (const auto& row : section.rows) {
      // The group choice filters only google rows; other providers' rows all go on.
      if (section.provider == AIProvider::google && !includes(groups, row.bucketId)) continue;
      for (const auto& window : row.windows) {
        const EffectiveWindowStatus status = window.effectiveStatus(now);
        if (status.kind() != EffectiveWindowStatus::Case::availablePercent) continue;
        const double remaining = std::clamp(status.value(), 0.0, 100.0);
        if (!window.resetsAt) continue;
        const Date resetsAt = *window.resetsAt;
        if (!(resetsAt > now) || resetsAt > now.addingTimeInterval(horizonSeconds)) continue;
        // With a minimum of 30, 29.99995 still passes and 29.99 does not.
        if (remaining + remainingTolerance < static_cast<double>(rule.minRemainingPercent)) continue;
        const double lead = CompletedUsageCycle::isWeeklyWindow(window.windowKey, window.windowDurationMinutes)
                                ? weeklyLead
                                : fiveHourLead;
        // Without a positive lead the alert would be due at the reset or later.
        if (!(lead > 0)) continue;
        // The key serves both the check against notified cycles and the alert's id, so planning
        // the same cycle again gives the same id.
        const std::string cycleKey = CompletedUsageCycle::cycleID(section.accountKey, section.provider, row.bucketId,
                                                                  window.windowKey, resetsAt);
        if (notifiedCycleKeys.contains(cycleKey)) continue;

        // When the lead has already begun, the alert waits 60 seconds from now: a reset in two
        // hours with a three-hour lead would otherwise fire an hour ago.
        const Date firstFire =
            std::max(resetsAt.addingTimeInterval(-lead), now.addingTimeInterval(earliestFireSeconds));
        const auto fire = withinAllowedHours(firstFire, notificationSchedule, calendar);
        if (!fire) continue;
        // Checked after the move into allowed hours, which can push the time past the reset. It
        // also drops late starts: with a reset in 80 seconds, firing in 60 misses the 50-second
        // bound.
        if (!(*fire < resetsAt.addingTimeInterval(-minimumSecondsBeforeReset))) continue;

        UnderuseAlertCandidate candidate;
        candidate.cycleKey = cycleKey;
        candidate.provider = section.provider;
        candidate.accountKey = section.accountKey;
        candidate.bucketId = row.bucketId;
        candidate.windowKey = window.windowKey;
        candidate.windowDurationMinutes = window.windowDurationMinutes;
        candidate.remainingPercent = remaining;
        candidate.usedPercent = 100.0 - remaining;
        candidate.resetsAt = resetsAt;
        planned.push_back(
            ScheduledLocalAlert{std::string(identifierPrefix) + AccountHasher::contentDigest(cycleKey).substr(0, 16),
                                *fire, section.provider, cycleKey, resetsAt,
                                RefreshNotificationText::underuseAlertMessage(candidate, *fire, language)});
      }
    }
  }
  // The id breaks ties, so alerts due at the same moment keep a fixed order and the cut below
  // picks the same ones.
  std::sort(planned.begin(), planned.end(), [](const ScheduledLocalAlert& a, const ScheduledLocalAlert& b) {
    if (a.fireDate != b.fireDate) return a.fireDate < b.fireDate;
    return a.id < b.id;
  });
  // The early return guarantees a cap of at least 1, so the cast cannot wrap a negative number.
  if (planned.size() > static_cast<std::size_t>(maxScheduled)) planned.resize(static_cast<std::size_t>(maxScheduled));
  return planned;
}

}  // namespace brelt::CompanionLocalAlertPlanner
