/*
 * Checks alert events from creation to display: an event is made from an under-use or over-use
 * candidate or from a failed sync, given an id, written to JSON and read back, worded as a
 * notification, and judged still worth acting on or not. The under-use candidates built by the
 * helper differ from one another only where a test changes a field. Times are handed in as offsets
 * from kNow or as plain seconds, so age and slot limits can be tried on both sides of their edge.
 * The tests share no changing state and may run in any order.
 */
#include <gtest/gtest.h>

#include "core/sync/SyncAlertEvent.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace sync_alert_event_test {
namespace {

using synctest::kNow;

UnderuseAlertCandidate underuse(std::string cycleKey) {
  UnderuseAlertCandidate c;
  c.cycleKey = std::move(cycleKey);
  c.provider = AIProvider::anthropic;
  c.accountKey = "a";
  c.bucketId = "plan-all-models";
  c.windowKey = "five_hour";
  c.windowDurationMinutes = 300;
  c.remainingPercent = 70;
  c.usedPercent = 30;
  c.resetsAt = kNow.addingTimeInterval(1800);
  return c;
}

// The same cycle seen by two devices has to give one id, whatever else differs. Here the copy has
// 10 percent left instead of 70, another account key, a fingerprint, another device and a time 60
// seconds later, and the id is still equal.
TEST(SyncAlertEventTest, IdsDependOnTheCycleKeyAlone) {
  auto a = underuse("a::anthropic::plan-all-models::five_hour::100");
  auto b = a;
  b.remainingPercent = 10;
  b.accountKey = "b";
  auto ea = SyncAlertEvent::from(a, std::nullopt, "dev-1", kNow);
  auto eb = SyncAlertEvent::from(b, "sync-v1:x", "dev-2", kNow.addingTimeInterval(60));
  EXPECT_EQ(ea.id, eb.id);
  // The id is the kind's prefix and 16 further characters, 25 in all.
  EXPECT_EQ(ea.id.size(), std::string("underuse-").size() + 16);
  EXPECT_EQ(ea.kind, SyncAlertKind::underuseImminent);
  EXPECT_EQ(eb.accountSyncFingerprint, "sync-v1:x");
  EXPECT_FALSE(ea.failureCode);

  OveruseAlertCandidate over;
  over.cycleKey = "overuse::" + a.cycleKey;
  over.provider = AIProvider::anthropic;
  auto eo = SyncAlertEvent::from(over, std::nullopt, "dev-1", kNow);
  EXPECT_TRUE(eo.id.starts_with("overuse-"));
  // The prefixes are 8 and 9 characters long, so the two offsets leave just the parts after them.
  // These differ because the over-use cycle key itself starts with "overuse::".
  EXPECT_NE(eo.id.substr(8), ea.id.substr(9));
  EXPECT_EQ(eo.kind, SyncAlertKind::overuseEarly);
}

TEST(SyncAlertEventTest, FailureIdsShareAFiveMinuteSlot) {
  auto at = [](double seconds) {
    return SyncAlertEvent::syncFailure(AIProvider::google, "antigravity_usage_timeout", "d", Date(seconds)).id;
  };
  // Slots are 300 seconds counted from zero: 1'234'567'800 is 4'115'226 times 300, the first
  // second of its slot. 299 seconds later is still the same slot, 300 seconds later is the next
  // one.
  EXPECT_EQ(at(1'234'567'800), at(1'234'568'099));
  EXPECT_NE(at(1'234'567'800), at(1'234'568'100));
  EXPECT_TRUE(at(1'234'567'800).starts_with("failure-google-"));
  EXPECT_EQ(at(1'234'567'800).size(), std::string("failure-google-").size() + 12);
  EXPECT_NE(at(1'234'567'800), SyncAlertEvent::syncFailure(AIProvider::google, "other", "d", Date(1'234'567'800)).id);
}

TEST(SyncAlertEventTest, JsonWritesOnlyPresentFieldsAndRefusesUnknownKinds) {
  auto failure = SyncAlertEvent::syncFailure(AIProvider::openai, "codex_timeout", "dev", kNow);
  auto bytes = json::encode(failure);
  ASSERT_TRUE(bytes);
  // Fields without a value are left out altogether, not written as null, so even the quoted key
  // must not occur in the text.
  for (const char* key : {"accountKey", "cycleKey", "remainingPercent", "resetsAt"}) {
    EXPECT_EQ(bytes->find(std::string("\"") + key + "\""), std::string::npos) << key;
  }
  auto back = json::decode<SyncAlertEvent>(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, failure);

  auto full = SyncAlertEvent::from(underuse("k"), "fp", "dev", kNow);
  auto fullBack = json::decode<SyncAlertEvent>(*json::encode(full));
  ASSERT_TRUE(fullBack);
  EXPECT_EQ(*fullBack, full);

  // Each change starts again from the original bytes, so one refusal cannot be caused by the
  // change before it. An unknown kind and a missing device id are refused, while an extra key is
  // ignored.
  auto value = json::parse(*bytes).value();
  value["kind"] = "somethingElse";
  EXPECT_FALSE(json::decodeFrom<SyncAlertEvent>(value));
  value = json::parse(*bytes).value();
  value.erase("sourceDeviceID");
  EXPECT_FALSE(json::decodeFrom<SyncAlertEvent>(value));
  value = json::parse(*bytes).value();
  value["extra"] = 1;
  EXPECT_TRUE(json::decodeFrom<SyncAlertEvent>(value));
}

TEST(SyncAlertEventTest, ReceivedEventsAreWordedFromTheirOwnFields) {
  struct Case {
    const char* name;
    SyncAlertKind kind;
    std::optional<double> remaining;
    std::optional<double> used;
    double expectedRemaining;
    double expectedUsed;
  };
  // A missing figure is derived from the other or from the kind. Under-use starts from remaining,
  // which is 0 when absent, and used is 100 less that, not below 0: remaining 30 gives used 70,
  // and 120 gives 0 while 120 itself is kept. Over-use starts from used in the same way, so used
  // 80 gives remaining 20.
  const std::vector<Case> cases{
      {"under-use without figures", SyncAlertKind::underuseImminent, std::nullopt, std::nullopt, 0, 100},
      {"under-use with remaining 30", SyncAlertKind::underuseImminent, 30, std::nullopt, 30, 70},
      {"under-use with remaining 120", SyncAlertKind::underuseImminent, 120, std::nullopt, 120, 0},
      {"over-use without figures", SyncAlertKind::overuseEarly, std::nullopt, std::nullopt, 100, 0},
      {"over-use with used 80", SyncAlertKind::overuseEarly, std::nullopt, 80, 20, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncAlertEvent e;
    e.id = "id-1";
    e.kind = c.kind;
    e.provider = AIProvider::anthropic;
    e.remainingPercent = c.remaining;
    e.usedPercent = c.used;
    e.createdAt = kNow;
    for (auto language : {ResolvedAppLanguage::ko, ResolvedAppLanguage::en}) {
      if (c.kind == SyncAlertKind::underuseImminent) {
        UnderuseAlertCandidate expected;
        expected.cycleKey = "id-1";
        expected.provider = AIProvider::anthropic;
        // The event names no window, and its text must equal that of a five-hour window.
        expected.windowKey = "five_hour";
        expected.remainingPercent = c.expectedRemaining;
        expected.usedPercent = c.expectedUsed;
        expected.resetsAt = kNow;  // no reset time: resetting now
        EXPECT_EQ(e.notificationMessage(kNow, language),
                  RefreshNotificationText::underuseAlertMessage(expected, kNow, language));
      } else {
        OveruseAlertCandidate expected;
        expected.cycleKey = "id-1";
        expected.provider = AIProvider::anthropic;
        expected.windowKey = "five_hour";
        expected.remainingPercent = c.expectedRemaining;
        expected.usedPercent = c.expectedUsed;
        expected.resetsAt = kNow;
        EXPECT_EQ(e.notificationMessage(kNow, language),
                  RefreshNotificationText::overuseAlertMessage(expected, kNow, language));
      }
    }
  }
  // Without a failure code the text is the one for the code "unknown".
  SyncAlertEvent failure;
  failure.kind = SyncAlertKind::syncFailure;
  failure.provider = AIProvider::google;
  EXPECT_EQ(failure.notificationMessage(kNow, ResolvedAppLanguage::en),
            RefreshNotificationText::syncFailureMessage(AIProvider::google, "unknown", ResolvedAppLanguage::en));
}

TEST(SyncAlertEventTest, ActionableUntilTheLongestAgeAndBeforeTheReset) {
  SyncAlertEvent e;
  e.createdAt = kNow;
  // The longest age is inclusive, so an event of exactly 21'600 seconds still counts.
  EXPECT_TRUE(e.isActionable(kNow.addingTimeInterval(21'600), 21'600));
  EXPECT_FALSE(e.isActionable(kNow.addingTimeInterval(21'601), 21'600));
  e.resetsAt = kNow.addingTimeInterval(100);
  EXPECT_TRUE(e.isActionable(kNow.addingTimeInterval(99), 21'600));
  // The reset time is exclusive: at that very second the event is over, although its age of 100
  // seconds is far below the limit.
  EXPECT_FALSE(e.isActionable(kNow.addingTimeInterval(100), 21'600));
}

}  // namespace
}  // namespace sync_alert_event_test
}  // namespace brelt
