#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/NotificationAuthorizationStatus.h"
#include "base/AppLanguage.h"
#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"
#include "snapshot/AIProvider.h"

namespace brelt {

/// The "Limit Alerts" group of a provider page: the under-use and over-use rules of the page's AI,
/// the permission warning and the pointer to the allowed hours. Plain values; the Qt widget draws.
namespace ProviderAlertsSection {

struct Input {
  AIProvider provider = AIProvider::openai;
  ResolvedAppLanguage language = ResolvedAppLanguage::ko;
  /// The effective rules: the stored rule of the page's AI, or the default rule when nothing is stored.
  ProviderUnderuseRule underuseRule{};
  ProviderOveruseRule overuseRule{};
  /// The stored `enabledProviderIDs`.
  std::optional<std::vector<std::string>> enabledProviderIDs;
  /// The stored schedule's `restrictToAllowedHours` (false when no schedule is stored).
  bool restrictToAllowedHours = false;
  /// The page's last read permission status; absent until first read.
  std::optional<NotificationAuthorizationStatus> notificationStatus;
};

struct Actions {
  /// The settings stored at the moment of the call (absent when nothing is stored).
  std::function<std::optional<UnderuseAlertSettings>()> storedUnderuseAlertSettings;
  std::function<std::optional<OveruseAlertSettings>()> storedOveruseAlertSettings;
  std::function<void(const UnderuseAlertSettings&)> setUnderuseAlertSettings;
  std::function<void(const OveruseAlertSettings&)> setOveruseAlertSettings;
  NotificationPermissionActions permission;
  /// Page state: the renewed permission status.
  std::function<void(NotificationAuthorizationStatus)> setNotificationStatus;
  /// Opens the desktop's notification settings.
  std::function<void()> openNotificationSettings;
  /// Shows the general settings page in the detail window (`selectedDetailTab` = settings).
  std::function<void()> showGeneralSettings;
};

/// What a control changes.
enum class Field {
  underuseEnabled,
  minRemainingPercent,
  fiveHourLeadMinutes,
  weeklyLeadHours,
  overuseEnabled,
  minUsedPercent,
  fiveHourMinRemainingMinutes,
  weeklyMinRemainingHours,
};

struct Option {
  std::int64_t value = 0;
  std::string label;
  friend bool operator==(const Option&, const Option&) = default;
};

struct ThresholdRow {
  Field field = Field::minRemainingPercent;
  std::string label;
  std::vector<Option> options;
  /// The position of the rule's value among the options; absent for a stored value that is not one.
  std::optional<std::size_t> selectedIndex;
  friend bool operator==(const ThresholdRow&, const ThresholdRow&) = default;
};

struct Block {
  Field toggleField = Field::underuseEnabled;
  std::string toggleTitle;
  bool isOn = false;
  /// False while the page's AI is not in use: the toggle and the rows cannot be changed.
  bool isEditable = true;
  /// Only while the rule is on.
  std::vector<ThresholdRow> rows;
  friend bool operator==(const Block&, const Block&) = default;
};

struct Model {
  Block underuse;
  Block overuse;
  /// Only when the last read status is denied.
  bool showsPermissionRow = false;
  std::string permissionText;
  std::string openSettingsTitle;
  std::string allowedHoursText;
  std::string allowedHoursButtonTitle;
  friend bool operator==(const Model&, const Model&) = default;
};

/// "50%+ left (50% or less used)" / "잔여 50% 이상 (사용 50% 이하)".
[[nodiscard]] std::string minRemainingLabel(std::int64_t percent, ResolvedAppLanguage language);
/// "70%+ used (30% or less left)" / "사용 70% 이상 (잔여 30% 이하)".
[[nodiscard]] std::string minUsedLabel(std::int64_t percent, ResolvedAppLanguage language);

[[nodiscard]] Model model(const Input& input);

/// A toggle (value 0 or 1) or a picker choice: writes the whole settings value read from the store
/// now, with only this field of the page's AI replaced. Turning a rule on then asks for permission;
/// when it is not granted the rule is turned off again (re-read first, so later changes of other
/// fields survive). Either way the permission status is read again afterwards.
void change(const Input& input, const Actions& actions, Field field, std::int64_t value);

}  // namespace ProviderAlertsSection
}  // namespace brelt
