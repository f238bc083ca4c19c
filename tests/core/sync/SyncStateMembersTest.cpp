// Every member of the shared record takes part in everything done with the record: written and read,
// taken from a private state and given back, compared, "is empty" and merged. Each member is left
// out of a full record in turn; whatever overlooks it fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "SyncTestSupport.h"
#include "base/Json.h"
#include "core/store/AppPrivateState.h"
#include "core/store/SyncStateMembers.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/SyncMerger.h"

namespace brelt::synctest {
namespace {

const std::string kFingerprint = "sync-v1:aaaa1111:" + std::string(64, '1');
const std::string kGone = "sync-v1:aaaa1111:" + std::string(64, '9');

// One value that holds something for each type of member: a member of a new type does not compile
// here until it has one.
std::vector<AccountProfile> sample(const std::vector<AccountProfile>&) {
  return {profile("anthropic-a", AIProvider::anthropic, kFingerprint)};
}
std::vector<UsageObservation> sample(const std::vector<UsageObservation>&) {
  return {observation("anthropic-a", AIProvider::anthropic, "plan", "five_hour", 60, kNow),
          observation("anthropic-a", AIProvider::anthropic, "plan", "seven_day", 30, kNow)};
}
std::vector<CompletedUsageCycle> sample(const std::vector<CompletedUsageCycle>&) {
  return {cycle("anthropic-a", kNow.addingTimeInterval(-7200)), cycle("anthropic-a", kNow.addingTimeInterval(-3600))};
}
std::vector<DailyUsageRecord> sample(const std::vector<DailyUsageRecord>&) {
  return {daily("2025-12-31", "anthropic-a", 70, 50, 4, kNow.addingTimeInterval(-86'400)),
          daily("2026-01-01", "anthropic-a", 40, 40, 1, kNow)};
}
std::vector<std::string> sample(const std::vector<std::string>&) {
  return {"anthropic-a::five_hour::1767268800", "anthropic-a::seven_day::1767268800"};
}
SyncSettings sample(const SyncSettings&) {
  SyncSettings settings;
  settings.refreshIntervalMinutes = stamped<std::int64_t>(15, kNow.secondsSince1970);
  return settings;
}
std::vector<SyncAccountTombstone> sample(const std::vector<SyncAccountTombstone>&) {
  return {SyncAccountTombstone{AIProvider::openai, kGone, kNow}};
}
std::optional<Date> sample(const std::optional<Date>&) { return kNow.addingTimeInterval(-86'400 * 30); }
std::vector<SyncObservationTombstone> sample(const std::vector<SyncObservationTombstone>&) {
  return {SyncObservationTombstone{AIProvider::openai, kGone, "codex", "five_hour", kNow, kNow}};
}
std::vector<SyncAccountCyclesClear> sample(const std::vector<SyncAccountCyclesClear>&) {
  return {SyncAccountCyclesClear{AIProvider::google, kGone, kNow}};
}

SyncState full() {
  SyncState record;
  brelt::detail::forEachSyncMember([&](const auto& member) { record.*member.shared = sample(record.*member.shared); });
  return record;
}

template <class Member>
bool isProfiles(const Member&) {
  return std::is_same_v<typename Member::SharedType, std::vector<AccountProfile>>;
}

TEST(SyncStateMembersTest, AFullRecordGoesThroughJsonAndAPrivateStateWhole) {
  const SyncState record = full();
  brelt::detail::forEachSyncMember([&](const auto& member) {
    EXPECT_FALSE(brelt::detail::holdsNothing(record.*member.shared)) << member.key << " has no sample";
  });
  const auto bytes = json::encode(record);
  ASSERT_TRUE(bytes);
  const auto read = json::decode<SyncState>(*bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, record);

  AppPrivateState state = AppPrivateState::defaultState().applying(record);
  EXPECT_EQ(SyncState(state), record);
  EXPECT_TRUE(record.isHeldBy(state));
  EXPECT_TRUE(CloudSyncCoordinator::isContentEqual(record, state));
  SyncState assigned;
  assigned.assignFrom(state);
  EXPECT_EQ(assigned, record);
  EXPECT_EQ(SyncState::takenFrom(state), record);
  // Taken, every list is gone from the state (the settings stay where the state keeps them).
  const SyncState rest(state);
  brelt::detail::forEachSyncMember([&](const auto& member) {
    if constexpr (!std::is_same_v<typename std::remove_cvref_t<decltype(member)>::SharedType, SyncSettings>) {
      EXPECT_TRUE(brelt::detail::holdsNothing(rest.*member.shared)) << member.key;
    }
  });
}

TEST(SyncStateMembersTest, EachMemberLeftOutIsTold) {
  const SyncState record = full();
  const AppPrivateState state = AppPrivateState::defaultState().applying(record);
  brelt::detail::forEachSyncMember([&](const auto& member) {
    SCOPED_TRACE(std::string(member.key));
    using Value = std::remove_cvref_t<decltype(record.*member.shared)>;
    SyncState without = record;
    without.*member.shared = Value{};

    // Compared.
    EXPECT_NE(without, record);
    EXPECT_FALSE(CloudSyncCoordinator::isContentEqual(without, record));
    EXPECT_FALSE(CloudSyncCoordinator::isContentEqual(record, without));
    EXPECT_FALSE(CloudSyncCoordinator::isContentEqual(without, state));
    EXPECT_FALSE(without.isHeldBy(state));

    // Written and read.
    const auto bytes = json::encode(without);
    ASSERT_TRUE(bytes);
    EXPECT_NE(*bytes, *json::encode(record));
    const auto read = json::decode<SyncState>(*bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, without);

    // Given to a private state and taken back.
    AppPrivateState given = AppPrivateState::defaultState().applying(without);
    EXPECT_FALSE(SyncState(given).isHeldBy(state));
    EXPECT_EQ(SyncState(given), without);
    EXPECT_EQ(SyncState::takenFrom(given), without);

    // Alone, the member makes the record hold something (profiles are not looked at).
    SyncState only;
    only.*member.shared = record.*member.shared;
    EXPECT_EQ(CloudSyncCoordinator::isEffectivelyEmpty(only), isProfiles(member));

    // Merged in from either side.
    EXPECT_EQ(SyncMerger::merge(without, record).*member.shared, record.*member.shared);
    EXPECT_EQ(SyncMerger::merge(record, without).*member.shared, record.*member.shared);
  });
}

TEST(SyncStateMembersTest, ContentComparesReadingsAndAlertKeysAsSets) {
  const SyncState record = full();
  brelt::detail::forEachSyncMember([&](const auto& member) {
    SCOPED_TRACE(std::string(member.key));
    SyncState reordered = record;
    auto& value = reordered.*member.shared;
    if constexpr (requires { value.rbegin(); }) {
      std::reverse(value.begin(), value.end());
      if (value.size() < 2) return;
      EXPECT_NE(reordered, record);
      EXPECT_EQ(CloudSyncCoordinator::isContentEqual(reordered, record),
                member.order == brelt::detail::SyncMemberOrder::asSet);
      // A repeated entry counts once in a set.
      SyncState repeated = record;
      (repeated.*member.shared).push_back((record.*member.shared).front());
      EXPECT_EQ(CloudSyncCoordinator::isContentEqual(repeated, record),
                member.order == brelt::detail::SyncMemberOrder::asSet);
    }
  });
}

}  // namespace
}  // namespace brelt::synctest
