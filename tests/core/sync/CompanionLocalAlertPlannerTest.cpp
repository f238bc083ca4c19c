#include <gtest/gtest.h>

#include "base/AccountHasher.h"
#include "base/TimeZone.h"
#include "core/engine/CompletedUsageCycle.h"
#include "core/sync/CompanionLocalAlertPlanner.h"
#include "tests/core/engine/EngineFixtures.h"

namespace brelt {
namespace companion_local_alert_planner_test {
namespace {

using namespace fixtures;

const Calendar kUTC(TimeZone::utc());
const Date kAt(kNow);  // 2026-01-07T12:00:00Z

UnderuseAlertSettings anthropicOnly(std::int64_t minRemaining = 50, std::int64_t leadMinutes = 60,
                                    std::int64_t leadHours = 24) {
  UnderuseAlertSettings s;
  s.anthropic.enabled = true;
  s.anthropic.minRemainingPercent = minRemaining;
  s.anthropic.fiveHourLeadMinutes = leadMinutes;
  s.anthropic.weeklyLeadHours = leadHours;
  return s;
}

std::vector<ScheduledLocalAlert> planFor(std::vector<DisplayWindowSnapshot> windows,
                                         const UnderuseAlertSettings& settings = anthropicOnly(),
                                         NotificationScheduleSettings schedule = {},
                                         std::set<std::string> notified = {}, std::int64_t max = 10) {
  auto snap =
      snapshot({section(AIProvider::anthropic, {row(AIProvider::anthropic, "plan-all-models", std::move(windows))})});
  return CompanionLocalAlertPlanner::plan(snap, settings, schedule, notified, kAt, ResolvedAppLanguage::en, kUTC, max);
}

TEST(CompanionLocalAlertPlannerTest, NothingWhenEveryRuleIsOff) {
  EXPECT_TRUE(planFor({percentWindow("five_hour", 300, 90, 1800)}, UnderuseAlertSettings{}).empty());
}

TEST(CompanionLocalAlertPlannerTest, WindowsAreFilteredByResetShareAndLead) {
  struct Case {
    const char* name;
    DisplayWindowSnapshot window;
    UnderuseAlertSettings settings;
    std::optional<double> expectedFireAfterNow;
  };
  const std::vector<Case> cases{
      {"reset at the horizon", percentWindow("seven_day", 10080, 90, 604'800), anthropicOnly(), 604'800 - 86'400},
      {"reset past the horizon", percentWindow("seven_day", 10080, 90, 604'801), anthropicOnly(), std::nullopt},
      {"reset now", percentWindow("five_hour", 300, 90, 0), anthropicOnly(), std::nullopt},
      {"five-hour in 40 min fires in a minute", percentWindow("five_hour", 300, 90, 2400), anthropicOnly(), 60},
      {"reset in 80 s is too close", percentWindow("five_hour", 300, 90, 80), anthropicOnly(), std::nullopt},
      {"share just within tolerance", percentWindow("five_hour", 300, 49.99995, 7200), anthropicOnly(50), 3600},
      {"share below tolerance", percentWindow("five_hour", 300, 49.9998, 7200), anthropicOnly(50), std::nullopt},
      {"no lead", percentWindow("five_hour", 300, 90, 7200), anthropicOnly(50, 0), std::nullopt},
      {"other key with WEEK takes the weekly lead", percentWindow("Team_WEEKLY", std::nullopt, 90, 200'000),
       anthropicOnly(50, 60, 24), 200'000 - 86'400},
      {"other key, 1440 minutes: five-hour lead", percentWindow("daily", 1440, 90, 7200), anthropicOnly(50, 60, 24),
       3600},
      {"other key, 1441 minutes: weekly lead", percentWindow("daily", 1441, 90, 200'000), anthropicOnly(50, 60, 24),
       200'000 - 86'400},
      {"an amount window", amountWindow("five_hour", 90, 7200), anthropicOnly(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto planned = planFor({c.window}, c.settings);
    if (!c.expectedFireAfterNow) {
      EXPECT_TRUE(planned.empty());
      continue;
    }
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(planned[0].fireDate, kAt.addingTimeInterval(*c.expectedFireAfterNow));
  }
}

TEST(CompanionLocalAlertPlannerTest, AlertCarriesItsCycleKeyIdAndTextAtFireTime) {
  auto planned = planFor({percentWindow("five_hour", 300, 80, 7200)});
  ASSERT_EQ(planned.size(), 1u);
  const Date reset = kAt.addingTimeInterval(7200);
  const std::string key = CompletedUsageCycle::cycleID(accountOf(AIProvider::anthropic), AIProvider::anthropic,
                                                       "plan-all-models", "five_hour", reset);
  EXPECT_EQ(planned[0].cycleKey, key);
  EXPECT_EQ(planned[0].id, "brelt.local.underuse." + AccountHasher::contentDigest(key).substr(0, 16));
  EXPECT_EQ(planned[0].resetsAt, reset);
  UnderuseAlertCandidate c{
      key, AIProvider::anthropic, accountOf(AIProvider::anthropic), "plan-all-models", "five_hour", 300, 80, 20, reset};
  EXPECT_EQ(planned[0].message,
            RefreshNotificationText::underuseAlertMessage(c, planned[0].fireDate, ResolvedAppLanguage::en));
  EXPECT_TRUE(planFor({percentWindow("five_hour", 300, 80, 7200)}, anthropicOnly(), {}, {key}).empty());
}

TEST(CompanionLocalAlertPlannerTest, AllowedHoursMoveTheFireTime) {
  const NotificationScheduleSettings night(true, 1320, 420);  // 22:00 to 07:00
  // First fire time 23:30 stays (reset at 00:30 next day, 60-minute lead).
  auto inside = planFor({percentWindow("five_hour", 300, 90, 12.5 * 3600)}, anthropicOnly(), night);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].fireDate, kAt.addingTimeInterval(11.5 * 3600));
  // First fire time 13:00 (reset at 02:00 next day, 13-hour lead) moves to 22:00.
  auto moved = planFor({percentWindow("seven_day", 10080, 90, 14 * 3600)}, anthropicOnly(50, 60, 13), night);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].fireDate, kAt.addingTimeInterval(10 * 3600));
  // Equal start and end: no restriction.
  for (auto schedule : {NotificationScheduleSettings(true, 540, 540), NotificationScheduleSettings(true, 0, 1440)}) {
    auto unrestricted = planFor({percentWindow("five_hour", 300, 90, 7200)}, anthropicOnly(), schedule);
    ASSERT_EQ(unrestricted.size(), 1u);
    EXPECT_EQ(unrestricted[0].fireDate, kAt.addingTimeInterval(3600));
  }
  // A moved time that is no longer before the reset drops the window.
  EXPECT_TRUE(planFor({percentWindow("five_hour", 300, 90, 7200)}, anthropicOnly(), night).empty());
}

TEST(CompanionLocalAlertPlannerTest, OrderAndLimit) {
  auto planned = planFor({percentWindow("five_hour", 300, 90, 2400), percentWindow("other", 300, 90, 2500),
                          percentWindow("seven_day", 10080, 90, 200'000)});
  ASSERT_EQ(planned.size(), 3u);
  EXPECT_EQ(planned[0].fireDate, planned[1].fireDate);  // both at now + 60 s
  EXPECT_LT(planned[0].id, planned[1].id);
  EXPECT_EQ(planned[2].cycleKey.find("seven_day") != std::string::npos, true);
  auto two = planFor({percentWindow("five_hour", 300, 90, 2400), percentWindow("other", 300, 90, 2500),
                      percentWindow("seven_day", 10080, 90, 200'000)},
                     anthropicOnly(), {}, {}, 2);
  EXPECT_EQ(two, std::vector<ScheduledLocalAlert>(planned.begin(), planned.begin() + 2));
  for (std::int64_t max : {0, -1}) {
    EXPECT_TRUE(planFor({percentWindow("five_hour", 300, 90, 2400)}, anthropicOnly(), {}, {}, max).empty());
  }
}

TEST(CompanionLocalAlertPlannerTest, GoogleRowsFollowTheSnapshotsGroups) {
  UnderuseAlertSettings google;
  google.google.enabled = true;
  auto snap = snapshot(
      {section(AIProvider::google, {row(AIProvider::google, "gemini-5h", {percentWindow("five_hour", 300, 90, 2400)}),
                                    row(AIProvider::google, "3p-5h", {percentWindow("five_hour", 300, 90, 2400)})})});
  auto count = [&](std::optional<std::string> groups) {
    snap.antigravityDisplayGroupsID = std::move(groups);
    return CompanionLocalAlertPlanner::plan(snap, google, {}, {}, kAt, ResolvedAppLanguage::ko, kUTC, 10).size();
  };
  EXPECT_EQ(count(std::nullopt), 1u);
  EXPECT_EQ(count("nonsense"), 1u);
  EXPECT_EQ(count("geminiAndClaudeGPT"), 2u);
}

}  // namespace
}  // namespace companion_local_alert_planner_test
}  // namespace brelt
