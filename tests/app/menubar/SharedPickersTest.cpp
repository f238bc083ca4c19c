/*
 * Checks the settings pickers, badges and toolbar state shared by several views, as plain models
 * without any view. A picker takes a language and the stored raw value, and returns label, options
 * and the selected value, with a default when the stored value is unknown. Display mode tests go
 * one step further: they write a choice through an in-memory preferences store and read the
 * settings back. The badge tests feed windows and statuses in and compare colours and texts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "app/menubar/SharedPickers.h"

namespace brelt {
namespace shared_pickers_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;

// Lists the option titles in display order, so one comparison covers wording, number and order.
template <class T>
std::vector<std::string> titles(const PickerModel<T>& model) {
  std::vector<std::string> out;
  for (const auto& option : model.options) out.push_back(option.title);
  return out;
}

// Values arrive as saved, so they may be absent or match no option. For minutes the default is
// five, the third option and not the first, as the title list below shows.
TEST(SharedPickersTest, StoredSettingsShowTheirChoiceAndFallBackToTheFirstUsableCase) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> minutes;
    UsageRefreshInterval expected;
  };
  for (const Case& c :
       {Case{"five", 5, UsageRefreshInterval::fiveMinutes}, Case{"not an option", 7, UsageRefreshInterval::fiveMinutes},
        Case{"none", std::nullopt, UsageRefreshInterval::fiveMinutes},
        Case{"hour", 60, UsageRefreshInterval::oneHour}}) {
    SCOPED_TRACE(c.name);
    const auto picker = refreshIntervalPicker(en, c.minutes);
    EXPECT_EQ(picker.selected, c.expected);
    // selected and selectedIndex must agree, since the index is what finds the option in the list.
    EXPECT_EQ(picker.options[picker.selectedIndex()].value, c.expected);
  }
  const auto hour = refreshIntervalPicker(en, 60);
  EXPECT_EQ(hour.options[hour.selectedIndex()].title, "1 hour");
  EXPECT_EQ(titles(refreshIntervalPicker(ko, 1)),
            (std::vector<std::string>{"1분", "3분", "5분", "10분", "30분", "1시간"}));

  EXPECT_EQ(providerColorStylePicker(en, std::nullopt).selected, ProviderColorStyle::background);
  // Matching is case-sensitive: "Outline" is not the stored id "outline" and falls back to the
  // background style.
  EXPECT_EQ(providerColorStylePicker(en, "Outline").selected, ProviderColorStyle::background);
  EXPECT_EQ(providerColorStylePicker(en, "outline").selected, ProviderColorStyle::outline);
  EXPECT_EQ(antigravityGroupsPicker(en, std::nullopt).selected, MenuBarAntigravityGroups::gemini);
  EXPECT_EQ(antigravityGroupsPicker(en, "bogus").selected, MenuBarAntigravityGroups::gemini);
  EXPECT_EQ(antigravityGroupsPicker(en, "claudeGPT").selected, MenuBarAntigravityGroups::claudeGPT);
  EXPECT_EQ(valueBasisPicker(en, std::nullopt).selected, UsageValueBasis::remaining);
  EXPECT_EQ(valueBasisPicker(en, "used").selected, UsageValueBasis::used);
}

TEST(SharedPickersTest, LabelsStylesAndOptionTextsInBothLanguages) {
  EXPECT_EQ(refreshIntervalPicker(ko, std::nullopt).label, "조회 주기");
  EXPECT_EQ(providerColorStylePicker(en, std::nullopt).label, "Service Colors");
  EXPECT_EQ(titles(providerColorStylePicker(ko, std::nullopt)), (std::vector<std::string>{"배경", "테두리"}));
  EXPECT_EQ(appAppearancePicker(en, AppAppearance::dark).style, PickerStyle::segmented);
  EXPECT_EQ(titles(appAppearancePicker(ko, AppAppearance::dark)),
            (std::vector<std::string>{"시스템", "라이트", "다크"}));
  // Dark is the third title, hence index 2.
  EXPECT_EQ(appAppearancePicker(ko, AppAppearance::dark).selectedIndex(), 2u);
  EXPECT_EQ(appLanguagePicker(en, AppLanguage::en).style, PickerStyle::segmented);
  // Only the system choice is translated; the two languages name themselves.
  EXPECT_EQ(titles(appLanguagePicker(en, AppLanguage::system)),
            (std::vector<std::string>{"System Default", "한국어", "English"}));
  EXPECT_EQ(titles(appLanguagePicker(ko, AppLanguage::system)),
            (std::vector<std::string>{"시스템 기본", "한국어", "English"}));
  EXPECT_EQ(titles(antigravityGroupsPicker(ko, std::nullopt)),
            (std::vector<std::string>{"Gemini 모델", "Gemini + Claude·GPT", "Claude·GPT 모델"}));
  EXPECT_EQ(titles(valueBasisPicker(en, std::nullopt)), (std::vector<std::string>{"Remaining", "Used"}));
  EXPECT_EQ(valueBasisPicker(ko, std::nullopt).label, "수치 기준");
  // Empty settings are enough here, because the option texts don't depend on what is stored.
  EXPECT_EQ(titles(menuBarDisplayModePicker(en, {})),
            (std::vector<std::string>{"5h · Weekly", "Compact (binding limit)", "5h only", "Weekly only",
                                      "Off (icon only)"}));
  EXPECT_EQ(menuBarDisplayModePicker(ko, {}).label, "트레이 · 상태 막대");
  EXPECT_EQ(menuBarDisplayModePicker(en, {}).label, "Tray and Strip");
  EXPECT_EQ(refreshIntervalPicker(en, std::nullopt).help, "How often the AIs in use are checked in the background");
  EXPECT_EQ(
      valueBasisPicker(ko, std::nullopt).help,
      "트레이 툴팁·상태 막대, 펼친 메뉴, 데스크톱 위젯의 퍼센트와 막대를 남은 양(잔여량)으로 볼지, 쓴 양(사용량)으로 "
      "볼지 선택");
}

/// Preferences in memory; can be told to refuse writes.
class MemoryDefaults final : public UserDefaults {
 public:
  // std::less<> lets find take a string_view without building a string first. Tests fill this map
  // directly, which goes past refuseWrites.
  std::map<std::string, DefaultsValue, std::less<>> values;
  // Makes both setting and removing fail; reading keeps working.
  bool refuseWrites = false;

  std::optional<DefaultsValue> object(std::string_view key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  Result<Ok, AtomicFileIOError> setObject(std::string_view key, DefaultsValue value) override {
    if (refuseWrites) return fail();
    // The key is copied into a string because the map must own it; the view may end with the call.
    // An existing value is replaced.
    values.insert_or_assign(std::string(key), std::move(value));
    return Ok{};
  }
  // Removing an absent key succeeds, so a caller needn't check for it first.
  Result<Ok, AtomicFileIOError> removeObject(std::string_view key) override {
    if (refuseWrites) return fail();
    if (auto it = values.find(key); it != values.end()) values.erase(it);
    return Ok{};
  }
  // These tests store single keys only, so there is never a domain to return.
  std::optional<DefaultsDomain> persistentDomain(std::string_view) const override { return std::nullopt; }

 private:
  // EROFS is the error a read-only file system gives, a realistic reason for a refused write.
  static Result<Ok, AtomicFileIOError> fail() { return AtomicFileIOError::posix(EROFS); }
};

// The mode can come from two keys. While no summary mode is stored the older window choice
// decides, and a false summary flag overrides it with "off". Writing a mode must also delete the
// older key, or that choice could take effect again later.
TEST(SharedPickersTest, DisplayModeChoiceDropsTheOlderWindowChoiceSoItDoesNotSnapBack) {
  MemoryDefaults defaults;
  defaults.values.insert_or_assign("menuBarWindowSelection", std::string("weekly"));
  defaults.values.insert_or_assign("showMenuBarInlineSummary", true);
  EXPECT_EQ(menuBarDisplayModePicker(en, MenuBarDisplayModeSettings::read(defaults)).selected,
            MenuBarDisplayMode::weekly);
  defaults.values.insert_or_assign("showMenuBarInlineSummary", false);
  EXPECT_EQ(menuBarDisplayModePicker(en, MenuBarDisplayModeSettings::read(defaults)).selected, MenuBarDisplayMode::off);
  // Turned on again before the write, so that the compact result isn't hidden by "off".
  defaults.values.insert_or_assign("showMenuBarInlineSummary", true);

  ASSERT_TRUE(writeMenuBarDisplayMode(defaults, MenuBarDisplayMode::compact));
  EXPECT_EQ(defaults.string("menuBarSummaryMode"), "compact");
  EXPECT_FALSE(defaults.object("menuBarWindowSelection"));
  EXPECT_EQ(defaults.boolean("showMenuBarInlineSummary"), true);
  // Reads through the same path as the picker, to prove that the stored keys together give the
  // chosen mode and not just that each was written.
  EXPECT_EQ(MenuBarDisplayModeSettings::read(defaults).resolved(), MenuBarDisplayMode::compact);

  // Absent and non-flag summary values count as shown.
  MemoryDefaults fresh;
  // The text "false" is not a flag, so it doesn't hide the summary. With no mode and no older
  // choice stored, the result is the full mode.
  fresh.values.insert_or_assign("showMenuBarInlineSummary", std::string("false"));
  EXPECT_EQ(MenuBarDisplayModeSettings::read(fresh).resolved(), MenuBarDisplayMode::full);
}

// The write must report the failure and change nothing: the older key survives and the new one
// doesn't appear. Losing the older key without storing the new mode would throw the user's choice
// away.
TEST(SharedPickersTest, DisplayModeThatCannotBeStoredLeavesTheOlderChoiceInPlace) {
  MemoryDefaults defaults;
  defaults.values.insert_or_assign("menuBarWindowSelection", std::string("weekly"));
  defaults.refuseWrites = true;
  EXPECT_FALSE(writeMenuBarDisplayMode(defaults, MenuBarDisplayMode::full));
  EXPECT_EQ(defaults.string("menuBarWindowSelection"), "weekly");
  EXPECT_FALSE(defaults.object("menuBarSummaryMode"));
}

// Progress depends on refreshing alone, while the button needs both flags to be false. A disabled
// button therefore shows progress only if a refresh is running too.
TEST(SharedPickersTest, RefreshToolbarButtonIsBlockedWhileRefreshingOrDisabled) {
  struct Case {
    const char* name;
    bool refreshing, disabled, progress, enabled;
  };
  for (const Case& c :
       {Case{"idle", false, false, false, true}, Case{"refreshing", true, false, true, false},
        Case{"disabled keeps the arrow", false, true, false, false}, Case{"both", true, true, true, false}}) {
    SCOPED_TRACE(c.name);
    const RefreshToolbarItems items{"Dashboard", "Refresh", c.refreshing, c.disabled};
    EXPECT_EQ(items.showsProgress(), c.progress);
    EXPECT_EQ(items.isButtonEnabled(), c.enabled);
  }
}

TEST(SharedPickersTest, ScopeBadgeNamesAndColoursEachScope) {
  EXPECT_EQ(ScopeBadge::make(UsageScope::chat, en), (ScopeBadge{"Chat", MenuBarColor::blue}));
  EXPECT_EQ(ScopeBadge::make(UsageScope::code, en), (ScopeBadge{"Coding", MenuBarColor::teal}));
  EXPECT_EQ(ScopeBadge::make(UsageScope::shared, ko), (ScopeBadge{"공유", MenuBarColor::purple}));
}

// Takes the reading time as a parameter, since the test using it sets its own current moment.
DisplayWindowSnapshot percentWindow(double remaining, Date observedAt) {
  DisplayWindowSnapshot w;
  w.windowKey = "five_hour";
  w.windowLabel = "5h";
  w.remaining = RemainingValue{RemainingKind::percent, remaining, std::nullopt};
  w.observedAt = observedAt;
  return w;
}

// These limits differ from the popover card's: orange ends at 25 and 30 is already the plain text
// colour, where the card is still orange at 30 and uses green above 35. The two colour functions
// must not be merged without changing one of the views.
TEST(SharedPickersTest, WindowSummaryColoursUseTheirOwnThresholds) {
  struct Case {
    const char* name;
    EffectiveWindowStatus status;
    MenuBarColor expected;
  };
  const Case cases[] = {
      {"10 left", EffectiveWindowStatus::availablePercent(10), MenuBarColor::red},
      {"20 left", EffectiveWindowStatus::availablePercent(20), MenuBarColor::orange},
      {"25 left", EffectiveWindowStatus::availablePercent(25), MenuBarColor::orange},
      {"30 left", EffectiveWindowStatus::availablePercent(30), MenuBarColor::primary},
      {"amount", EffectiveWindowStatus::availableAmount(3, "credits"), MenuBarColor::primary},
      {"unavailable", EffectiveWindowStatus::statusOrResetOnly("unavailable", std::nullopt, std::nullopt, std::nullopt),
       MenuBarColor::secondary},
      {"other status", EffectiveWindowStatus::statusOrResetOnly("limited", std::nullopt, std::nullopt, std::nullopt),
       MenuBarColor::orange},
      {"no status", EffectiveWindowStatus::statusOrResetOnly(std::nullopt, Date(5), std::nullopt, std::nullopt),
       MenuBarColor::orange},
      {"awaiting", EffectiveWindowStatus::awaitingRefresh(Date(5), std::nullopt), MenuBarColor::orange},
      {"needs check", EffectiveWindowStatus::needsCheck(), MenuBarColor::secondary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowSummaryBadge::colorForStatus(c.status), c.expected);
  }
}

// The first part has no reset time; the second adds one and changes only basis and language. make
// takes no value basis, so the figure is the remaining share.
TEST(SharedPickersTest, WindowSummaryShowsRemainingAndTheResetWordOfItsBasis) {
  const TimeZone utc = TimeZone::utc();
  const Date now(1'700'000'000);  // 2023-11-14 22:13:20 UTC
  // Read 60 seconds before now, at 22:12:20, which gives "Checked 22:12".
  DisplayWindowSnapshot window = percentWindow(20, now.addingTimeInterval(-60));
  window.source = ObservationSource::manualCheck;

  const WindowSummaryBadge plain = WindowSummaryBadge::make(window, now, en, utc);
  EXPECT_EQ(plain.windowLabel, "5h");
  EXPECT_EQ(plain.valueText, "20% left");
  EXPECT_EQ(plain.valueColor, MenuBarColor::orange);
  EXPECT_FALSE(plain.resetText) << "no reset time: only the check time and the source";
  EXPECT_EQ(plain.observedText, "Checked 22:12");
  EXPECT_EQ(plain.sourceText, "Manual");

  // One hour ahead gives 23:13. The summary prints that clock time even for a future reset, where
  // the popover card would show a countdown.
  window.resetsAt = now.addingTimeInterval(3600);
  window.source = ObservationSource::codexAppServer;
  struct Case {
    const char* name;
    ResolvedAppLanguage language;
    std::optional<ResetBasis> basis;
    std::string expected;
  };
  // Only Korean marks a relative basis as estimated. An absent basis reads like an absolute one,
  // and English uses the same word for the relative basis.
  for (const Case& c : {Case{"english", en, ResetBasis::relative, "Resets 23:13"},
                        Case{"korean estimated", ko, ResetBasis::relative, "예상 초기화 23:13"},
                        Case{"korean absolute", ko, ResetBasis::absolute, "초기화 23:13"},
                        Case{"korean unknown basis", ko, std::nullopt, "초기화 23:13"}}) {
    SCOPED_TRACE(c.name);
    // The same window is reused, so the basis is set anew for each case, including back to empty
    // for the last one.
    window.resetBasis = c.basis;
    const WindowSummaryBadge badge = WindowSummaryBadge::make(window, now, c.language, utc);
    EXPECT_EQ(badge.resetText, c.expected);
    EXPECT_EQ(badge.sourceText, c.language == en ? "Auto" : "자동");
  }
}

}  // namespace
}  // namespace shared_pickers_test
}  // namespace brelt
