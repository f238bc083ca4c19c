// Machines (a transport and a coordinator each, over a database connection of their own) meeting a
// stored envelope that is not what they expect: a piece gone or changed under its name, a head that
// does not decode, a database file replaced by an older copy, an envelope of another version. Run
// against the embedded database (one SQLite file opened by every machine) and a PostgreSQL server
// the tests start themselves.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/BundleInfo.h"
#include "base/WorkerPool.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/CloudSyncEnvelopePieces.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "tests/core/sync/PostgresTestServer.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace stored_envelope_repair_test {
namespace {

using namespace synctest;
using Case = CloudSyncTransportError::Case;

const std::string kZone(CloudSyncSchema::zoneName);
const std::string kEnvelope(CloudSyncSchema::envelopeRecordName);

enum class Store { embedded, server };

/// 200 cycles and 100 daily records of one account: a history of many pieces.
SyncState history() {
  SyncState state;
  state.profiles = {profile("acct", AIProvider::anthropic, "fp-acct")};
  for (int i = 0; i < 200; ++i) state.completedCycles.push_back(cycle("acct", kNow.addingTimeInterval(-18'000.0 * i)));
  for (int i = 0; i < 100; ++i) {
    const int month = 1 + i / 25, day = 1 + i % 25;
    const std::string key =
        std::string("2025-0") + std::to_string(month) + (day < 10 ? "-0" : "-") + std::to_string(day);
    state.dailyUsageRecords.push_back(daily(key, "acct", 50, 20, 3, kNow.addingTimeInterval(-86'400.0 * (100 - i))));
  }
  return state;
}

/// What the histories hold, told briefly and in no order: each cycle's id and each daily record's
/// day and count.
std::multiset<std::string> histories(const SyncState& state) {
  std::multiset<std::string> out;
  for (const auto& c : state.completedCycles) out.insert(c.id);
  for (const auto& d : state.dailyUsageRecords) out.insert(d.dayKey + " " + std::to_string(d.observationCount));
  return out;
}

BundleInfo enabled() {
  json::Value info = json::Value::object();
  info[std::string(BundleInfo::cloudKitEnabledKey)] = json::Value(true);
  return BundleInfo(info);
}

class StoredEnvelopeRepairTest : public ::testing::TestWithParam<Store> {
 protected:
  struct Machine {
    std::shared_ptr<CloudDatabase> database;
    std::shared_ptr<CloudKitSyncTransport> transport;
    testing::TempDir keys;
    std::unique_ptr<CloudSyncCoordinator> coordinator;
    SyncState state;
  };

  void SetUp() override { freshDatabase(); }

  /// A new empty database for the machines made from now on.
  void freshDatabase() {
    ++generation_;
    raw_.reset();
    if (GetParam() == Store::server) {
      auto& server = PostgresTestServer::shared();
      ASSERT_TRUE(server.error().empty()) << server.error();
      serverDatabase_ = server.createDatabase();
    }
  }

  [[nodiscard]] std::filesystem::path file() const {
    return folder_.path() / ("sync-" + std::to_string(generation_) + ".sqlite3");
  }

  /// A connection of its own to the shared database.
  std::shared_ptr<CloudDatabase> connect() {
    const auto now = [this] { return executor_.now(); };
    if (GetParam() == Store::server) {
      auto opened = PostgresCloudDatabase::open(
          PostgresTestServer::serviceString(PostgresTestServer::roleA, serverDatabase_), executor_, pool_, now);
      EXPECT_TRUE(opened) << opened.error().description;
      return opened ? std::shared_ptr<CloudDatabase>(opened.value()) : nullptr;
    }
    auto opened = SQLiteCloudDatabase::open(file(), executor_, pool_, now);
    EXPECT_TRUE(opened) << opened.error().description;
    return opened ? std::shared_ptr<CloudDatabase>(opened.value()) : nullptr;
  }

  std::shared_ptr<CloudKitSyncTransport> transportOver(std::shared_ptr<CloudDatabase> database) {
    return std::make_shared<CloudKitSyncTransport>(
        std::string(CloudSyncSchema::containerIdentifier), enabled(),
        [database]() -> Result<std::shared_ptr<CloudDatabase>, std::string> { return database; },
        [this] { return executor_.now(); });
  }

  std::unique_ptr<Machine> machine(const std::string& id, SyncState state = {}) {
    auto m = std::make_unique<Machine>();
    m->database = connect();
    m->transport = transportOver(m->database);
    m->coordinator =
        std::make_unique<CloudSyncCoordinator>(CloudSyncRole::collector, id, m->transport, m->keys.path(), 3);
    m->state = std::move(state);
    return m;
  }

  /// One pass; the machine then holds the merged record, as the controller would apply it.
  Result<CloudSyncOutcome, CloudSyncError> pass(Machine& m, double at) {
    auto outcome =
        complete(m.coordinator->synchronize(m.state, NotificationScheduleSettings{}, kNow.addingTimeInterval(at)));
    if (outcome) m.state = outcome->mergedState;
    return outcome;
  }

  /// The envelope as a machine that never read it before reads it.
  Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError> freshRead() {
    return complete(transportOver(connect())->fetchEnvelope());
  }

  template <class T>
  T complete(Task<T> task) {
    return completeOn(executor_, std::move(task));
  }

  /// The envelope record as stored, and the names of the pieces it names.
  CloudRecord envelopeRecord() { return complete(raw()->fetchRecord(kZone, kEnvelope)).value(); }
  std::vector<std::string> pieceNames() {
    const CloudRecord record = envelopeRecord();
    std::vector<std::string> names;
    for (const char* field : {"completedCyclePieces", "dailyRecordPieces"}) {
      const auto* list = record.field<std::string>(field);
      for (auto& name : CloudSyncEnvelopePieces::splitNameList(list ? *list : std::string())) names.push_back(name);
    }
    return names;
  }

  /// A connection for the test's own changes to the stored records (made by the person's own role).
  std::shared_ptr<CloudDatabase> raw() {
    if (!raw_) raw_ = connect();
    return raw_;
  }
  void removeRecord(const std::string& name) {
    ASSERT_TRUE(complete(raw()->saveAndDeleteRecords(kZone, {}, {name}, CloudSavePolicy::changedKeys)));
  }
  void overwrite(const std::string& name, const std::string& field, CloudFieldValue value) {
    CloudRecord record = complete(raw()->fetchRecord(kZone, name)).value();
    record.fields[field] = std::move(value);
    ASSERT_TRUE(complete(raw()->saveRecords(kZone, {record}, CloudSavePolicy::changedKeys)));
  }

  /// Every machine given reads the stored envelope whole and holds what `expected` holds.
  void expectEveryoneReads(const SyncState& expected, std::initializer_list<Machine*> machines, double at) {
    auto fresh = freshRead();
    ASSERT_TRUE(fresh) << fresh.error().localizedDescription();
    ASSERT_TRUE(fresh.value());
    EXPECT_FALSE(fresh.value()->unreadable) << fresh.value()->unreadable->localizedDescription();
    EXPECT_EQ(histories(fresh.value()->envelope.state), histories(expected));
    for (Machine* m : machines) {
      auto outcome = pass(*m, at);
      ASSERT_TRUE(outcome) << outcome.error().localizedDescription();
      EXPECT_EQ(histories(m->state), histories(expected));
    }
  }

  testing::ScopedHome home_;
  testing::TempDir folder_;
  TestExecutor executor_{kNow};
  WorkerPool pool_{2};
  std::string serverDatabase_;
  int generation_ = 0;
  std::shared_ptr<CloudDatabase> raw_;
};

// A piece named by the stored envelope is gone (a partial restore, a cleanup). A machine that does
// not hold it writes the envelope again from what it holds and can read; the machine that made the
// piece then finds the cloud without it and sends it again; every machine reads again.
TEST_P(StoredEnvelopeRepairTest, AMissingPieceIsWrittenAgainAndEveryMachineReadsAgain) {
  auto a = machine("dev-a", history());
  ASSERT_TRUE(pass(*a, 0));
  auto b = machine("dev-b");
  ASSERT_TRUE(pass(*b, 10));
  ASSERT_EQ(b->state.completedCycles.size(), 200u);

  // A records a newer cycle (a new last piece, which B does not hold), and that piece goes.
  const auto before = pieceNames();
  a->state.completedCycles.insert(a->state.completedCycles.begin(), cycle("acct", kNow.addingTimeInterval(300)));
  ASSERT_TRUE(pass(*a, 20));
  std::string gone;
  for (const auto& name : pieceNames()) {
    if (std::find(before.begin(), before.end(), name) == before.end()) gone = name;
  }
  ASSERT_FALSE(gone.empty());
  removeRecord(gone);

  // B reads what it can, and writes the envelope again whole.
  auto atB = pass(*b, 30);
  ASSERT_TRUE(atB) << atB.error().localizedDescription();
  EXPECT_TRUE(atB->didPushRemote);
  auto fresh = freshRead();
  ASSERT_TRUE(fresh) << fresh.error().localizedDescription();
  EXPECT_FALSE(fresh.value()->unreadable);

  // A, told of B's save, sends what only it held; then everyone holds all of it.
  auto atA = pass(*a, 40);
  ASSERT_TRUE(atA) << atA.error().localizedDescription();
  EXPECT_TRUE(atA->didPushRemote);
  ASSERT_EQ(a->state.completedCycles.size(), 201u);
  const SyncState expected = a->state;
  auto c = machine("dev-c");
  expectEveryoneReads(expected, {&*b, &*c, &*a}, 50);
}

// Pieces stored under their names with other texts: changed figures, a text that is no list, one
// far over the envelope's limit. None is taken in; the machine writes the envelope again.
TEST_P(StoredEnvelopeRepairTest, APieceThatIsNotWhatItsNameSaysIsNeverTakenIn) {
  struct Row {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    Case reported;
  };
  const std::vector<Row> rows{
      {"figures changed under the old name",
       [](const std::string& text) {
         std::string changed = text;
         const auto at = changed.find("\"observationCount\":3");
         EXPECT_NE(at, std::string::npos);
         changed.replace(at, 20, "\"observationCount\":9999");
         return changed;
       },
       Case::damagedPiece},
      {"not a list", [](const std::string&) { return std::string("{\"junk\":true}"); }, Case::damagedPiece},
      {"over the limit",
       [](const std::string& text) {
         return "[" + text.substr(1, text.size() - 2) + "," + std::string(CloudSyncSchema::maxPayloadBytes, ' ') + "]";
       },
       Case::payloadTooLarge},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    freshDatabase();
    auto a = machine("dev-a", history());
    ASSERT_TRUE(pass(*a, 0));
    const SyncState expected = a->state;
    // The last daily-record piece.
    const auto names = pieceNames();
    const std::string target = names.back();
    const CloudRecord piece = complete(raw()->fetchRecord(kZone, target)).value();
    const std::string text = piece.field<CloudBytes>("entries")->data;
    overwrite(target, "entries", CloudBytes{row.damage(text)});

    auto read = freshRead();
    ASSERT_TRUE(read) << read.error().localizedDescription();
    ASSERT_TRUE(read.value()->unreadable);
    EXPECT_EQ(read.value()->unreadable->kind, row.reported);
    for (const auto& d : read.value()->envelope.state.dailyUsageRecords) EXPECT_NE(d.observationCount, 9999);
    EXPECT_LT(read.value()->envelope.state.dailyUsageRecords.size(), expected.dailyUsageRecords.size());

    auto b = machine("dev-b");
    auto atB = pass(*b, 10);
    ASSERT_TRUE(atB) << atB.error().localizedDescription();
    for (const auto& d : b->state.dailyUsageRecords) EXPECT_NE(d.observationCount, 9999);
    EXPECT_TRUE(atB->didPushRemote);
    auto atA = pass(*a, 20);
    ASSERT_TRUE(atA) << atA.error().localizedDescription();
    expectEveryoneReads(expected, {&*b, &*a}, 30);
  }
}

// A record longer than a fetch allows is refused with its change tag and without its bytes, the
// length told by the database before any field is read.
TEST_P(StoredEnvelopeRepairTest, ARecordLongerThanAFetchAllowsIsNotRead) {
  CloudRecord big;
  big.recordType = CloudSyncSchema::envelopePieceRecordType;
  big.recordName = "piece-big";
  big.fields["entries"] = CloudBytes{std::string(3'000'000, '[')};
  big.fields["note"] = CloudBytes{std::string(1'000, 'x')};
  ASSERT_TRUE(complete(raw()->saveZone(kZone)));
  auto saved = complete(raw()->saveRecords(kZone, {big}, CloudSavePolicy::changedKeys));
  ASSERT_TRUE(saved);
  const auto tag = saved.value().at(0).second.value().changeTag;
  struct Row {
    std::size_t allowed;
    bool read;
  };
  for (const Row row : {Row{CloudSyncSchema::maxPayloadBytes, false}, Row{3'000'999, false}, Row{3'001'000, true}}) {
    SCOPED_TRACE(row.allowed);
    auto fetched = complete(raw()->fetchRecordWithin(kZone, "piece-big", row.allowed));
    if (row.read) {
      ASSERT_TRUE(fetched) << fetched.error().description;
      EXPECT_EQ(fetched.value().field<CloudBytes>("entries")->data.size(), 3'000'000u);
      continue;
    }
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().code, CloudDatabaseError::Code::tooLarge);
    ASSERT_TRUE(fetched.error().serverRecord);
    EXPECT_EQ(fetched.error().serverRecord->changeTag, tag);
    EXPECT_TRUE(fetched.error().serverRecord->fields.empty());
  }
  EXPECT_EQ(complete(raw()->fetchRecordWithin(kZone, "piece-none", 10)).error().code,
            CloudDatabaseError::Code::unknownItem);
}

// A head written by the person's own role that does not decode, or a payload without bytes, is
// written over from what the machine holds; one of a later version is left alone and named.
TEST_P(StoredEnvelopeRepairTest, AnUnreadableHeadIsWrittenOverButALaterVersionIsLeftAlone) {
  struct Row {
    const char* name;
    std::map<std::string, CloudFieldValue> fields;
    std::optional<std::string> failure;  // the pass's English text when the envelope is left alone
  };
  const std::vector<Row> rows{
      {"junk head", {{"head", CloudBytes{"not json"}}}, std::nullopt},
      {"head without its keys", {{"head", CloudBytes{"{\"schemaVersion\":2}"}}}, std::nullopt},
      {"payload as text", {{"payload", std::string("not bytes")}}, std::nullopt},
      {"a later version",
       {{"schemaVersion", std::int64_t{3}},
        {"head", CloudBytes{*json::encode(CloudSyncEnvelope(3, kNow, "new", "k", SyncState{}))}}},
       "Unsupported sync schema version (3)."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    freshDatabase();
    auto a = machine("dev-a", history());
    ASSERT_TRUE(pass(*a, 0));
    const SyncState expected = a->state;
    CloudRecord junk;
    junk.recordType = CloudSyncSchema::envelopeRecordType;
    junk.recordName = kEnvelope;
    junk.fields = row.fields;
    junk.changeTag = envelopeRecord().changeTag;
    ASSERT_TRUE(complete(raw()->saveRecords(kZone, {junk}, CloudSavePolicy::ifServerRecordUnchanged)));

    auto b = machine("dev-b");
    auto atB = pass(*b, 10);
    if (row.failure) {
      ASSERT_FALSE(atB);
      EXPECT_EQ(atB.error().errorDescription(ResolvedAppLanguage::en), *row.failure);
      continue;
    }
    ASSERT_TRUE(atB) << atB.error().localizedDescription();
    EXPECT_TRUE(atB->didPushRemote);
    auto atA = pass(*a, 20);
    ASSERT_TRUE(atA) << atA.error().localizedDescription();
    EXPECT_TRUE(atA->didPushRemote);
    expectEveryoneReads(expected, {&*b, &*a}, 30);
  }
}

// What this version writes, read as the versions before it read: the head alone (checked against
// version 1), or before pieces the payload alone. Both find a version they do not support.
TEST_P(StoredEnvelopeRepairTest, EarlierVersionsFindAVersionTheyDoNotSupport) {
  auto a = machine("dev-a", history());
  ASSERT_TRUE(pass(*a, 0));
  const CloudRecord record = envelopeRecord();
  for (const char* field : {"head", "payload"}) {
    SCOPED_TRACE(field);
    const auto* bytes = record.field<CloudBytes>(field);
    ASSERT_NE(bytes, nullptr);
    // An earlier reader decodes all five keys and takes version 1 only.
    auto decoded = json::decode<CloudSyncEnvelope>(bytes->data);
    ASSERT_TRUE(decoded);
    ASSERT_NE(decoded->schemaVersion, 1);
    const auto error = CloudSyncTransportError::unsupportedSchemaVersion(decoded->schemaVersion);
    EXPECT_EQ(error.errorDescription(ResolvedAppLanguage::en), "Unsupported sync schema version (2).");
    EXPECT_EQ(error.errorDescription(ResolvedAppLanguage::ko), "지원하지 않는 동기화 스키마 버전(2)입니다.");
  }
  EXPECT_EQ(*record.field<std::int64_t>("schemaVersion"), 2);
}

// An envelope an earlier version wrote on another device (version 1, pieces or whole) is read and
// taken in; the pass says that device needs an update. One this device wrote itself says nothing.
TEST_P(StoredEnvelopeRepairTest, AnEnvelopeOfAnEarlierVersionIsTakenInAndItsWriterNamed) {
  for (const bool whole : {false, true}) {
    for (const char* writer : {"dev-old", "dev-a"}) {
      SCOPED_TRACE(std::string(whole ? "whole" : "pieces") + " by " + writer);
      freshDatabase();
      SyncState old = history();
      old.observations = {observation("acct", AIProvider::anthropic, "plan-all-models", "five_hour", 33, kNow)};
      const CloudSyncEnvelope envelope(1, kNow, writer, "k", old);
      if (whole) {
        CloudRecord record;
        record.recordType = CloudSyncSchema::envelopeRecordType;
        record.recordName = kEnvelope;
        record.fields["schemaVersion"] = std::int64_t{1};
        record.fields["payload"] = CloudBytes{*json::encode(envelope)};
        ASSERT_TRUE(complete(raw()->saveZone(kZone)));
        ASSERT_TRUE(complete(raw()->saveRecords(kZone, {record}, CloudSavePolicy::changedKeys)));
      } else {
        ASSERT_TRUE(complete(transportOver(connect())->saveEnvelope(envelope, std::nullopt)));
      }
      auto a = machine("dev-a");
      auto atA = pass(*a, 10);
      ASSERT_TRUE(atA) << atA.error().localizedDescription();
      EXPECT_EQ(atA->earlierVersionWriter, std::string(writer) != "dev-a");
      EXPECT_EQ(a->state.observations, old.observations);
      EXPECT_EQ(histories(a->state), histories(old));
      EXPECT_EQ(
          CloudSyncError(CloudSyncTransportError::earlierVersionWriter()).errorDescription(ResolvedAppLanguage::en),
          "Another device syncs with an earlier version of Brelt; update Brelt there.");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoredEnvelopeRepairTest, ::testing::Values(Store::embedded, Store::server),
                         [](const ::testing::TestParamInfo<Store>& param) {
                           return param.param == Store::embedded ? std::string("EmbeddedDatabase")
                                                                 : std::string("Server");
                         });

// The embedded database's file replaced under a running machine by an older copy of itself (a
// restored backup), then written by a second program on the same file. The running machine reads
// what the file holds, not what it saved itself before, and what it saves is read whole by a fresh
// machine.
TEST(EmbeddedDatabaseReplacedTest, AFileReplacedByAnOlderCopyIsReadAsItHolds) {
  testing::ScopedHome home;
  testing::TempDir folder;
  testing::TempDir keysA;
  testing::TempDir keysB;
  TestExecutor executor{kNow};
  WorkerPool pool{2};
  const auto file = folder.path() / "sync.sqlite3";
  const auto backup = folder.path() / "backup.sqlite3";
  const auto now = [&] { return executor.now(); };
  const auto transport = [&](std::shared_ptr<CloudDatabase> database) {
    return std::make_shared<CloudKitSyncTransport>(
        std::string(CloudSyncSchema::containerIdentifier), enabled(),
        [database]() -> Result<std::shared_ptr<CloudDatabase>, std::string> { return database; }, now);
  };
  const auto open = [&]() -> std::shared_ptr<CloudDatabase> {
    auto opened = SQLiteCloudDatabase::open(file, executor, pool, now);
    EXPECT_TRUE(opened) << opened.error().description;
    return opened.value();
  };
  const auto run = [&](auto task) { return completeOn(executor, std::move(task)); };

  CloudSyncCoordinator a(CloudSyncRole::collector, "dev-a", transport(open()), keysA.path(), 3);
  SyncState stateA = history();
  auto first = run(a.synchronize(stateA, NotificationScheduleSettings{}, kNow));
  ASSERT_TRUE(first);
  stateA = first->mergedState;
  std::filesystem::copy_file(file, backup);
  // A saves once more; the backup comes back over the file (in place, as a copy does).
  stateA.completedCycles.insert(stateA.completedCycles.begin(), cycle("acct", kNow.addingTimeInterval(300)));
  auto second = run(a.synchronize(stateA, NotificationScheduleSettings{}, kNow.addingTimeInterval(10)));
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->didPushRemote);
  stateA = second->mergedState;
  std::filesystem::copy_file(backup, file, std::filesystem::copy_options::overwrite_existing);

  // A second program on the same file saves a reading of its own over the restored envelope.
  CloudSyncCoordinator b(CloudSyncRole::collector, "dev-b", transport(open()), keysB.path(), 3);
  SyncState stateB;
  stateB.profiles = {profile("acct-b", AIProvider::anthropic, "fp-acct")};
  stateB.observations = {observation("acct-b", AIProvider::anthropic, "plan-all-models", "five_hour", 61, kNow)};
  auto atB = run(b.synchronize(stateB, NotificationScheduleSettings{}, kNow.addingTimeInterval(30)));
  ASSERT_TRUE(atB) << atB.error().localizedDescription();
  ASSERT_TRUE(atB->didPushRemote);

  // A reads the file as it holds: B's reading comes in, and A's newer cycle goes back out.
  auto atA = run(a.synchronize(stateA, NotificationScheduleSettings{}, kNow.addingTimeInterval(40)));
  ASSERT_TRUE(atA) << atA.error().localizedDescription();
  EXPECT_EQ(atA->mergedState.observations.size(), 1u);
  EXPECT_TRUE(atA->didPushRemote);
  EXPECT_EQ(atA->mergedState.completedCycles.size(), 201u);

  auto fresh = run(transport(open())->fetchEnvelope());
  ASSERT_TRUE(fresh) << fresh.error().localizedDescription();
  ASSERT_TRUE(fresh.value());
  EXPECT_FALSE(fresh.value()->unreadable);
  EXPECT_EQ(histories(fresh.value()->envelope.state), histories(atA->mergedState));
  EXPECT_EQ(fresh.value()->envelope.state.observations.size(), 1u);
}

}  // namespace
}  // namespace stored_envelope_repair_test
}  // namespace brelt
