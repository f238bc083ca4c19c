/*
 * Fixes the JSON form of SyncState: the text of an empty record, the keys left out when a value is
 * absent, and the input the decoder refuses. The first three tests encode a record, compare all or
 * part of the text, then decode it and expect an equal record. The last one edits a parsed
 * document before decoding, so that a single defect decides each outcome.
 */
#include <gtest/gtest.h>

#include "base/Json.h"
#include "core/store/AppPrivateState.h"
#include "core/store/SyncState.h"

namespace brelt {
namespace sync_state_json_test {
namespace {

TEST(SyncStateJsonTest, EmptySettingsWriteAnEmptyObjectAndStateWritesEveryList) {
  const SyncState empty(AppPrivateState{});
  auto bytes = json::encode(empty);
  ASSERT_TRUE(bytes);
  // The whole text is compared, so key order counts too: the keys stand in alphabetical order, and
  // the deletion fields of an empty record are absent rather than null or empty.
  EXPECT_EQ(*bytes,
            "{\"completedCycles\":[],\"dailyUsageRecords\":[],\"notifiedOveruseCycleKeys\":[],"
            "\"notifiedUnderuseCycleKeys\":[],\"observations\":[],\"profiles\":[],\"settings\":{}}");
  auto back = json::decode<SyncState>(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, empty);
}

TEST(SyncStateJsonTest, SettingsRoundTripWithTheirStamps) {
  SyncState s;
  s.settings.refreshIntervalMinutes = SyncStamped<std::int64_t>{15, Date(1'700'000'000)};
  s.settings.enabledProviderIDs = SyncStamped<std::vector<std::string>>{{"openai", "google"}, Date(1'700'000'001)};
  // The distant-past stamp is an extreme date that must also survive being written as text and
  // read back.
  s.settings.notificationSchedule = SyncStamped<NotificationScheduleSettings>{{true, 60, 120}, SyncState::kDistantPast};
  auto bytes = json::encode(s);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find("\"refreshIntervalMinutes\":{\"updatedAt\":\"2023-11-14T22:13:20Z\",\"value\":15}"),
            std::string::npos);
  // A setting without a value leaves out its key.
  EXPECT_EQ(bytes->find("appAppearanceID"), std::string::npos);
  auto back = json::decode<SyncState>(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(SyncStateJsonTest, DeletionsTravelAsOptionalKeys) {
  SyncState s;
  s.deletedAccounts = {SyncAccountTombstone{AIProvider::anthropic, "fp-1", Date(1'700'000'000)}};
  s.completedCyclesClearedAt = Date(1'700'000'100);
  auto bytes = json::encode(s);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find("\"deletedAccounts\":[{\"deletedAt\":\"2023-11-14T22:13:20Z\",\"provider\":\"anthropic\","
                        "\"syncFingerprint\":\"fp-1\"}]"),
            std::string::npos);
  auto back = json::decode<SyncState>(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);

  // Through the private state and back.
  const SyncState again(AppPrivateState{}.applying(s));
  // The trip goes through an otherwise blank private state, so these values can come from the
  // applied record alone.
  EXPECT_EQ(again.deletedAccounts, s.deletedAccounts);
  EXPECT_EQ(again.completedCyclesClearedAt, s.completedCyclesClearedAt);
}

TEST(SyncStateJsonTest, ReadingIgnoresUnknownKeysAndRequiresTheSevenLists) {
  auto value = json::parse(*json::encode(SyncState{})).value();
  value["extra"] = 1;
  value["settings"]["noSuchSetting"] = {{"value", 1}, {"updatedAt", "2024-01-01T00:00:00Z"}};
  EXPECT_TRUE(json::decodeFrom<SyncState>(value));

  for (const char* key : {"profiles", "observations", "completedCycles", "dailyUsageRecords",
                          "notifiedUnderuseCycleKeys", "notifiedOveruseCycleKeys", "settings"}) {
    SCOPED_TRACE(key);
    // The document is made afresh for each key; erasing from a shared one would let an earlier gap
    // cause the later failures.
    auto missing = json::parse(*json::encode(SyncState{})).value();
    missing.erase(key);
    EXPECT_FALSE(json::decodeFrom<SyncState>(missing));
  }
  auto noStamp = json::parse(*json::encode(SyncState{})).value();
  noStamp["settings"]["refreshIntervalMinutes"] = {{"value", 5}};
  EXPECT_FALSE(json::decodeFrom<SyncState>(noStamp));
  auto wrongType = json::parse(*json::encode(SyncState{})).value();
  wrongType["settings"]["refreshIntervalMinutes"] = {{"value", "5"}, {"updatedAt", "2024-01-01T00:00:00Z"}};
  EXPECT_FALSE(json::decodeFrom<SyncState>(wrongType));
}

}  // namespace
}  // namespace sync_state_json_test
}  // namespace brelt
