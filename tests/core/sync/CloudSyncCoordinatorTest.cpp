/*
 * Exercises the sync coordinator with several simulated devices in one process. Each device has
 * its own key directory and its own transport, and the transports of one test forward to one
 * shared in-memory database. A test calls a pass with a local record and an explicit time, then
 * checks the returned outcome, the envelope left in the database and the number of saves. A
 * device's record changes only when the test feeds a merged state back in, so a lost or refused
 * outcome can be played out as well. Hooks on the transport stage key errors, save conflicts and
 * alert failures at chosen points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/AccountHasher.h"
#include "base/AtomicFileIO.h"
#include "core/store/AppPrivateState.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/InMemoryCloudSyncTransport.h"
#include "core/sync/SyncMerger.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace cloud_sync_coordinator_test {
namespace {

using namespace synctest;
using testing::ScopedEnvironmentVariable;
using testing::ScopedHome;
using testing::TempDir;

/// One device's view of a shared in-memory database, with hooks that let a test change what the
/// database answers.
class DeviceTransport final : public CloudSyncTransport {
 public:
  explicit DeviceTransport(std::shared_ptr<InMemoryCloudSyncTransport> database) : database_(std::move(database)) {}

  // Runs just before a save is handed to the database, after the pass has fetched and merged. A
  // test that sets it can change the database in that gap, as another device would.
  std::function<void()> beforeSave;
  // When set, it is answered in place of the database's key, so a test can offer a key of the
  // wrong length without storing it.
  std::optional<RemoteSyncKey> overrideFetchedKey;
  // While set, each publish or alert fetch fails with this error. Resetting the optional brings
  // the database's own answer back.
  std::optional<CloudSyncError> publishFailure;
  std::optional<CloudSyncError> alertFetchFailure;
  // Shows how far a pass got: zero means it ended before it looked at the cloud's record.
  int envelopeFetches = 0;
  // One entry per batch that got past the failure hook, so a failed publish leaves no trace here
  // and the size counts the batches handed to the database.
  std::vector<std::vector<SyncAlertEvent>> published;

  Task<CloudSyncAvailability> availability() override { return database_->availability(); }
  Task<Result<std::optional<RemoteSyncKey>, CloudSyncError>> fetchSyncKey() override {
    if (overrideFetchedKey) co_return std::optional<RemoteSyncKey>(*overrideFetchedKey);
    co_return co_await database_->fetchSyncKey();
  }
  Task<Result<RemoteSyncKey, CloudSyncError>> createSyncKeyIfAbsent(RemoteSyncKey key) override {
    return database_->createSyncKeyIfAbsent(std::move(key));
  }
  Task<Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError>> fetchEnvelope() override {
    // This method is a plain function and not a coroutine, so the count rises when it is called,
    // whether or not the returned task is awaited.
    ++envelopeFetches;
    return database_->fetchEnvelope();
  }
  Task<Result<std::optional<std::string>, CloudSyncError>> saveEnvelope(
      CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) override {
    if (beforeSave) beforeSave();
    return database_->saveEnvelope(std::move(envelope), std::move(expectedChangeTag));
  }
  Task<Result<Ok, CloudSyncError>> publishAlertEvents(std::vector<SyncAlertEvent> events) override {
    // The failure comes before the batch is noted and before the database sees it, so a failed
    // publish changes neither.
    if (publishFailure) co_return *publishFailure;
    // The batch is copied here because the next line moves it away. Swapping the two would record
    // an emptied vector.
    published.push_back(events);
    co_return co_await database_->publishAlertEvents(std::move(events));
  }
  Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> fetchAlertEvents(Date since) override {
    if (alertFetchFailure) co_return *alertFetchFailure;
    co_return co_await database_->fetchAlertEvents(since);
  }
  Task<Result<Ok, CloudSyncError>> ensureSubscriptions() override { return database_->ensureSubscriptions(); }

 private:
  std::shared_ptr<InMemoryCloudSyncTransport> database_;
};

const NotificationScheduleSettings kAnyHour{};  // not restricted

// The framework builds a new fixture for each test, so every test starts with an empty database. A
// test that loops over cases has to replace the database itself.
class CloudSyncCoordinatorTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the coordinator goes first, then this handle on the
  // transport, then the key directory whose path the coordinator was given.
  struct Device {
    TempDir keyDirectory;
    std::shared_ptr<DeviceTransport> transport;
    std::unique_ptr<CloudSyncCoordinator> coordinator;
  };

  // The transport takes the database the fixture holds at this moment. A test that replaces
  // `database` must do so before it makes its devices, or they would go on sharing the old one.
  std::unique_ptr<Device> device(std::string id, CloudSyncRole role = CloudSyncRole::collector,
                                 std::int64_t retries = 3) {
    auto d = std::make_unique<Device>();
    d->transport = std::make_shared<DeviceTransport>(database);
    d->coordinator =
        std::make_unique<CloudSyncCoordinator>(role, std::move(id), d->transport, d->keyDirectory.path(), retries);
    return d;
  }

  // Runs one whole pass to its end. The local record is passed as const, so the device takes the
  // result in only if the test passes `mergedState` to a later call.
  static Result<CloudSyncOutcome, CloudSyncError> sync(Device& d, const SyncState& local, Date now = kNow,
                                                       NotificationScheduleSettings hours = kAnyHour) {
    return await(d.coordinator->synchronize(local, hours, now));
  }

  // The smallest record that can be told apart after a merge: one profile and one reading, both of
  // the same account. Different accounts and fingerprints make two records that add up, and
  // `remaining` marks which copy a reading came from.
  static SyncState recordOf(const std::string& account, const std::string& fingerprint, double remaining) {
    SyncState s;
    s.profiles = {profile(account, AIProvider::anthropic, fingerprint)};
    s.observations = {observation(account, AIProvider::anthropic, "plan-all-models", "five_hour", remaining, kNow)};
    return s;
  }

  // Builds a sync failure event and then overwrites its id, so that tests can follow single events
  // by name. With `resetsAt` set to the time of the pass, the event counts as over and is neither
  // published nor delivered.
  static SyncAlertEvent event(std::string id, std::string device, Date createdAt,
                              std::optional<Date> resetsAt = std::nullopt) {
    SyncAlertEvent e =
        SyncAlertEvent::syncFailure(AIProvider::anthropic, "claude_usage_timeout", std::move(device), createdAt);
    e.id = std::move(id);
    e.resetsAt = resetsAt;
    return e;
  }

  // Declared before the database, so it is in place before anything else in the fixture is built
  // and is undone last.
  ScopedHome home;
  std::shared_ptr<InMemoryCloudSyncTransport> database =
      std::make_shared<InMemoryCloudSyncTransport>(CloudSyncAvailability::available());
};

TEST_F(CloudSyncCoordinatorTest, TwoDevicesShareTheFirstKeyAndEachOthersData) {
  auto a = device("dev-a");
  auto b = device("dev-b");
  const SyncState recordA = recordOf("a-1", "sync-v1:fp-a", 40);
  const SyncState recordB = recordOf("b-1", "sync-v1:fp-b", 70);

  // The cloud is empty, so a's own key becomes the shared one and a's record is the first
  // envelope. Nothing came back, hence no local change.
  auto first = sync(*a, recordA);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->didPushRemote);
  EXPECT_FALSE(first->adoptedRemoteSyncKey);
  EXPECT_FALSE(first->didChangeLocalState);
  EXPECT_EQ(first->syncKeyID, AccountHasher::syncKeyID(a->keyDirectory.path()));
  EXPECT_EQ(database->storedEnvelope()->sourceDeviceID, "dev-a");

  auto second = sync(*b, recordB, kNow.addingTimeInterval(60));
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->adoptedRemoteSyncKey);
  EXPECT_EQ(second->syncKeyID, first->syncKeyID);
  EXPECT_EQ(AccountHasher::syncKey(b->keyDirectory.path()), AccountHasher::syncKey(a->keyDirectory.path()));
  EXPECT_TRUE(second->didChangeLocalState);
  EXPECT_TRUE(second->didPushRemote);
  // The local record goes first in the merge. The comparison here is the strict one, which also
  // sees the order of entries, so merging a's record with b's the other way round need not be
  // equal.
  EXPECT_EQ(second->mergedState, SyncMerger::merge(recordB, recordA));
  ASSERT_EQ(second->mergedState.profiles.size(), 2u);

  // a passes its old record again, as if it had not stored anything since the first pass, and gets
  // b's reading from the cloud.
  auto third = sync(*a, recordA, kNow.addingTimeInterval(120));
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->adoptedRemoteSyncKey);
  EXPECT_TRUE(third->didChangeLocalState);
  EXPECT_EQ(third->mergedState.observations.size(), 2u);
  // a's order of profiles differs from b's, but b's copy already holds everything a has: nothing is
  // written back, or the two would write their own shapes after each other's every pass.
  EXPECT_FALSE(third->didPushRemote);
  // Three passes have run by now, but each of the two coordinators asked for its subscriptions in
  // its first pass alone.
  EXPECT_EQ(database->subscriptionSetupCount(), 2);

  // Once both hold the same content, nothing is written again.
  auto settled = sync(*a, third->mergedState, kNow.addingTimeInterval(180));
  ASSERT_TRUE(settled);
  EXPECT_FALSE(settled->didPushRemote);
  EXPECT_FALSE(settled->didChangeLocalState);
  EXPECT_EQ(database->subscriptionSetupCount(), 2);  // once per coordinator
}

// Plays a long exchange between two devices and compares each pass with a plain merge of the
// complete records. Whatever a coordinator remembers between passes to save work must not show in
// the result, neither in the merged record nor in the decision to write.
TEST_F(CloudSyncCoordinatorTest, PassesThatMergeOnlyWhatChangedGiveWhatAWholeMergeGives) {
  auto a = device("dev-a");
  auto b = device("dev-b");
  SyncState history = recordOf("acct", "sync-v1:fp", 40);
  // Sixty cycles, 18,000 seconds apart: the first lies 1,080,000 seconds before kNow and the last
  // 18,000. The history is long so that nearly all of it stays unchanged from step to step.
  for (int i = 0; i < 60; ++i)
    history.completedCycles.push_back(cycle("acct", kNow.addingTimeInterval(-18'000.0 * (60 - i))));
  // The keys run from 2025-1000 to 2025-1089. They are no calendar dates, but they have equal
  // width, so they sort as text in the order they were made and before the later 2026-0001.
  for (int i = 0; i < 90; ++i) {
    history.dailyUsageRecords.push_back(
        daily("2025-" + std::to_string(1000 + i), "acct", 50, 20, 3, kNow.addingTimeInterval(-86'400.0 * (90 - i))));
  }
  SyncState onA = history, onB = history;
  // Changes the newest daily record in place instead of adding one, which is the harder case to
  // notice: the number of records stays the same. The peak can only rise, the count grows by one
  // and the last observation moves on by two seconds.
  const auto reading = [](double latest) {
    return [latest](SyncState& s) {
      auto& today = s.dailyUsageRecords.back();
      today.latestUsedPercent = latest;
      today.peakUsedPercent = std::max(today.peakUsedPercent, latest);
      today.observationCount += 1;
      today.lastObservedAt = today.lastObservedAt.addingTimeInterval(2);
    };
  };
  const auto newCycle = [](double offset) {
    return [offset](SyncState& s) { s.completedCycles.push_back(cycle("acct", kNow.addingTimeInterval(offset))); };
  };
  const auto newDay = [](std::string day) {
    return [day](SyncState& s) { s.dailyUsageRecords.push_back(daily(day, "acct", 5, 5, 1, kNow)); };
  };
  const auto nothing = [](SyncState&) {};
  struct Step {
    const char* name;
    bool onA;
    std::function<void(SyncState&)> change;
    // When false, the device keeps its record as it was before the pass, as if the outcome had
    // been lost before it was stored.
    bool takenIn = true;  // the device takes the outcome in
  };
  const std::vector<Step> steps{
      {"A's first pass", true, nothing},
      {"B's first pass", false, nothing},
      {"a reading on A", true, reading(61)},
      {"B receives it", false, nothing},
      {"a reading on B", false, reading(62)},
      {"A receives it", true, nothing},
      {"another reading on A", true, reading(63)},
      {"a cycle ends on A", true, newCycle(300)},
      {"a reading on B before it received them", false, reading(64)},
      {"A receives B's", true, nothing},
      {"a new day on B", false, newDay("2026-0001")},
      {"a reading on A that is not taken in", true, reading(65), false},
      {"the next pass on A", true, nothing},
      {"B receives everything", false, nothing},
      {"nothing new anywhere", true, nothing},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto& device = step.onA ? *a : *b;
    SyncState& local = step.onA ? onA : onB;
    // The change is made before the pass, so the record passed in already holds the new reading,
    // cycle or day even in the step whose outcome is not taken in.
    step.change(local);
    // Copied before the pass because the pass may replace the stored envelope. It is empty in the
    // first step, where there is nothing to compare a merge with.
    const std::optional<CloudSyncEnvelope> cloud = database->storedEnvelope();
    auto outcome = sync(device, local, kNow.addingTimeInterval(60));
    ASSERT_TRUE(outcome);
    if (cloud) {
      const SyncState whole = SyncMerger::merge(local, cloud->state);
      EXPECT_TRUE(CloudSyncCoordinator::isContentEqual(outcome->mergedState, whole));
      // The cloud lacks something only if both tests hold. A merge led by the local record may
      // differ from the cloud's copy merely in which form of an entry it prefers. Merging it into
      // the cloud's copy shows whether that copy would gain anything; if not, no write is
      // expected.
      const bool lacking = !CloudSyncCoordinator::isContentEqual(whole, cloud->state) &&
                           !CloudSyncCoordinator::isContentEqual(SyncMerger::merge(cloud->state, whole), cloud->state);
      EXPECT_EQ(outcome->didPushRemote, lacking);
    }
    // This has to be checked before `local` is replaced below, since it compares the outcome with
    // the record the pass was given.
    EXPECT_EQ(outcome->didChangeLocalState, !CloudSyncCoordinator::isContentEqual(local, outcome->mergedState));
    if (step.takenIn) {
      local = outcome->mergedState;
    } else {
      // The merged record was dropped, so the coordinator must not take the cloud's copy as
      // already held by this device. Without this call its next pass could skip entries that the
      // device does not have, here the new day from B.
      device.coordinator->forgetSettledCloudCopy();
    }
  }
  // Every reading, cycle and day reached the cloud and both devices.
  EXPECT_TRUE(CloudSyncCoordinator::isContentEqual(onA, database->storedEnvelope()->state));
  EXPECT_TRUE(CloudSyncCoordinator::isContentEqual(onB, database->storedEnvelope()->state));
  EXPECT_EQ(onA.dailyUsageRecords.back().dayKey, "2026-0001");
  // The sixty cycles of the shared history and the one that ended on A, without any doubled by the
  // repeated merges.
  EXPECT_EQ(onA.completedCycles.size(), 61u);
}

TEST_F(CloudSyncCoordinatorTest, AnAdoptedKeyRekeysTheLocalRecordBeforeItIsMergedOrSent) {
  // One person, one sign-in, two devices: each first made the account's fingerprint under its own key.
  for (const bool deviceKnowsTheIdentity : {true, false}) {
    SCOPED_TRACE(deviceKnowsTheIdentity ? "identity known" : "identity read later");
    // Each round needs an empty cloud, or the key from the first round would be shared with the
    // devices of the second. The replacement comes before the devices are made.
    database = std::make_shared<InMemoryCloudSyncTransport>(CloudSyncAvailability::available());
    auto a = device("dev-a");
    auto b = device("dev-b");
    // The fingerprint depends on the key in the given directory. The same identity gives two
    // values here because the devices do not share a key yet.
    const std::string underA = AccountHasher::syncFingerprint("anthropic", "me@example.com", a->keyDirectory.path());
    const std::string underB = AccountHasher::syncFingerprint("anthropic", "me@example.com", b->keyDirectory.path());
    ASSERT_NE(underA, underB);
    if (deviceKnowsTheIdentity) {
      // The source is asked during the pass, once the shared key has been written to b's
      // directory, so hashing the same identity again now gives a's value. For a profile it does
      // not recognise it answers with nothing. It captures by reference and must not be called
      // after this round.
      b->coordinator->setFingerprintSource([&](const AccountProfile& p) -> std::optional<std::string> {
        if (p.syncFingerprint != underB) return std::nullopt;
        return AccountHasher::syncFingerprint("anthropic", "me@example.com", b->keyDirectory.path());
      });
    }
    // a goes first so that its key becomes the shared one. If b went first, a would be the device
    // that has to adopt a key.
    ASSERT_TRUE(sync(*a, recordOf("anthropic-local-1", underA, 40)));

    auto joined = sync(*b, recordOf("anthropic-local-1", underB, 70), kNow.addingTimeInterval(60));
    ASSERT_TRUE(joined);
    EXPECT_TRUE(joined->adoptedRemoteSyncKey);
    // Nothing travels under b's own key any more.
    const SyncState& sent = database->storedEnvelope()->state;
    for (const auto& p : sent.profiles) EXPECT_NE(p.syncFingerprint, underB);
    for (const SyncState* state : {&sent, static_cast<const SyncState*>(&joined->mergedState)}) {
      const auto& profiles = state->profiles;
      if (deviceKnowsTheIdentity) {
        // One profile of the account, under the shared key, known by its old fingerprint too.
        ASSERT_EQ(profiles.size(), 1u);
        EXPECT_EQ(profiles.front().syncFingerprint, underA);
        EXPECT_EQ(profiles.front().formerSyncFingerprints, std::vector<std::string>{underB});
        EXPECT_EQ(profiles.front().accountKey, "anthropic-local-1");
      } else {
        // Without an identity b cannot work out the shared fingerprint, so its profile cannot be
        // matched to a's yet. a's profile must still be there exactly once, neither lost nor
        // doubled.
        EXPECT_EQ(std::count_if(profiles.begin(), profiles.end(),
                                [&](const AccountProfile& p) { return p.syncFingerprint == underA; }),
                  1);
      }
    }
    if (deviceKnowsTheIdentity) continue;
    // Once b reads its identity again (under the shared key), the next passes leave one profile on both.
    SyncState later = joined->mergedState;
    // Stands in for b reading its identity. The profile is found through its old fingerprint,
    // which it still knows although it no longer travels under it.
    for (auto& p : later.profiles) {
      if (p.knowsSyncFingerprint(underB)) p.replaceSyncFingerprint(underA, kNow.addingTimeInterval(90));
    }
    auto settledB = sync(*b, later, kNow.addingTimeInterval(120));
    ASSERT_TRUE(settledB);
    // a passes its first record again and still ends with one profile. b has to go before it,
    // since b's pass is what puts the joined profile into the cloud.
    auto settledA = sync(*a, recordOf("anthropic-local-1", underA, 40), kNow.addingTimeInterval(180));
    ASSERT_TRUE(settledA);
    for (const SyncState* state : {&settledB->mergedState, &settledA->mergedState}) {
      ASSERT_EQ(state->profiles.size(), 1u);
      EXPECT_EQ(state->profiles.front().syncFingerprint, underA);
    }
  }
}

// The limit counts all saves of a pass, not the extra ones after the first: a limit of 3 gives
// three saves. Values below 1 are raised to 1, so 0 and -5 still allow one save.
TEST_F(CloudSyncCoordinatorTest, ConflictRetriesAreNormalisedAndBounded) {
  struct Case {
    std::int64_t given;
    std::int64_t stored;
  };
  for (const auto& c : std::vector<Case>{{0, 1}, {1, 1}, {-5, 1}, {2, 2}, {3, 3}}) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(CloudSyncCoordinator(CloudSyncRole::collector, "d", database, std::nullopt, c.given).maxConflictRetries(),
              c.stored);
  }

  auto a = device("dev-a");
  int saves = 0;
  // Each save meets a fresh conflict, so the pass cannot win. The count is written into the
  // injected reading, which makes the three remote copies differ.
  a->transport->beforeSave = [&] {
    ++saves;
    database->injectNextSaveConflict(CloudSyncEnvelope(1, kNow, "other", "k", recordOf("o", "sync-v1:o", saves)));
  };
  auto failed = sync(*a, recordOf("a-1", "sync-v1:fp-a", 40));
  ASSERT_FALSE(failed);
  EXPECT_EQ(saves, 3);
  const auto* conflict = failed.error().transportError();
  ASSERT_TRUE(conflict && conflict->kind == CloudSyncTransportError::Case::conflict);
  // The error carries the copy from the last conflict, not the first: its reading is 3, the value
  // of `saves` at the third attempt.
  EXPECT_EQ(conflict->remoteEnvelope->state, recordOf("o", "sync-v1:o", 3));
  EXPECT_EQ(conflict->remoteChangeTag, "rev-3");
}

TEST_F(CloudSyncCoordinatorTest, ConflictMergesThePassRecordWithTheNewerCopy) {
  auto a = device("dev-a");
  const SyncState local = recordOf("a-1", "sync-v1:fp-a", 40);
  const SyncState other = recordOf("o-1", "sync-v1:fp-o", 90);
  // The conflict waits for the next save. The pass fetches an empty cloud, tries to save, and
  // learns of the other record from the refusal.
  database->injectNextSaveConflict(CloudSyncEnvelope(1, kNow, "other", "k", other));
  auto outcome = sync(*a, local);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->didPushRemote);
  EXPECT_EQ(outcome->mergedState, SyncMerger::merge(local, other));
  // One refused save and one that went through with both records in it. The newer copy came with
  // the conflict.
  EXPECT_EQ(database->saveAttempts(), 2);
}

TEST_F(CloudSyncCoordinatorTest, ConflictWhoseNewerCopyAlreadyHoldsTheMergeEndsWithoutSaving) {
  auto a = device("dev-a");
  const SyncState local = recordOf("a-1", "sync-v1:fp-a", 40);
  // The newer copy equals the local record, so merging adds nothing to either side. The pass
  // counts as successful with one refused save and no second one.
  database->injectNextSaveConflict(CloudSyncEnvelope(1, kNow, "other", "k", local));
  auto outcome = sync(*a, local);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->didPushRemote);
  EXPECT_FALSE(outcome->didChangeLocalState);
  EXPECT_EQ(database->saveAttempts(), 1);
}

// Covers two ways a pass can have nothing to write: a companion that holds just profiles leaves an
// empty cloud empty, and a record that differs from the cloud's in order alone is not sent. A
// collector, by contrast, writes its first envelope even from an empty record.
TEST_F(CloudSyncCoordinatorTest, EmptyCloudAndOrderOnlyDifferences) {
  SyncState profilesOnly;
  profilesOnly.profiles = {profile("a", AIProvider::openai, "sync-v1:x")};
  auto companion = device("dev-c", CloudSyncRole::companion);
  auto quiet = sync(*companion, profilesOnly);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->didPushRemote);
  EXPECT_FALSE(database->storedEnvelope());

  auto collector = device("dev-a");
  auto pushed = sync(*collector, SyncState{});
  ASSERT_TRUE(pushed);
  EXPECT_TRUE(pushed->didPushRemote);

  SyncState two = recordOf("a", "sync-v1:x", 10);
  two.observations.push_back(observation("a", AIProvider::anthropic, "other", "five_hour", 20, kNow));
  two.notifiedUnderuseCycleKeys = {"a::1", "a::2"};
  ASSERT_TRUE(sync(*collector, two));
  SyncState reordered = two;
  std::swap(reordered.observations[0], reordered.observations[1]);
  std::swap(reordered.notifiedUnderuseCycleKeys[0], reordered.notifiedUnderuseCycleKeys[1]);
  // Compares the number of attempts and not just the flag, so a save that was tried and refused
  // would be noticed too.
  const std::int64_t before = database->saveAttempts();
  auto same = sync(*collector, reordered);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->didPushRemote);
  EXPECT_EQ(database->saveAttempts(), before);
  EXPECT_TRUE(CloudSyncCoordinator::isContentEqual(two, reordered));
  // The strict comparison does see the swapped order. This proves that the record was really
  // changed and that the content comparison is what kept the pass quiet.
  EXPECT_NE(two, reordered);
}

// A stored state is compared with a record without being copied: it must answer as its copy does.
TEST_F(CloudSyncCoordinatorTest, AStoredStateHasTheContentOfItsRecordAsItsCopyWould) {
  SyncState record = recordOf("a", "sync-v1:x", 10);
  record.observations.push_back(observation("a", AIProvider::anthropic, "other", "five_hour", 20, kNow));
  record.notifiedUnderuseCycleKeys = {"a::1", "a::2"};
  record.completedCycles = {cycle("a", kNow.addingTimeInterval(-3600))};
  struct Case {
    const char* name;
    std::function<void(AppPrivateState&)> change;
    bool same;
  };
  // Order and repeats do not count: a key or reading listed twice is still the same content. A
  // missing list equals an empty one, so dropping the daily records changes nothing, while
  // dropping the cycles does, since the record has one. The last case keeps two readings but
  // replaces one, so equal sizes must not be enough.
  const Case cases[] = {
      {"as taken", [](AppPrivateState&) {}, true},
      {"readings in another order", [](AppPrivateState& s) { std::swap(s.observations[0], s.observations[1]); }, true},
      {"keys in another order",
       [](AppPrivateState& s) { std::swap((*s.notifiedUnderuseCycleKeys)[0], (*s.notifiedUnderuseCycleKeys)[1]); },
       true},
      {"no daily records kept", [](AppPrivateState& s) { s.dailyUsageRecords.reset(); }, true},
      {"a new reading", [](AppPrivateState& s) { s.observations[0].observedAt = kNow.addingTimeInterval(60); }, false},
      {"a cycle more", [](AppPrivateState& s) { s.completedCycles->push_back(cycle("a", kNow)); }, false},
      {"no cycles kept", [](AppPrivateState& s) { s.completedCycles.reset(); }, false},
      {"a setting", [](AppPrivateState& s) { s.appAppearanceID = "dark"; }, false},
      {"a key less", [](AppPrivateState& s) { s.notifiedUnderuseCycleKeys->pop_back(); }, false},
      {"a key more", [](AppPrivateState& s) { s.notifiedUnderuseCycleKeys->push_back("a::3"); }, false},
      {"a key twice", [](AppPrivateState& s) { s.notifiedUnderuseCycleKeys->push_back("a::1"); }, true},
      {"a reading twice", [](AppPrivateState& s) { s.observations.push_back(s.observations[1]); }, true},
      {"a reading for another",
       [](AppPrivateState& s) { s.observations[1] = observation("a", AIProvider::anthropic, "x", "w", 20, kNow); },
       false},
  };
  for (const Case& c : cases) {
    // Starts from the defaults and then takes over the record's lists, so that the case's own
    // change is the one difference left. The first case, which changes nothing, checks this.
    AppPrivateState stored = AppPrivateState::defaultState();
    stored.accounts = record.profiles;
    stored.observations = record.observations;
    stored.completedCycles = record.completedCycles;
    stored.dailyUsageRecords = std::vector<DailyUsageRecord>{};
    stored.notifiedUnderuseCycleKeys = record.notifiedUnderuseCycleKeys;
    // Left unset on purpose, while the record's list is empty: the two must compare as equal.
    stored.notifiedOveruseCycleKeys.reset();
    c.change(stored);
    EXPECT_EQ(CloudSyncCoordinator::isContentEqual(record, stored), c.same) << c.name;
    // The same question asked through a real copy. Both answers are held against the same expected
    // value, so the two comparisons cannot drift apart unnoticed.
    EXPECT_EQ(CloudSyncCoordinator::isContentEqual(record, SyncState(stored)), c.same) << c.name;
  }
}

TEST_F(CloudSyncCoordinatorTest, KeyReconciliation) {
  auto a = device("dev-a");
  // The cloud's key was stored by another device between our fetch and our save: it wins.
  RemoteSyncKey theirs(SecretBytes(std::string(32, 'k')), std::nullopt, kNow, "dev-z");
  a->transport->beforeSave = nullptr;
  // Puts another device's key into the database first, so a finds a shared key that differs from
  // its own.
  ASSERT_TRUE(await(database->createSyncKeyIfAbsent(theirs)));
  auto adopted = await(a->coordinator->reconcileSyncKey(kNow));
  ASSERT_TRUE(adopted);
  // The pair holds the id of the key now in use and whether it was taken over in this call. The
  // second call below finds the same key on both sides, so its flag is false.
  EXPECT_TRUE(adopted->second);
  EXPECT_EQ(adopted->first, AccountHasher::keyID(theirs.keyData));
  EXPECT_EQ(AccountHasher::syncKey(a->keyDirectory.path()), theirs.keyData);
  auto again = await(a->coordinator->reconcileSyncKey(kNow));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->second);

  // The lengths on either side of 32, so a check for a minimum or a maximum alone would let one of
  // them through.
  for (std::size_t length : {31u, 33u}) {
    SCOPED_TRACE(length);
    auto bad = device("dev-bad");
    // Read before the pass, to show afterwards that a refused key did not replace the device's
    // own.
    const SecretBytes before = AccountHasher::syncKey(bad->keyDirectory.path());
    bad->transport->overrideFetchedKey = RemoteSyncKey(SecretBytes(std::string(length, 'b')), "x", kNow, "dev-z");
    auto failed = sync(*bad, recordOf("a", "sync-v1:x", 1));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(CloudSyncTransportError::Case::invalidSyncKey));
    // The pass must end at the key: with no usable shared key it does not go on to fetch the
    // record.
    EXPECT_EQ(bad->transport->envelopeFetches, 0);
    EXPECT_EQ(AccountHasher::syncKey(bad->keyDirectory.path()), before);
  }
}

TEST_F(CloudSyncCoordinatorTest, UnavailableEndsThePassBeforeAnythingElse) {
  database->setAvailability(CloudSyncAvailability::restricted());
  auto a = device("dev-a");
  a->coordinator->enqueueOutgoingAlerts({event("e1", "dev-a", kNow)});
  auto failed = sync(*a, SyncState{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CloudSyncError(CloudSyncTransportError::unavailable(CloudSyncAvailability::restricted())));
  EXPECT_EQ(database->subscriptionSetupCount(), 0);
  // The event stays queued for a later pass, as nothing was sent.
  EXPECT_EQ(a->coordinator->pendingOutgoingAlertCount(), 1);
  EXPECT_EQ(await(a->coordinator->checkAvailability()), CloudSyncAvailability::restricted());
}

TEST_F(CloudSyncCoordinatorTest, OutgoingQueueIsBoundedAndDeduplicated) {
  auto a = device("dev-a");
  std::vector<SyncAlertEvent> events;
  for (int i = 0; i < 60; ++i) events.push_back(event("e" + std::to_string(i), "dev-a", kNow));
  a->coordinator->enqueueOutgoingAlerts(events);
  // Sixty events go in and the oldest ten, e0 to e9, are pushed out, which leaves e10 to e59.
  EXPECT_EQ(a->coordinator->pendingOutgoingAlertCount(), 50);
  // e59 is queued already and comes twice more. If repeats were added, the size would still be 50,
  // but e10 and e11 would have been pushed out; the check that e10 is published first tells the
  // two apart.
  a->coordinator->enqueueOutgoingAlerts({event("e59", "dev-a", kNow), event("e59", "dev-a", kNow)});
  EXPECT_EQ(a->coordinator->pendingOutgoingAlertCount(), 50);
  ASSERT_TRUE(sync(*a, SyncState{}));
  ASSERT_EQ(a->transport->published.size(), 1u);
  EXPECT_EQ(a->transport->published[0].front().id, "e10");

  auto companion = device("dev-c", CloudSyncRole::companion);
  // A companion does not send alerts, so nothing is kept for it, whatever it is given.
  companion->coordinator->enqueueOutgoingAlerts(events);
  EXPECT_EQ(companion->coordinator->pendingOutgoingAlertCount(), 0);
}

TEST_F(CloudSyncCoordinatorTest, OnlyFreshEventsArePublishedAndAFailedPublishKeepsTheQueue) {
  auto a = device("dev-a");
  // The age limit is six hours, 21,600 seconds, and includes the limit itself: 21,600 is still
  // published and 21,601 is not. The third event is new, but its reset time has come with this
  // pass.
  a->coordinator->enqueueOutgoingAlerts({event("at-limit", "dev-a", kNow.addingTimeInterval(-21'600)),
                                         event("too-old", "dev-a", kNow.addingTimeInterval(-21'601)),
                                         event("reset-now", "dev-a", kNow, kNow)});
  a->transport->publishFailure = CloudSyncError(CloudSyncTransportError::transportFailure("down"));
  auto failed = sync(*a, SyncState{});
  ASSERT_FALSE(failed);
  // All three remain, also the two that will not be published: the queue is cleared after success,
  // not while the fresh events are being picked.
  EXPECT_EQ(a->coordinator->pendingOutgoingAlertCount(), 3);
  EXPECT_TRUE(database->storedEnvelope());  // the save before the failure stays done

  a->transport->publishFailure.reset();
  ASSERT_TRUE(sync(*a, SyncState{}));
  ASSERT_EQ(a->transport->published.size(), 1u);
  ASSERT_EQ(a->transport->published[0].size(), 1u);
  EXPECT_EQ(a->transport->published[0][0].id, "at-limit");
  EXPECT_EQ(a->coordinator->pendingOutgoingAlertCount(), 0);

  // Nothing fresh: the stale ones are dropped without a publish.
  a->coordinator->enqueueOutgoingAlerts({event("stale", "dev-a", kNow.addingTimeInterval(-30'000))});
  ASSERT_TRUE(sync(*a, SyncState{}));
  // Still the one batch from the pass before, as the count runs over the whole test.
  EXPECT_EQ(a->transport->published.size(), 1u);
  EXPECT_EQ(a->coordinator->pendingOutgoingAlertCount(), 0);
}

// A pass that fails after its merge (its alert events could not be published, or the other
// devices' ones fetched) hands no record to the store. The next pass merges the cloud's copy again
// rather than trusting what the failed one noted: a daily record another device raised in place is
// not written back lower.
TEST_F(CloudSyncCoordinatorTest, APassThatFailsAfterItsMergeLowersNothingAnotherDeviceRaised) {
  struct Case {
    const char* name;
    // A pointer to one of the transport's two failure hooks, so the same steps run with either
    // failure.
    std::optional<CloudSyncError> DeviceTransport::*failure;
  };
  const Case cases[] = {{"the publish fails", &DeviceTransport::publishFailure},
                        {"the alert fetch fails", &DeviceTransport::alertFetchFailure}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    database = std::make_shared<InMemoryCloudSyncTransport>(CloudSyncAvailability::available());
    auto a = device("dev-a");
    auto b = device("dev-b");
    SyncState onA = recordOf("a-1", "sync-v1:fp-a", 40);
    onA.dailyUsageRecords = {daily("2026-01-01", "a-1", 10, 10, 1, kNow)};
    ASSERT_TRUE(sync(*a, onA));
    auto joined = sync(*b, SyncState{}, kNow.addingTimeInterval(60));
    ASSERT_TRUE(joined);
    SyncState raised = joined->mergedState;
    // B raises the same day from 10 to 30 in place. The day is in both records, so a pass that
    // looked for new entries alone would miss the change.
    raised.dailyUsageRecords = {daily("2026-01-01", "a-1", 30, 30, 2, kNow.addingTimeInterval(90))};
    ASSERT_TRUE(sync(*b, raised, kNow.addingTimeInterval(120)));

    // Needed for the publish case: with nothing fresh in the queue no publish is tried and the
    // failure would not occur. The event is 30 seconds old at the failing pass.
    a->coordinator->enqueueOutgoingAlerts({event("limit", "dev-a", kNow.addingTimeInterval(150))});
    (*a->transport).*c.failure = CloudSyncError(CloudSyncTransportError::transportFailure("down"));
    ASSERT_FALSE(sync(*a, onA, kNow.addingTimeInterval(180)));
    ((*a->transport).*c.failure).reset();

    // A's store still holds what it held before the failed pass.
    auto next = sync(*a, onA, kNow.addingTimeInterval(240));
    ASSERT_TRUE(next);
    ASSERT_EQ(next->mergedState.dailyUsageRecords.size(), 1u);
    // A passed in 10 for this day again. The result must be B's 30, both here and in the cloud's
    // copy.
    EXPECT_EQ(next->mergedState.dailyUsageRecords[0].peakUsedPercent, 30);
    ASSERT_EQ(database->storedEnvelope()->state.dailyUsageRecords.size(), 1u);
    EXPECT_EQ(database->storedEnvelope()->state.dailyUsageRecords[0].peakUsedPercent, 30);
  }
}

TEST_F(CloudSyncCoordinatorTest, IncomingEventsAreDeliveredOnceEach) {
  auto a = device("dev-a");
  auto b = device("dev-b");
  a->coordinator->enqueueOutgoingAlerts({event("fresh", "dev-a", kNow.addingTimeInterval(-60))});
  ASSERT_TRUE(sync(*a, SyncState{}));
  // Published straight to the database, past the coordinators and their own checks, so the
  // receiving side has to filter by itself. At 21,000 seconds the old event is still within the
  // six hours.
  ASSERT_TRUE(await(database->publishAlertEvents({event("own", "dev-b", kNow.addingTimeInterval(-60)),
                                                  event("old", "dev-a", kNow.addingTimeInterval(-21'000)),
                                                  event("reset", "dev-a", kNow.addingTimeInterval(-60), kNow)})));

  auto first = sync(*b, SyncState{}, kNow);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->deliveredAlerts.size(), 2u);  // oldest first; not its own, not the one that reset
  EXPECT_EQ(first->deliveredAlerts[0].id, "old");
  EXPECT_EQ(first->deliveredAlerts[1].id, "fresh");
  // A fetched during its pass before the others were published: it still gets B's, not its own.
  auto onA = await(a->coordinator->fetchIncomingAlerts(kAnyHour, kNow));
  ASSERT_TRUE(onA);
  ASSERT_EQ(onA->size(), 1u);
  EXPECT_EQ((*onA)[0].id, "own");

  auto later = sync(*b, SyncState{}, kNow.addingTimeInterval(30));
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->deliveredAlerts.empty());

  // A restart (a new coordinator over the same key folder) delivers none of them again.
  auto restartedB = std::make_unique<CloudSyncCoordinator>(CloudSyncRole::collector, "dev-b", b->transport,
                                                           b->keyDirectory.path(), 3);
  auto none = await(restartedB->fetchIncomingAlerts(kAnyHour, kNow.addingTimeInterval(60)));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A coordinator without that file (another folder) fetches the last six hours again and delivers again.
  auto restarted = device("dev-b");
  auto again = await(restarted->coordinator->fetchIncomingAlerts(kAnyHour, kNow.addingTimeInterval(60)));
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 2u);

  // An event created after the cursor but more than six hours before the pass is not delivered.
  ASSERT_TRUE(await(database->publishAlertEvents({event("late", "dev-a", kNow.addingTimeInterval(100))})));
  auto tooOld = await(b->coordinator->fetchIncomingAlerts(kAnyHour, kNow.addingTimeInterval(100 + 21'601)));
  ASSERT_TRUE(tooOld);
  EXPECT_TRUE(tooOld->empty());
  // The kept ids go with the six-hour window.
  auto kept = AtomicFileIO::readBoundedData(CloudSyncCoordinator::deliveredAlertsFileURL(b->keyDirectory.path()),
                                            1'000'000, false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->find("fresh"), std::string::npos) << *kept;
}

TEST_F(CloudSyncCoordinatorTest, OutsideTheAllowedHoursNothingIsDeliveredAndTheEventsArePassedOver) {
  // The allowed hours are judged in local time, so the zone is fixed. Otherwise the result would
  // depend on where the test runs.
  ScopedEnvironmentVariable tz("TZ", "UTC");
  auto b = device("dev-b");
  ASSERT_TRUE(await(database->publishAlertEvents({event("e1", "dev-a", kNow.addingTimeInterval(-60))})));
  const NotificationScheduleSettings nightOnly(true, 0, 60);  // kNow is 12:00 UTC
  auto closed = await(b->coordinator->fetchIncomingAlerts(nightOnly, kNow));
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->empty());
  // Ten seconds later the event is well within the six hours and every hour is allowed, so its
  // absence shows that the closed pass had noted it as dealt with.
  auto open = await(b->coordinator->fetchIncomingAlerts(kAnyHour, kNow.addingTimeInterval(10)));
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->empty());  // e1 is fetched again but was passed over for good
}

TEST_F(CloudSyncCoordinatorTest, AnEventUploadedLateIsStillDelivered) {
  auto b = device("dev-b");
  ASSERT_TRUE(await(database->publishAlertEvents({event("on-time", "dev-a", kNow.addingTimeInterval(-10))})));
  auto first = await(b->coordinator->fetchIncomingAlerts(kAnyHour, kNow));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);

  // Created before the last fetch on a device whose clock is behind or whose pass failed, and
  // uploaded only now.
  ASSERT_TRUE(await(database->publishAlertEvents({event("late", "dev-c", kNow.addingTimeInterval(-600))})));
  auto second = await(b->coordinator->fetchIncomingAlerts(kAnyHour, kNow.addingTimeInterval(60)));
  ASSERT_TRUE(second);
  // The event delivered in the first call is fetched again here and must be left out.
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*second)[0].id, "late");
}

TEST_F(CloudSyncCoordinatorTest, DeliveredIdsAreKeptUntilTheEventsAreTooOldToDeliver) {
  auto b = device("dev-b");
  Date now = kNow;
  // The database keeps 100 events, so they go in three rounds.
  for (int round = 0; round < 3; ++round) {
    std::vector<SyncAlertEvent> events;
    const int count = round < 2 ? 100 : 1;
    for (int i = 0; i < count; ++i) {
      events.push_back(event("r" + std::to_string(round) + "-" + std::to_string(i), "dev-a", now));
    }
    ASSERT_TRUE(await(database->publishAlertEvents(events)));
    auto delivered = await(b->coordinator->fetchIncomingAlerts(kAnyHour, now));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->size(), static_cast<std::size_t>(count));
    now = now.addingTimeInterval(1);
  }
  // However many went by, none is delivered twice while it can still be fetched and shown.
  ASSERT_TRUE(await(database->publishAlertEvents({event("r0-0", "dev-a", kNow), event("r2-0", "dev-a", kNow)})));
  auto again = await(b->coordinator->fetchIncomingAlerts(kAnyHour, now));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

}  // namespace
}  // namespace cloud_sync_coordinator_test
}  // namespace brelt
