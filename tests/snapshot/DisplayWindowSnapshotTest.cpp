/*
 * Checks what one usage window means at a given instant and how that is put into words. A window
 * first resolves to an effective status, which depends on its reset time, its number, its provider
 * status and any carried earlier reading; the displayed text follows from that status. Further
 * tests cover the rounding of percents and amounts, the pace of use against elapsed time, and
 * JSON. Every instant is derived from fixed dates, and a window is built by a helper, so each
 * table row shows just the inputs that matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "snapshot/DisplayRowSnapshot.h"
#include "snapshot/DisplayWindowSnapshot.h"
#include "snapshot/ProviderStatusCode.h"

namespace brelt {
namespace display_window_snapshot_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const Date kNow(1'741'352'400);
// 2400 s, or 40 minutes, before kNow. Its written form, 2025-03-07T12:20:00Z, appears in the JSON
// check at the end.
const Date kObserved(1'741'350'000);

using Status = EffectiveWindowStatus;

// The source defaults to the Claude command because it affects how a status is normalised; rows
// that need the Codex rule pass their own source.
DisplayWindowSnapshot window(std::optional<RemainingValue> remaining, std::optional<Date> resetsAt = std::nullopt,
                             std::optional<std::string> status = std::nullopt,
                             ObservationSource source = ObservationSource::claudeUsageCommand) {
  DisplayWindowSnapshot w;
  w.windowKey = "five_hour";
  w.windowLabel = "5h";
  w.remaining = std::move(remaining);
  w.providerStatus = std::move(status);
  w.source = source;
  w.observedAt = kObserved;
  w.resetsAt = resetsAt;
  return w;
}

RemainingValue percent(double v) { return {RemainingKind::percent, v, std::nullopt}; }
RemainingValue amount(double v, std::optional<std::string> unit = std::nullopt) {
  return {RemainingKind::amount, v, std::move(unit)};
}

TEST(DisplayWindowSnapshotTest, EffectiveStatus) {
  // Equal to what a window built by the helper with 42 percent turns into once it expires: its own
  // number, observation time and source. That lets the first row compare against it directly.
  const PreviousNumericSnapshot carried{percent(42), kObserved, ObservationSource::claudeUsageCommand};
  struct Case {
    const char* name;
    DisplayWindowSnapshot window;
    Status expected;
  };
  DisplayWindowSnapshot withPrevious = window(std::nullopt, kNow);
  // The carried reading has another value, date and source than the window defaults, so a mix-up
  // between the two would show.
  withPrevious.previousNumericObservation =
      PreviousNumericSnapshot{percent(10), Date(1), ObservationSource::manualCheck};
  DisplayWindowSnapshot statusWithPrevious = window(std::nullopt, kNow.addingTimeInterval(60), "limited");
  statusWithPrevious.previousNumericObservation = carried;
  statusWithPrevious.resetBasis = ResetBasis::relative;
  // The reset is tested first: at or after it the status awaits a refresh and holds the carried
  // reading, or else the window's own number, even an unusable 150 percent. Before it, a percent
  // counts from 0 to 100 inclusive and an amount counts when finite and not negative. A number
  // outside those ranges is skipped and the status or reset is used instead, so -1 with status S
  // gives S. With nothing left the result is needsCheck.
  const Case cases[] = {
      {"reset exactly now awaits a refresh", window(percent(42), kNow), Status::awaitingRefresh(kNow, carried)},
      {"one second before the reset shows the percent", window(percent(42), kNow.addingTimeInterval(1)),
       Status::availablePercent(42)},
      {"expired without any reading", window(std::nullopt, kNow.addingTimeInterval(-1)),
       Status::awaitingRefresh(kNow.addingTimeInterval(-1), std::nullopt)},
      {"expired keeps an unusable number too", window(percent(150), kNow),
       Status::awaitingRefresh(
           kNow, PreviousNumericSnapshot{percent(150), kObserved, ObservationSource::claudeUsageCommand})},
      {"expired prefers the carried reading", withPrevious,
       Status::awaitingRefresh(kNow, withPrevious.previousNumericObservation)},
      {"percent 0", window(percent(0)), Status::availablePercent(0)},
      {"percent 100", window(percent(100)), Status::availablePercent(100)},
      {"percent 100.5", window(percent(100.5)), Status::needsCheck()},
      {"percent -0.1", window(percent(-0.1)), Status::needsCheck()},
      {"percent NaN", window(percent(kNaN)), Status::needsCheck()},
      {"percent infinite", window(percent(kInf)), Status::needsCheck()},
      {"amount 0", window(amount(0, "U")), Status::availableAmount(0, "U")},
      {"huge amount", window(amount(1e300)), Status::availableAmount(1e300, std::nullopt)},
      {"infinite amount", window(amount(kInf)), Status::needsCheck()},
      {"negative amount with a status", window(amount(-1), std::nullopt, "S"),
       Status::statusOrResetOnly("S", std::nullopt, std::nullopt, std::nullopt)},
      {"empty status is not nothing", window(std::nullopt, std::nullopt, ""),
       Status::statusOrResetOnly("", std::nullopt, std::nullopt, std::nullopt)},
      {"status normalised", window(std::nullopt, std::nullopt, "미제공"),
       Status::statusOrResetOnly("unavailable", std::nullopt, std::nullopt, std::nullopt)},
      {"reset only, with the carried reading", statusWithPrevious,
       Status::statusOrResetOnly("limited", kNow.addingTimeInterval(60), ResetBasis::relative, carried)},
      {"nothing at all", window(std::nullopt), Status::needsCheck()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.window.effectiveStatus(kNow), c.expected);
  }
  EXPECT_TRUE(window(percent(1), kNow).effectiveStatus(kNow).isExpired());
  // Just percents can be compared between windows; an amount of the same size yields no value,
  // since its unit has no common scale.
  EXPECT_EQ(window(percent(37)).effectiveStatus(kNow).comparablePercent(), 37);
  EXPECT_EQ(window(amount(37)).effectiveStatus(kNow).comparablePercent(), std::nullopt);
  EXPECT_TRUE(window(std::nullopt, std::nullopt, "unavailable").effectiveStatus(kNow).isUnavailable());
  EXPECT_FALSE(window(std::nullopt, kNow.addingTimeInterval(5)).effectiveStatus(kNow).isUnavailable());
}

// 미적용 maps to unavailable when Codex reported it, but stays as written from the Claude command,
// while 미제공 maps in both this test's manual check and the Claude window above. Matching is exact,
// so a capitalised Unavailable is left alone, and an absent status stays absent.
TEST(DisplayWindowSnapshotTest, StatusNormalisationDependsOnTheSource) {
  using ProviderStatusCode::normalized;
  EXPECT_EQ(normalized("미적용", ObservationSource::codexAppServer), "unavailable");
  EXPECT_EQ(normalized("미적용", ObservationSource::claudeUsageCommand), "미적용");
  EXPECT_EQ(normalized("미제공", ObservationSource::manualCheck), "unavailable");
  EXPECT_EQ(normalized("Unavailable", ObservationSource::codexAppServer), "Unavailable");
  EXPECT_EQ(normalized(std::nullopt, ObservationSource::codexAppServer), std::nullopt);
  EXPECT_EQ(ProviderStatusCode::displayText("unavailable", ko), "미제공");
  EXPECT_EQ(ProviderStatusCode::displayText("unavailable", en), "N/A");
  // The display step translates the normalised code alone. Text that skipped normalisation passes
  // through unchanged, even in English.
  EXPECT_EQ(ProviderStatusCode::displayText("미제공", en), "미제공");
}

// Percents are rounded after the basis is applied: 42.5 left shows 43, and 100 - 42.5 = 57.5 used
// shows 58, so the two texts need not add up to 100. An amount ignores the basis. It drops its
// decimals when almost whole, as 7.0004 does, and otherwise keeps one, so 2.96 gives 3.0. A blank
// unit counts as missing, but a unit with any visible text keeps its spaces and line break.
TEST(DisplayWindowSnapshotTest, PrimaryValueTexts) {
  struct Case {
    const char* name;
    DisplayWindowSnapshot window;
    UsageValueBasis basis;
    const char* ko;
    const char* en;
  };
  const auto R = UsageValueBasis::remaining;
  const auto U = UsageValueBasis::used;
  const Case cases[] = {
      {"percent remaining, half away from zero", window(percent(42.5)), R, "잔여 43%", "43% left"},
      {"percent used: 100 - 42.5 = 57.5 gives 58", window(percent(42.5)), U, "사용 58%", "58% used"},
      {"percent 0 used", window(percent(0)), U, "사용 100%", "100% used"},
      {"percent 0.4 remaining", window(percent(0.4)), R, "잔여 0%", "0% left"},
      {"amount near whole", window(amount(7.0004, "U")), R, "7 U", "7 U"},
      {"amount with one decimal", window(amount(12.5, "U")), U, "12.5 U", "12.5 U"},
      {"amount rounds to one decimal", window(amount(2.96, "U")), R, "3.0 U", "3.0 U"},
      {"blank unit", window(amount(7, "  ")), R, "7 (단위 미제공)", "7 (no unit)"},
      {"no unit", window(amount(7)), R, "7 (단위 미제공)", "7 (no unit)"},
      {"unit kept untrimmed", window(amount(7, " credits\n")), R, "7  credits\n", "7  credits\n"},
      {"huge amount written in full", window(amount(1e20, "U")), R, "100000000000000000000 U",
       "100000000000000000000 U"},
      {"negative amount with status", window(amount(-1), std::nullopt, "S"), R, "S", "S"},
      {"unavailable", window(std::nullopt, std::nullopt, "unavailable"), R, "미제공", "N/A"},
      {"미적용 from Codex", window(std::nullopt, std::nullopt, "미적용", ObservationSource::codexAppServer), R,
       "미제공", "N/A"},
      {"미적용 from a Claude report", window(std::nullopt, std::nullopt, "미적용"), R, "미적용", "미적용"},
      {"empty status, no reset", window(std::nullopt, std::nullopt, ""), R, "확인 필요", "Check"},
      {"empty status with a reset", window(std::nullopt, kNow.addingTimeInterval(60), ""), R, "초기화 예정",
       "Resets soon"},
      {"awaiting refresh", window(percent(42), kNow), U, "갱신 대기", "Awaiting refresh"},
      {"needs check", window(percent(kNaN)), R, "확인 필요", "Check"},
  };
  // Both languages run on the same window, so a row also shows that provider text such as S is not
  // translated.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.window.formattedPrimaryValue(kNow, c.basis, ko), c.ko);
    EXPECT_EQ(c.window.formattedPrimaryValue(kNow, c.basis, en), c.en);
  }
}

// Converting a double that is not finite or does not fit into an integer is undefined in C++, so
// these values probe the formatting for it. The largest 64-bit integer is about 9.22e18, which
// makes 9.3e18 just too big on either side of zero.
TEST(DisplayWindowSnapshotTest, PercentAndAmountTextsNeverCrash) {
  const double values[] = {kNaN, kInf, -kInf, 1e300, -1e300, 9.3e18, -9.3e18, -0.0, -0.4, -0.5, 2.5};
  for (double v : values) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(formatPercent(UsageValueBasis::remaining, v, en).empty());
    EXPECT_FALSE(formatPercentFromRemaining(UsageValueBasis::used, v, ko).empty());
    EXPECT_FALSE(formatAmount(v, "U", en).empty());
  }
  // Halves round away from zero: -0.4 goes to 0 and must lose its minus sign, while -0.5 goes to
  // -1.
  EXPECT_EQ(formatPercent(UsageValueBasis::remaining, -0.4, en), "0% left");
  EXPECT_EQ(formatPercent(UsageValueBasis::remaining, -0.5, en), "-1% left");
  // formatPercent takes the value as already being in the given basis: 2.5 used is rounded to 3
  // and not turned into 97.5.
  EXPECT_EQ(formatPercent(UsageValueBasis::used, 2.5, en), "3% used");
  // Values that are not finite print as 0 here, as the infinite amount below does too.
  EXPECT_EQ(formatPercent(UsageValueBasis::remaining, kNaN, en), "0% left");
  EXPECT_EQ(formatPercent(UsageValueBasis::remaining, 9.3e18, en), "9300000000000000000% left");
  EXPECT_EQ(formatAmount(kInf, std::nullopt, en), "0 (no unit)");
}

TEST(DisplayWindowSnapshotTest, PaceAtItsBorders) {
  // Builds a window by the percent left and the minutes until its reset. With the default key and
  // no duration the length comes from the key: five_hour means 300 minutes, so a reset in 150
  // minutes puts the elapsed share at 50 percent.
  auto paced = [](double left, double minutesToReset, std::string key = "five_hour",
                  std::optional<std::int64_t> duration = std::nullopt) {
    DisplayWindowSnapshot w = window(percent(left), kNow.addingTimeInterval(minutesToReset * 60));
    w.windowKey = std::move(key);
    w.windowDurationMinutes = duration;
    return w.paceInsight(kNow);
  };
  struct Case {
    const char* name;
    std::optional<WindowPaceInsight> insight;
    std::optional<WindowPaceState> state;
    double elapsed;
    double used;
  };
  // The state depends on d, the used percent minus the elapsed percent. With 32 left, used is 68
  // and d = 68 - 50 = 18, which is already fast; 32.5 left gives 17.5 and stays steady, and -18 is
  // already relaxed. A reset 600 minutes away in a 300-minute window holds elapsed at 0 instead of
  // going negative. A duration of zero or less gives no insight, even when the key alone would
  // supply one. INT64_MAX minutes would overflow if turned into seconds as an integer.
  const Case cases[] = {
      {"used 60 at elapsed 50", paced(40, 150), WindowPaceState::steady, 50, 60},
      {"used 80", paced(20, 150), WindowPaceState::fast, 50, 80},
      {"used 5", paced(95, 150), WindowPaceState::relaxed, 50, 5},
      {"d = 18 exactly", paced(32, 150), WindowPaceState::fast, 50, 68},
      {"d = -18 exactly", paced(68, 150), WindowPaceState::relaxed, 50, 32},
      {"just inside steady", paced(32.5, 150), WindowPaceState::steady, 50, 67.5},
      {"reset farther than the window", paced(50, 600), WindowPaceState::fast, 0, 50},
      {"weekly by key", paced(50, 5040, "seven_day"), WindowPaceState::steady, 50, 50},
      {"given duration wins over the key", paced(50, 30, "five_hour", 60), WindowPaceState::steady, 50, 50},
      {"unknown key, no duration", paced(50, 150, "primary"), std::nullopt, 0, 0},
      {"duration 0", paced(50, 150, "five_hour", 0), std::nullopt, 0, 0},
      {"negative duration", paced(50, 150, "five_hour", -300), std::nullopt, 0, 0},
      {"huge duration", paced(50, 150, "x", INT64_MAX), WindowPaceState::relaxed, 100, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.insight.has_value(), c.state.has_value());
    // Rows that expect no insight are done here; the ASSERT above has made sure that insight and
    // state are both absent.
    if (!c.insight) continue;
    EXPECT_EQ(c.insight->state, *c.state);
    // The elapsed share comes from a division and needs a tolerance; the used and remaining
    // percents are plain differences from 100 with exact results for these inputs.
    EXPECT_NEAR(c.insight->elapsedPercent, c.elapsed, 1e-9);
    EXPECT_NEAR(c.insight->remainingTimePercent, 100 - c.elapsed, 1e-9);
    EXPECT_EQ(c.insight->usedPercent, c.used);
    EXPECT_EQ(c.insight->remainingPercent, 100 - c.used);
  }
  // No insight without a percent, at or after the reset, or without a reset.
  EXPECT_FALSE(window(percent(50), kNow).paceInsight(kNow));
  EXPECT_FALSE(window(percent(50)).paceInsight(kNow));
  EXPECT_FALSE(window(amount(50), kNow.addingTimeInterval(60)).paceInsight(kNow));
  // A NaN reset compares false with everything, so it must not slip through as a time still ahead.
  EXPECT_FALSE(window(percent(50), Date(kNaN)).paceInsight(kNow));
  // An infinite reset is still ahead, and the remaining share is held at 100.
  auto far = window(percent(50), Date(kInf)).paceInsight(kNow);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->remainingTimePercent, 100);
  const WindowPaceInsight insight = *paced(40, 150);
  // The marker follows the basis of the bar: elapsed time is set against used percent, and time
  // left against remaining percent, so the two can be compared at the same end.
  EXPECT_EQ(insight.barMarkerPercent(UsageValueBasis::used), insight.elapsedPercent);
  EXPECT_EQ(insight.barMarkerPercent(UsageValueBasis::remaining), insight.remainingTimePercent);
  EXPECT_EQ(shortLabel(WindowPaceState::relaxed, en), "Ahead");
  EXPECT_EQ(shortLabel(WindowPaceState::steady, ko), "적정");
}

TEST(DisplayWindowSnapshotTest, JsonRoundTripAndFailures) {
  DisplayWindowSnapshot full = window(amount(3, "U"), kNow, "ok");
  full.windowDurationMinutes = 300;
  full.resetBasis = ResetBasis::absolute;
  // The carried reading is nested in the window, so this also sends a percent, a date and a source
  // through JSON one level down.
  full.previousNumericObservation = PreviousNumericSnapshot{percent(10), kObserved, ObservationSource::manualCheck};
  for (const auto& w : {window(std::nullopt), full}) {
    auto bytes = json::encode(w);
    ASSERT_TRUE(bytes.ok());
    auto back = json::decode<DisplayWindowSnapshot>(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ(*back, w);
    EXPECT_EQ(back->hashValue(), w.hashValue());
  }
  // Absent optionals are left out of the text entirely, and the date is written as a string
  // although a number is read as well.
  EXPECT_EQ(
      *json::encode(window(std::nullopt)),
      R"({"observedAt":"2025-03-07T12:20:00Z","source":"claudeUsageCommand","windowKey":"five_hour","windowLabel":"5h"})");
  // These texts differ from the accepted one below by a missing label and an unknown source, so
  // those are the causes of failure and not the numeric date. A null reset is fine.
  EXPECT_FALSE(
      json::decode<DisplayWindowSnapshot>(R"({"observedAt":0,"source":"claudeUsageCommand","windowKey":"w"})").ok());
  EXPECT_FALSE(
      json::decode<DisplayWindowSnapshot>(R"({"observedAt":0,"source":"x","windowKey":"w","windowLabel":"l"})").ok());
  EXPECT_TRUE(json::decode<DisplayWindowSnapshot>(
                  R"({"observedAt":0,"source":"manualCheck","windowKey":"w","windowLabel":"l","resetsAt":null})")
                  .ok());
}

}  // namespace
}  // namespace display_window_snapshot_test
}  // namespace brelt
