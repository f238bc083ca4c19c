/*
 * Tests when the next usage refresh is due and how a snapshot is reduced to a signature text. Each
 * recorded refresh compares signatures, and a changed one or a manual refresh restarts the hold.
 * After the hold, unchanged automatic refreshes are counted, and nextPlan() doubles the delay for
 * each up to a ceiling, unless the reset of a window calls for an earlier refresh. Plans depend on
 * what recordRefresh() counted before, so the order of calls matters. Times are passed in as
 * arguments, so no test has to wait.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "snapshot/UsageRefreshScheduler.h"

namespace brelt {
namespace usage_refresh_scheduler_test {
namespace {

constexpr Date kNow(1'700'000'000);
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

RemainingValue percent(double value) { return {RemainingKind::percent, value, std::nullopt}; }
RemainingValue amount(double value, std::optional<std::string> unit) {
  return {RemainingKind::amount, value, std::move(unit)};
}

// The reading is a minute old by default, so a reset up to 59 s in the past still lies after it.
// The pull-forward cases rely on that, as a reset no later than its reading is ignored.
DisplayWindowSnapshot window(std::string key, std::optional<RemainingValue> remaining, std::optional<Date> resetsAt,
                             std::optional<std::string> status = std::nullopt,
                             Date observedAt = kNow.addingTimeInterval(-60)) {
  DisplayWindowSnapshot w;
  w.windowKey = std::move(key);
  w.windowLabel = "label";
  w.remaining = std::move(remaining);
  w.providerStatus = std::move(status);
  w.observedAt = observedAt;
  w.resetsAt = resetsAt;
  return w;
}

DisplayRowSnapshot row(std::string id, std::string bucketId, std::vector<DisplayWindowSnapshot> windows,
                       std::optional<std::string> failureCode = std::nullopt) {
  DisplayRowSnapshot r;
  r.id = std::move(id);
  r.title = "title";
  r.bucketId = std::move(bucketId);
  r.windows = std::move(windows);
  r.failureCode = std::move(failureCode);
  return r;
}

ProviderSnapshotSection section(AIProvider provider, std::string accountKey, std::vector<DisplayRowSnapshot> rows,
                                std::optional<std::string> authNotice = std::nullopt) {
  ProviderSnapshotSection s;
  s.provider = provider;
  s.accountKey = std::move(accountKey);
  s.accountAlias = "alias";
  s.rows = std::move(rows);
  s.authNotice = std::move(authNotice);
  // row() leaves the provider at its default, so the rows take it from their section here.
  for (auto& r : s.rows) r.provider = provider;
  return s;
}

WidgetSnapshotV1 snapshotOf(std::vector<ProviderSnapshotSection> sections) {
  WidgetSnapshotV1 s;
  s.generatedAt = kNow;
  s.providers = std::move(sections);
  return s;
}

/// Resets at 1,700,000,030 s, minute 28,333,333.83, written as 28333334.
constexpr Date kReset(1'700'000'030);

// Sections, rows and windows are stored in an order other than the signature's, so the expected
// text also shows the sorting. Tests reach into this value by position: section 0 is Google, whose
// first row holds the full weekly window, 1 is OpenAI without rows, and 2 is Anthropic.
WidgetSnapshotV1 example() {
  return snapshotOf({
      section(AIProvider::google, "acct-g",
              {row("r2", "bucket-a",
                   {window("weekly", percent(100), kReset, "limited"), window("seven_day", std::nullopt, std::nullopt)},
                   "timeout"),
               row("r1", "bucket-z", {window("x", amount(12.25, "U"), kReset)})},
              "Sign in again"),
      section(AIProvider::openai, "acct-o", {}),
      section(AIProvider::anthropic, "acct-a",
              {row("five", "five", {window("five_hour", percent(42.04), kReset, "ok")})}),
  });
}

TEST(UsageRefreshSchedulerSignatureTest, ExampleText) {
  // Rows sort by their id, which is not written itself: r1 comes before r2, although their lines
  // show bucket-z before bucket-a. Values are rounded to one decimal, so 42.04 becomes 42.0 and
  // 12.25 becomes 12.3. A full percent window writes nil for its reset even when it has one, as
  // weekly does. Line breaks stand between lines, with none at the end.
  EXPECT_EQ(UsageRefreshScheduler::snapshotSignature(example()),
            "P:anthropic|acct-a|\n"
            "R:five|\n"
            "W:five_hour|percent:42.0:|ok|28333334\n"
            "P:google|acct-g|Sign in again\n"
            "R:bucket-z|\n"
            "W:x|amount:12.3:U||28333334\n"
            "R:bucket-a|timeout\n"
            "W:seven_day|nil||nil\n"
            "W:weekly|percent:100.0:|limited|nil\n"
            "P:openai|acct-o|");
  EXPECT_EQ(UsageRefreshScheduler::snapshotSignature(snapshotOf({})), "");
}

TEST(UsageRefreshSchedulerSignatureTest, WhatCountsAsAChange) {
  using Change = std::function<void(WidgetSnapshotV1&)>;
  // The return type must be spelled out, because a lambda would otherwise return by value and the
  // changes would go to a copy of the window.
  auto firstWindow = [](WidgetSnapshotV1& s) -> DisplayWindowSnapshot& { return s.providers[2].rows[0].windows[0]; };
  struct Case {
    const char* name;
    Change change;
    bool sameSignature;
  };
  // The cases marked true change something that the signature leaves out, rounds away or sorts.
  // Moving the reset back by 9 s gives minute 28,333,333.68, still written as 28333334, while 60 s
  // more gives 28333335. The weekly window is at 100 percent, so its reset can move by a day
  // without effect.
  const Case cases[] = {
      {"generation time", [](WidgetSnapshotV1& s) { s.generatedAt = kNow.addingTimeInterval(999); }, true},
      {"row title", [](WidgetSnapshotV1& s) { s.providers[0].rows[0].title = "other"; }, true},
      {"alias and plan",
       [](WidgetSnapshotV1& s) {
         s.providers[0].accountAlias = "x";
         s.providers[0].planLabel = "pro";
       },
       true},
      {"observation time", [&](WidgetSnapshotV1& s) { firstWindow(s).observedAt = kNow; }, true},
      {"42.0 instead of 42.04", [&](WidgetSnapshotV1& s) { firstWindow(s).remaining = percent(42.0); }, true},
      {"reset within the same minute",
       [&](WidgetSnapshotV1& s) { firstWindow(s).resetsAt = kReset.addingTimeInterval(-9); }, true},
      {"reset of a full window moves",
       [](WidgetSnapshotV1& s) { s.providers[0].rows[0].windows[0].resetsAt = kReset.addingTimeInterval(86400); },
       true},
      {"sections stored in another order", [](WidgetSnapshotV1& s) { std::swap(s.providers[0], s.providers[2]); },
       true},
      {"rows and windows in another order",
       [](WidgetSnapshotV1& s) {
         std::swap(s.providers[0].rows[0], s.providers[0].rows[1]);
         std::swap(s.providers[0].rows[1].windows[0], s.providers[0].rows[1].windows[1]);
       },
       true},
      {"42.1 instead of 42.04", [&](WidgetSnapshotV1& s) { firstWindow(s).remaining = percent(42.05); }, false},
      {"failure code", [](WidgetSnapshotV1& s) { s.providers[0].rows[0].failureCode = "other"; }, false},
      {"provider status", [&](WidgetSnapshotV1& s) { firstWindow(s).providerStatus = std::nullopt; }, false},
      {"unit", [](WidgetSnapshotV1& s) { s.providers[0].rows[1].windows[0].remaining->unit = "credits"; }, false},
      {"kind", [&](WidgetSnapshotV1& s) { firstWindow(s).remaining->kind = RemainingKind::amount; }, false},
      {"reset in the next minute",
       [&](WidgetSnapshotV1& s) { firstWindow(s).resetsAt = kReset.addingTimeInterval(60); }, false},
      {"sign-in notice", [](WidgetSnapshotV1& s) { s.providers[1].authNotice = "n"; }, false},
  };
  const std::string original = UsageRefreshScheduler::snapshotSignature(example());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = example();
    c.change(changed);
    EXPECT_EQ(UsageRefreshScheduler::snapshotSignature(changed) == original, c.sameSignature);
  }
}

TEST(UsageRefreshSchedulerSignatureTest, OutlandishValuesGiveADeterministicText) {
  struct Case {
    const char* name;
    double value;
    double reset;
    const char* line;
  };
  // A minute count outside the 64-bit range is clamped to the nearer end, whereas a reset that is
  // not a number becomes nil and such a value becomes 0.0. Multiplying 1.7e308 by ten overflows a
  // double; that case has no expected line and checks only that two calls agree.
  const Case cases[] = {
      {"reset beyond a 64-bit minute count", 50, 1e300, "W:w|percent:50.0:||9223372036854775807"},
      {"reset at minus infinity", 50, -kInfinity, "W:w|percent:50.0:||-9223372036854775808"},
      {"reset not a number", 50, kNaN, "W:w|percent:50.0:||nil"},
      {"value not a number", kNaN, 60, "W:w|percent:0.0:||1"},
      {"value too large to scale", 1.7e308, 60, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s =
        snapshotOf({section(AIProvider::openai, "a", {row("r", "b", {window("w", percent(c.value), Date(c.reset))})})});
    const std::string signature = UsageRefreshScheduler::snapshotSignature(s);
    EXPECT_EQ(signature, UsageRefreshScheduler::snapshotSignature(s));
    if (c.line) {
      EXPECT_EQ(signature, std::string("P:openai|a|\nR:b|\n") + c.line);
    }
  }
}

// GoogleTest does not allow TEST and TEST_F under one suite name, so the tests without this
// fixture use other names. Each TEST_F gets a new scheduler, but the rows of a table inside one
// share it.
class UsageRefreshSchedulerTest : public ::testing::Test {
 protected:
  /// The controller's durations: hold 1800 s, ceiling 3600 s, grace 60 s, minimum delay 5 s.
  UsageRefreshScheduler scheduler{kNow, 1800, 3600, 60, 5};
  // The only window has no reset, so a plan made from this snapshot cannot be pulled forward.
  WidgetSnapshotV1 quiet =
      snapshotOf({section(AIProvider::openai, "a", {row("r", "b", {window("w", percent(50), std::nullopt)})})});

  /// After the first record at kNow, `cycles` unchanged automatic refreshes after the hold.
  Date backOff(int cycles) {
    scheduler.recordRefresh(quiet, false, kNow);
    Date at = kNow.addingTimeInterval(1800);
    for (int i = 0; i < cycles; ++i) {
      scheduler.recordRefresh(quiet, false, at);
      at = at.addingTimeInterval(60);
    }
    return at;
  }
};

TEST_F(UsageRefreshSchedulerTest, StartsWithAFreshHold) {
  EXPECT_EQ(scheduler.activeUntil(), kNow.addingTimeInterval(1800));
  EXPECT_FALSE(scheduler.lastSignature().has_value());
  EXPECT_EQ(scheduler.unchangedCycles(), 0);
  EXPECT_EQ(scheduler.minDelaySeconds(), 5);
}

TEST_F(UsageRefreshSchedulerTest, RecordingRefreshes) {
  // With no earlier signature to compare, the first refresh counts as a change and restarts the
  // hold, which then ends at 10 + 1800 = 1810.
  scheduler.recordRefresh(quiet, false, kNow.addingTimeInterval(10));
  EXPECT_EQ(scheduler.lastSignature(), UsageRefreshScheduler::snapshotSignature(quiet));
  EXPECT_EQ(scheduler.unchangedCycles(), 0);
  EXPECT_EQ(scheduler.activeUntil(), kNow.addingTimeInterval(1810));

  scheduler.recordRefresh(quiet, false, kNow.addingTimeInterval(1809));
  EXPECT_EQ(scheduler.unchangedCycles(), 0) << "within the hold nothing counts";
  EXPECT_EQ(scheduler.activeUntil(), kNow.addingTimeInterval(1810));

  // The hold is over at exactly kNow + 1810, so the first of these calls already counts. Eleven
  // calls leave the counter at 10, its upper limit.
  for (int i = 0; i < 11; ++i) scheduler.recordRefresh(quiet, false, kNow.addingTimeInterval(1810 + i));
  EXPECT_EQ(scheduler.unchangedCycles(), 10);

  scheduler.recordRefresh(quiet, true, kNow.addingTimeInterval(2000));
  EXPECT_EQ(scheduler.unchangedCycles(), 0) << "a manual refresh restarts the hold";
  EXPECT_EQ(scheduler.activeUntil(), kNow.addingTimeInterval(3800));

  scheduler.recordRefresh(quiet, false, kNow.addingTimeInterval(3800));
  EXPECT_EQ(scheduler.unchangedCycles(), 1);
  auto changed = quiet;
  changed.providers[0].rows[0].windows[0].remaining = percent(40);
  scheduler.recordRefresh(changed, false, kNow.addingTimeInterval(3900));
  EXPECT_EQ(scheduler.unchangedCycles(), 0);
  EXPECT_EQ(scheduler.lastSignature(), UsageRefreshScheduler::snapshotSignature(changed));
  EXPECT_EQ(scheduler.activeUntil(), kNow.addingTimeInterval(5700));
}

TEST_F(UsageRefreshSchedulerTest, ExternalChangeAndResetActivity) {
  backOff(3);
  scheduler.noteExternalChange(example(), kNow.addingTimeInterval(5000));
  EXPECT_EQ(scheduler.lastSignature(), UsageRefreshScheduler::snapshotSignature(example()));
  EXPECT_EQ(scheduler.unchangedCycles(), 0);
  EXPECT_EQ(scheduler.activeUntil(), kNow.addingTimeInterval(6800));

  // The last signature is now that of example(), so the first refresh in backOff() is a change
  // again. resetActivity() then clears the count and restarts the hold but keeps the signature,
  // while noteExternalChange() replaces it.
  backOff(2);
  scheduler.resetActivity(kNow.addingTimeInterval(9000));
  EXPECT_EQ(scheduler.unchangedCycles(), 0);
  EXPECT_EQ(scheduler.lastSignature(), UsageRefreshScheduler::snapshotSignature(quiet));
  EXPECT_EQ(scheduler.activeUntil(), kNow.addingTimeInterval(10800));
}

TEST_F(UsageRefreshSchedulerTest, BackOffSequenceAndBadges) {
  struct Case {
    const char* name;
    UsageRefreshInterval base;
    int cycles;
    double delay;
    const char* en;  // nullptr: regular, no badge
    const char* ko;
  };
  // The delay is the base doubled once per cycle and capped at 3600 s: one minute after 5 cycles
  // is 60 × 32 = 1920 s, and after 6 it would be 3840 s. One hour is the ceiling already, so its
  // plan stays regular and has no badge.
  const Case cases[] = {
      {"one minute, no cycle", UsageRefreshInterval::oneMinute, 0, 60, nullptr, nullptr},
      {"one minute, 1 cycle", UsageRefreshInterval::oneMinute, 1, 120, "Eased to 2 min", "완화 2분"},
      {"one minute, 2 cycles", UsageRefreshInterval::oneMinute, 2, 240, "Eased to 4 min", "완화 4분"},
      {"one minute, 3 cycles", UsageRefreshInterval::oneMinute, 3, 480, "Eased to 8 min", "완화 8분"},
      {"one minute, 4 cycles", UsageRefreshInterval::oneMinute, 4, 960, "Eased to 16 min", "완화 16분"},
      {"one minute, 5 cycles", UsageRefreshInterval::oneMinute, 5, 1920, "Eased to 32 min", "완화 32분"},
      {"one minute, 6 cycles: the ceiling", UsageRefreshInterval::oneMinute, 6, 3600, "Eased to 1 hour", "완화 1시간"},
      {"one minute, 11 cycles", UsageRefreshInterval::oneMinute, 11, 3600, "Eased to 1 hour", "완화 1시간"},
      {"five minutes, 2 cycles", UsageRefreshInterval::fiveMinutes, 2, 1200, "Eased to 20 min", "완화 20분"},
      {"five minutes, 4 cycles", UsageRefreshInterval::fiveMinutes, 4, 3600, "Eased to 1 hour", "완화 1시간"},
      {"one hour never backs off", UsageRefreshInterval::oneHour, 5, 3600, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a new scheduler, the signature and count of the previous case would carry over into
    // this one.
    scheduler = UsageRefreshScheduler(kNow, 1800, 3600, 60, 5);
    const Date now = backOff(c.cycles);
    const auto plan = scheduler.nextPlan(c.base, true, quiet, now);
    EXPECT_EQ(plan.delay, c.delay);
    EXPECT_EQ(plan.fireDate, now.addingTimeInterval(c.delay));
    if (c.en == nullptr) {
      EXPECT_EQ(plan.reason, UsageRefreshScheduleReason::regular());
      EXPECT_FALSE(plan.reason.badgeText(ResolvedAppLanguage::en).has_value());
    } else {
      EXPECT_EQ(plan.reason, UsageRefreshScheduleReason::adaptiveBackoff(c.delay));
      EXPECT_EQ(plan.reason.badgeText(ResolvedAppLanguage::en), c.en);
      EXPECT_EQ(plan.reason.badgeText(ResolvedAppLanguage::ko), c.ko);
    }
  }
}

TEST_F(UsageRefreshSchedulerTest, NoBackOffWhenDisabledOrWithinTheHold) {
  const Date now = backOff(3);
  // Three unchanged cycles would give 480 s, but the second argument turns the back-off off and
  // the base of 60 s stands.
  EXPECT_EQ(scheduler.nextPlan(UsageRefreshInterval::oneMinute, false, quiet, now),
            (UsageRefreshPlan{now.addingTimeInterval(60), 60, UsageRefreshScheduleReason::regular()}));
  scheduler.recordRefresh(quiet, true, now);  // a new hold
  EXPECT_EQ(scheduler.nextPlan(UsageRefreshInterval::oneMinute, true, quiet, now.addingTimeInterval(1)).reason,
            UsageRefreshScheduleReason::regular());
}

TEST(UsageRefreshScheduleReasonTest, BadgeRounding) {
  struct Case {
    const char* name;
    double seconds;
    const char* en;
  };
  // Minutes are rounded and then kept between 1 and 60, where 60 reads as 1 hour. So 29 s, or 0.48
  // minutes, rounds to 0 and is raised to 1, and 3570 s, or 59.5 minutes, rounds up to the hour.
  const Case cases[] = {
      {"29 s is raised to 1 minute", 29, "Eased to 1 min"},
      {"90 s: 1.5 rounds up", 90, "Eased to 2 min"},
      {"3539 s: 58.98 minutes", 3539, "Eased to 59 min"},
      {"3570 s rounds to 60 minutes", 3570, "Eased to 1 hour"},
      {"not a number", kNaN, "Eased to 1 min"},
      {"infinite", kInfinity, "Eased to 1 hour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UsageRefreshScheduleReason::adaptiveBackoff(c.seconds).badgeText(ResolvedAppLanguage::en), c.en);
  }
  const auto pulled = UsageRefreshScheduleReason::resetPullForward(kReset);
  EXPECT_EQ(pulled.badgeText(ResolvedAppLanguage::en), "Moved up after reset");
  EXPECT_EQ(pulled.badgeText(ResolvedAppLanguage::ko), "초기화 후 앞당김");
  EXPECT_EQ(pulled, UsageRefreshScheduleReason::resetPullForward(kReset));
  // Reasons compare by their content as well as their kind.
  EXPECT_FALSE(pulled == UsageRefreshScheduleReason::resetPullForward(kReset.addingTimeInterval(1)));
  EXPECT_FALSE(UsageRefreshScheduleReason::adaptiveBackoff(120) == UsageRefreshScheduleReason::adaptiveBackoff(240));
}

TEST_F(UsageRefreshSchedulerTest, PullForwardToJustAfterAReset) {
  // Base one minute: the regular refresh runs at now + 60.
  struct Case {
    const char* name;
    DisplayWindowSnapshot window;
    std::optional<UsageRefreshPlan> pulled;  // absent: the regular plan
  };
  const Date now = kNow;
  const Date soon = now.addingTimeInterval(-30);  // target now + 30
  // The reason carries the time of the reset itself, not that of the refresh after it.
  const auto pulledTo = [&](Date resetsAt, double delay) {
    return UsageRefreshPlan{now.addingTimeInterval(delay), delay,
                            UsageRefreshScheduleReason::resetPullForward(resetsAt)};
  };
  // The target is the reset plus 60 s of grace, and it wins only if it is strictly earlier than
  // the regular refresh. A reset at now - 58 gives now + 2, which the minimum delay raises to now
  // + 5; a reset at now gives now + 60, a tie that keeps the regular plan. A percent window counts
  // as full from 99.999 and its reset is then ignored, while windows with an amount or no value
  // take part.
  const Case cases[] = {
      {"target within the minimum delay goes to now + 5", window("w", percent(50), now.addingTimeInterval(-58)),
       pulledTo(now.addingTimeInterval(-58), 5)},
      {"target 30 s ahead", window("w", percent(50), soon), pulledTo(soon, 30)},
      {"amount window", window("w", amount(3, std::nullopt), soon), pulledTo(soon, 30)},
      {"window without a value", window("w", std::nullopt, soon), pulledTo(soon, 30)},
      {"percent just under full", window("w", percent(99.998), soon), pulledTo(soon, 30)},
      {"full percent", window("w", percent(99.999), soon), std::nullopt},
      {"target equal to the regular fire time", window("w", percent(50), now), std::nullopt},
      {"reset not after the reading", window("w", percent(50), soon, std::nullopt, soon), std::nullopt},
      {"reset plus grace not after now", window("w", percent(50), now.addingTimeInterval(-60)), std::nullopt},
      {"reset far away", window("w", percent(50), Date(1e300)), std::nullopt},
      {"reset at infinity", window("w", percent(50), Date(kInfinity)), std::nullopt},
      {"reset not a number", window("w", percent(50), Date(kNaN)), std::nullopt},
      {"reset at minus infinity", window("w", percent(50), Date(-kInfinity)), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = snapshotOf({section(AIProvider::google, "g", {row("r", "b", {c.window})})});
    const auto plan = scheduler.nextPlan(UsageRefreshInterval::oneMinute, true, s, now);
    EXPECT_EQ(plan, c.pulled.value_or(
                        UsageRefreshPlan{now.addingTimeInterval(60), 60, UsageRefreshScheduleReason::regular()}));
  }
}

TEST_F(UsageRefreshSchedulerTest, PullForwardTakesTheEarliestTargetAndIgnoresTheBackOff) {
  const Date now = backOff(6);  // backed off to an hour
  const Date later = now.addingTimeInterval(600);
  const Date earlier = now.addingTimeInterval(300);
  // The windows are read at now, so their resets lie after the reading. The earliest reset is in
  // the second section, so taking the first one found would fail, and window c misses it by one
  // second.
  auto s = snapshotOf({
      section(AIProvider::openai, "o", {row("r", "b", {window("a", percent(10), later, std::nullopt, now)})}),
      section(AIProvider::anthropic, "a",
              {row("r", "b",
                   {window("b", percent(10), earlier, std::nullopt, now),
                    window("c", percent(10), earlier.addingTimeInterval(1), std::nullopt, now)})}),
  });
  EXPECT_EQ(scheduler.earliestResetTarget(s, now),
            (UsageRefreshScheduler::ResetTarget{earlier, earlier.addingTimeInterval(60)}));
  // The 300 s to the reset and 60 s of grace make 360 s, well under the 3600 s that six unchanged
  // cycles would give.
  EXPECT_EQ(
      scheduler.nextPlan(UsageRefreshInterval::oneMinute, true, s, now),
      (UsageRefreshPlan{earlier.addingTimeInterval(60), 360, UsageRefreshScheduleReason::resetPullForward(earlier)}));
  EXPECT_FALSE(scheduler.earliestResetTarget(quiet, now).has_value());
}

}  // namespace
}  // namespace usage_refresh_scheduler_test
}  // namespace brelt
