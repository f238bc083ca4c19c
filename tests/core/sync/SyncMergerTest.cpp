#include "core/sync/SyncMerger.h"

#include <gtest/gtest.h>

#include "base/AccountHasher.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace sync_merger_test {
namespace {

using namespace synctest;

const std::string kFingerprint = "sync-v1:abcd1234:feed";

TEST(SyncMergerTest, EmptyRemoteNormalisesTheLocalRecord) {
  SyncState local;
  local.profiles = {profile("a", AIProvider::anthropic, kFingerprint)};
  CompletedUsageCycle invalid = cycle("a", Date(kNow.secondsSince1970 - 7200), 100);  // nothing used
  local.completedCycles = {cycle("a", Date(kNow.secondsSince1970 - 3600)), invalid,
                           cycle("a", Date(kNow.secondsSince1970 - 90000))};
  local.dailyUsageRecords = {daily("2026-01-02", "a", 40, 30, 2, kNow), daily("2026-01-01", "a", 10, 10, 1, kNow),
                             daily("2026-01-02", "a", 60, 20, 5, Date(kNow.secondsSince1970 - 10))};
  local.notifiedUnderuseCycleKeys = {"a::x", "a::y", "a::x"};

  const SyncState merged = SyncMerger::merge(local, SyncState{});

  EXPECT_EQ(merged.profiles, local.profiles);
  ASSERT_EQ(merged.completedCycles.size(), 2u);
  EXPECT_LT(merged.completedCycles[0].resetsAt, merged.completedCycles[1].resetsAt);
  ASSERT_EQ(merged.dailyUsageRecords.size(), 2u);
  EXPECT_EQ(merged.dailyUsageRecords[0].dayKey, "2026-01-01");
  const DailyUsageRecord& joined = merged.dailyUsageRecords[1];
  EXPECT_EQ(joined.peakUsedPercent, 60);
  EXPECT_EQ(joined.observationCount, 5);
  EXPECT_EQ(joined.latestUsedPercent, 30);  // the record observed later
  EXPECT_EQ(joined.lastObservedAt, kNow);
  EXPECT_EQ(merged.notifiedUnderuseCycleKeys, (std::vector<std::string>{"a::x", "a::y"}));
}

TEST(SyncMergerTest, RemoteAccountsAreMatchedOrAddedByProviderAndFingerprint) {
  const std::string digest6 = AccountHasher::contentDigest(kFingerprint).substr(0, 6);
  struct Case {
    const char* name;
    std::vector<AccountProfile> local;
    std::vector<AccountProfile> remote;
    std::map<std::string, std::string> expectedMap;
    std::vector<std::string> expectedKeys;
  };
  const std::vector<Case> cases{
      {"no fingerprint adds nothing", {}, {profile("r", AIProvider::anthropic, std::nullopt)}, {}, {}},
      {"empty fingerprint adds nothing", {}, {profile("r", AIProvider::anthropic, "")}, {}, {}},
      {"matching fingerprint files under the local key",
       {profile("l", AIProvider::anthropic, kFingerprint)},
       {profile("r", AIProvider::anthropic, kFingerprint)},
       {{"r", "l"}},
       {"l"}},
      {"same fingerprint, other provider is a new account",
       {profile("l", AIProvider::anthropic, kFingerprint)},
       {profile("r", AIProvider::google, kFingerprint)},
       {{"r", "r"}},
       {"l", "r"}},
      {"a used key gets the fingerprint digest",
       {profile("k", AIProvider::anthropic, "other")},
       {profile("k", AIProvider::anthropic, kFingerprint)},
       {{"k", "k-" + digest6}},
       {"k", "k-" + digest6}},
      {"then a counter",
       {profile("k", AIProvider::anthropic, "x"), profile("k-" + digest6, AIProvider::anthropic, "y"),
        profile("k-" + digest6 + "-2", AIProvider::anthropic, "z")},
       {profile("k", AIProvider::anthropic, kFingerprint)},
       {{"k", "k-" + digest6 + "-3"}},
       {"k", "k-" + digest6, "k-" + digest6 + "-2", "k-" + digest6 + "-3"}},
      {"two remote profiles with one fingerprint share one new account",
       {},
       {profile("r1", AIProvider::anthropic, kFingerprint), profile("r2", AIProvider::anthropic, kFingerprint)},
       {{"r1", "r1"}, {"r2", "r1"}},
       {"r1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mapping = SyncMerger::accountKeyMap(c.local, c.remote);
    EXPECT_EQ(mapping.keyMap, (SyncMerger::AccountKeyMap(c.expectedMap.begin(), c.expectedMap.end())));
    auto merged = SyncMerger::mergeProfiles(c.local, c.remote, mapping.keyMap, mapping.newProfiles);
    std::vector<std::string> keys;
    for (const auto& p : merged) keys.push_back(p.accountKey);
    EXPECT_EQ(keys, c.expectedKeys);
  }
}

TEST(SyncMergerTest, NewProfileDropsLocalOnlyFieldsAndMatchedProfileOnlyGainsAMissingPlan) {
  AccountProfile remote = profile("r", AIProvider::anthropic, kFingerprint, "Max");
  remote.externalFingerprint = "hmac-v1:x";
  remote.hasCustomAlias = true;
  auto added = SyncMerger::merge(SyncState{}, SyncState({remote}, {}, {}, {}, {}, {}, {})).profiles;
  ASSERT_EQ(added.size(), 1u);
  EXPECT_FALSE(added[0].externalFingerprint);
  EXPECT_FALSE(added[0].hasCustomAlias);
  EXPECT_EQ(added[0].planLabel, "Max");

  SyncState withPlan({profile("l", AIProvider::anthropic, kFingerprint, "Pro")}, {}, {}, {}, {}, {}, {});
  EXPECT_EQ(SyncMerger::merge(withPlan, SyncState({remote}, {}, {}, {}, {}, {}, {})).profiles[0].planLabel, "Pro");
  SyncState withoutPlan({profile("l", AIProvider::anthropic, kFingerprint)}, {}, {}, {}, {}, {}, {});
  EXPECT_EQ(SyncMerger::merge(withoutPlan, SyncState({remote}, {}, {}, {}, {}, {}, {})).profiles[0].planLabel, "Max");
}

TEST(SyncMergerTest, RemoteDataOfUnmappedAccountsIsDroppedAndMappedDataRekeyed) {
  SyncState local({profile("l", AIProvider::anthropic, kFingerprint)}, {}, {}, {}, {}, {}, {});
  SyncState remote;
  remote.profiles = {profile("r", AIProvider::anthropic, kFingerprint), profile("orphan", AIProvider::anthropic, "")};
  remote.observations = {observation("r", AIProvider::anthropic, "b", "five_hour", 50, kNow),
                         observation("orphan", AIProvider::anthropic, "b", "five_hour", 50, kNow)};
  remote.completedCycles = {cycle("r", Date(kNow.secondsSince1970 - 3600)), cycle("orphan", Date(kNow.secondsSince1970))};
  remote.dailyUsageRecords = {daily("2026-01-01", "r", 130, -5, 0, kNow), daily("2026-01-01", "orphan", 1, 1, 1, kNow)};
  remote.notifiedUnderuseCycleKeys = {"r::anthropic::b::five_hour::1", "orphan::x", "no-separator"};
  remote.notifiedOveruseCycleKeys = {"overuse::r::anthropic::b::five_hour::1", "overuse:r::legacy", "overuse::nope::x"};

  const SyncState merged = SyncMerger::merge(local, remote);

  ASSERT_EQ(merged.observations.size(), 1u);
  EXPECT_EQ(merged.observations[0].accountKey, "l");
  ASSERT_EQ(merged.completedCycles.size(), 1u);
  EXPECT_EQ(merged.completedCycles[0].accountKey, "l");
  EXPECT_TRUE(merged.completedCycles[0].id.starts_with("l::anthropic::plan-all-models::five_hour::"));
  ASSERT_EQ(merged.dailyUsageRecords.size(), 1u);
  EXPECT_EQ(merged.dailyUsageRecords[0].accountKey, "l");
  EXPECT_EQ(merged.dailyUsageRecords[0].peakUsedPercent, 100);
  EXPECT_EQ(merged.dailyUsageRecords[0].latestUsedPercent, 0);
  EXPECT_EQ(merged.dailyUsageRecords[0].observationCount, 1);
  EXPECT_EQ(merged.notifiedUnderuseCycleKeys, (std::vector<std::string>{"l::anthropic::b::five_hour::1"}));
  // The engine's over-use keys carry "overuse::"; both prefixes keep their form.
  EXPECT_EQ(merged.notifiedOveruseCycleKeys,
            (std::vector<std::string>{"overuse::l::anthropic::b::five_hour::1", "overuse:l::legacy"}));
}

TEST(SyncMergerTest, RemoteCyclePercentsAreClampedBeforeTheValidityRule) {
  const SyncMerger::AccountKeyMap map{{"r", "l"}};
  auto rekeyed = SyncMerger::rekeyCompletedCycles(
      {cycle("r", kNow, 130), cycle("r", kNow, -5), cycle("r", Date(std::nan("")))}, map);
  ASSERT_EQ(rekeyed.size(), 2u);  // a reset time that names no slot is dropped
  EXPECT_EQ(rekeyed[0].wastedPercent, 100);
  EXPECT_EQ(rekeyed[0].usedPercent, 0);
  EXPECT_EQ(rekeyed[1].wastedPercent, 0);
  EXPECT_EQ(rekeyed[1].usedPercent, 100);
  EXPECT_TRUE(SyncMerger::mergeCompletedCycles({}, {rekeyed[0]}).empty());  // nothing used: not a cycle
}

TEST(SyncMergerTest, CycleIdRoundsTheResetSlotHalfAwayFromZero) {
  const SyncMerger::AccountKeyMap map{{"r", "l"}};
  auto ids = SyncMerger::rekeyCompletedCycles({cycle("r", Date(3000.0 * 300 + 150)), cycle("r", Date(3000.0 * 300 + 149.9))}, map);
  EXPECT_TRUE(ids[0].id.ends_with("::3001"));
  EXPECT_TRUE(ids[1].id.ends_with("::3000"));
}

TEST(SyncMergerTest, StrictlyNewerRemoteItemsWinAndTiesStayLocal) {
  auto local = observation("l", AIProvider::anthropic, "b", "five_hour", 50, kNow);
  auto same = observation("l", AIProvider::anthropic, "b", "five_hour", 10, kNow);
  auto later = observation("l", AIProvider::anthropic, "b", "five_hour", 20, kNow.addingTimeInterval(1));
  EXPECT_EQ(SyncMerger::mergeObservations({local}, {same}), std::vector<UsageObservation>{local});
  EXPECT_EQ(SyncMerger::mergeObservations({local}, {later}), std::vector<UsageObservation>{later});
  auto other = observation("l", AIProvider::anthropic, "c", "five_hour", 20, kNow);
  EXPECT_EQ(SyncMerger::mergeObservations({local}, {other}), (std::vector<UsageObservation>{local, other}));

  const Date reset = Date(kNow.secondsSince1970 - 3600);
  auto localCycle = cycle("l", reset, 40);
  auto tieCycle = cycle("l", reset, 10);
  auto newerCycle = cycle("l", reset, 10, reset.addingTimeInterval(-60));
  EXPECT_EQ(SyncMerger::mergeCompletedCycles({localCycle}, {tieCycle}), std::vector<CompletedUsageCycle>{localCycle});
  EXPECT_EQ(SyncMerger::mergeCompletedCycles({localCycle}, {newerCycle}), std::vector<CompletedUsageCycle>{newerCycle});
}

TEST(SyncMergerTest, ListsAreCutToTheirNewestEntries) {
  std::vector<CompletedUsageCycle> cycles;
  for (int i = 0; i < 501; ++i) cycles.push_back(cycle("l", Date(kNow.secondsSince1970 - 3600.0 * (i + 1))));
  auto merged = SyncMerger::mergeCompletedCycles(cycles, {});
  ASSERT_EQ(merged.size(), 500u);
  EXPECT_EQ(merged.front().resetsAt, Date(kNow.secondsSince1970 - 3600.0 * 500));

  std::vector<std::string> local, remote;
  for (int i = 0; i < 150; ++i) local.push_back("l" + std::to_string(i));
  for (int i = 0; i < 100; ++i) remote.push_back("r" + std::to_string(i));
  auto keys = SyncMerger::mergeNotifiedKeys(local, remote);
  ASSERT_EQ(keys.size(), 200u);
  EXPECT_EQ(keys.front(), "l50");
  EXPECT_EQ(keys.back(), "r99");
}

TEST(SyncMergerTest, SettingsTakeTheStrictlyLaterStamp) {
  SyncSettings local, remote;
  local.refreshIntervalMinutes = stamped<std::int64_t>(5, 100);
  remote.refreshIntervalMinutes = stamped<std::int64_t>(15, 100);  // tie: local stays
  local.appAppearanceID = stamped<std::string>("dark", 100);
  remote.appAppearanceID = stamped<std::string>("light", 101);  // later: remote
  remote.usageValueBasisID = stamped<std::string>("used", 1);    // only remote
  local.providerColorStyleID = stamped<std::string>("outline", 1);  // only local
  local.enabledProviderIDs = stamped<std::vector<std::string>>({"openai"}, SyncState::kDistantPast.secondsSince1970);
  remote.enabledProviderIDs = stamped<std::vector<std::string>>({"google"}, 0);  // any real stamp beats the distant past

  const SyncSettings merged = SyncMerger::mergeSettings(local, remote);
  EXPECT_EQ(merged.refreshIntervalMinutes, local.refreshIntervalMinutes);
  EXPECT_EQ(merged.appAppearanceID, remote.appAppearanceID);
  EXPECT_EQ(merged.usageValueBasisID, remote.usageValueBasisID);
  EXPECT_EQ(merged.providerColorStyleID, local.providerColorStyleID);
  EXPECT_EQ(merged.enabledProviderIDs, remote.enabledProviderIDs);
  EXPECT_FALSE(merged.notificationSchedule);
}

}  // namespace
}  // namespace sync_merger_test
}  // namespace brelt
