#include <gtest/gtest.h>

#include "base/ShortTimeOfDay.h"
#include "base/TimeZone.h"
#include "core/sync/CloudSyncStatus.h"
#include "support/ScopedEnvironmentVariable.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace cloud_sync_status_test {
namespace {

using namespace synctest;
using L = ResolvedAppLanguage;
using testing::ScopedEnvironmentVariable;

TEST(CloudSyncStatusTest, ASyncedStatusNamesWhatStaysOnThisMachineAndUsesTheSettingsTimeOfDay) {
  ScopedEnvironmentVariable tz("TZ", "UTC");
  const Date at = kNow.addingTimeInterval(-3600);  // 11:00 the same day
  const std::string en = formatShortTimeOfDay(at, L::en, TimeZone::utc());
  const std::string ko = formatShortTimeOfDay(at, L::ko, TimeZone::utc());
  struct Case {
    const char* name;
    CloudSyncStatus status;
    Date now;
    std::string english, korean;
  };
  const std::vector<Case> cases{
      {"everything synced", CloudSyncStatus::synced(at), kNow, "Synced " + en, ko + " 동기화됨"},
      {"one profile stays", CloudSyncStatus::synced(at, 1), kNow,
       "1 profile has no signed-in account and stays on this machine; the rest synced " + en,
       "로그인된 계정이 없는 프로필 1개는 이 기기에만 남습니다. 나머지는 " + ko + " 동기화됨"},
      {"two profiles stay", CloudSyncStatus::synced(at, 2), kNow,
       "2 profiles have no signed-in account and stay on this machine; the rest synced " + en,
       "로그인된 계정이 없는 프로필 2개는 이 기기에만 남습니다. 나머지는 " + ko + " 동기화됨"},
      {"synced on another day", CloudSyncStatus::synced(at), kNow.addingTimeInterval(86'400), "Synced 1/1 " + en,
       "1/1 " + ko + " 동기화됨"},
      {"no server: the copy stays here", CloudSyncStatus::savedOnThisComputer(at), kNow,
       "Saved a copy on this computer only at " + en, ko + " 이 컴퓨터에만 사본 저장됨"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status.summary(c.now, L::en), c.english);
    EXPECT_EQ(c.status.summary(c.now, L::ko), c.korean);
  }
  // One clock for the time of day, the 24-hour one of the settings and the popover, in both languages.
  EXPECT_EQ(CloudSyncStatus::synced(kNow.addingTimeInterval(2 * 3600)).summary(kNow, L::en), "Synced 14:00");
  EXPECT_EQ(CloudSyncStatus::synced(kNow.addingTimeInterval(2 * 3600)).summary(kNow, L::ko), "14:00 동기화됨");
  EXPECT_NE(CloudSyncStatus::synced(at, 2), CloudSyncStatus::synced(at));
  EXPECT_NE(CloudSyncStatus::savedOnThisComputer(at), CloudSyncStatus::synced(at));
}

TEST(CloudSyncStatusTest, OnlyProfilesWithReadingsAndNoSignedInAccountStayOnThisMachine) {
  SyncState state;
  state.profiles = {
      profile("signed-in", AIProvider::anthropic, "sync-v1:k:1"),
      profile("reading", AIProvider::anthropic, std::nullopt), profile("cycle", AIProvider::openai, std::nullopt),
      profile("day", AIProvider::google, std::string()), profile("empty", AIProvider::google, std::nullopt)};
  state.observations = {observation("signed-in", AIProvider::anthropic, "plan", "five_hour", 40, kNow),
                        observation("reading", AIProvider::anthropic, "plan", "five_hour", 40, kNow)};
  state.completedCycles = {cycle("cycle", kNow)};
  state.dailyUsageRecords = {daily("2026-01-01", "day", 10, 10, 1, kNow)};
  EXPECT_EQ(CloudSyncStatus::localOnlyProfileCount(state), 3);
}

}  // namespace
}  // namespace cloud_sync_status_test
}  // namespace brelt
