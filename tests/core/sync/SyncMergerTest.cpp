/*
 * Checks how two devices' sync records become one. Remote accounts are first matched to local ones
 * by provider and fingerprint, remote data is then rekeyed to the local account keys, and only
 * after that are observations, cycles, daily records, notified keys and settings joined, put in
 * order and cut to their caps. Later tests cover profiles that turn out to be one account,
 * fingerprints made again under a shared key, and deletions that must outlast a device still
 * holding the deleted data. Several tests merge in both directions, since either device may be the
 * one that runs the pass. The states are built afresh in each test, so order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/AccountHasher.h"
#include "core/sync/SyncMerger.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace sync_merger_test {
namespace {

using namespace synctest;

const std::string kFingerprint = "sync-v1:abcd1234:feed";

// Merging with an empty record still cleans the local one: invalid cycles go, lists are sorted,
// and duplicates are joined. Code that skipped the work for an empty remote would leave the local
// lists as they were and break this.
TEST(SyncMergerTest, EmptyRemoteNormalisesTheLocalRecord) {
  SyncState local;
  local.profiles = {profile("a", AIProvider::anthropic, kFingerprint)};
  CompletedUsageCycle invalid = cycle("a", Date(kNow.secondsSince1970 - 7200), 100);  // nothing used
  // The two valid cycles are given newest first and must come out oldest first.
  local.completedCycles = {cycle("a", Date(kNow.secondsSince1970 - 3600)), invalid,
                           cycle("a", Date(kNow.secondsSince1970 - 90000))};
  // The second of January is held twice. The joined record takes the higher peak, 60 of 40 and 60,
  // and the higher count, 5 of 2 and 5 and not their sum of 7, but the latest percentage, 30, from
  // the record observed 10 seconds later.
  local.dailyUsageRecords = {daily("2026-01-02", "a", 40, 30, 2, kNow), daily("2026-01-01", "a", 10, 10, 1, kNow),
                             daily("2026-01-02", "a", 60, 20, 5, Date(kNow.secondsSince1970 - 10))};
  // The repeated key is kept once, at its first place.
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
  // An account whose key is already used by another one gets this suffix, the first six characters
  // of the digest of its fingerprint, so the new key follows from the fingerprint and not from
  // chance.
  const std::string digest6 = AccountHasher::contentDigest(kFingerprint).substr(0, 6);
  struct Case {
    const char* name;
    std::vector<AccountProfile> local;
    std::vector<AccountProfile> remote;
    std::map<std::string, std::string> expectedMap;
    std::vector<std::string> expectedKeys;
  };
  // Account keys are local to a device, so equal keys do not mean equal accounts; provider and
  // fingerprint decide together. A remote profile without a fingerprint gets no entry in the map,
  // which later causes its data to be dropped. In the counter case the plain key, the key with the
  // digest and the one ending in "-2" are all taken, so the new account ends in "-3".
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
    // The map and the new profiles must come from the same accountKeyMap call, because the new
    // profiles already carry the keys the map points to. The result lists the local profiles first
    // and the added ones after them.
    auto merged = SyncMerger::mergeProfiles(c.local, c.remote, mapping.keyMap, mapping.newProfiles);
    std::vector<std::string> keys;
    for (const auto& p : merged) keys.push_back(p.accountKey);
    EXPECT_EQ(keys, c.expectedKeys);
  }
}

// The external fingerprint and the custom-alias mark belong to the device that set them and must
// not arrive with a profile added from elsewhere. The plan label does travel, but for a matched
// profile it only fills a gap: a local "Pro" stays against a remote "Max", and an absent label
// becomes "Max".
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

// Account "r" matches the local "l" by fingerprint, while "orphan" has an empty one and so no
// entry in the map. Each kind of record has to follow the map: the entries of "r" are filed under
// "l", and those of "orphan" are dropped.
TEST(SyncMergerTest, RemoteDataOfUnmappedAccountsIsDroppedAndMappedDataRekeyed) {
  SyncState local({profile("l", AIProvider::anthropic, kFingerprint)}, {}, {}, {}, {}, {}, {});
  SyncState remote;
  remote.profiles = {profile("r", AIProvider::anthropic, kFingerprint), profile("orphan", AIProvider::anthropic, "")};
  remote.observations = {observation("r", AIProvider::anthropic, "b", "five_hour", 50, kNow),
                         observation("orphan", AIProvider::anthropic, "b", "five_hour", 50, kNow)};
  remote.completedCycles = {cycle("r", Date(kNow.secondsSince1970 - 3600)),
                            cycle("orphan", Date(kNow.secondsSince1970))};
  // Remote figures are brought into range while they are taken in: a peak of 130 becomes 100, a
  // latest value of -5 becomes 0, and a count of 0 becomes 1.
  remote.dailyUsageRecords = {daily("2026-01-01", "r", 130, -5, 0, kNow), daily("2026-01-01", "orphan", 1, 1, 1, kNow)};
  // The account key is the part before the first "::". A key without that separator names no
  // account and is dropped, just like one naming an unmapped account.
  remote.notifiedUnderuseCycleKeys = {"r::anthropic::b::five_hour::1", "orphan::x", "no-separator"};
  remote.notifiedOveruseCycleKeys = {"overuse::r::anthropic::b::five_hour::1", "overuse:r::legacy", "overuse::nope::x"};

  const SyncState merged = SyncMerger::merge(local, remote);

  ASSERT_EQ(merged.observations.size(), 1u);
  EXPECT_EQ(merged.observations[0].accountKey, "l");
  ASSERT_EQ(merged.completedCycles.size(), 1u);
  EXPECT_EQ(merged.completedCycles[0].accountKey, "l");
  // A cycle's id contains its account key, so rekeying has to rebuild the id too. With the old id,
  // the same cycle from both devices would not be recognised as one.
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

// Rekeying only clamps, and mergeCompletedCycles decides afterwards what counts as a cycle. A
// wasted share of 130 becomes 100 with 0 used and survives the rekeying, but is then refused by
// the merge; -5 becomes 0 with 100 used.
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

// A cycle's id ends in its reset time divided into slots of 300 seconds and rounded. 900'150
// seconds is slot 3000.5, which goes up to 3001; rounding halves to the even number would give
// 3000. 900'149.9 is just below the half and gives 3000. Devices must round alike, or one cycle
// would get two ids.
TEST(SyncMergerTest, CycleIdRoundsTheResetSlotHalfAwayFromZero) {
  const SyncMerger::AccountKeyMap map{{"r", "l"}};
  auto ids = SyncMerger::rekeyCompletedCycles(
      {cycle("r", Date(3000.0 * 300 + 150)), cycle("r", Date(3000.0 * 300 + 149.9))}, map);
  EXPECT_TRUE(ids[0].id.ends_with("::3001"));
  EXPECT_TRUE(ids[1].id.ends_with("::3000"));
}

// Percentages play no part in who wins, only the times do. A reading of the same window replaces
// the local one if it is later by as little as a second, and an equal time keeps the local one, so
// repeated merges do not swap values. A reading of another bucket replaces nothing and is added
// after the local one.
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
  // All three cycles have the same account and reset time and therefore the same id. This one wins
  // by its fourth argument, a time 60 seconds before the reset, where the other two use the
  // helper's default.
  auto newerCycle = cycle("l", reset, 10, reset.addingTimeInterval(-60));
  EXPECT_EQ(SyncMerger::mergeCompletedCycles({localCycle}, {tieCycle}), std::vector<CompletedUsageCycle>{localCycle});
  EXPECT_EQ(SyncMerger::mergeCompletedCycles({localCycle}, {newerCycle}), std::vector<CompletedUsageCycle>{newerCycle});
}

TEST(SyncMergerTest, ListsAreCutToTheirNewestEntries) {
  std::vector<CompletedUsageCycle> cycles;
  // The cycles are 1 to 501 hours old and given newest first. The cap of 500 removes the one of
  // 501 hours, so the oldest left, now at the front, is 500 hours old.
  for (int i = 0; i < 501; ++i) cycles.push_back(cycle("l", Date(kNow.secondsSince1970 - 3600.0 * (i + 1))));
  auto merged = SyncMerger::mergeCompletedCycles(cycles, {});
  ASSERT_EQ(merged.size(), 500u);
  EXPECT_EQ(merged.front().resetsAt, Date(kNow.secondsSince1970 - 3600.0 * 500));

  // These keys carry no time, so their place in the list stands for their age, with local keys
  // ahead of remote ones. Of 150 and 100 keys the first 50 go to meet the cap of 200, which leaves
  // "l50" at the front and "r99" at the end.
  std::vector<std::string> local, remote;
  for (int i = 0; i < 150; ++i) local.push_back("l" + std::to_string(i));
  for (int i = 0; i < 100; ++i) remote.push_back("r" + std::to_string(i));
  auto keys = SyncMerger::mergeNotifiedKeys(local, remote);
  ASSERT_EQ(keys.size(), 200u);
  EXPECT_EQ(keys.front(), "l50");
  EXPECT_EQ(keys.back(), "r99");
}

TEST(SyncMergerTest, DailyRecordsMergeAlikeInTheirOrderAndGathered) {
  // Lists in the merged order (by day, then by id) are merged in one pass; the same lists out of
  // that order are gathered and sorted. Both must give one result.
  const Date t = kNow;
  const auto on = [](DailyUsageRecord d, AIProvider provider) {
    d.provider = provider;
    return d;
  };
  // Two lists of 400 records for different accounts give 800 distinct entries, more than the cap
  // of 540. The day part runs from 100 to 299 so that it always has three digits and the text
  // order of the day keys equals the order they are built in.
  std::vector<DailyUsageRecord> longLocal, longRemote;
  for (int i = 0; i < 400; ++i) {
    const std::string day = "2026-" + std::string(i < 200 ? "01" : "02") + "-" + std::to_string(100 + i % 200);
    longLocal.push_back(daily(day, "a", 10, 5, 1, t));
    longRemote.push_back(daily(day, "b", 20, 5, 1, t));
  }
  const struct {
    const char* name;
    std::vector<DailyUsageRecord> local, remote;
    std::vector<DailyUsageRecord> expected;  // empty: only that both ways agree
  } cases[] = {
      {"days interleaved",
       {daily("2026-01-01", "a", 10, 5, 1, t), daily("2026-01-03", "a", 30, 5, 1, t)},
       {daily("2026-01-02", "a", 20, 5, 1, t), daily("2026-01-04", "a", 40, 5, 1, t)},
       {daily("2026-01-01", "a", 10, 5, 1, t), daily("2026-01-02", "a", 20, 5, 1, t),
        daily("2026-01-03", "a", 30, 5, 1, t), daily("2026-01-04", "a", 40, 5, 1, t)}},
      {"one day, ids that differ past a separator",
       {daily("2026-01-01", "a", 1, 1, 1, t), daily("2026-01-01", "a::b", 7, 1, 1, t),
        daily("2026-01-01", "a::z", 2, 1, 1, t), on(daily("2026-01-01", "a:b", 3, 1, 1, t), AIProvider::openai)},
       {on(daily("2026-01-01", "a", 4, 1, 1, t), AIProvider::openai), daily("2026-01-01", "a:b", 5, 1, 1, t),
        daily("2026-01-01", "ab", 6, 1, 1, t)},
       {}},
      {"one record on both sides: the later one, with the higher peak and count",
       {daily("2026-01-01", "a", 60, 10, 3, t), daily("2026-01-02", "a", 10, 10, 1, t)},
       {daily("2026-01-01", "a", 40, 30, 2, t.addingTimeInterval(60)), daily("2026-01-02", "a", 10, 20, 1, t)},
       {daily("2026-01-01", "a", 60, 30, 3, t.addingTimeInterval(60)), daily("2026-01-02", "a", 10, 10, 1, t)}},
      {"more than the list keeps", longLocal, longRemote, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inOrder = SyncMerger::mergeDailyUsageRecords(c.local, c.remote);
    // Reversing the lists forces the gathering way, while the content stays the same. In the case
    // with one record on both sides, the second day also shows the tie: both readings have the
    // same time, so the local latest value 10 stays, not 20.
    const auto gathered = SyncMerger::mergeDailyUsageRecords(std::vector(c.local.rbegin(), c.local.rend()),
                                                             std::vector(c.remote.rbegin(), c.remote.rend()));
    EXPECT_EQ(inOrder, gathered);
    if (!c.expected.empty()) {
      EXPECT_EQ(inOrder, c.expected);
    }
    EXPECT_LE(inOrder.size(), SyncMerger::maxDailyUsageRecords);
  }
}

// Each setting is decided by its own stamp, so the result can mix both devices. The comparisons
// below cover the value together with its stamp: a merged setting has to keep the stamp it was
// given, or the next pass could decide differently.
TEST(SyncMergerTest, SettingsTakeTheStrictlyLaterStamp) {
  SyncSettings local, remote;
  local.refreshIntervalMinutes = stamped<std::int64_t>(5, 100);
  remote.refreshIntervalMinutes = stamped<std::int64_t>(15, 100);  // tie: local stays
  local.appAppearanceID = stamped<std::string>("dark", 100);
  remote.appAppearanceID = stamped<std::string>("light", 101);      // later: remote
  remote.usageValueBasisID = stamped<std::string>("used", 1);       // only remote
  local.providerColorStyleID = stamped<std::string>("outline", 1);  // only local
  local.enabledProviderIDs = stamped<std::vector<std::string>>({"openai"}, SyncState::kDistantPast.secondsSince1970);
  remote.enabledProviderIDs =
      stamped<std::vector<std::string>>({"google"}, 0);  // any real stamp beats the distant past

  const SyncSettings merged = SyncMerger::mergeSettings(local, remote);
  EXPECT_EQ(merged.refreshIntervalMinutes, local.refreshIntervalMinutes);
  EXPECT_EQ(merged.appAppearanceID, remote.appAppearanceID);
  EXPECT_EQ(merged.usageValueBasisID, remote.usageValueBasisID);
  EXPECT_EQ(merged.providerColorStyleID, local.providerColorStyleID);
  EXPECT_EQ(merged.enabledProviderIDs, remote.enabledProviderIDs);
  // A setting that neither side holds stays absent and gets no default.
  EXPECT_FALSE(merged.notificationSchedule);
}

// ---- one account, one profile ----

const std::string kShared = "sync-v1:aaaa1111:" + std::string(64, '1');  // under the shared key
const std::string kOwn = "sync-v1:bbbb2222:" + std::string(64, '2');     // under a device's own key

TEST(SyncMergerTest, AnAccountKnownUnderAnEarlierKeyIsOneProfileWithEveryRecord) {
  // This device holds its account and, from an earlier pass, a second profile of it made from the
  // other device's fingerprint under that device's own key. The other device since took over the
  // shared key and sends the account under it, with its own former fingerprint.
  SyncState local;
  AccountProfile mine = profile("anthropic-local-1", AIProvider::anthropic, kShared);
  mine.externalFingerprint = "hmac-v1:mine";
  local.profiles = {mine, profile("anthropic-local-1-1f2e3d", AIProvider::anthropic, kOwn, "Max")};
  local.observations = {observation("anthropic-local-1", AIProvider::anthropic, "plan", "five_hour", 40, kNow),
                        observation("anthropic-local-1-1f2e3d", AIProvider::anthropic, "plan", "five_hour", 30,
                                    kNow.addingTimeInterval(60)),
                        observation("anthropic-local-1-1f2e3d", AIProvider::anthropic, "plan", "seven_day", 80, kNow)};
  local.completedCycles = {cycle("anthropic-local-1", kNow.addingTimeInterval(-3 * 3600)),
                           cycle("anthropic-local-1-1f2e3d", kNow.addingTimeInterval(-2 * 3600)),
                           cycle("anthropic-local-1-1f2e3d", kNow.addingTimeInterval(-3 * 3600), 20,
                                 kNow.addingTimeInterval(-3 * 3600 - 60))};
  local.dailyUsageRecords = {
      daily("2026-01-01", "anthropic-local-1", 40, 40, 2, kNow),
      daily("2026-01-01", "anthropic-local-1-1f2e3d", 70, 60, 5, kNow.addingTimeInterval(-5)),
      daily("2025-12-31", "anthropic-local-1-1f2e3d", 10, 10, 1, kNow.addingTimeInterval(-86400))};
  local.notifiedUnderuseCycleKeys = {"anthropic-local-1-1f2e3d::anthropic::plan::five_hour::9"};

  SyncState remote;
  AccountProfile theirs = profile("anthropic-local-1", AIProvider::anthropic, kShared);
  // This former fingerprint is the only link between the two local profiles: the second one knows
  // the account solely as kOwn. Without it the merge would see two accounts.
  theirs.formerSyncFingerprints = {kOwn};
  remote.profiles = {theirs};
  remote.completedCycles = {cycle("anthropic-local-1", kNow.addingTimeInterval(-3600))};
  remote.dailyUsageRecords = {daily("2025-12-30", "anthropic-local-1", 5, 5, 1, kNow.addingTimeInterval(-2 * 86400))};

  // The second direction stands for the other device taking in this one's record. It must end with
  // the same number of entries, although the surviving account key may differ, which is why the
  // key is read from the result.
  for (const SyncState* side : {&local, &remote}) {
    SCOPED_TRACE(side == &local ? "merged here" : "merged there");
    const SyncState merged = side == &local ? SyncMerger::merge(local, remote) : SyncMerger::merge(remote, local);
    ASSERT_EQ(merged.profiles.size(), 1u);
    const AccountProfile& one = merged.profiles.front();
    EXPECT_EQ(one.syncFingerprint, kShared);
    EXPECT_EQ(one.formerSyncFingerprints, std::vector<std::string>{kOwn});
    // These two fields are checked on this device alone. The external fingerprint is its own and
    // stays with its profile, and the plan "Max" is gained from the duplicate that was folded in.
    if (side == &local) {
      EXPECT_EQ(one.externalFingerprint, "hmac-v1:mine");
      EXPECT_EQ(one.planLabel, "Max");
    }
    const std::string& key = one.accountKey;
    std::set<double> resets;
    for (const auto& c : merged.completedCycles) {
      EXPECT_EQ(c.accountKey, key);
      resets.insert(c.resetsAt.secondsSince1970);
    }
    // Three distinct cycles: the two copies of one cycle became one.
    EXPECT_EQ(merged.completedCycles.size(), 3u);
    // Four cycles go in, with resets one, two, three and again three hours ago. The last two had
    // different account keys and so different ids, and only fall together once both are rekeyed.
    EXPECT_EQ(resets.size(), 3u);
    ASSERT_EQ(merged.dailyUsageRecords.size(), 3u);
    for (const auto& d : merged.dailyUsageRecords) EXPECT_EQ(d.accountKey, key);
    EXPECT_EQ(merged.dailyUsageRecords.back().peakUsedPercent, 70);  // the day both held, merged
    // Three readings become two: both profiles held the five-hour window, and of 40 and 30 the one
    // taken 60 seconds later stays.
    ASSERT_EQ(merged.observations.size(), 2u);                       // one per window
    for (const auto& o : merged.observations) {
      EXPECT_EQ(o.accountKey, key);
      if (o.windowKey == "five_hour") {
        EXPECT_EQ(o.remaining->value, 30);  // the later reading
      }
    }
    EXPECT_EQ(merged.notifiedUnderuseCycleKeys, std::vector<std::string>{key + "::anthropic::plan::five_hour::9"});
  }
}

TEST(SyncMergerTest, ProfilesSharingOneFingerprintBecomeOneKeepingEveryCycleAndDay) {
  // Three profiles of one account (as the duplicate profiles of an earlier version left them), each
  // with a history of its own; a second device with nothing takes the record in.
  SyncState full;
  // The resets are 1 to 120 hours back and the day keys run from 1000 to 1119, with no value
  // shared between the profiles. Any entry lost in the fold therefore shows in the counts.
  for (int n = 0; n < 3; ++n) {
    const std::string key = "anthropic-" + std::to_string(n);
    full.profiles.push_back(profile(key, AIProvider::anthropic, kShared));
    for (int i = 0; i < 40; ++i) {
      full.completedCycles.push_back(cycle(key, kNow.addingTimeInterval(-(3 * i + n + 1) * 3600.0)));
      full.dailyUsageRecords.push_back(daily("2025-" + std::to_string(1000 + 3 * i + n), key, 50, 50, 1, kNow));
    }
  }
  SyncState empty;
  empty.profiles = {profile("anthropic-local-1", AIProvider::anthropic, std::nullopt)};

  const SyncState there = SyncMerger::merge(empty, full);
  // The first device still has its three profiles here, while the other already has one. The 240
  // cycles that meet are 120 cycles twice, under different account keys, and must be folded before
  // they are counted.
  const SyncState here = SyncMerger::merge(full, there);
  for (const SyncState* merged : {&there, &here}) {
    EXPECT_EQ(merged->completedCycles.size(), 120u);
    EXPECT_EQ(merged->dailyUsageRecords.size(), 120u);
    // Profiles are counted by fingerprint, because the second device's own profile has none and
    // rightly remains beside the account.
    EXPECT_EQ(std::count_if(merged->profiles.begin(), merged->profiles.end(),
                            [](const AccountProfile& p) { return p.syncFingerprint == kShared; }),
              1);
  }
  // Passes back and forth change nothing more.
  EXPECT_EQ(SyncMerger::merge(there, here).completedCycles.size(), 120u);
}

TEST(SyncMergerTest, AFoldAtTheCapsKeepsEveryCycleDayAndKeyThatFits) {
  // Three profiles of one account share a history at every cap between them: 500 cycles, 540 days
  // and 200 notified keys of each kind, none of them held twice. Folded they are one account with
  // the same history; merged with the folded copy of itself (as a device does when it changed while
  // its pass ran), every entry is there once and none is pushed out by a copy under another key.
  SyncState full;
  for (int n = 0; n < 3; ++n) {
    full.profiles.push_back(profile("anthropic-" + std::to_string(n), AIProvider::anthropic, kShared));
  }
  // Spreading the entries over the three keys in turn means that each profile owns some of the
  // oldest and some of the newest ones, so losing the entries of any one profile cannot go
  // unnoticed.
  const auto keyOf = [](std::size_t i) { return "anthropic-" + std::to_string(i % 3); };
  for (std::size_t i = 0; i < SyncMerger::maxCompletedCycles; ++i) {
    // The list runs from 1000 to 501 hours ago, oldest first, which is the order a merge returns.
    // That allows entries of the result to be compared with this list by position.
    full.completedCycles.push_back(cycle(keyOf(i), kNow.addingTimeInterval(-3600.0 * double(1000 - i))));
  }
  for (std::size_t i = 0; i < SyncMerger::maxDailyUsageRecords; ++i) {
    full.dailyUsageRecords.push_back(daily("2024-" + std::to_string(1000 + i), keyOf(i), 50, 50, 1, kNow));
  }
  for (std::size_t i = 0; i < SyncMerger::maxNotifiedCycleKeys; ++i) {
    const std::string cycleKey = keyOf(i) + "::anthropic::plan-all-models::five_hour::" + std::to_string(5000 + i);
    full.notifiedUnderuseCycleKeys.push_back(cycleKey);
    full.notifiedOveruseCycleKeys.push_back("overuse::" + cycleKey);
  }
  SyncState folded = full;
  // Folding works in place on a single record, without a merge. The untouched copy in full is
  // still needed for the merges below.
  SyncMerger::foldDuplicateAccounts(folded);

  const struct {
    const char* name;
    SyncState merged;
  } cases[] = {
      {"the fold alone", folded},
      {"the record merged with its folded copy", SyncMerger::merge(full, folded)},
      {"the folded copy merged with the record", SyncMerger::merge(folded, full)},
      {"the record merged with itself", SyncMerger::merge(full, full)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.merged.profiles.size(), 1u);
    const std::string& survivor = c.merged.profiles.front().accountKey;
    EXPECT_EQ(c.merged.completedCycles.size(), SyncMerger::maxCompletedCycles);
    EXPECT_EQ(c.merged.dailyUsageRecords.size(), SyncMerger::maxDailyUsageRecords);
    EXPECT_EQ(c.merged.notifiedUnderuseCycleKeys.size(), SyncMerger::maxNotifiedCycleKeys);
    EXPECT_EQ(c.merged.notifiedOveruseCycleKeys.size(), SyncMerger::maxNotifiedCycleKeys);
    EXPECT_TRUE(std::all_of(c.merged.completedCycles.begin(), c.merged.completedCycles.end(),
                            [&](const CompletedUsageCycle& cy) { return cy.accountKey == survivor; }));
    // The sizes alone would not show an old entry replaced by a copy of a newer one. The oldest
    // entry still standing at the front proves that nothing was pushed out.
    EXPECT_EQ(c.merged.completedCycles.front().resetsAt, full.completedCycles.front().resetsAt);
    EXPECT_EQ(c.merged.dailyUsageRecords.front().dayKey, full.dailyUsageRecords.front().dayKey);
  }

  // Beyond the caps only the oldest go, and only after the fold: one more cycle and day of another
  // of the account's keys push out exactly the oldest one.
  SyncState more = folded;
  more.profiles.push_back(profile("anthropic-extra", AIProvider::anthropic, kShared));
  more.completedCycles.push_back(cycle("anthropic-extra", kNow));
  more.dailyUsageRecords.push_back(daily("2024-9999", "anthropic-extra", 50, 50, 1, kNow));
  // The full record meets 501 distinct cycles and 541 distinct days here. Cutting before the fold
  // would count the copies under the old account keys as well and throw away far more than one
  // entry. Done after it, just index 0 goes, so the front is the former index 1 and the new entry
  // is last.
  const SyncState grown = SyncMerger::merge(full, more);
  ASSERT_EQ(grown.completedCycles.size(), SyncMerger::maxCompletedCycles);
  EXPECT_EQ(grown.completedCycles.front().resetsAt, full.completedCycles[1].resetsAt);
  EXPECT_EQ(grown.completedCycles.back().resetsAt, kNow);
  ASSERT_EQ(grown.dailyUsageRecords.size(), SyncMerger::maxDailyUsageRecords);
  EXPECT_EQ(grown.dailyUsageRecords.front().dayKey, full.dailyUsageRecords[1].dayKey);
  EXPECT_EQ(grown.dailyUsageRecords.back().dayKey, "2024-9999");
}

TEST(SyncMergerTest, FingerprintsOfAnotherKeyAreMadeAgainUnderTheSharedKey) {
  const std::string fresh = "sync-v1:aaaa1111:" + std::string(64, '3');
  struct Case {
    const char* name;
    std::optional<std::string> fingerprint;
    bool sourceKnows;
    std::optional<std::string> expected;
    std::vector<std::string> expectedFormer;
    std::optional<Date> expectedIdentifiedAt = std::nullopt;
  };
  // A fingerprint under another key is replaced if the source can name the account now; otherwise
  // it is cleared, since it could not be matched with other devices. In both cases the old one
  // moves to the former fingerprints, which keep the link to records made under it. A text that is
  // not of the "sync-v1:" form is left as it is.
  const std::vector<Case> cases{
      {"already under the shared key", kShared, true, kShared, {}},
      {"under the own key, made again", kOwn, true, fresh, {kOwn}},
      {"under the own key, not known now", kOwn, false, std::nullopt, {kOwn}},
      {"another form", "fp-claude", true, "fp-claude", {}},
      // A profile that met its signed-in account by a status-line reading travels at once.
      {"none, known now", std::nullopt, true, fresh, {}, kNow},
      {"none, not known now", std::nullopt, false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncState state;
    state.profiles = {profile("k", AIProvider::anthropic, c.fingerprint)};
    int asked = 0;
    // The key name passed in is the middle part of kShared, and comparing it with the same part of
    // a fingerprint tells which key that was made under.
    const SyncState out = SyncMerger::underSyncKey(
        state, "aaaa1111",
        [&](const AccountProfile& p) {
          ++asked;
          EXPECT_EQ(p.accountKey, "k");
          return c.sourceKnows ? std::optional<std::string>(fresh) : std::nullopt;
        },
        kNow);
    EXPECT_EQ(out.profiles.front().syncFingerprint, c.expected);
    EXPECT_EQ(out.profiles.front().formerSyncFingerprints, c.expectedFormer);
    // The time is set only when a profile without any fingerprint gets its first one. Making an
    // existing one again is no new identification and leaves the time unset.
    EXPECT_EQ(out.profiles.front().identifiedAt, c.expectedIdentifiedAt);
    // The source is asked once for a profile that needs a fingerprint, and not at all for one that
    // is already under the shared key or of another form.
    EXPECT_EQ(asked, c.fingerprint == kOwn || !c.fingerprint ? 1 : 0);
  }
}

// A joining device that took over the shared key holds its Antigravity profile under its own key
// until the next status line names it again: the other device's profile of the provider, which may
// be the same account, stays out of what the device takes in until then.
TEST(SyncMergerTest, AnotherDevicesProfileWaitsWhileAProfileOfItsProviderIsNotNamedAgain) {
  const std::string theirs = "sync-v1:aaaa1111:" + std::string(64, '4');
  struct Case {
    const char* name;
    /// The local Antigravity profile's fingerprint after the pass, and its former ones.
    std::optional<std::string> fingerprint;
    std::vector<std::string> former;
    /// Whether it is the provider's active profile (another one may wait for an account that is
    /// signed in nowhere any more).
    bool active;
    bool heldBack;
  };
  // Four things together hold the other profile back: the local one has no fingerprint now, it had
  // one before, that one was under another key, and it is the provider's active profile. Each of
  // the last four cases lacks one of them, and the other device's profile comes in.
  const Case cases[] = {
      {"not named again yet", std::nullopt, {kOwn}, true, true},
      {"not named again yet, not active", std::nullopt, {kOwn}, false, false},
      {"named again under the shared key", kShared, {kOwn}, true, false},
      {"never identified", std::nullopt, {}, true, false},
      {"retired under the shared key itself", std::nullopt, {kShared}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncState local;
    local.profiles = {profile("google-mine", AIProvider::google, kOwn),
                      profile("claude", AIProvider::anthropic, kShared)};
    SyncState merged = local;
    merged.profiles[0].syncFingerprint = c.fingerprint;
    merged.profiles[0].formerSyncFingerprints = c.former;
    merged.profiles.push_back(profile("google-theirs", AIProvider::google, theirs));
    // The Anthropic profile already has its fingerprint under the shared key, so waiting for
    // Google must not keep this one out.
    merged.profiles.push_back(profile("claude-theirs", AIProvider::anthropic, kShared + "x"));
    for (const char* key : {"google-mine", "google-theirs", "claude-theirs"}) {
      merged.observations.push_back(observation(key, AIProvider::google, "b", "w", 50, kNow));
      merged.completedCycles.push_back(cycle(key, kNow));
      merged.notifiedUnderuseCycleKeys.push_back(std::string(key) + "::b::w::1");
    }

    // The local state goes in beside the merged one so that profiles this device already had can
    // be told from those the merge brought. The device's own Google profile stays in each case,
    // even while it waits.
    const SyncState taken = SyncMerger::withoutProfilesAwaitingRekey(
        merged, local, {{AIProvider::google, c.active ? "google-mine" : "google-old"}}, "aaaa1111");
    std::set<std::string> keys;
    for (const auto& p : taken.profiles) keys.insert(p.accountKey);
    // The account keys of all three kinds of record are gathered in one set, so a single record
    // left behind in any list would make a held-back profile show up here.
    std::set<std::string> recorded;
    for (const auto& o : taken.observations) recorded.insert(o.accountKey);
    for (const auto& cycle : taken.completedCycles) recorded.insert(cycle.accountKey);
    for (const auto& k : taken.notifiedUnderuseCycleKeys) recorded.insert(k.substr(0, k.find("::")));
    std::set<std::string> expected{"google-mine", "claude", "claude-theirs"};
    if (!c.heldBack) expected.insert("google-theirs");
    EXPECT_EQ(keys, expected);
    // No record was made for this profile, so it appears among the profiles but not among the
    // recorded keys.
    expected.erase("claude");
    EXPECT_EQ(recorded, expected);
  }
}

// ---- deletions ----

TEST(SyncMergerTest, DeletedReadingsAndOneAccountsClearedCyclesStayDeleted) {
  const Date deletedAt = kNow.addingTimeInterval(100);
  SyncState here;  // the device the reading was deleted and the cycles cleared on
  here.profiles = {profile("mine", AIProvider::anthropic, kShared), profile("other", AIProvider::anthropic, kOwn)};
  here.observations = {observation("mine", AIProvider::anthropic, "plan", "seven_day", 60, kNow)};
  here.completedCycles = {cycle("other", kNow.addingTimeInterval(-3600))};
  // Deletions name the account by provider and fingerprint, not by account key: the same account
  // is "mine" on this device and "theirs" on the other, and the mark has to work on both.
  here.deletedObservations = {{AIProvider::anthropic, kShared, "plan", "five_hour", kNow, deletedAt}};
  here.accountCyclesCleared = {{AIProvider::anthropic, kShared, deletedAt}};

  SyncState there;  // a device that still holds both, under its own account keys
  there.profiles = {profile("theirs", AIProvider::anthropic, kShared), profile("other", AIProvider::anthropic, kOwn)};
  there.observations = {observation("theirs", AIProvider::anthropic, "plan", "five_hour", 30, kNow),
                        observation("theirs", AIProvider::anthropic, "plan", "seven_day", 60, kNow)};
  there.completedCycles = {cycle("theirs", kNow.addingTimeInterval(-7200)),
                           cycle("theirs", kNow.addingTimeInterval(-3600)),
                           cycle("other", kNow.addingTimeInterval(-3600))};

  // The deletion has to win even when the device still holding the data is the local side, where
  // ties would otherwise keep local entries.
  for (const bool mergedHere : {true, false}) {
    SCOPED_TRACE(mergedHere ? "merged here" : "merged there");
    SyncState merged = mergedHere ? SyncMerger::merge(here, there) : SyncMerger::merge(there, here);
    const std::string key = mergedHere ? "mine" : "theirs";
    ASSERT_EQ(merged.observations.size(), 1u);
    EXPECT_EQ(merged.observations.front().windowKey, "seven_day");
    // Only the other account's cycle is left.
    ASSERT_EQ(merged.completedCycles.size(), 1u);
    EXPECT_EQ(merged.completedCycles.front().accountKey, "other");
    // The marks themselves must survive the merge. A third device that still holds the reading or
    // the cycles would otherwise bring them back.
    EXPECT_EQ(merged.deletedObservations, here.deletedObservations);
    EXPECT_EQ(merged.accountCyclesCleared, here.accountCyclesCleared);

    // A later reading of the window, and a cycle that reset after the clear, are new and stay.
    SyncState later = merged;
    later.observations.push_back(
        observation(key, AIProvider::anthropic, "plan", "five_hour", 20, kNow.addingTimeInterval(200)));
    later.completedCycles.push_back(cycle(key, kNow.addingTimeInterval(300)));
    // The other side still offers the deleted reading and the cleared cycles, and they stay out
    // again. The reading at 200 seconds and the reset at 300 lie after the deletion at 100, so
    // they are kept beside the seven-day reading and the other account's cycle.
    const SyncState again = SyncMerger::merge(later, there);
    EXPECT_EQ(again.observations.size(), 2u);
    EXPECT_EQ(again.completedCycles.size(), 2u);
  }
}

// A deletion removes what is dated up to it, and the profile goes as well unless something newer
// speaks for the account. Either a reading or an identification after the deletion is enough: a
// reading 60 seconds later keeps the profile and itself but not the earlier reading, and a sign-in
// 5 seconds later keeps the profile with no readings at all.
TEST(SyncMergerTest, ADeletedAccountLosesItsHistoryAndKeepsWhatCameAfter) {
  const Date deletedAt = kNow;
  struct Case {
    const char* name;
    std::vector<UsageObservation> readingsThere;
    std::optional<Date> identifiedThere;
    bool profileStays;
    std::size_t readingsLeft;
  };
  const std::vector<Case> cases{
      {"nothing after the deletion",
       {observation("x", AIProvider::anthropic, "plan", "five_hour", 40, kNow.addingTimeInterval(-60))},
       kNow.addingTimeInterval(-600),
       false,
       0},
      {"read again after the deletion",
       {observation("x", AIProvider::anthropic, "plan", "five_hour", 40, kNow.addingTimeInterval(-60)),
        observation("x", AIProvider::anthropic, "plan", "seven_day", 40, kNow.addingTimeInterval(60))},
       kNow.addingTimeInterval(-600),
       true,
       1},
      {"signed in again after the deletion, nothing read yet", {}, kNow.addingTimeInterval(5), true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncState here;
    // This profile has no fingerprint, so it is not taken for the deleted account and nothing from
    // the other device is filed under it.
    here.profiles = {profile("anthropic-local-1", AIProvider::anthropic, std::nullopt)};
    here.deletedAccounts = {{AIProvider::anthropic, kShared, deletedAt}};
    SyncState there;
    AccountProfile deleted = profile("x", AIProvider::anthropic, kShared);
    deleted.identifiedAt = c.identifiedThere;
    there.profiles = {deleted};
    there.observations = c.readingsThere;
    there.completedCycles = {cycle("x", kNow.addingTimeInterval(-3600))};
    there.dailyUsageRecords = {daily("2025-12-31", "x", 50, 50, 1, kNow.addingTimeInterval(-86400))};

    for (const bool mergedHere : {true, false}) {
      SCOPED_TRACE(mergedHere ? "merged here" : "merged there");
      const SyncState merged = mergedHere ? SyncMerger::merge(here, there) : SyncMerger::merge(there, here);
      const bool stays = std::any_of(merged.profiles.begin(), merged.profiles.end(),
                                     [](const AccountProfile& p) { return p.syncFingerprint == kShared; });
      EXPECT_EQ(stays, c.profileStays);
      EXPECT_EQ(merged.observations.size(), c.readingsLeft);
      // The cycle and the daily record are older than the deletion in each case, so they go even
      // where the profile stays.
      EXPECT_TRUE(merged.completedCycles.empty());
      EXPECT_TRUE(merged.dailyUsageRecords.empty());
      // A second pass changes nothing: the deletion settles at once.
      EXPECT_EQ(SyncMerger::merge(merged, mergedHere ? there : here), merged);
    }
  }
}

}  // namespace
}  // namespace sync_merger_test
}  // namespace brelt
