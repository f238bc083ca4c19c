#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/windows/NotificationAuthorizationStatus.h"
#include "base/AppLanguage.h"
#include "base/Calendar.h"
#include "base/Date.h"
#include "core/engine/NotificationScheduleSettings.h"

namespace brelt {

/// The "Notifications (All AIs)" section of the general settings page: the two notification
/// switches, the allowed notification hours and the permission warning.
namespace NotificationSettingsSection {

struct Input {
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  /// The user-defaults flags "notifyManualRefresh" and "notifySyncFailure" (off when not stored).
  bool notifiesManualRefresh = false;
  bool notifiesSyncFailure = false;
  /// The stored schedule; absent counts as not restricted, 540 to 1320.
  std::optional<NotificationScheduleSettings> notificationScheduleSettings;
  std::optional<NotificationAuthorizationStatus> notificationStatus;
  Date now{};
  Calendar calendar{TimeZone::utc()};
};

/// The user-defaults keys of the two switches.
inline constexpr const char* kNotifyManualRefreshKey = "notifyManualRefresh";
inline constexpr const char* kNotifySyncFailureKey = "notifySyncFailure";

struct Actions {
  /// (restrictToAllowedHours, startMinutesFromMidnight, endMinutesFromMidnight)
  std::function<void(bool, std::int64_t, std::int64_t)> setNotificationHours;
  /// The two switches, each wrapped so that turning it on asks for permission
  /// (`GeneralSettingsPage::PermissionRequestingSwitch::set`).
  std::function<void(bool)> setNotifiesManualRefresh;
  std::function<void(bool)> setNotifiesSyncFailure;
  /// Opens the desktop's notification settings.
  std::function<void()> openNotificationSettings;
};

enum class BadgeTone { green, orange };

struct Model {
  std::string manualRefreshTitle;
  bool manualRefreshOn = false;
  std::string syncFailureTitle;
  bool syncFailureOn = false;
  std::string restrictTitle;
  bool restrictOn = false;
  /// Only while restricted: "Allowed now" (green) or "Quiet now" (orange).
  std::optional<std::string> badge;
  BadgeTone badgeTone = BadgeTone::green;
  /// The pickers' row, only while restricted.
  std::string allowedHoursLabel;
  std::string fromTitle;
  std::string untilTitle;
  std::int64_t startMinutes = 540;
  std::int64_t endMinutes = 1320;
  /// The pickers' dates: the minute on the calendar day of `now`.
  Date startDate{};
  Date endDate{};
  /// "next day" / "익일" when the end is before the start.
  std::optional<std::string> nextDayText;
  /// Only when the permission is known to be denied.
  bool showsPermissionRow = false;
  std::string permissionLabel;
  std::string permissionText;
  std::string openSettingsTitle;
  std::string footer;
  friend bool operator==(const Model&, const Model&) = default;
};

[[nodiscard]] NotificationScheduleSettings effectiveSchedule(const Input& input);
[[nodiscard]] Model model(const Input& input);

/// The restriction toggle, with the current start and end.
void setRestricted(const Input& input, const Actions& actions, bool restricted);
/// A picked start or end time: its hour and minute in the calendar; the day is ignored.
void pickStart(const Input& input, const Actions& actions, Date picked);
void pickEnd(const Input& input, const Actions& actions, Date picked);

}  // namespace NotificationSettingsSection
}  // namespace brelt
