/*
 * Turns one AI's under-use and over-use rules into the values the alerts group shows, and writes a
 * changed control back to the settings. model() only reads its Input: it builds a block per rule,
 * with threshold rows made by row(). change() goes the other way: write() picks the settings value
 * by field, apply() edits one rule in it, and switching a rule on leads to a permission request
 * that may write a second time. No state is kept here between calls, so a Model shows a change
 * once it is rebuilt from new Input.
 */
#include "app/windows/ProviderAlertsSection.h"

#include "base/NumberFormat.h"

namespace brelt::ProviderAlertsSection {

namespace {

// Routes a field to one of the two settings values. The switch names each enumerator and has no
// default, so compilers that warn about unhandled enumerators can point here when a field is
// added.
bool isUnderuse(Field field) {
  switch (field) {
    case Field::underuseEnabled:
    case Field::minRemainingPercent:
    case Field::fiveHourLeadMinutes:
    case Field::weeklyLeadHours:
      return true;
    case Field::overuseEnabled:
    case Field::minUsedPercent:
    case Field::fiveHourMinRemainingMinutes:
    case Field::weeklyMinRemainingHours:
      return false;
  }
  // Reached only by a value outside the enumerators. It counts as over-use, and apply() then
  // matches no case and leaves the rule as it was.
  return false;
}

// Builds one picker row from a rule's fixed option array; N is deduced from that array. The label
// function is called only during this call, so the lambdas passed by model() may capture their
// locals by reference.
template <std::size_t N, class Label>
ThresholdRow row(Field field, std::string label, const std::array<std::int64_t, N>& values, std::int64_t selected,
                 Label&& optionLabel) {
  ThresholdRow out{field, std::move(label), {}, std::nullopt};
  for (std::size_t i = 0; i < N; ++i) {
    out.options.push_back({values[i], optionLabel(values[i])});
    // With values 30, 50, 70 and a selected 50 the index becomes 1. A selected 55 matches nothing,
    // so the index stays absent and no option is passed off as the stored choice.
    if (values[i] == selected) out.selectedIndex = i;
  }
  return out;
}

// Replaces one member and leaves the rest of the rule alone. The over-use fields are listed as
// no-ops to keep the switch complete; write() sends them to the other overload.
void apply(ProviderUnderuseRule& rule, Field field, std::int64_t value) {
  switch (field) {
    case Field::underuseEnabled:
      // A toggle travels as an integer like the thresholds do: 0 is off, anything else is on.
      rule.enabled = value != 0;
      break;
    case Field::minRemainingPercent:
      rule.minRemainingPercent = value;
      break;
    case Field::fiveHourLeadMinutes:
      rule.fiveHourLeadMinutes = value;
      break;
    case Field::weeklyLeadHours:
      rule.weeklyLeadHours = value;
      break;
    case Field::overuseEnabled:
    case Field::minUsedPercent:
    case Field::fiveHourMinRemainingMinutes:
    case Field::weeklyMinRemainingHours:
      break;
  }
}

// The over-use counterpart: the same scheme with the roles of the two field groups swapped.
void apply(ProviderOveruseRule& rule, Field field, std::int64_t value) {
  switch (field) {
    case Field::overuseEnabled:
      rule.enabled = value != 0;
      break;
    case Field::minUsedPercent:
      rule.minUsedPercent = value;
      break;
    case Field::fiveHourMinRemainingMinutes:
      rule.fiveHourMinRemainingMinutes = value;
      break;
    case Field::weeklyMinRemainingHours:
      rule.weeklyMinRemainingHours = value;
      break;
    case Field::underuseEnabled:
    case Field::minRemainingPercent:
    case Field::fiveHourLeadMinutes:
    case Field::weeklyLeadHours:
      break;
  }
}

/// Writes the stored value (defaults when absent) with one field of the provider's rule replaced.
void write(const Actions& actions, AIProvider provider, Field field, std::int64_t value) {
  // The two branches mirror each other. Without a setter the function returns before reading the
  // store, since the result could not be saved.
  if (isUnderuse(field)) {
    if (!actions.setUnderuseAlertSettings) return;
    // The setter takes the settings as a whole, so the edit starts from the stored value. Starting
    // from the one rule in Input would lose what is stored for the other AIs.
    UnderuseAlertSettings settings =
        (actions.storedUnderuseAlertSettings ? actions.storedUnderuseAlertSettings() : std::nullopt)
            .value_or(UnderuseAlertSettings{});
    apply(settings[provider], field, value);
    actions.setUnderuseAlertSettings(settings);
  } else {
    if (!actions.setOveruseAlertSettings) return;
    OveruseAlertSettings settings =
        (actions.storedOveruseAlertSettings ? actions.storedOveruseAlertSettings() : std::nullopt)
            .value_or(OveruseAlertSettings{});
    apply(settings[provider], field, value);
    actions.setOveruseAlertSettings(settings);
  }
}

}  // namespace

// The bracketed figure is the complement to 100: 70 gives "70%+ left (30% or less used)".
std::string minRemainingLabel(std::int64_t percent, ResolvedAppLanguage language) {
  const std::string p = formatInteger(percent);
  const std::string rest = formatInteger(100 - percent);
  return language == ResolvedAppLanguage::en ? p + "%+ left (" + rest + "% or less used)"
                                             : "잔여 " + p + "% 이상 (사용 " + rest + "% 이하)";
}

std::string minUsedLabel(std::int64_t percent, ResolvedAppLanguage language) {
  const std::string p = formatInteger(percent);
  const std::string rest = formatInteger(100 - percent);
  return language == ResolvedAppLanguage::en ? p + "%+ used (" + rest + "% or less left)"
                                             : "사용 " + p + "% 이상 (잔여 " + rest + "% 이하)";
}

Model model(const Input& input) {
  const auto language = input.language;
  // Decides only whether the blocks can be edited. A rule that is on for an AI not in use still
  // shows as on, with its rows.
  const bool inUse = normalizedEnabledProviders(input.enabledProviderIDs).count(input.provider) > 0;
  Model m;

  const auto& under = input.underuseRule;
  m.underuse.toggleField = Field::underuseEnabled;
  m.underuse.toggleTitle = text(language, "초기화 임박 · 미사용 알림", "Unused near reset");
  m.underuse.isOn = under.enabled;
  m.underuse.isEditable = inUse;
  // Switching a rule off hides its rows but keeps its thresholds, because apply() touches just the
  // enabled flag. The same choices are back when the rule is switched on again.
  if (under.enabled) {
    m.underuse.rows.push_back(row(Field::minRemainingPercent, text(language, "최소 잔여량 기준", "Minimum left"),
                                  ProviderUnderuseRule::minRemainingPercentOptions, under.minRemainingPercent,
                                  [&](std::int64_t v) { return minRemainingLabel(v, language); }));
    m.underuse.rows.push_back(
        row(Field::fiveHourLeadMinutes, text(language, "5시간 한도 임박 기준", "5h limit: alert before reset"),
            ProviderUnderuseRule::fiveHourLeadMinuteOptions, under.fiveHourLeadMinutes,
            [&](std::int64_t v) { return ProviderUnderuseRule::fiveHourLeadLabel(v, language); }));
    m.underuse.rows.push_back(row(Field::weeklyLeadHours,
                                  text(language, "주간 한도 임박 기준", "Weekly limit: alert before reset"),
                                  ProviderUnderuseRule::weeklyLeadHourOptions, under.weeklyLeadHours,
                                  [&](std::int64_t v) { return ProviderUnderuseRule::weeklyLeadLabel(v, language); }));
  }

  const auto& over = input.overuseRule;
  m.overuse.toggleField = Field::overuseEnabled;
  m.overuse.toggleTitle = text(language, "초기화 여유 · 과다 사용 알림", "Heavy use far from reset");
  m.overuse.isOn = over.enabled;
  m.overuse.isEditable = inUse;
  if (over.enabled) {
    m.overuse.rows.push_back(row(Field::minUsedPercent, text(language, "최소 사용량 기준", "Minimum used"),
                                 ProviderOveruseRule::minUsedPercentOptions, over.minUsedPercent,
                                 [&](std::int64_t v) { return minUsedLabel(v, language); }));
    m.overuse.rows.push_back(
        row(Field::fiveHourMinRemainingMinutes, text(language, "5시간 한도 남은 시간", "5h limit: time left"),
            ProviderOveruseRule::fiveHourMinRemainingMinuteOptions, over.fiveHourMinRemainingMinutes,
            [&](std::int64_t v) { return ProviderOveruseRule::fiveHourRemainingLabel(v, language); }));
    m.overuse.rows.push_back(
        row(Field::weeklyMinRemainingHours, text(language, "주간 한도 남은 시간", "Weekly limit: time left"),
            ProviderOveruseRule::weeklyMinRemainingHourOptions, over.weeklyMinRemainingHours,
            [&](std::int64_t v) { return ProviderOveruseRule::weeklyRemainingLabel(v, language); }));
  }

  // An absent status does not compare equal to denied, so no warning appears before the first
  // read.
  m.showsPermissionRow = input.notificationStatus == NotificationAuthorizationStatus::denied;
  // The texts are filled in even when the row is hidden; showsPermissionRow alone decides whether
  // it is shown.
  m.permissionText = text(language, "데스크톱 알림 서비스를 사용할 수 없어 알림이 꺼져 있습니다.",
                          "Notifications are off: no notification service answers on this desktop.");
  m.openSettingsTitle = text(language, "데스크톱 설정 열기", "Open Desktop Settings");
  m.allowedHoursText =
      input.restrictToAllowedHours
          ? text(language, "통합 설정의 알림 허용 시간대 안에서 주기당 한 번 발송됩니다.",
                 "Sent once per cycle, within the allowed hours in General Settings.")
          : text(language, "주기당 한 번 발송되며, 알림 허용 시간대는 통합 설정에서 제한할 수 있습니다.",
                 "Sent once per cycle. You can limit the allowed hours in General Settings.");
  m.allowedHoursButtonTitle = text(language, "허용 시간 설정", "Set Allowed Hours");
  return m;
}

// The new value is stored before permission is asked, so the rule is already on while the request
// is pending.
void change(const Input& input, const Actions& actions, Field field, std::int64_t value) {
  const AIProvider provider = input.provider;
  write(actions, provider, field, value);
  // This looks at the requested value, not at the previous state: sending 1 for a rule that is
  // already on asks again. Thresholds and switching off end after the write.
  const bool turnedOn = (field == Field::underuseEnabled || field == Field::overuseEnabled) && value != 0;
  if (!turnedOn || !actions.permission.requestAuthorization) return;
  // The answer may arrive after change() has returned, so the lambda holds its own copies of the
  // actions, the provider and the field. Capturing the reference parameters could leave them
  // dangling.
  actions.permission.requestAuthorization([actions, provider, field](bool granted) {
    if (!granted) write(actions, provider, field, 0);
    if (!actions.permission.notificationSettings) return;
    // The status is read after the answer and, on refusal, after the rule was switched off. This
    // callback again owns a copy of the actions because it may outlive the outer one.
    actions.permission.notificationSettings([actions](NotificationAuthorizationStatus status) {
      if (actions.setNotificationStatus) actions.setNotificationStatus(status);
    });
  });
}

}  // namespace brelt::ProviderAlertsSection
