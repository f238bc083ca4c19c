/*
 * Checks when evaluateUsageAlerts posts a notification and what it remembers. Each evaluation
 * weighs the stored readings against the stored rules and the allowed hours, then posts under an
 * identifier made of the alert's kind and a cycle key. That key is kept in the store, which is
 * what silences the next evaluation of the same cycle. Time moves only through the harness's
 * executor, so tests advance it by hand between evaluations.
 */
#include <gtest/gtest.h>

#include "ControllerHarness.h"
#include "ReadingFixtures.h"
#include "app/controller/RefreshNotifier.h"

namespace brelt {
namespace usage_alerts_test {
namespace {

using testing::ControllerHarness;

/// Claude's five-hour window resets in 30 minutes with 80 % left (under-use with a 60-minute lead
/// and 50 %); Antigravity's resets in four hours with 10 % left (over-use at 70 % used with three
/// hours left).
class UsageAlertsTest : public ::testing::Test {
 protected:
  void SetUp() override { addReadings(h); }

  // Takes the harness as an argument so that tests which build their own can get the same readings
  // as the fixture. The 1800 and 4 * 3600 are seconds until the reset.
  static void addReadings(ControllerHarness& harness) {
    const Date now = harness.executor.now();
    testing::storeReading(harness.store(), AIProvider::anthropic, "five_hour", 300, 80, 1800, now);
    testing::storeReading(harness.store(), AIProvider::google, "five_hour", 300, 10, 4 * 3600, now, "gemini-5h");
  }
  // Only Claude's entry is filled. With 80 % left against 50, and 30 minutes to go against 60, the
  // stored reading meets the rule when it is on.
  static UnderuseAlertSettings underuse(bool claude) { return {{}, {claude, 50, 60, 24}, {}}; }
  // Only Antigravity's entry is filled. 10 % left is 90 % used against 70, and four hours is 240
  // minutes against 180, so the rule is met when it is on.
  static OveruseAlertSettings overuse(bool google) { return {{}, {}, {google, 70, 180, 72}}; }

  // Keeps each identifier up to and including its first dash, as the cycle key behind it varies.
  // An identifier without a dash gives an empty string, because npos + 1 wraps to 0.
  std::vector<std::string> prefixes() const {
    std::vector<std::string> out;
    for (const auto& id : h.notifications.identifiers()) out.push_back(id.substr(0, id.find('-') + 1));
    return out;
  }

  ControllerHarness h;
};

TEST_F(UsageAlertsTest, EachKindIsLookedForOnlyWhenOneOfItsRulesIsOn) {
  struct Case {
    const char* name;
    std::optional<UnderuseAlertSettings> under;
    std::optional<OveruseAlertSettings> over;
    std::vector<std::string> expected;
  };
  // Having no settings stored and having settings with every rule off are separate cases, and both
  // must leave that kind silent.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, {}},
      {"under-use rules all off", underuse(false), overuse(true), {"overuse-"}},
      {"both on", underuse(true), overuse(true), {"underuse-", "overuse-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each row, since cycle keys recorded by one row would silence the next.
    ControllerHarness local;
    addReadings(local);
    auto& store = local.store();
    if (c.under) {
      ASSERT_TRUE(store.settings().setUnderuseAlertSettings(*c.under).ok());
    }
    if (c.over) {
      ASSERT_TRUE(store.settings().setOveruseAlertSettings(*c.over).ok());
    }
    local.state->evaluateUsageAlerts(local.executor.now());
    std::vector<std::string> got;
    for (const auto& id : local.notifications.identifiers()) got.push_back(id.substr(0, id.find('-') + 1));
    // The comparison is ordered: under-use alerts are posted before over-use ones.
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(UsageAlertsTest, ACandidateIsAnnouncedOnceWithItsProviderAndTheKeyRecorded) {
  ASSERT_TRUE(h.store().settings().setUnderuseAlertSettings(underuse(true)).ok());
  ASSERT_TRUE(h.store().settings().setOveruseAlertSettings(overuse(true)).ok());
  h.state->evaluateUsageAlerts(h.executor.now());
  // Stops the test here if the count is wrong, because the two requests are then read by index.
  ASSERT_EQ(h.notifications.requests().size(), 2u);
  const auto& under = h.notifications.requests()[0];
  const auto& over = h.notifications.requests()[1];
  ASSERT_EQ(h.store().state().notifiedUnderuseCycleKeys->size(), 1u);
  ASSERT_EQ(h.store().state().notifiedOveruseCycleKeys->size(), 1u);
  EXPECT_EQ(under.identifier, "underuse-" + h.store().state().notifiedUnderuseCycleKeys->front());
  EXPECT_EQ(over.identifier, "overuse-" + h.store().state().notifiedOveruseCycleKeys->front());
  // The word appears twice because the recorded key itself begins with "overuse:" and the
  // identifier puts its own prefix before it.
  EXPECT_TRUE(over.identifier.starts_with("overuse-overuse:"));
  EXPECT_EQ(under.userInfo, RefreshNotifier::userInfo(AIProvider::anthropic));
  EXPECT_EQ(over.userInfo, RefreshNotifier::userInfo(AIProvider::google));
  EXPECT_EQ(under.threadIdentifier, "refresh");
  EXPECT_TRUE(under.playsDefaultSound && over.playsDefaultSound);

  // A minute later both readings still meet their rules, with 29 minutes and just under four hours
  // to go, so only the recorded keys keep the count at two.
  h.executor.advance(60);
  h.state->evaluateUsageAlerts(h.executor.now());
  EXPECT_EQ(h.notifications.requests().size(), 2u);
}

TEST_F(UsageAlertsTest, OutsideTheAllowedHoursNothingIsPostedOrRecorded) {
  ASSERT_TRUE(h.store().settings().setUnderuseAlertSettings(underuse(true)).ok());
  // Hours are given as minutes of the day: 12 * 60 + 10 is 730 and 22 * 60 is 1320, while noon is
  // 720.
  ASSERT_TRUE(h.store().settings().setNotificationSchedule(true, 12 * 60 + 10, 22 * 60).ok());  // from 12:10
  h.state->evaluateUsageAlerts(h.executor.now());
  EXPECT_TRUE(h.notifications.requests().empty());
  // Recording the key here would lose the alert for good, as the evaluation after the hours open
  // would take it for already announced.
  EXPECT_FALSE(h.store().state().notifiedUnderuseCycleKeys.has_value());

  // Ten minutes bring noon to exactly 12:10, so the first minute of the allowed hours already
  // counts as inside.
  h.executor.advance(600);
  h.state->evaluateUsageAlerts(h.executor.now());
  EXPECT_EQ(prefixes(), std::vector<std::string>{"underuse-"});
}

TEST_F(UsageAlertsTest, ChangingTheRulesEvaluatesAtOnceButChangingTheHoursDoesNot) {
  h.state->setNotificationHours(true, 0, 60);  // noon is outside
  EXPECT_TRUE(h.notifications.requests().empty());
  h.state->setNotificationHours(false, 0, 60);
  EXPECT_TRUE(h.notifications.requests().empty());
  // Set through the controller, not directly in the store as in the other tests, because this call
  // is expected to evaluate by itself.
  h.state->setUnderuseAlertSettings(underuse(true));
  EXPECT_EQ(prefixes(), std::vector<std::string>{"underuse-"});
}

TEST_F(UsageAlertsTest, WithCloudSyncOnEveryAlertBecomesAnEventForTheOtherDevices) {
  ControllerHarness synced(testing::kNoon, false);
  ASSERT_TRUE(synced.cloud);
  synced.makeController();
  addReadings(synced);
  ASSERT_TRUE(synced.store().settings().setUnderuseAlertSettings(underuse(true)).ok());
  ASSERT_TRUE(synced.store().settings().setOveruseAlertSettings(overuse(true)).ok());
  synced.state->setICloudSyncEnabled(true);
  // Lets the first sync finish before any alert is raised; the time checked next proves that it
  // did.
  synced.executor.runUntilIdle();
  ASSERT_TRUE(synced.state->lastCloudSyncAt.get().has_value());

  synced.state->evaluateUsageAlerts(synced.executor.now());
  // Gives work scheduled by the evaluation a chance to run before the cloud is read.
  synced.executor.advance(1);
  ASSERT_EQ(synced.cloud->alertEvents().size(), 2u);
  // A set, so the order in which the events arrive does not matter.
  std::set<std::string> ids;
  for (const auto& event : synced.cloud->alertEvents()) ids.insert(event.id.substr(0, event.id.find('-')));
  EXPECT_EQ(ids, (std::set<std::string>{"underuse", "overuse"}));
  for (const auto& event : synced.cloud->alertEvents()) {
    EXPECT_EQ(event.sourceDeviceID, synced.store().cloudSyncDeviceID());
    EXPECT_FALSE(event.accountSyncFingerprint.has_value());
  }
}

}  // namespace
}  // namespace usage_alerts_test
}  // namespace brelt
