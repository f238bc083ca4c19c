/*
 * Builds the notification section's values from the stored flags and schedule, and turns edits of
 * the allowed hours into calls to one callback. That callback takes the restriction flag, start
 * and end together, so each edit changes one of them and repeats the other two from the effective
 * schedule. Display and edits both go through effectiveSchedule(), which keeps the values shown
 * equal to the values written back.
 */
#include "app/windows/NotificationSettingsSection.h"

namespace brelt::NotificationSettingsSection {

// A schedule that was never stored reads as a default-constructed one, so the first edit also
// stores the defaults of the two values it did not touch.
NotificationScheduleSettings effectiveSchedule(const Input& input) {
  return input.notificationScheduleSettings.value_or(NotificationScheduleSettings{});
}

Model model(const Input& input) {
  const auto language = input.language;
  const auto schedule = effectiveSchedule(input);
  Model m;
  m.manualRefreshTitle = text(language, "수동 새로고침 결과", "Manual refresh results");
  m.manualRefreshOn = input.notifiesManualRefresh;
  m.syncFailureTitle = text(language, "자동 조회 실패", "Automatic check failures");
  m.syncFailureOn = input.notifiesSyncFailure;
  m.restrictTitle = text(language, "알림 허용 시간 제한", "Limit notification hours");
  m.restrictOn = schedule.restrictToAllowedHours;
  m.startMinutes = schedule.startMinutesFromMidnight;
  m.endMinutes = schedule.endMinutesFromMidnight;
  // The badge and the next-day mark are filled in just while the limit is on; otherwise they keep
  // the defaults of Model.
  if (m.restrictOn) {
    const bool allowed = schedule.isAllowedTime(input.now, input.calendar);
    m.badge = allowed ? text(language, "허용 중", "Allowed now") : text(language, "제한 중", "Quiet now");
    m.badgeTone = allowed ? BadgeTone::green : BadgeTone::orange;
    // An end before the start means that the hours run past midnight. From 22:00 (1320) until
    // 08:00 (480) gets the mark; equal times do not.
    if (m.endMinutes < m.startMinutes) m.nextDayText = text(language, "익일", "next day");
  }
  m.allowedHoursLabel = text(language, "허용 시간대", "Allowed hours");
  m.fromTitle = text(language, "시작 시각", "From");
  m.untilTitle = text(language, "종료 시각", "Until");
  // The pickers work with full dates, so the stored minutes are turned into dates with the input's
  // calendar. pickStart() and pickEnd() convert back with the same calendar; a different one there
  // would shift the hours.
  m.startDate = NotificationScheduleSettings::date(m.startMinutes, input.calendar, input.now);
  m.endDate = NotificationScheduleSettings::date(m.endMinutes, input.calendar, input.now);
  // Shown for a denied status alone; a permission that has not been asked for yet does not bring
  // up the row.
  m.showsPermissionRow = input.notificationStatus == NotificationAuthorizationStatus::denied;
  m.permissionLabel = text(language, "알림 권한", "Notification permission");
  m.permissionText = text(language, "데스크톱 알림 서비스를 사용할 수 없음", "No notification service on this desktop");
  m.openSettingsTitle = text(language, "데스크톱 설정 열기", "Open Desktop Settings");
  m.footer =
      text(language,
           "수동 새로고침 결과는 버튼을 누른 직후 바로 알립니다. 자동 조회 실패와 AI별 한도 알림(초기화 임박 "
           "미사용·초기화 여유 과다 사용)은 설정한 허용 시간 안에서만 발송됩니다. 각 AI의 한도 알림 기준은 좌측 AI별 "
           "설정에서 개별 조정합니다.",
           "Manual refresh results arrive right after you press the button. Automatic check failures and each AI's "
           "limit alerts (unused near reset, heavy use far from reset) arrive only within the allowed hours. Each "
           "AI's alert thresholds are in its settings on the left.");
  return m;
}

// Passes the hours along unchanged, so turning the limit off and on again keeps the chosen times.
void setRestricted(const Input& input, const Actions& actions, bool restricted) {
  if (!actions.setNotificationHours) return;
  const auto s = effectiveSchedule(input);
  actions.setNotificationHours(restricted, s.startMinutesFromMidnight, s.endMinutesFromMidnight);
}

// Keeps the time of day and drops the picked date: 07:30 on any day becomes 450.
void pickStart(const Input& input, const Actions& actions, Date picked) {
  if (!actions.setNotificationHours) return;
  const auto s = effectiveSchedule(input);
  actions.setNotificationHours(s.restrictToAllowedHours,
                               NotificationScheduleSettings::minutesFromMidnight(picked, input.calendar),
                               s.endMinutesFromMidnight);
}

// An end earlier than the start is passed on as it is, since model() treats that as hours lasting
// into the next day.
void pickEnd(const Input& input, const Actions& actions, Date picked) {
  if (!actions.setNotificationHours) return;
  const auto s = effectiveSchedule(input);
  actions.setNotificationHours(s.restrictToAllowedHours, s.startMinutesFromMidnight,
                               NotificationScheduleSettings::minutesFromMidnight(picked, input.calendar));
}

}  // namespace brelt::NotificationSettingsSection
