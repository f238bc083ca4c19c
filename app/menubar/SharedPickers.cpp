/*
 * Builds the plain data behind the setting pickers and two small badges: localized strings,
 * ordered choices, the current value and symbolic colours, with no widget code. The picker
 * functions pass a list of cases through one shared helper and fill `PickerModel` by position, so
 * their initializers must follow the struct's field order. Settings stored as text or minutes are
 * turned into a case before they are selected, while theme and language arrive as cases already.
 * The display mode is resolved from three stored values, and saving it touches two of them in a
 * fixed order.
 */
#include "app/menubar/SharedPickers.h"

#include "base/UsageTimeFormatter.h"
#include "snapshot/MenuBarDisplayMode.h"

namespace brelt {
namespace {

/// Every case of the type, in declared order, titled in the language.
template <class T, class Cases, class Title>
std::vector<PickerOption<T>> optionsOf(const Cases& cases, Title&& titleOf) {
  // The order of `cases` becomes the order of the choices and thus the index that `selectedIndex`
  // reports. `T` appears in the result type but not in a parameter that could reveal it, so
  // callers have to name it.
  std::vector<PickerOption<T>> out;
  out.reserve(cases.size());
  for (T value : cases) out.push_back({value, titleOf(value)});
  return out;
}

}  // namespace

// The saved count goes through `usageRefreshIntervalFromSavedMinutes`, so the model holds a case
// of the type rather than a raw number that might match none of the options.
PickerModel<UsageRefreshInterval> refreshIntervalPicker(ResolvedAppLanguage language,
                                                        std::optional<std::int64_t> refreshIntervalMinutes) {
  return {text(language, "조회 주기", "Check Interval"),
          text(language, "사용 중인 AI의 백그라운드 사용량 조회 간격",
               "How often the AIs in use are checked in the background"),
          PickerStyle::menu,
          optionsOf<UsageRefreshInterval>(allUsageRefreshIntervals(),
                                          [&](UsageRefreshInterval v) { return title(v, language); }),
          usageRefreshIntervalFromSavedMinutes(refreshIntervalMinutes)};
}

// The identifier is passed on as an optional, which leaves the choice for a missing value to
// `providerColorStyleFromSavedValue` instead of repeating a default here.
PickerModel<ProviderColorStyle> providerColorStylePicker(ResolvedAppLanguage language,
                                                         const std::optional<std::string>& providerColorStyleID) {
  return {text(language, "서비스 색", "Service Colors"),
          text(language, "메뉴와 데스크톱 위젯에서 서비스별 색을 배경으로 칠할지, 테두리로 두를지 선택",
               "Whether the menu and desktop widgets tint each service's section or outline it"),
          PickerStyle::menu,
          optionsOf<ProviderColorStyle>(allCases<ProviderColorStyle>(),
                                        [&](ProviderColorStyle v) { return title(v, language); }),
          providerColorStyleFromSavedValue(providerColorStyleID)};
}

PickerModel<AppAppearance> appAppearancePicker(ResolvedAppLanguage language, AppAppearance current) {
  return {text(language, "테마", "Theme"),
          text(language, "대시보드·설정 창, 펼친 메뉴와 데스크톱 위젯의 테마(시스템·라이트·다크)를 선택합니다.",
               "Choose the theme (System · Light · Dark) of the dashboard, settings, menu and desktop widgets."),
          PickerStyle::segmented,
          optionsOf<AppAppearance>(allCases<AppAppearance>(), [&](AppAppearance v) { return title(v, language); }),
          current};
}

// The two languages play different parts: `language` is the one the strings are written in,
// `current` is the choice to mark. With System Default chosen on a Korean system, the texts are
// Korean while the selected option is still the system one.
PickerModel<AppLanguage> appLanguagePicker(ResolvedAppLanguage language, AppLanguage current) {
  return {text(language, "언어", "Language"),
          text(language,
               "앱·알림·데스크톱 위젯의 언어를 고릅니다. 시스템 기본은 시스템 언어가 한국어면 한국어, 그 밖에는 "
               "영어입니다.",
               "Choose the language of the app, notifications and desktop widgets. System Default uses Korean "
               "when the system language is Korean and English otherwise."),
          PickerStyle::segmented,
          optionsOf<AppLanguage>(allCases<AppLanguage>(), [&](AppLanguage v) { return title(v, language); }), current};
}

PickerModel<MenuBarAntigravityGroups> antigravityGroupsPicker(
    ResolvedAppLanguage language, const std::optional<std::string>& antigravityDisplayGroupsID) {
  return {text(language, "Gemini 그룹", "Gemini Group"),
          text(language,
               "Antigravity는 Gemini 모델과 Claude·GPT 모델의 코딩 한도를 따로 셉니다. 트레이 툴팁·상태 막대, 펼친 "
               "메뉴, 데스크톱 위젯, 대시보드와 한도 알림에 표시할 그룹을 고릅니다.",
               "Antigravity counts coding limits separately for Gemini models and Claude·GPT models. Choose the "
               "group to show in the tray tooltip and strip, menu, desktop widgets, dashboard and limit alerts."),
          PickerStyle::menu,
          optionsOf<MenuBarAntigravityGroups>(allCases<MenuBarAntigravityGroups>(),
                                              [&](MenuBarAntigravityGroups v) { return title(v, language); }),
          menuBarAntigravityGroupsFromSavedValue(antigravityDisplayGroupsID)};
}

// The basis chosen here does not reach `WindowSummaryBadge`, which asks for the remaining share by
// name.
PickerModel<UsageValueBasis> valueBasisPicker(ResolvedAppLanguage language,
                                              const std::optional<std::string>& usageValueBasisID) {
  return {
      text(language, "수치 기준", "Value Basis"),
      text(language,
           "트레이 툴팁·상태 막대, 펼친 메뉴, 데스크톱 위젯의 퍼센트와 막대를 남은 양(잔여량)으로 볼지, 쓴 "
           "양(사용량)으로 "
           "볼지 "
           "선택",
           "Whether percents and bars in the tray tooltip and strip, menu and desktop widgets show what is left "
           "(Remaining) "
           "or what is used (Used)"),
      PickerStyle::menu,
      optionsOf<UsageValueBasis>(allCases<UsageValueBasis>(), [&](UsageValueBasis v) { return title(v, language); }),
      usageValueBasisFromSavedValue(usageValueBasisID)};
}

// Goes through the shared resolver with all three values, so the picker marks a mode even when
// none was ever saved and older settings alone decide.
MenuBarDisplayMode MenuBarDisplayModeSettings::resolved() const {
  return resolveMenuBarDisplayMode(savedMode, legacyWindowSelection, legacyShowsSummary);
}

MenuBarDisplayModeSettings MenuBarDisplayModeSettings::read(const UserDefaults& defaults) {
  // Filled by position: the first two fields have the same type, so swapping them would compile
  // and silently read the saved mode as the older window choice.
  return {defaults.string(kMenuBarDisplayModeStorageKey), defaults.string(kMenuBarLegacyWindowSelectionKey),
          defaults.boolean(kMenuBarLegacyShowsSummaryKey).value_or(true)};
}

PickerModel<MenuBarDisplayMode> menuBarDisplayModePicker(ResolvedAppLanguage language,
                                                         const MenuBarDisplayModeSettings& settings) {
  return {text(language, "트레이 · 상태 막대", "Tray and Strip"),
          text(language,
               "트레이 툴팁과 상태 막대의 수치: 5시간·주간 함께, 간단(먼저 바닥나는 값 하나), 5시간만, 주간만, 또는 "
               "아이콘만. 트레이에는 게이지 아이콘만 보이고, 트레이가 없는 데스크톱에서는 화면 오른쪽 위의 상태 막대에 "
               "표시됩니다.",
               "Figures in the tray tooltip and the status strip: 5h and weekly together, Compact (the one that runs "
               "out first), 5h only, Weekly only, or the icon alone. The tray itself shows only the gauge; where the "
               "desktop has no tray, the status strip shows at the top right."),
          PickerStyle::menu,
          optionsOf<MenuBarDisplayMode>(allCases<MenuBarDisplayMode>(),
                                        [&](MenuBarDisplayMode v) { return title(v, language); }),
          settings.resolved()};
}

// The new mode is written first and the older choice removed second. In the reverse order, a
// failed write would already have lost the older choice.
Result<Ok, AtomicFileIOError> writeMenuBarDisplayMode(UserDefaults& defaults, MenuBarDisplayMode mode) {
  auto stored = defaults.setString(kMenuBarDisplayModeStorageKey, rawValue(mode));
  // Leaves before the removal and hands the write error to the caller.
  if (!stored) return stored;
  // The outcome of the removal is the outcome of the whole call, so an error from here arrives
  // after the mode has been stored.
  return defaults.removeObject(kMenuBarLegacyWindowSelectionKey);
}

ScopeBadge ScopeBadge::make(UsageScope scope, ResolvedAppLanguage language) {
  // The starting value covers a scope outside the three cases. With no default label, the compiler
  // can warn when a new scope is added without a colour.
  MenuBarColor color = MenuBarColor::blue;
  switch (scope) {
    case UsageScope::chat:
      color = MenuBarColor::blue;
      break;
    case UsageScope::code:
      color = MenuBarColor::teal;
      break;
    case UsageScope::shared:
      color = MenuBarColor::purple;
      break;
  }
  return {badgeLabel(scope, language), color};
}

// The limits are percents left: 10 gives red, 12 and 25 give orange, 26 gives the primary colour.
// The last argument is the colour for plenty left, kept neutral here.
MenuBarColor WindowSummaryBadge::colorForStatus(const EffectiveWindowStatus& status) {
  return windowStatusColor(status, 10, 25, MenuBarColor::primary);
}

// The same `now` goes to the value, the status and the formatted times, so the text and its colour
// cannot disagree about whether the window has expired.
WindowSummaryBadge WindowSummaryBadge::make(const DisplayWindowSnapshot& window, Date now, ResolvedAppLanguage language,
                                            const TimeZone& timeZone) {
  WindowSummaryBadge out;
  out.windowLabel = window.windowLabel;
  out.valueText = window.formattedPrimaryValue(now, UsageValueBasis::remaining, language);
  out.valueColor = colorForStatus(window.effectiveStatus(now));
  // The optional must be checked before it is dereferenced below; without a reset time `resetText`
  // simply stays absent.
  if (window.resetsAt) {
    // A reset time with a relative basis is worded as an expected reset in Korean. The English
    // word is the same either way, so the distinction shows in one language.
    const bool estimated = window.resetBasis == ResetBasis::relative;
    const std::string word = language == ResolvedAppLanguage::en ? "Resets" : (estimated ? "예상 초기화" : "초기화");
    out.resetText = word + " " + UsageTimeFormatter::formatResetTime(*window.resetsAt, now, timeZone);
  }
  out.observedText = UsageTimeFormatter::formatObservedAt(window.observedAt, now, timeZone, language);
  out.sourceText = displayBadge(window.source, language);
  return out;
}

}  // namespace brelt
