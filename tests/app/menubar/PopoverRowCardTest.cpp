/*
 * Checks how a usage window and its row become the texts, colours and bar of a popover card. Small
 * builders make a window relative to kNow, and the make functions turn it into display values for
 * a given moment, value basis, language and time zone. The tests follow the card from its single
 * values to the whole row, including rows that hold no windows. Clock texts are kNow plus or minus
 * an offset, in UTC.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/menubar/PopoverRowCard.h"

namespace brelt {
namespace popover_row_card_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;
const Date kNow(1'700'000'000);  // 2023-11-14 22:13:20 UTC

// An absent percentage leaves the window without any reading, which is the "needs check" state.
// resetIn is in seconds from kNow; a negative value makes a window that has already been reset.
// The reading itself is always 120 seconds old, at 22:11.
DisplayWindowSnapshot window(std::optional<double> remainingPercent, std::optional<double> resetIn = std::nullopt) {
  DisplayWindowSnapshot w;
  w.windowKey = "five_hour";
  w.windowLabel = "5h";
  if (remainingPercent) w.remaining = RemainingValue{RemainingKind::percent, *remainingPercent, std::nullopt};
  w.observedAt = kNow.addingTimeInterval(-120);
  if (resetIn) w.resetsAt = kNow.addingTimeInterval(*resetIn);
  return w;
}

PopoverWindowProgressRow rowOf(const DisplayWindowSnapshot& w, UsageValueBasis basis = UsageValueBasis::remaining,
                               ResolvedAppLanguage language = en) {
  return PopoverWindowProgressRow::make(w, kNow, basis, true, language, TimeZone::utc());
}

// The limits include their own value: 15 is still red and 35 still orange, while 35.5 is green.
// States without a percentage get a fixed colour, and among text statuses "unavailable" is set
// apart in the muted one.
TEST(PopoverRowCardTest, ValueColourFollowsTheRemainingPercentWhateverTheBasis) {
  struct Case {
    const char* name;
    EffectiveWindowStatus status;
    MenuBarColor expected;
  };
  const Case cases[] = {
      {"10 left", EffectiveWindowStatus::availablePercent(10), MenuBarColor::red},
      {"exactly 15", EffectiveWindowStatus::availablePercent(15), MenuBarColor::red},
      {"20 left", EffectiveWindowStatus::availablePercent(20), MenuBarColor::orange},
      {"30 left", EffectiveWindowStatus::availablePercent(30), MenuBarColor::orange},
      {"exactly 35", EffectiveWindowStatus::availablePercent(35), MenuBarColor::orange},
      {"35.5", EffectiveWindowStatus::availablePercent(35.5), MenuBarColor::green},
      {"amount", EffectiveWindowStatus::availableAmount(2, std::nullopt), MenuBarColor::primary},
      {"unavailable", EffectiveWindowStatus::statusOrResetOnly("unavailable", std::nullopt, std::nullopt, std::nullopt),
       MenuBarColor::secondary},
      {"other status", EffectiveWindowStatus::statusOrResetOnly("blocked", std::nullopt, std::nullopt, std::nullopt),
       MenuBarColor::orange},
      {"awaiting", EffectiveWindowStatus::awaitingRefresh(kNow, std::nullopt), MenuBarColor::orange},
      {"needs check", EffectiveWindowStatus::needsCheck(), MenuBarColor::secondary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PopoverWindowProgressRow::colorForStatus(c.status), c.expected);
  }
}

// Under the used basis both text and bar turn to 100 minus the remaining share, while the colour
// keeps judging what remains. With 10 left the bar is filled to 90 and is red; judged by the bar's
// 90 it would come out green.
TEST(PopoverRowCardTest, BarAndValueFollowTheBasisButTheColourDoesNot) {
  struct Case {
    const char* name;
    double remaining;
    UsageValueBasis basis;
    std::string value;
    double bar;
    MenuBarColor color;
  };
  for (const Case& c : {Case{"remaining 80", 80, UsageValueBasis::remaining, "80% left", 80, MenuBarColor::green},
                        Case{"used, 80 left", 80, UsageValueBasis::used, "20% used", 20, MenuBarColor::green},
                        Case{"used, 30 left", 30, UsageValueBasis::used, "70% used", 70, MenuBarColor::orange},
                        Case{"used, 10 left", 10, UsageValueBasis::used, "90% used", 90, MenuBarColor::red}}) {
    SCOPED_TRACE(c.name);
    const auto row = rowOf(window(c.remaining), c.basis);
    EXPECT_EQ(row.valueText, c.value);
    // Guards the dereference below; barPercent is empty for windows without a current percentage.
    ASSERT_TRUE(row.barPercent);
    EXPECT_DOUBLE_EQ(*row.barPercent, c.bar);
    EXPECT_EQ(row.valueColor, c.color);
  }
  EXPECT_FALSE(rowOf(window(std::nullopt)).barPercent) << "a window needing a check has no bar";
}

// On a 300 wide track 0.5 percent would be 1.5, too thin to notice, so 4 is used. Exactly 0 stays
// 0 and gets no minimum. Values outside 0 to 100 are clamped, and NaN, which fails ordinary
// comparisons, must come out as 0.
TEST(PopoverRowCardTest, ProgressBarFillHasAMinimumWidthAndClampsTheShare) {
  struct Case {
    const char* name;
    double percent;
    double expected;
  };
  for (const Case& c : {Case{"empty", 0, 0}, Case{"sliver", 0.5, 4}, Case{"half", 50, 150}, Case{"over", 130, 300},
                        Case{"negative", -5, 0}, Case{"not a number", std::nan(""), 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(QuotaProgressBar::fillWidth(c.percent, 300), c.expected);
  }
}

TEST(PopoverRowCardTest, ResetTextIsACountdownUntilLessThanASecondIsLeft) {
  struct Case {
    const char* name;
    std::optional<double> resetIn;
    ResolvedAppLanguage language;
    std::optional<std::string> expected;
  };
  // Two hours and five minutes after 22:13:20 is 00:18:20 on the next day, so the date is added;
  // 22:43 is the same day and goes without. From half a second before the reset onwards the
  // countdown gives way to the plain time.
  const Case cases[] = {
      {"two hours ahead, next day", 2 * 3600 + 5 * 60, en, "in 2h 5m (11/15 00:18)"},
      {"korean", 30 * 60, ko, "30분 후 (22:43)"},
      {"under a second", 0.5, en, "Resets 22:13"},
      {"past, korean", -60, ko, "초기화 22:12"},
      {"no reset", std::nullopt, en, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rowOf(window(50, c.resetIn), UsageValueBasis::remaining, c.language).resetText, c.expected);
  }
}

TEST(PopoverRowCardTest, ExpiredWindowShowsNoBarAndItsPreviousNumberInTheBasis) {
  // 40 percent left would be green in a live window. The reset 60 seconds ago makes the number
  // outdated, so the colour is orange and the number moves to the "previous" text.
  DisplayWindowSnapshot w = window(40, -60);
  const auto remaining = rowOf(w);
  EXPECT_EQ(remaining.valueColor, MenuBarColor::orange);
  EXPECT_FALSE(remaining.barPercent);
  EXPECT_EQ(remaining.previousText, "Previously 40% left");
  EXPECT_EQ(rowOf(w, UsageValueBasis::used, ko).previousText, "이전 사용 60%");

  // An amount is passed on as it was read.
  w.remaining = RemainingValue{RemainingKind::amount, 12, "credits"};
  EXPECT_EQ(rowOf(w, UsageValueBasis::used).previousText, "Previously 12% used");
  // Nothing was ever read: no previous number.
  w.remaining.reset();
  // Same expired window, but with the reading removed.
  EXPECT_FALSE(rowOf(w).previousText);
}

// A window without a set source reads as "Auto"; only the manual check changes the word. The time
// is that of the reading, 22:11, not of kNow.
TEST(PopoverRowCardTest, LastLineSaysWhenAndHowTheWindowWasRead) {
  DisplayWindowSnapshot w = window(50);
  EXPECT_EQ(rowOf(w).observedText, "Checked 22:11");
  EXPECT_EQ(rowOf(w).sourceText, "Auto");
  w.source = ObservationSource::manualCheck;
  EXPECT_EQ(rowOf(w, UsageValueBasis::remaining, ko).sourceText, "직접 확인");
  EXPECT_EQ(rowOf(w, UsageValueBasis::remaining, ko).observedText, "22:11 확인");
}

// Scope code is what yields the "Coding" badge below. The id is moved from last because r.id is
// copied from it first.
DisplayRowSnapshot row(std::string bucketId, std::vector<DisplayWindowSnapshot> windows) {
  DisplayRowSnapshot r;
  r.id = bucketId;
  r.provider = AIProvider::google;
  r.scope = UsageScope::code;
  r.title = "Gemini";
  r.bucketId = std::move(bucketId);
  r.windows = std::move(windows);
  return r;
}

// Without windows the card shows the check text plus one hint line. A recorded failure replaces
// the hint and turns it orange, but the check text stays.
TEST(PopoverRowCardTest, RowWithoutWindowsAsksForACheckOrNamesTheLastFailure) {
  DisplayRowSnapshot empty = row("chat", {});
  const auto hint = PopoverRowCard::make(empty, kNow, UsageValueBasis::remaining, en, TimeZone::utc());
  EXPECT_EQ(hint.badge, (ScopeBadge{"Coding", MenuBarColor::teal}));
  EXPECT_EQ(hint.checkText, "Check");
  EXPECT_EQ(hint.hint, (PopoverRowCard::Hint{"Click to check the account connection and automatic checks",
                                             MenuBarColor::secondary}));
  EXPECT_TRUE(hint.windows.empty());

  // 300 seconds before kNow is 22:08:20.
  empty.lastFailureAt = kNow.addingTimeInterval(-300);
  EXPECT_EQ(PopoverRowCard::make(empty, kNow, UsageValueBasis::remaining, en, TimeZone::utc()).hint,
            (PopoverRowCard::Hint{"Last check failed (22:08)", MenuBarColor::orange}));
  const auto korean = PopoverRowCard::make(empty, kNow, UsageValueBasis::remaining, ko, TimeZone::utc());
  EXPECT_EQ(korean.checkText, "확인 필요");
  EXPECT_EQ(korean.hint, (PopoverRowCard::Hint{"마지막 조회 실패 (22:08 확인)", MenuBarColor::orange}));
}

// Ids ending in the period, in either letter case, already tell which window is meant, so the
// label is left out. The group id and "chat" name no period and keep it. All rows here are Google
// rows.
TEST(PopoverRowCardTest, GooglePeriodBucketsLeaveOutTheWindowLabel) {
  struct Case {
    const char* bucketId;
    bool showsLabel;
  };
  for (const Case& c : {Case{"gemini-5h", false}, Case{"3P-Weekly", false}, Case{"gemini-weekly", false},
                        Case{"antigravity-group-gemini", true}, Case{"chat", true}}) {
    SCOPED_TRACE(c.bucketId);
    const auto card = PopoverRowCard::make(row(c.bucketId, {window(50), window(60)}), kNow, UsageValueBasis::remaining,
                                           en, TimeZone::utc());
    // A row with windows must show neither the check text nor a hint.
    EXPECT_FALSE(card.checkText);
    EXPECT_FALSE(card.hint);
    ASSERT_EQ(card.windows.size(), 2u);
    EXPECT_EQ(card.windows[0].windowLabel.has_value(), c.showsLabel);
  }
}

}  // namespace
}  // namespace popover_row_card_test
}  // namespace brelt
