#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/AccountHasher.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "tests/core/sync/PostgresTestServer.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace postgres_cloud_database_test {
namespace {

using namespace synctest;
using Code = CloudDatabaseError::Code;
using Server = PostgresTestServer;

const std::string kZone(CloudSyncSchema::zoneName);
/// A name and a text that would end a statement, or comment out its rest, if spliced into one.
const std::string kHostileName = "n'); DROP TABLE brelt.records; -- /* \\ $1";
const std::string kHostileText = "a'b\"; DELETE FROM brelt.fields; --x /* */ $$q$$";

CloudRecord record(std::string name, std::map<std::string, CloudFieldValue> fields,
                   std::optional<std::string> changeTag = std::nullopt, std::string type = "T") {
  return CloudRecord{std::move(type), std::move(name), std::move(fields), std::move(changeTag), std::nullopt};
}

CloudRecord alert(std::string id, Date createdAt,
                  std::string type = std::string(CloudSyncSchema::alertEventRecordType)) {
  return record("alert-" + id, {{"createdAt", createdAt}, {"payload", CloudBytes{id}}}, std::nullopt, std::move(type));
}

class PostgresCloudDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = &Server::shared(); }

  void SetUp() override {
    ASSERT_TRUE(server().error().empty()) << server().error();
    database_ = server().createDatabase();
  }

  static Server& server() { return *server_; }

  std::shared_ptr<PostgresCloudDatabase> device(const std::string& role = Server::roleA,
                                                PostgresCloudTimeouts timeouts = {}) {
    return deviceOn(database_, role, timeouts);
  }

  std::shared_ptr<PostgresCloudDatabase> deviceOn(const std::string& database, const std::string& role,
                                                  PostgresCloudTimeouts timeouts = {}) {
    auto opened = PostgresCloudDatabase::open(
        Server::serviceString(role, database), executor_, pool_, [this] { return executor_.now(); }, timeouts);
    EXPECT_TRUE(opened) << opened.error().description;
    return opened.value();
  }

  /// Creates the tables as the first role, with the default time-outs.
  void prepareTables(const std::string& database) {
    auto status = complete(deviceOn(database, Server::roleA)->accountStatus());
    ASSERT_TRUE(status) << status.error().description;
  }

  /// Runs a task whose requests go to the pool until it is done.
  template <class T>
  T complete(Task<T> task) {
    return synctest::completeOn(executor_, std::move(task));
  }

  /// Starts both tasks before either is awaited, so that their requests reach the server together.
  template <class T>
  std::pair<T, T> completeTogether(Task<T> first, Task<T> second) {
    std::optional<T> a, b;
    auto runA = synctest::detail::store(std::move(first), &a);
    auto runB = synctest::detail::store(std::move(second), &b);
    runA.start();
    runB.start();
    EXPECT_TRUE(executor_.runUntil([&] { return a.has_value() && b.has_value(); }, std::chrono::seconds(30)));
    return {std::move(*a), std::move(*b)};
  }

  Result<CloudDatabase::SaveResults, CloudDatabaseError> save(
      PostgresCloudDatabase& db, std::vector<CloudRecord> records,
      CloudSavePolicy policy = CloudSavePolicy::ifServerRecordUnchanged) {
    return complete(db.saveRecords(kZone, std::move(records), policy));
  }

  /// The single result of a one-record save.
  Result<CloudRecord, CloudDatabaseError> saveOne(PostgresCloudDatabase& db, CloudRecord r,
                                                  CloudSavePolicy policy = CloudSavePolicy::ifServerRecordUnchanged) {
    auto saved = save(db, {std::move(r)}, policy);
    if (!saved) return saved.error();
    return saved.value().at(0).second;
  }

  /// Waits (in real time: the server decides) until a session of `role` waits for a lock.
  bool waitForLockWait(const std::string& role) {
    SqlConnection watcher(server().superuserString(database_));
    for (int i = 0; i < 1000; ++i) {
      if (watcher.scalar("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role +
                         "' AND wait_event_type = 'Lock'") == "1") {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TestExecutor executor_;
  WorkerPool pool_{4};
  std::string database_;
  static Server* server_;
};

Server* PostgresCloudDatabaseTest::server_ = nullptr;

TEST(PostgresConnectionStringTest, PasswordsAreRefusedAndNeverRepeated) {
  struct Case {
    std::string configured;
    std::optional<std::string> expected;  // none: refused
  };
  const Case cases[] = {
      {"brelt", "service=brelt"},
      {"service=brelt", "service=brelt"},
      {"host=db.example.org dbname=brelt sslmode=verify-full", "host=db.example.org dbname=brelt sslmode=verify-full"},
      {"postgresql://me@db.example.org/brelt", "postgresql://me@db.example.org/brelt"},
      {"service=brelt password=secret-pw", std::nullopt},
      {"host=db password='secret-pw'", std::nullopt},
      {"postgresql://me:secret-pw@db.example.org/brelt", std::nullopt},
      {"service=brelt sslpassword=secret-pw", std::nullopt},
      {"host=db secret-pw", std::nullopt},               // unreadable: libpq would quote the rest
      {"host='secret-pw", std::nullopt},                 // unterminated quote
      {"service=brelt colour=secret-pw", std::nullopt},  // unknown keyword
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    auto result = PostgresCloudDatabase::connectionString(c.configured);
    if (c.expected) {
      ASSERT_TRUE(result) << result.error().description;
      EXPECT_EQ(result.value(), *c.expected);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().description.find("secret-pw"), std::string::npos) << result.error().description;
    }
  }
}

TEST_F(PostgresCloudDatabaseTest, TwoDevicesShareRecordsAndStaleSavesConflict) {
  auto a = device();
  auto b = device();
  ASSERT_TRUE(complete(a->saveZone(kZone)));
  ASSERT_TRUE(complete(a->saveZone(kZone)));  // again: no harm
  const std::map<std::string, CloudFieldValue> fields{
      {"text", kHostileText},
      {kHostileText, std::string("key of quotes")},
      {"bytes", CloudBytes{std::string("\0\1'\xff;--", 7)}},
      {"when", Date(1'767'268'800.125)},
      {"count", std::int64_t{-7}},
      {"big", std::int64_t{9'007'199'254'740'993}},
  };
  auto first = saveOne(*a, record(kHostileName, fields));
  ASSERT_TRUE(first) << first.error().description;
  ASSERT_TRUE(first.value().changeTag);

  auto atB = complete(b->fetchRecord(kZone, kHostileName));
  ASSERT_TRUE(atB) << atB.error().description;
  EXPECT_EQ(atB.value().fields, fields);
  EXPECT_EQ(atB.value().changeTag, first.value().changeTag);
  EXPECT_EQ(atB.value().creationDate, executor_.now());
  EXPECT_EQ(atB.value(), first.value());

  CloudRecord changed = atB.value();
  changed.fields = {{"text", std::string("from b")}};
  auto second = saveOne(*b, changed);
  ASSERT_TRUE(second) << second.error().description;
  EXPECT_NE(second.value().changeTag, first.value().changeTag);
  EXPECT_EQ(second.value().creationDate, first.value().creationDate);

  // Device a still holds the first version: whether it names that tag or none, it is refused and
  // told what the server holds.
  for (const auto& tag : {first.value().changeTag, std::optional<std::string>()}) {
    auto stale = saveOne(*a, record(kHostileName, {{"text", std::string("from a")}}, tag));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, Code::serverRecordChanged);
    ASSERT_TRUE(stale.error().serverRecord);
    EXPECT_EQ(stale.error().serverRecord->changeTag, second.value().changeTag);
    EXPECT_EQ(stale.error().serverRecord->fields, changed.fields);
  }

  // A changed-keys save merges into the stored record whatever its tag.
  auto merged = saveOne(*a, record(kHostileName, {{"extra", std::int64_t{1}}}), CloudSavePolicy::changedKeys);
  ASSERT_TRUE(merged);
  const std::map<std::string, CloudFieldValue> both{{"text", std::string("from b")}, {"extra", std::int64_t{1}}};
  EXPECT_EQ(merged.value().fields, both);
  EXPECT_EQ(complete(b->fetchRecord(kZone, kHostileName)).value(), merged.value());
}

TEST_F(PostgresCloudDatabaseTest, ABatchIsStoredWholeOrNotAtAll) {
  auto db = device();
  ASSERT_TRUE(complete(db->saveZone(kZone)));
  ASSERT_TRUE(saveOne(*db, record("first", {})));
  auto results = save(*db, {record("second", {{"x", std::int64_t{1}}}), record("first", {})});  // "first" has no tag
  ASSERT_TRUE(results);
  ASSERT_EQ(results.value().size(), 2u);
  EXPECT_EQ(results.value()[0].second.error().code, Code::failure);
  EXPECT_EQ(results.value()[1].second.error().code, Code::serverRecordChanged);
  EXPECT_EQ(complete(db->fetchRecord(kZone, "second")).error().code, Code::unknownItem);
  EXPECT_EQ(complete(db->fetchRecord("other-zone", "first")).error().code, Code::zoneNotFound);
  EXPECT_EQ(complete(db->saveRecords("other-zone", {record("x", {})}, CloudSavePolicy::changedKeys)).error().code,
            Code::zoneNotFound);

  // Deletions go with their batch: not at all when it is refused, with it when it is stored.
  auto refusedDeletion = complete(
      db->saveAndDeleteRecords(kZone, {record("first", {})}, {"first"}, CloudSavePolicy::ifServerRecordUnchanged));
  ASSERT_TRUE(refusedDeletion);
  EXPECT_EQ(refusedDeletion.value()[0].second.error().code, Code::serverRecordChanged);
  EXPECT_TRUE(complete(db->fetchRecord(kZone, "first")));
  auto deleted =
      complete(db->saveAndDeleteRecords(kZone, {record("third", {{"x", std::int64_t{3}}})}, {"first", "never-stored"},
                                        CloudSavePolicy::ifServerRecordUnchanged));
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted.value()[0].second);
  EXPECT_EQ(complete(db->fetchRecord(kZone, "first")).error().code, Code::unknownItem);
  EXPECT_TRUE(complete(db->fetchRecord(kZone, "third")));
}

TEST_F(PostgresCloudDatabaseTest, AlertQueryReadsTheOldestAtOrAfterTheCursor) {
  auto db = device();
  ASSERT_TRUE(complete(db->saveZone(kZone)));
  ASSERT_TRUE(complete(db->saveZone("other")));
  ASSERT_TRUE(save(*db,
                   {alert("late", Date(300)), alert("early", Date(100)), alert("middle", Date(200)),
                    alert("before", Date(50)), alert("other-type", Date(150), "Other")},
                   CloudSavePolicy::changedKeys));
  ASSERT_TRUE(complete(db->saveRecords("other", {alert("elsewhere", Date(150))}, CloudSavePolicy::changedKeys)));

  struct Case {
    double since;
    std::int64_t limit;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {100, 2, {"alert-early", "alert-middle"}},
      {100, 50, {"alert-early", "alert-middle", "alert-late"}},
      {200, 50, {"alert-middle", "alert-late"}},
      {301, 50, {}},
      {0, 0, {}},
  };
  const std::string type(CloudSyncSchema::alertEventRecordType);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    auto found = complete(db->queryRecords(kZone, type, "createdAt", Date(c.since), c.limit));
    ASSERT_TRUE(found) << found.error().description;
    std::vector<std::string> names;
    for (const auto& r : found.value()) {
      ASSERT_TRUE(r);
      names.push_back(r.value().recordName);
      EXPECT_EQ(r.value().field<CloudBytes>("payload")->data, r.value().recordName.substr(6));
    }
    EXPECT_EQ(names, c.names);
  }
  EXPECT_EQ(complete(db->queryRecords("missing", type, "createdAt", Date(0), 50)).error().code, Code::zoneNotFound);
}

TEST_F(PostgresCloudDatabaseTest, TwoCoordinatorsSyncThroughTheServer) {
  testing::ScopedHome home;
  testing::TempDir keysA, keysB;
  BundleInfo bundle([] {
    json::Value info = json::Value::object();
    info[std::string(BundleInfo::cloudKitEnabledKey)] = true;
    return info;
  }());
  auto transport = [&](std::shared_ptr<CloudDatabase> db) {
    return std::make_shared<CloudKitSyncTransport>(
        std::string(CloudSyncSchema::containerIdentifier), bundle,
        [db]() -> Result<std::shared_ptr<CloudDatabase>, std::string> { return db; },
        [this] { return executor_.now(); });
  };
  CloudSyncCoordinator a(CloudSyncRole::collector, "dev-a", transport(device()), keysA.path(), 3);
  CloudSyncCoordinator b(CloudSyncRole::collector, "dev-b", transport(device()), keysB.path(), 3);
  SyncState stateA;
  stateA.profiles = {profile("a-1", AIProvider::openai, "sync-v1:a")};
  stateA.observations = {observation("a-1", AIProvider::openai, "codex", "five_hour", 30, kNow)};
  a.enqueueOutgoingAlerts({SyncAlertEvent{"alert-1",
                                          SyncAlertKind::syncFailure,
                                          AIProvider::google,
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          std::string("code"),
                                          kNow,
                                          "dev-a"}});
  auto atA = complete(a.synchronize(stateA, NotificationScheduleSettings{}, kNow));
  ASSERT_TRUE(atA) << atA.error().localizedDescription();
  auto atB = complete(b.synchronize(SyncState{}, NotificationScheduleSettings{}, kNow.addingTimeInterval(5)));
  ASSERT_TRUE(atB) << atB.error().localizedDescription();
  EXPECT_TRUE(atB->adoptedRemoteSyncKey);
  EXPECT_EQ(atB->mergedState.observations, stateA.observations);
  ASSERT_EQ(atB->deliveredAlerts.size(), 1u);
  EXPECT_EQ(atB->deliveredAlerts[0].id, "alert-1");
  EXPECT_EQ(AccountHasher::syncKey(keysA.path()), AccountHasher::syncKey(keysB.path()));
}

TEST_F(PostgresCloudDatabaseTest, SavesAtTheSameMomentConflictWithoutLosingOrDuplicating) {
  auto a = device();
  auto b = device();
  ASSERT_TRUE(complete(a->saveZone(kZone)));
  auto counter = [](std::int64_t n, std::optional<std::string> tag) {
    return std::vector<CloudRecord>{record("counter", {{"n", n}}, std::move(tag))};
  };
  auto outcome = [](const Result<CloudDatabase::SaveResults, CloudDatabaseError>& saved) {
    EXPECT_TRUE(saved) << saved.error().description;
    return saved ? std::optional<Result<CloudRecord, CloudDatabaseError>>(saved.value().at(0).second) : std::nullopt;
  };

  // Both create the record at once: one is stored, the other told about it.
  auto [createdA, createdB] =
      completeTogether(a->saveRecords(kZone, counter(0, std::nullopt), CloudSavePolicy::ifServerRecordUnchanged),
                       b->saveRecords(kZone, counter(0, std::nullopt), CloudSavePolicy::ifServerRecordUnchanged));
  ASSERT_NE(outcome(createdA)->ok(), outcome(createdB)->ok());

  // Each round both read the same version and add one at the same moment; the refused device reads
  // again and retries. Every increment must survive.
  constexpr int kRounds = 25;
  int conflicts = 0;
  for (int round = 0; round < kRounds; ++round) {
    const CloudRecord seenA = complete(a->fetchRecord(kZone, "counter")).value();
    const CloudRecord seenB = complete(b->fetchRecord(kZone, "counter")).value();
    ASSERT_EQ(seenA.changeTag, seenB.changeTag);
    const std::int64_t n = *seenA.field<std::int64_t>("n");
    auto [savedA, savedB] = completeTogether(
        a->saveRecords(kZone, counter(n + 1, seenA.changeTag), CloudSavePolicy::ifServerRecordUnchanged),
        b->saveRecords(kZone, counter(n + 1, seenB.changeTag), CloudSavePolicy::ifServerRecordUnchanged));
    auto resultA = outcome(savedA), resultB = outcome(savedB);
    ASSERT_TRUE(resultA && resultB);
    ASSERT_NE(resultA->ok(), resultB->ok()) << "round " << round;
    const auto& refused = resultA->ok() ? *resultB : *resultA;
    ASSERT_EQ(refused.error().code, Code::serverRecordChanged);
    ++conflicts;
    PostgresCloudDatabase& loser = resultA->ok() ? *b : *a;
    const CloudRecord& held = *refused.error().serverRecord;
    EXPECT_EQ(*held.field<std::int64_t>("n"), n + 1);
    ASSERT_TRUE(saveOne(loser, record("counter", {{"n", n + 2}}, held.changeTag)));
  }
  EXPECT_EQ(conflicts, kRounds);
  EXPECT_EQ(*complete(a->fetchRecord(kZone, "counter")).value().field<std::int64_t>("n"), 2 * kRounds);

  // Both publish the same events at once: each is stored once.
  std::vector<CloudRecord> events;
  for (int i = 0; i < 10; ++i) events.push_back(alert(std::to_string(i), Date(i)));
  auto [publishedA, publishedB] = completeTogether(a->saveRecords(kZone, events, CloudSavePolicy::changedKeys),
                                                   b->saveRecords(kZone, events, CloudSavePolicy::changedKeys));
  ASSERT_TRUE(publishedA && publishedB);
  SqlConnection admin(server().superuserString(database_));
  EXPECT_EQ(admin.scalar("SELECT count(*) FROM brelt.records WHERE name LIKE 'alert-%'"), "10");
  EXPECT_EQ(admin.scalar("SELECT count(*) FROM brelt.records"), "11");
}

TEST_F(PostgresCloudDatabaseTest, AnInterruptedSaveFailsWholeAndTheNextCallReconnects) {
  struct Case {
    const char* name;
    PostgresCloudTimeouts timeouts;
    bool stopServer;
    const char* description;
  };
  const Case cases[] = {
      {"the server stops", {5, 15'000, 20'000}, true, "lost the connection to the sync server"},
      {"the server is slow", {5, 1'000, 20'000}, false, "stopped a statement at its time-out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database_ = server().createDatabase();
    prepareTables(database_);
    auto db = device(Server::roleA, c.timeouts);
    ASSERT_TRUE(complete(db->saveZone(kZone)));
    // Another session holds "blocked" uncommitted: the save writes "first", then waits on it.
    SqlConnection blocker(server().superuserString(database_));
    ASSERT_TRUE(blocker.exec("BEGIN"));
    ASSERT_TRUE(
        blocker.exec("INSERT INTO brelt.records(owner, zone, name, type, change_tag, created_at)"
                     " VALUES ('brelt_a', '" +
                     kZone + "', 'blocked', 'T', 'held', 0)"));
    std::optional<Result<CloudDatabase::SaveResults, CloudDatabaseError>> saved;
    auto runner =
        synctest::detail::store(db->saveRecords(kZone, {record("first", {{"x", kHostileText}}), record("blocked", {})},
                                                CloudSavePolicy::ifServerRecordUnchanged),
                                &saved);
    runner.start();
    ASSERT_TRUE(waitForLockWait(Server::roleA));
    if (c.stopServer) {
      ASSERT_TRUE(server().stop()) << server().error();
    }
    ASSERT_TRUE(executor_.runUntil([&] { return saved.has_value(); }, std::chrono::seconds(30)));
    ASSERT_FALSE(*saved);
    EXPECT_NE(saved->error().description.find(c.description), std::string::npos) << saved->error().description;
    if (c.stopServer) {
      ASSERT_TRUE(server().start()) << server().error();
    } else {
      ASSERT_TRUE(blocker.exec("ROLLBACK"));
    }

    auto fetched = complete(db->fetchRecord(kZone, "first"));
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().code, Code::unknownItem) << fetched.error().description;
    auto again = save(*db, {record("first", {{"x", kHostileText}}), record("blocked", {})});
    ASSERT_TRUE(again && again.value()[0].second && again.value()[1].second);
    EXPECT_EQ(*complete(db->fetchRecord(kZone, "first")).value().field<std::string>("x"), kHostileText);
  }
}

TEST_F(PostgresCloudDatabaseTest, ASessionEndedBetweenCallsIsReplacedUnnoticed) {
  auto db = device();
  ASSERT_TRUE(complete(db->saveZone(kZone)));
  ASSERT_TRUE(server().stop() && server().start()) << server().error();
  EXPECT_TRUE(complete(db->fetchRecord(kZone, "none")).error().code == Code::unknownItem);
}

TEST_F(PostgresCloudDatabaseTest, AServerThatStopsAnsweringIsGivenUpOn) {
  prepareTables(database_);
  auto db = device(Server::roleA, {5, 15'000, 300});
  ASSERT_TRUE(complete(db->saveZone(kZone)));
  SqlConnection admin(server().superuserString(database_));
  const int backend =
      std::stoi(admin.scalar("SELECT pid FROM pg_stat_activity WHERE usename = 'brelt_a'"
                             " AND application_name = 'brelt' ORDER BY backend_start DESC LIMIT 1"));
  ASSERT_EQ(::kill(backend, SIGSTOP), 0);
  auto fetched = complete(db->fetchRecord(kZone, "none"));
  ::kill(backend, SIGCONT);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().description, "the sync server did not answer within 300 ms");
  EXPECT_EQ(complete(db->fetchRecord(kZone, "none")).error().code, Code::unknownItem);
}

TEST_F(PostgresCloudDatabaseTest, UnusableServersFailWithAClearDescriptionUntilRepaired) {
  struct Case {
    const char* name;
    const char* role;
    bool tablesExist;
    std::function<void(const std::string& database)> breakIt;
    std::function<void(const std::string& database)> repair;
    const char* description;
  };
  auto superuser = [](const std::string& database, const std::string& sql) {
    SqlConnection admin(server().superuserString(database));
    ASSERT_TRUE(admin.exec(sql)) << sql;
  };
  const Case cases[] = {
      {"the server is down", Server::roleA, true, [](const std::string&) { ASSERT_TRUE(server().stop()); },
       [](const std::string&) { ASSERT_TRUE(server().start()); }, "cannot connect to the sync server: "},
      {"the password is wrong", Server::roleWrongPassword, true, [](const std::string&) {},
       [&](const std::string& db) { superuser(db, "ALTER ROLE brelt_c PASSWORD 'not-the-password'"); },
       "password authentication failed"},
      {"the role may not create the tables", Server::roleB, false, [](const std::string&) {},
       [&](const std::string& db) { superuser(db, "GRANT CREATE ON DATABASE " + db + " TO brelt_b"); },
       "cannot prepare the sync tables: the sync server refused access: permission denied"},
      {"the tables are of a newer Brelt", Server::roleA, true,
       [&](const std::string& db) { superuser(db, "UPDATE brelt.meta SET value = 2"); },
       [&](const std::string& db) { superuser(db, "UPDATE brelt.meta SET value = 1"); },
       "the sync server's tables are version 2, newer than this Brelt reads (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string database = server().createDatabase();
    if (c.tablesExist) prepareTables(database);
    auto db = deviceOn(database, c.role);
    c.breakIt(database);
    auto status = complete(db->accountStatus());
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().description.find(c.description), std::string::npos) << status.error().description;
    EXPECT_EQ(status.error().description.find("not-the-password"), std::string::npos);
    c.repair(database);
    EXPECT_EQ(complete(db->accountStatus()).value(), CloudAccountStatus::available);
  }
  superuser("postgres", "ALTER ROLE brelt_c PASSWORD 'the-password'");
}

TEST_F(PostgresCloudDatabaseTest, ASecondRoleCannotReadOrChangeTheFirstRolesRows) {
  auto a = device(Server::roleA);
  ASSERT_TRUE(complete(a->saveZone(kZone)));
  auto stored = saveOne(*a, record("secret", {{"text", std::string("a's")}, {"createdAt", Date(10)}}));
  ASSERT_TRUE(stored);

  auto b = device(Server::roleB);
  EXPECT_EQ(complete(b->fetchRecord(kZone, "secret")).error().code, Code::zoneNotFound);
  ASSERT_TRUE(complete(b->saveZone(kZone)));  // b's own zone of the same name
  EXPECT_EQ(complete(b->fetchRecord(kZone, "secret")).error().code, Code::unknownItem);
  EXPECT_TRUE(complete(b->queryRecords(kZone, "T", "createdAt", Date(0), 50)).value().empty());
  ASSERT_TRUE(saveOne(*b, record("secret", {{"text", std::string("b's")}})));  // a new record of b's

  // Statements of b's own, past Brelt: the other rows are out of sight and out of reach.
  SqlConnection asB(Server::serviceString(Server::roleB, database_));
  ASSERT_TRUE(asB.ok());
  struct Case {
    std::string sql;
    std::string result;  // the first column of the first row, or a part of the error
  };
  const Case cases[] = {
      {"SELECT count(*) FROM brelt.records", "1"},
      {"SELECT count(*) FROM brelt.fields WHERE owner = 'brelt_a'", "0"},
      {"WITH u AS (UPDATE brelt.records SET type = 'x' WHERE owner = 'brelt_a' RETURNING 1) SELECT count(*) FROM u",
       "0"},
      {"WITH d AS (DELETE FROM brelt.fields WHERE owner = 'brelt_a' RETURNING 1) SELECT count(*) FROM d", "0"},
      {"INSERT INTO brelt.zones(owner, name) VALUES ('brelt_a', 'planted')", "row-level security"},
      {"UPDATE brelt.records SET owner = 'brelt_a'", "row-level security"},
      {"ALTER TABLE brelt.records DISABLE ROW LEVEL SECURITY", "must be owner"},
      {"UPDATE brelt.meta SET value = 9", "permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_NE(asB.scalar(c.sql).find(c.result), std::string::npos) << asB.scalar(c.sql);
  }

  auto atA = complete(a->fetchRecord(kZone, "secret"));
  ASSERT_TRUE(atA);
  EXPECT_EQ(atA.value(), stored.value());
}

/// Counts the notices a database's listener hands over (from its own thread).
struct NoticeCount {
  std::atomic<int> count{0};
  CloudDatabase::RemoteChangeHandler handler() {
    return [this] { ++count; };
  }
  /// Waits in real time until at least `n` came; whether they did.
  bool reaches(int n, std::chrono::milliseconds within = std::chrono::seconds(10)) const {
    const auto until = std::chrono::steady_clock::now() + within;
    while (count.load() < n) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

TEST_F(PostgresCloudDatabaseTest, OtherClientsSavesAreHeardOfAndOwnOnesAndOtherRolesAreNot) {
  auto a = device(Server::roleA);
  auto b = device(Server::roleA);
  auto other = device(Server::roleB);
  ASSERT_TRUE(complete(a->saveZone(kZone)));
  ASSERT_TRUE(complete(other->saveZone(kZone)));
  NoticeCount heardByB;
  NoticeCount heardByA;
  ASSERT_TRUE(saveOne(*a, record("r", {{"n", std::int64_t{0}}}), CloudSavePolicy::changedKeys));
  b->setRemoteChangeHandler(heardByB.handler());
  a->setRemoteChangeHandler(heardByA.handler());
  // The listeners connect on their own threads; once one listens it says so once, as a save made
  // before it listened was not heard of.
  ASSERT_TRUE(heardByB.reaches(1));
  ASSERT_TRUE(heardByA.reaches(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int heard = heardByB.count.load();

  // One more save is heard once, within seconds; a refused save and another role's save are not.
  ASSERT_TRUE(saveOne(*a, record("r2", {{"n", std::int64_t{1}}})));
  EXPECT_TRUE(heardByB.reaches(heard + 1));
  EXPECT_FALSE(saveOne(*a, record("r2", {{"n", std::int64_t{2}}})));  // stale: refused, rolled back
  ASSERT_TRUE(saveOne(*other, record("theirs", {{"n", std::int64_t{3}}})));
  EXPECT_FALSE(heardByB.reaches(heard + 2, std::chrono::milliseconds(500)));
  // A's own saves never come back to A.
  EXPECT_EQ(heardByA.count.load(), 1);

  // Stopping waits for the listener: nothing is handed over afterwards.
  b->setRemoteChangeHandler(nullptr);
  const int stopped = heardByB.count.load();
  ASSERT_TRUE(saveOne(*a, record("r3", {{"n", std::int64_t{4}}})));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(heardByB.count.load(), stopped);
}

TEST_F(PostgresCloudDatabaseTest, ALostNoticeConnectionIsMadeAgainAndSaysSo) {
  auto a = device(Server::roleA);
  auto b = device(Server::roleA);
  ASSERT_TRUE(complete(a->saveZone(kZone)));
  NoticeCount heard;
  b->setRemoteChangeHandler(heard.handler());
  for (int i = 0; i < 100 && heard.count.load() == 0; ++i) {
    ASSERT_TRUE(saveOne(*a, record("r", {{"n", std::int64_t{i}}}), CloudSavePolicy::changedKeys));
    (void)heard.reaches(1, std::chrono::milliseconds(50));
  }
  ASSERT_GE(heard.count.load(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int listening = heard.count.load();

  // The server goes away for a while: whatever was saved meanwhile may have been missed, so the
  // listener says so once it listens again; then saves are heard as before. One started while the
  // server is down says so once it first listens.
  ASSERT_TRUE(server().stop()) << server().error();
  auto c = device(Server::roleA);
  NoticeCount heardByC;
  c->setRemoteChangeHandler(heardByC.handler());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(heardByC.count.load(), 0);
  ASSERT_TRUE(server().start()) << server().error();
  EXPECT_TRUE(heard.reaches(listening + 1, std::chrono::seconds(20)));
  EXPECT_TRUE(heardByC.reaches(1, std::chrono::seconds(20)));
  const int before = heard.count.load();
  ASSERT_TRUE(saveOne(*a, record("after", {{"n", std::int64_t{1}}}), CloudSavePolicy::changedKeys));
  EXPECT_TRUE(heard.reaches(before + 1));
}

}  // namespace
}  // namespace postgres_cloud_database_test
}  // namespace brelt
