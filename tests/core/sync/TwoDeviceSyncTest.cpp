// Whole devices (a store and a coordinator each) syncing through one cloud database (in memory, and
// for the interleavings also a PostgreSQL server the tests start), the way the controller runs a pass: take the store's
// record, synchronize, rebase the merged record onto what the store holds by then and apply it.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "base/AccountHasher.h"
#include "base/BundleInfo.h"
#include "base/Calendar.h"
#include "base/FileManager.h"
#include "base/TimeZone.h"
#include "base/WorkerPool.h"
#include "core/store/UsageStore.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/InMemoryCloudDatabase.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "core/sync/SyncMerger.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "tests/core/sync/PostgresTestServer.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace two_device_sync_test {
namespace {

using namespace synctest;
using Op = InMemoryCloudDatabase::Operation;
using testing::ScopedHome;
using testing::TempDir;

// Default-constructed settings handed to each synchronize call, so that passes differ only in
// state and time.
const NotificationScheduleSettings kAnyHour{};
// A fresh store already holds this account key, so it reads the same on each device and may be
// compared directly. Accounts added by a test are looked up by fingerprint instead.
const std::string kClaude = "anthropic-local-1";

// Time stands still until something assigns `now_`; `pass` does so before it touches the store.
class SettableClock final : public Clock {
 public:
  [[nodiscard]] Date now() const override { return now_; }
  Date now_ = kNow;
};

/// One device's own transport to the shared database, with two seams: `duringPass` runs once while a
/// pass waits (before the envelope is read, or after it was saved), and `failingPublishes` makes that
/// many alert publishes fail, so that their events reach the cloud late.
class DeviceLine final : public CloudSyncTransport {
 public:
  enum class Wait { forEnvelope, afterSave };

  // The factory lambda captures the shared pointer by value, so the line keeps its database alive
  // even after the fixture has moved on to a fresh one. The transport's own clock stays at kNow
  // whatever the device's clock says.
  explicit DeviceLine(std::shared_ptr<CloudDatabase> database)
      : cloud_(
            std::string(CloudSyncSchema::containerIdentifier), bundle(),
            [database]() -> Result<std::shared_ptr<CloudDatabase>, std::string> { return database; },
            [] { return kNow; }) {}

  // Runs for one wait only: `runHook` empties it before calling it, so a later pass needs a new
  // assignment.
  std::function<void()> duringPass;
  // Read at the moment of each fetch, so it can be set at any time before the pass starts.
  Wait wait = Wait::forEnvelope;
  // Counts calls and not events: a value of 1 makes one whole batch fail.
  int failingPublishes = 0;

  Task<CloudSyncAvailability> availability() override { return cloud_.availability(); }
  Task<Result<std::optional<RemoteSyncKey>, CloudSyncError>> fetchSyncKey() override { return cloud_.fetchSyncKey(); }
  Task<Result<RemoteSyncKey, CloudSyncError>> createSyncKeyIfAbsent(RemoteSyncKey key) override {
    return cloud_.createSyncKeyIfAbsent(std::move(key));
  }
  // The hook runs before the cloud is asked, when the coordinator already has its copy of the
  // local record. A change made here is therefore missing from that copy, and `pass` has to keep
  // it through the rebase.
  Task<Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError>> fetchEnvelope() override {
    if (wait == Wait::forEnvelope) runHook();
    return cloud_.fetchEnvelope();
  }
  Task<Result<std::optional<std::string>, CloudSyncError>> saveEnvelope(
      CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) override {
    return cloud_.saveEnvelope(std::move(envelope), std::move(expectedChangeTag));
  }
  // A coroutine, unlike its neighbours, because it must be able to produce the error itself
  // without a task from `cloud_`.
  Task<Result<Ok, CloudSyncError>> publishAlertEvents(std::vector<SyncAlertEvent> events) override {
    if (failingPublishes > 0) {
      // Lowered before returning, so with a value of 1 the next call goes through to the cloud
      // again.
      --failingPublishes;
      co_return CloudSyncError(CloudSyncTransportError::transportFailure("offline"));
    }
    co_return co_await cloud_.publishAlertEvents(std::move(events));
  }
  Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> fetchAlertEvents(Date since) override {
    // Tied to the alert fetch and not to `saveEnvelope`, so that the hook does not depend on the
    // pass having something to save.
    if (wait == Wait::afterSave) runHook();
    return cloud_.fetchAlertEvents(since);
  }
  std::optional<std::size_t> alertFetchPageSize() const override { return cloud_.alertFetchPageSize(); }
  Task<Result<Ok, CloudSyncError>> ensureSubscriptions() override { return cloud_.ensureSubscriptions(); }

 private:
  // Static because the constructor calls it while `cloud_` is still being initialized. It builds
  // the bundle info in memory, with just the CloudKit switch set.
  static BundleInfo bundle() {
    json::Value info = json::Value::object();
    info[std::string(BundleInfo::cloudKitEnabledKey)] = json::Value(true);
    return BundleInfo(info);
  }
  void runHook() {
    if (!duringPass) return;
    auto hook = std::move(duringPass);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly. Doing
    // this before the call keeps a hook that leads to another fetch from running itself again.
    duringPass = nullptr;
    hook();
  }

  CloudKitSyncTransport cloud_;
};

// Everything one device owns. The order of the members matters: the coordinator is built from
// `folder` and `line`, and `store_` comes last so that it is destroyed before the clock and the
// folder it was opened over.
struct Device {
  // The key folder lies in this device's own directory, so two devices share nothing on disk and
  // can meet only through the database.
  Device(std::string id, std::shared_ptr<CloudDatabase> database)
      : line(std::make_shared<DeviceLine>(std::move(database))),
        coordinator(CloudSyncRole::collector, std::move(id), line, folder.path() / "keys", 3) {}

  /// The store, opened on first use over this device's folder at the clock's time.
  UsageStore& store() {
    // Opening on demand is what makes `restart` work: it only drops the object, and the next call
    // reads the same folder again. References taken from the old store are invalid after that.
    if (!store_) {
      store_ = std::make_unique<UsageStore>(folder.path() / "support", folder.path() / "group", std::nullopt,
                                            FileManager::defaultManager(), clock.now(), clock);
    }
    return *store_;
  }
  /// Opens the store again from its file, as a restart would.
  void restart() { store_.reset(); }

  TempDir folder;
  SettableClock clock;
  // Shared with the coordinator, so a test can set the hook and the failures on the very transport
  // the coordinator uses.
  std::shared_ptr<DeviceLine> line;
  CloudSyncCoordinator coordinator;

 private:
  // Null before the first `store()` call and after `restart()`, so code must go through `store()`
  // and not use this directly.
  std::unique_ptr<UsageStore> store_;
};

// Holds the cloud that the devices of a test share. A test that needs several independent clouds
// assigns a new `database` and then makes new devices; devices made earlier stay on the old one.
class TwoDeviceSyncTest : public ::testing::Test {
 protected:
  // Binds the device to the database that is current at this call, so a fresh cloud has to be in
  // place first. `databaseForDevice`, when set, takes precedence over `database`.
  std::unique_ptr<Device> device(std::string id) {
    auto d = std::make_unique<Device>(std::move(id), databaseForDevice ? databaseForDevice() : database);
    // Every device knows the same Claude account.
    EXPECT_TRUE(d->store().accounts().updateAccountIdentity(kClaude, std::nullopt, std::nullopt, "fp-claude", kNow));
    return d;
  }

  /// One pass as the controller runs it, at `now` on the device's clock.
  std::optional<CloudSyncOutcome> pass(Device& d, Date now) {
    // Set before the store is read, because changes that take no date of their own have only this
    // clock to go by.
    d.clock.now_ = now;
    // The base for the rebase below: whatever the store holds later and this record lacks was
    // changed while the pass waited.
    const SyncState local(d.store().state());
    auto outcome = complete(d.coordinator.synchronize(local, kAnyHour, now));
    // A failed pass leaves the store as it was; callers see nullopt and usually assert on it.
    if (!outcome) return std::nullopt;
    // Reads the store a second time. A reading ingested by `duringPass` is in this state but not
    // in `local`, and may be absent from `mergedState` too; applying the merged record as it is
    // would erase it.
    const SyncState toApply = SyncMerger::rebase(SyncState(d.store().state()), local, outcome->mergedState);
    EXPECT_TRUE(d.store().applySyncedState(toApply, now, now));
    return std::move(outcome).value();
  }

  /// Runs a task to its end; a server's requests run on the pool and resume on the executor.
  template <class T>
  T complete(Task<T> task) {
    return synctest::completeOn(executor, std::move(task));
  }

  // Counts save requests on the current in-memory database only. Two equal results mean that no
  // pass in between tried to write.
  std::int64_t writes() const { return database->requestCount(Op::saveRecords); }

  /// One change of the table below, made while a pass waits on either device at either wait, each
  /// case on a fresh cloud made by `freshCloud`.
  void expectChangeMadeDuringAPassToSurvive(std::size_t change, const std::function<void()>& freshCloud);

  ScopedHome home;
  // Declared before the pool and the databases, so it is destroyed after them; requests that run
  // on the pool resume here.
  TestExecutor executor;
  WorkerPool pool{2};
  // The database's clock stays at kNow, so the times in a test come from the devices alone.
  std::shared_ptr<InMemoryCloudDatabase> database = std::make_shared<InMemoryCloudDatabase>([] { return kNow; });
  /// When set, each device's own database (a connection of its own to a server, say).
  std::function<std::shared_ptr<CloudDatabase>()> databaseForDevice;
};

// ---- changes made while a pass waits ----

struct Change {
  // Used in traces and, with the spaces removed, as the name of a server test. It must be unique
  // and hold only letters, digits and spaces.
  const char* name;
  // Makes the change through the store's own interface at the given time; it may run in the middle
  // of a pass.
  std::function<void(UsageStore&, Date)> make;
  // Must recognize the change on either device, so it may not rely on an account key that one
  // device made up for itself.
  std::function<bool(const AppPrivateState&)> present;
};

// The exact comparison of doubles is fine for whole numbers such as 42, which a double holds
// exactly. A reading without a remaining value never matches.
bool hasWindow(const AppPrivateState& s, const std::string& windowKey, double remaining) {
  return std::any_of(s.observations.begin(), s.observations.end(), [&](const UsageObservation& o) {
    return o.accountKey == kClaude && o.windowKey == windowKey && o.remaining && o.remaining->value == remaining;
  });
}

// A function-local static, so the table is ready whenever the parameterized suite below asks for
// its size. The first two entries are also used by index in the deletion tests: 0 must stay the
// reading and 1 the cycle.
const std::vector<Change>& changes() {
  static const std::vector<Change> kChanges{
      {"a reading",
       [](UsageStore& s, Date now) {
         EXPECT_TRUE(s.history().ingest(
             std::vector{observation(kClaude, AIProvider::anthropic, "plan-all-models", "seven_day", 42, now)}, now));
       },
       [](const AppPrivateState& s) { return hasWindow(s, "seven_day", 42); }},
      {"a cycle",
       [](UsageStore& s, Date now) {
         auto ended =
             observation(kClaude, AIProvider::anthropic, "plan-opus", "five_hour", 40, now.addingTimeInterval(-600));
         // The helper puts the reset an hour after the reading, at now - 600 + 3600 = now + 3000
         // s, which is still to come. Moving it to now - 60 s makes the window a finished one that
         // can be recorded as a cycle.
         ended.resetsAt = now.addingTimeInterval(-60);
         EXPECT_TRUE(s.history().ingest(std::vector{ended}, now));
         // Exactly one: other readings a test may have put in the store reset an hour after they
         // were taken, so their windows are still open.
         EXPECT_EQ(s.history().recordCompletedCycles(now).value(), 1u);
       },
       [](const AppPrivateState& s) {
         const auto& cycles = s.completedCyclesOrEmpty();
         return std::any_of(cycles.begin(), cycles.end(),
                            [](const CompletedUsageCycle& c) { return c.bucketId == "plan-opus"; });
       }},
      {"an alert key",
       [](UsageStore& s, Date) {
         // The key is built on kClaude, which is the same on both devices, so `present` can look
         // for the identical string on either.
         EXPECT_TRUE(s.status().markUnderuseCyclesNotified({kClaude + "::anthropic::plan::five_hour::7"}));
       },
       [](const AppPrivateState& s) {
         const auto keys = s.notifiedUnderuseCycleKeys.value_or(std::vector<std::string>{});
         return std::find(keys.begin(), keys.end(), kClaude + "::anthropic::plan::five_hour::7") != keys.end();
       }},
      {"a setting",
       [](UsageStore& s, Date) { EXPECT_TRUE(s.settings().setRefreshInterval(UsageRefreshInterval::thirtyMinutes)); },
       [](const AppPrivateState& s) { return s.refreshInterval() == UsageRefreshInterval::thirtyMinutes; }},
      {"an account",
       [](UsageStore& s, Date now) {
         auto added = s.accounts().addAccount(AIProvider::openai, "Work", now);
         // Returns from this lambda only. The test goes on, and the missing account then shows up
         // as a failed `present` check.
         ASSERT_TRUE(added);
         // The fingerprint is set in a separate step and is what `present` searches for, since the
         // new account's key belongs to the device that made it.
         EXPECT_TRUE(s.accounts().updateAccountIdentity(added->accountKey, std::nullopt, std::nullopt, "fp-work", now));
       },
       [](const AppPrivateState& s) {
         return std::any_of(s.accounts.begin(), s.accounts.end(),
                            [](const AccountProfile& p) { return p.syncFingerprint == "fp-work"; });
       }},
  };
  return kChanges;
}

void TwoDeviceSyncTest::expectChangeMadeDuringAPassToSurvive(std::size_t changeIndex,
                                                             const std::function<void()>& freshCloud) {
  const Change& change = changes().at(changeIndex);
  // Two devices times two waits give four cases for each change.
  for (const bool onA : {true, false}) {
    for (const auto wait : {DeviceLine::Wait::forEnvelope, DeviceLine::Wait::afterSave}) {
      SCOPED_TRACE(std::string(change.name) + (onA ? " on A" : " on B") +
                   (wait == DeviceLine::Wait::forEnvelope ? ", before the merge" : ", after the save"));
      // Must come before `device`, which binds each device to the database it finds.
      freshCloud();
      auto a = device("dev-a");
      auto b = device("dev-b");
      Device& changer = onA ? *a : *b;
      Device& other = onA ? *b : *a;
      // Both devices already hold something of the other: a pass has data to bring in.
      ASSERT_TRUE(pass(other, kNow.addingTimeInterval(1)));

      // Serves as both the time of the pass and the time of the change, so the change is not even
      // a second newer than the pass it has to survive.
      const Date during = kNow.addingTimeInterval(10);
      changer.line->wait = wait;
      // Capturing by reference is fine here, as the hook is used up by the pass a few lines below
      // while all the locals are alive.
      changer.line->duringPass = [&] {
        changer.clock.now_ = during;
        change.make(changer.store(), during);
      };
      ASSERT_TRUE(pass(changer, during));
      // Looks right after the pass, before any later one could bring the change back from the
      // cloud. It also fails if the hook never ran, so it proves that the wait was reached.
      EXPECT_TRUE(change.present(changer.store().state())) << "lost by the pass it was made during";
      ASSERT_TRUE(pass(other, kNow.addingTimeInterval(20)));
      // The pass at +10 may have uploaded its record before the change existed. This one sends the
      // change, and the other device's pass at +40 picks it up.
      ASSERT_TRUE(pass(changer, kNow.addingTimeInterval(30)));
      ASSERT_TRUE(pass(other, kNow.addingTimeInterval(40)));

      // Checked again because the later merges could still have dropped the change on the device
      // that made it.
      EXPECT_TRUE(change.present(changer.store().state()));
      EXPECT_TRUE(change.present(other.store().state()));
    }
  }
}

TEST_F(TwoDeviceSyncTest, AChangeMadeWhileAPassWaitsSurvivesOnBothDevices) {
  for (std::size_t change = 0; change < changes().size(); ++change) {
    // A failed assertion inside returns from the helper only, so the remaining changes are still
    // tried.
    expectChangeMadeDuringAPassToSurvive(
        change, [&] { database = std::make_shared<InMemoryCloudDatabase>([] { return kNow; }); });
  }
}

// Through a server each change takes seconds: a test of its own for each, which CTest runs side by side.
class TwoDeviceServerSyncTest : public TwoDeviceSyncTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TwoDeviceServerSyncTest, AChangeMadeWhileAPassWaitsSurvivesOnBothDevicesThroughAServer) {
  auto& server = PostgresTestServer::shared();
  ASSERT_TRUE(server.error().empty()) << server.error();
  std::string name;
  // Each device talks to the server over a connection of its own.
  databaseForDevice = [&]() -> std::shared_ptr<CloudDatabase> {
    // `name` is captured by reference and filled in by the `freshCloud` lambda below before any
    // device is made. Both devices of a case thus open the same database, and each case gets a new
    // one.
    auto opened = PostgresCloudDatabase::open(PostgresTestServer::serviceString(PostgresTestServer::roleA, name),
                                              executor, pool, [] { return kNow; });
    EXPECT_TRUE(opened) << opened.error().description;
    return opened ? std::shared_ptr<CloudDatabase>(opened.value()) : nullptr;
  };
  expectChangeMadeDuringAPassToSurvive(GetParam(), [&] { name = server.createDatabase(); });
}

// The range follows the size of the table, so a new entry gets its server test without a change
// here.
INSTANTIATE_TEST_SUITE_P(Changes, TwoDeviceServerSyncTest, ::testing::Range<std::size_t>(0, changes().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& each) {
                           // "an alert key" → "AnAlertKey"
                           std::string name;
                           bool wordStart = true;
                           for (const char c : std::string_view(changes().at(each.param).name)) {
                             if (c == ' ') {
                               wordStart = true;
                             } else {
                               // Spaces are dropped because googletest allows only letters, digits
                               // and underscores in these names. The cast to unsigned char is
                               // needed since std::toupper is undefined for negative values.
                               name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                               wordStart = false;
                             }
                           }
                           return name;
                         });

// ---- deletions ----

TEST_F(TwoDeviceSyncTest, ADeletedAccountAndAClearedHistoryStayGoneWhateverTheOrder) {
  // Passes after the deletion on A and the clear on B; C is an old device that last synced before
  // both and comes back at the end.
  const std::vector<std::string> kOrders{"AB", "BA", "AAB", "BBA", "ABAB", "BABA", "CAB", "ACB"};
  for (const auto& order : kOrders) {
    SCOPED_TRACE("passes " + order + ", then C, A, B, C");
    database = std::make_shared<InMemoryCloudDatabase>([] { return kNow; });
    std::map<char, std::unique_ptr<Device>> devices;
    devices['A'] = device("dev-a");
    devices['B'] = device("dev-b");
    devices['C'] = device("dev-c");
    Device& a = *devices['A'];
    Device& b = *devices['B'];

    // A has a second Claude account with a reading; every device has a cycle of the shared one.
    auto second = a.store().accounts().addAccount(AIProvider::anthropic, "Second", kNow);
    ASSERT_TRUE(second);
    ASSERT_TRUE(
        a.store().accounts().updateAccountIdentity(second->accountKey, std::nullopt, std::nullopt, "fp-second", kNow));
    ASSERT_TRUE(a.store().history().ingest(
        std::vector{observation(second->accountKey, AIProvider::anthropic, "plan-all-models", "five_hour", 50, kNow)},
        kNow));
    // The cycle belongs to kClaude, so it is apart from the second account and tests the clear on
    // B alone.
    changes()[1].make(a.store(), kNow);
    Date now = kNow.addingTimeInterval(60);
    // A uploads, B and C take the records over and add their own, and A's second pass brings those
    // back to it.
    for (const char id : std::string("ABCA")) {
      now = now.addingTimeInterval(10);
      ASSERT_TRUE(pass(*devices[id], now));
    }
    // Goes by fingerprint, as the key of the second account may differ from device to device.
    auto holdsSecond = [](Device& d) {
      const auto& accounts = d.store().state().accounts;
      return std::any_of(accounts.begin(), accounts.end(),
                         [](const AccountProfile& p) { return p.syncFingerprint == "fp-second"; });
    };
    auto holdsCycles = [](Device& d) { return !d.store().state().completedCyclesOrEmpty().empty(); };
    for (const char id : std::string("ABC")) {
      // Without this, the checks that both are gone at the end would also pass if they had never
      // arrived.
      ASSERT_TRUE(holdsSecond(*devices[id])) << id;
      ASSERT_TRUE(holdsCycles(*devices[id])) << id;
    }

    now = now.addingTimeInterval(60);
    a.clock.now_ = now;
    ASSERT_TRUE(a.store().accounts().deleteAccount(
        a.store().accounts().account(AIProvider::anthropic, std::nullopt, std::nullopt, "fp-second")->accountKey, now));
    // `clearCompletedCycles` takes no date, unlike `deleteAccount`, so the time of the clear has
    // to come from B's clock.
    b.clock.now_ = now;
    ASSERT_TRUE(b.store().history().clearCompletedCycles(std::nullopt));

    // For "AB" the passes run A, B, C, A, B, C. C returns with its old copies of both records, A
    // and B then meet whatever C uploaded, and C closes the round.
    for (const char id : order + "CABC") {
      now = now.addingTimeInterval(10);
      ASSERT_TRUE(pass(*devices[id], now));
    }
    for (const char id : std::string("ABC")) {
      SCOPED_TRACE(std::string("device ") + id);
      EXPECT_FALSE(holdsSecond(*devices[id]));
      EXPECT_FALSE(holdsCycles(*devices[id]));
      const auto& observations = devices[id]->store().state().observations;
      // Finds readings left without their profile: the account can be gone from the list while its
      // readings remain. Readings of other providers do not matter here.
      EXPECT_TRUE(std::all_of(observations.begin(), observations.end(), [](const UsageObservation& o) {
        return o.provider != AIProvider::anthropic || o.accountKey == kClaude;
      }));
    }
  }
}

// The counterpart of the test above: the deletion at +30 is older than the reading at +40, so here
// the account has to win.
TEST_F(TwoDeviceSyncTest, AReadingTakenAfterTheDeletionKeepsTheAccountEverywhere) {
  auto a = device("dev-a");
  auto b = device("dev-b");
  auto second = a->store().accounts().addAccount(AIProvider::anthropic, "Second", kNow);
  ASSERT_TRUE(second);
  ASSERT_TRUE(
      a->store().accounts().updateAccountIdentity(second->accountKey, std::nullopt, std::nullopt, "fp-second", kNow));
  ASSERT_TRUE(pass(*a, kNow.addingTimeInterval(10)));
  ASSERT_TRUE(pass(*b, kNow.addingTimeInterval(20)));
  // B's own profile for the account; the reading below must be filed under B's key and not under
  // A's.
  const auto onB = b->store().accounts().account(AIProvider::anthropic, std::nullopt, std::nullopt, "fp-second");
  ASSERT_TRUE(onB);

  // Deleted on A at +30; B, still signed in to it, reads it at +40 before it hears of the deletion.
  ASSERT_TRUE(a->store().accounts().deleteAccount(second->accountKey, kNow.addingTimeInterval(30)));
  ASSERT_TRUE(
      b->store().history().ingest(std::vector{observation(onB->accountKey, AIProvider::anthropic, "plan-all-models",
                                                          "five_hour", 70, kNow.addingTimeInterval(40))},
                                  kNow.addingTimeInterval(40)));
  // A passes at +50 and +70, B at +60 and +80. A sends the deletion, B answers with its newer
  // reading, and A's second pass has to bring the account back.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pass(i % 2 == 0 ? *a : *b, kNow.addingTimeInterval(50 + 10 * i)));

  EXPECT_TRUE(a->store().accounts().account(AIProvider::anthropic, std::nullopt, std::nullopt, "fp-second"));
  EXPECT_TRUE(b->store().accounts().account(AIProvider::anthropic, std::nullopt, std::nullopt, "fp-second"));
}

TEST_F(TwoDeviceSyncTest, AProfileDeletedWhileItsCLIStaysSignedInSettlesInOnePass) {
  // Both devices hold the account with a cycle; A deletes the profile, and A's next refresh finds
  // the CLI still signed in to it: a new profile with the same identity and a new reading.
  auto a = device("dev-a");
  auto b = device("dev-b");
  auto second = a->store().accounts().addAccount(AIProvider::anthropic, "Second", kNow);
  ASSERT_TRUE(second);
  ASSERT_TRUE(
      a->store().accounts().updateAccountIdentity(second->accountKey, std::nullopt, std::nullopt, "fp-second", kNow));
  auto ended = observation(second->accountKey, AIProvider::anthropic, "plan-opus", "five_hour", 40,
                           kNow.addingTimeInterval(-600));
  // As in the table above, the helper's reset at +3000 s is moved into the past so that the
  // reading becomes a cycle.
  ended.resetsAt = kNow.addingTimeInterval(-60);
  ASSERT_TRUE(a->store().history().ingest(std::vector{ended}, kNow));
  ASSERT_EQ(a->store().history().recordCompletedCycles(kNow).value(), 1u);
  // Its window is still open, so the account has both a reading and a cycle from before the
  // deletion that could wrongly come back.
  ASSERT_TRUE(
      a->store().history().ingest(std::vector{observation(second->accountKey, AIProvider::anthropic, "plan-all-models",
                                                          "seven_day", 50, kNow.addingTimeInterval(30))},
                                  kNow.addingTimeInterval(30)));
  ASSERT_TRUE(pass(*a, kNow.addingTimeInterval(40)));
  ASSERT_TRUE(pass(*b, kNow.addingTimeInterval(50)));

  const Date deletedAt = kNow.addingTimeInterval(60);
  ASSERT_TRUE(a->store().accounts().deleteAccount(second->accountKey, deletedAt));
  const Date back = kNow.addingTimeInterval(65);
  auto again = a->store().accounts().addAccount(AIProvider::anthropic, "", back);
  ASSERT_TRUE(again);
  // The same fingerprint as before makes this the same account to the other device. The merge must
  // keep the profile from +65 and still drop the records from before +60.
  ASSERT_TRUE(
      a->store().accounts().updateAccountIdentity(again->accountKey, std::nullopt, std::nullopt, "fp-second", back));

  ASSERT_TRUE(pass(*a, kNow.addingTimeInterval(70)));
  ASSERT_TRUE(pass(*b, kNow.addingTimeInterval(80)));
  // Exactly one profile, neither lost nor doubled, and no records under it: every reading and
  // cycle the test made for this account dates from before the deletion.
  auto settled = [&](Device& d) {
    SCOPED_TRACE(&d == a.get() ? "A" : "B");
    const auto& s = d.store().state();
    EXPECT_EQ(std::count_if(s.accounts.begin(), s.accounts.end(),
                            [](const AccountProfile& p) { return p.syncFingerprint == "fp-second"; }),
              1);
    const auto key = d.store().accounts().account(AIProvider::anthropic, std::nullopt, std::nullopt, "fp-second");
    ASSERT_TRUE(key);
    for (const auto& o : s.observations)
      EXPECT_NE(o.accountKey, key->accountKey) << "a reading from before the deletion";
    for (const auto& c : s.completedCyclesOrEmpty()) EXPECT_NE(c.accountKey, key->accountKey) << "a cycle from before";
  };
  settled(*a);
  settled(*b);
  // No flapping: further passes find nothing to change or send.
  for (int i = 0; i < 4; ++i) {
    // Passes alternate from +90 to +120. If the deletion and the new profile kept overriding each
    // other, one of these would upload or change something.
    auto outcome = pass(i % 2 == 0 ? *a : *b, kNow.addingTimeInterval(90 + 10 * i));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->didPushRemote) << i;
    EXPECT_FALSE(outcome->didChangeLocalState) << i;
  }
  settled(*a);
  settled(*b);
}

// The cycles are cleared on B in both rounds; only the device that deletes the reading changes.
TEST_F(TwoDeviceSyncTest, ADeletedReadingAndOneAccountsClearedCyclesStayDeleted) {
  for (const bool readingOnA : {true, false}) {
    SCOPED_TRACE(readingOnA ? "reading deleted on A, cycles cleared on B" : "both on B");
    database = std::make_shared<InMemoryCloudDatabase>([] { return kNow; });
    auto a = device("dev-a");
    auto b = device("dev-b");
    changes()[0].make(a->store(), kNow);  // a seven-day reading of 42
    changes()[1].make(a->store(), kNow);  // a cycle
    ASSERT_TRUE(pass(*a, kNow.addingTimeInterval(10)));
    ASSERT_TRUE(pass(*b, kNow.addingTimeInterval(20)));
    ASSERT_TRUE(changes()[0].present(b->store().state()));
    ASSERT_TRUE(changes()[1].present(b->store().state()));

    Device& reader = readingOnA ? *a : *b;
    const auto& observations = reader.store().state().observations;
    const auto reading = std::find_if(observations.begin(), observations.end(),
                                      [](const UsageObservation& o) { return o.windowKey == "seven_day"; });
    // Guards the use of the iterator on the next line.
    ASSERT_NE(reading, observations.end());
    ASSERT_TRUE(reader.store().history().removeObservation(reading->id(), kNow.addingTimeInterval(30)));
    b->clock.now_ = kNow.addingTimeInterval(30);
    // Names one account, where the test above passes nullopt and so does not limit the clear to an
    // account.
    ASSERT_TRUE(b->store().history().clearCompletedCycles(kClaude));

    // A goes first at +40. When both deletions were made on B, A still holds the old reading and
    // cycle then, and B's pass at +50 must not take them back.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pass(i % 2 == 0 ? *a : *b, kNow.addingTimeInterval(40 + 10 * i)));
    for (Device* d : {a.get(), b.get()}) {
      SCOPED_TRACE(d == a.get() ? "A" : "B");
      EXPECT_FALSE(changes()[0].present(d->store().state()));
      EXPECT_FALSE(changes()[1].present(d->store().state()));
    }
  }
}

// ---- alert events ----

TEST_F(TwoDeviceSyncTest, EveryAlertEventReachesEveryOtherDeviceExactlyOnce) {
  struct Peer {
    std::unique_ptr<Device> device;
    double clockOffset;  // seconds from the true time
    // A multiset, because a plain set would hide an event that was delivered twice.
    std::multiset<std::string> delivered;
  };
  std::vector<Peer> peers;
  // The clocks are five minutes slow, right and five minutes fast. With rounds a minute apart, the
  // same moment is stamped up to ten rounds apart on devices 0 and 2.
  peers.push_back({device("dev-0"), -300, {}});
  peers.push_back({device("dev-1"), 0, {}});
  peers.push_back({device("dev-2"), 300, {}});

  constexpr int kEvents = 1'000;
  constexpr int kPerRound = 25;
  // Event id to the index of the device that made it, to tell own events from foreign ones at the
  // end.
  std::map<std::string, std::size_t> source;
  auto runRound = [&](int round) {
    const Date trueTime = kNow.addingTimeInterval(60.0 * round);
    for (std::size_t p = 0; p < peers.size(); ++p) {
      Peer& peer = peers[p];
      const Date now = trueTime.addingTimeInterval(peer.clockOffset);
      std::vector<SyncAlertEvent> made;
      // Round 0 makes events 0 to 24 and round 39 makes 975 to 999. Later rounds start at 1000 or
      // above and make none.
      for (int i = round * kPerRound; i < std::min(kEvents, (round + 1) * kPerRound); ++i) {
        // Deals the events out in turn: device 0 makes 334 of them, devices 1 and 2 make 333 each.
        if (static_cast<std::size_t>(i) % peers.size() != p) continue;
        // Dated 0 to 6 seconds back, so events do not reach the cloud in the order of their dates.
        SyncAlertEvent e = SyncAlertEvent::syncFailure(
            AIProvider::google, "agy_timeout", peer.device->coordinator.deviceID(), now.addingTimeInterval(-(i % 7)));
        e.id = "event-" + std::to_string(i);
        source[e.id] = p;
        made.push_back(std::move(e));
      }
      peer.device->coordinator.enqueueOutgoingAlerts(made);
      // Device 2 goes offline every third round: its events reach the cloud a round late.
      if (p == 2 && round % 3 == 0) peer.device->line->failingPublishes = 1;
      // Only the coordinators take part, with an empty record and no store. `await` is enough
      // because the in-memory database answers at once.
      auto outcome = await(peer.device->coordinator.synchronize(SyncState{}, kAnyHour, now));
      // A failed pass is not an error in itself; an event lost through it shows up in the counts
      // below.
      if (!outcome) continue;
      for (const auto& e : outcome->deliveredAlerts) peer.delivered.insert(e.id);
    }
  };
  const int rounds = (kEvents + kPerRound - 1) / kPerRound;
  // Round 39 is one of device 2's offline rounds. Its events go out in round 40, after devices 0
  // and 1 have had their turn, and reach them in round 41, hence the two extra rounds.
  for (int round = 0; round < rounds + 2; ++round) runRound(round);

  ASSERT_EQ(source.size(), static_cast<std::size_t>(kEvents));
  for (std::size_t p = 0; p < peers.size(); ++p) {
    SCOPED_TRACE("device " + std::to_string(p));
    std::size_t expected = 0;
    for (const auto& [id, from] : source) {
      if (from == p) {
        EXPECT_EQ(peers[p].delivered.count(id), 0u) << id;
      } else {
        ++expected;
        EXPECT_EQ(peers[p].delivered.count(id), 1u) << id;
      }
    }
    // Also catches ids that were never made. Device 0 expects 666 events, the other two 667 each.
    EXPECT_EQ(peers[p].delivered.size(), expected);
  }
}

// ---- a full history ----

TEST_F(TwoDeviceSyncTest, AFullHistoryJoiningAnEmptyDeviceArrivesWhole) {
  // 500 cycles and 540 daily records over three accounts per provider. The second case is what the
  // duplicate profiles of an earlier version left behind: the three profiles of a provider carry one
  // fingerprint; they are one account, and none of their records may be lost.
  for (const bool oneFingerprint : {false, true}) {
    SCOPED_TRACE(oneFingerprint ? "one fingerprint per provider" : "a fingerprint per account");
    database = std::make_shared<InMemoryCloudDatabase>([] { return kNow; });
    auto a = device("dev-a");
    auto b = device("dev-b");

    SyncState full(a->store().state());
    full.profiles.clear();
    const std::string keyID = AccountHasher::syncKeyID(a->folder.path() / "keys");
    for (AIProvider provider : allCases<AIProvider>()) {
      for (int n = 1; n <= 3; ++n) {
        // With one fingerprint the number is left out, so n = 1, 2 and 3 give the same string,
        // while the account keys below stay distinct in both cases.
        const std::string fingerprint =
            "sync-v1:" + keyID + ":" + id(provider) + (oneFingerprint ? "" : std::to_string(n));
        full.profiles.push_back(profile(id(provider) + "-full-" + std::to_string(n), provider, fingerprint));
      }
    }
    const std::size_t accounts = full.profiles.size();
    for (std::size_t i = 0; i < 500; ++i) {
      const AccountProfile& owner = full.profiles[i % accounts];
      // One reset per hour, from 500 hours before kNow to one hour before, so no two cycles share
      // a time and provider plus reset identifies each of them.
      const Date reset = kNow.addingTimeInterval(-static_cast<double>(500 - i) * 3600.0);
      full.completedCycles.emplace_back(
          std::nullopt, owner.accountKey, owner.provider, UsageScope::shared, "plan-all-models", std::string("Plan"),
          "five_hour", "5h", 300, 12.5 + static_cast<double>(i % 80), reset, reset.addingTimeInterval(-300), reset);
    }
    const Calendar utc(TimeZone::utc());
    for (std::size_t i = 0; i < 540; ++i) {
      const AccountProfile& owner = full.profiles[i % accounts];
      // Steps of exactly one day, read in UTC where no clock change can skip or repeat a date,
      // give 540 different day keys.
      const Date day = kNow.addingTimeInterval(-static_cast<double>(540 - i) * 86'400.0);
      full.dailyUsageRecords.emplace_back(DailyUsageRecord::dayKeyFor(day, utc), owner.accountKey, owner.provider,
                                          64.25, 40.5, 17, day);
    }
    ASSERT_TRUE(a->store().applySyncedState(full, std::nullopt, kNow));

    // What a record holds, whatever the account keys of the device.
    auto history = [](const AppPrivateState& s) {
      // The account key is left out because it may differ between devices. Sets also swallow
      // duplicates, which is why the plain sizes are checked separately further down.
      std::set<std::pair<std::string, double>> cycles;
      for (const auto& c : s.completedCyclesOrEmpty()) cycles.emplace(id(c.provider), c.resetsAt.secondsSince1970);
      std::set<std::pair<std::string, std::string>> days;
      for (const auto& d : s.dailyUsageRecords.value_or(std::vector<DailyUsageRecord>{})) {
        days.emplace(id(d.provider), d.dayKey);
      }
      return std::pair{cycles, days};
    };
    // Taken from A's store and not from `full`, so the two sizes below also prove that applying
    // the record lost nothing, even where three profiles share a fingerprint.
    const auto expected = history(a->store().state());
    ASSERT_EQ(expected.first.size(), 500u);
    ASSERT_EQ(expected.second.size(), 540u);

    // The second round returns B's upload to A, so a loss or a duplicate caused by merging there
    // would show on both devices.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(pass(*a, kNow.addingTimeInterval(60.0 + round * 60)));
      ASSERT_TRUE(pass(*b, kNow.addingTimeInterval(90.0 + round * 60)));
    }
    for (Device* d : {a.get(), b.get()}) {
      SCOPED_TRACE(d == a.get() ? "A" : "B");
      const AppPrivateState& s = d->store().state();
      EXPECT_EQ(history(s), expected);
      EXPECT_EQ(s.completedCyclesOrEmpty().size(), 500u);
      EXPECT_EQ(s.dailyUsageRecords->size(), 540u);
      // One profile per account.
      std::map<std::string, int> perFingerprint;
      for (const auto& p : s.accounts) {
        // Profiles without a fingerprint cannot be matched to an account and are not counted.
        if (p.syncFingerprint) ++perFingerprint[id(p.provider) + " " + *p.syncFingerprint];
      }
      for (const auto& [fingerprint, count] : perFingerprint) EXPECT_EQ(count, 1) << fingerprint;
    }
  }
}

// ---- nothing to upload ----

TEST_F(TwoDeviceSyncTest, AnUnchangedStateUploadsNothing) {
  auto a = device("dev-a");
  auto b = device("dev-b");
  // Clocks with fractions of a second, as the system clock has them.
  a->clock.now_ = kNow.addingTimeInterval(0.25);
  ASSERT_TRUE(a->store().settings().setRefreshInterval(UsageRefreshInterval::tenMinutes));
  // 0.6 has no exact binary form, so a date that was rounded on its way through the file or the
  // cloud would no longer equal this one and would look like a change.
  ASSERT_TRUE(a->store().history().ingest(std::vector{observation(kClaude, AIProvider::anthropic, "plan-all-models",
                                                                  "five_hour", 30, kNow.addingTimeInterval(0.6))},
                                          kNow.addingTimeInterval(0.6)));
  b->clock.now_ = kNow.addingTimeInterval(1.75);
  // A different setting from the one A changed, so each device has something of its own to send.
  ASSERT_TRUE(b->store().settings().setUsageValueBasis(UsageValueBasis::used));

  ASSERT_TRUE(pass(*a, kNow.addingTimeInterval(2.5)));
  ASSERT_TRUE(pass(*b, kNow.addingTimeInterval(3.5)));
  // A uploads, B adds its setting and uploads, and this third pass takes B's setting over to A.
  // From here on both hold the same.
  ASSERT_TRUE(pass(*a, kNow.addingTimeInterval(4.5)));
  const std::int64_t settled = writes();
  for (int i = 0; i < 4; ++i) {
    auto outcome = pass(i % 2 == 0 ? *b : *a, kNow.addingTimeInterval(5.5 + i));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->didPushRemote);
  }
  // `didPushRemote` is the coordinator's own report; the count at the database confirms it
  // independently.
  EXPECT_EQ(writes(), settled);

  // A restart reads the state file back; still nothing to upload.
  a->restart();
  // The store is reopened inside this pass, at the time it sets on the clock. The coordinator is
  // still the one from before.
  ASSERT_TRUE(pass(*a, kNow.addingTimeInterval(20.5)));
  EXPECT_EQ(writes(), settled);
}

}  // namespace
}  // namespace two_device_sync_test
}  // namespace brelt
