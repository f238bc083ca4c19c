/*
 * Runs CloudKitSyncTransport against a database in memory, and SQLiteCloudDatabase against real
 * files. Transports made by the fixture share one database object, so two of them behave like two
 * machines: what one saves the other fetches, and each remembers only what it has seen itself.
 * Tests can also plant or read records directly, make the next request fail, and compare request
 * and record counters to see how much was really sent. The SQLite tests on files pass an executor
 * and a worker pool and must drive the executor until a task has finished.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

#include "base/AccountHasher.h"
#include "core/sync/CloudKitSyncTransport.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/CloudSyncEnvelopePieces.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/InMemoryCloudDatabase.h"
#include "core/sync/SQLiteCloudDatabase.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace cloud_kit_sync_transport_test {
namespace {

using namespace synctest;
using Op = InMemoryCloudDatabase::Operation;
using Case = CloudSyncTransportError::Case;

// An absent value leaves the key out altogether, which is a different case from a key that is
// present and false.
BundleInfo bundle(std::optional<json::Value> enabled) {
  json::Value info = json::Value::object();
  if (enabled) info[std::string(BundleInfo::cloudKitEnabledKey)] = *enabled;
  return BundleInfo(info);
}

const std::string kZone(CloudSyncSchema::zoneName);

// Each test gets a new empty database. A transport takes its pointer when it is made, so assigning
// another database later affects only the transports made after that.
class CloudKitSyncTransportTest : public ::testing::Test {
 protected:
  // The defaults describe a provisioned app: the key is true and the container is the expected
  // one. Tests about provisioning change one of the two.
  std::unique_ptr<CloudKitSyncTransport> transport(
      std::optional<json::Value> enabled = json::Value(true),
      std::string container = std::string(CloudSyncSchema::containerIdentifier)) {
    // The opening function holds its own shared pointer, so the database lives as long as a
    // transport can still open it.
    return std::make_unique<CloudKitSyncTransport>(
        std::move(container), bundle(std::move(enabled)),
        [db = database]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
          return std::shared_ptr<CloudDatabase>(db);
        },
        [] { return kNow; });
  }

  // Just the key bytes are filled in. The id, creation date and device are left out, so that
  // reading the record has to find replacements for them.
  CloudRecord keyRecord(std::string data) {
    CloudRecord r;
    r.recordType = CloudSyncSchema::syncKeyRecordType;
    r.recordName = CloudSyncSchema::syncKeyRecordName;
    r.fields["keyData"] = CloudBytes{std::move(data)};
    return r;
  }

  // Puts a record into the database without the transport. The changedKeys policy asks for no tag,
  // so planting under a name that exists already overwrites it; loops over bad records rely on
  // that. The zone is saved first, which adds to the saveZone count.
  void plant(CloudRecord record) {
    ASSERT_TRUE(await(database->saveZone(kZone)));
    std::vector<CloudRecord> records{std::move(record)};
    ASSERT_TRUE(await(database->saveRecords(kZone, std::move(records), CloudSavePolicy::changedKeys)));
  }

  // The default of 32 bytes is the accepted length. Another length, such as 31, gives a key the
  // transport must refuse.
  static RemoteSyncKey key(char fill, std::size_t length = 32) {
    return RemoteSyncKey(SecretBytes(std::string(length, fill)), std::nullopt, kNow, "dev");
  }

  // Id and creation date are what the tests vary: the id names the stored record and the date
  // decides order and cut-off when events are fetched.
  static SyncAlertEvent event(std::string id, Date createdAt) {
    return SyncAlertEvent{std::move(id),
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
                          createdAt,
                          "dev"};
  }

  // The clock always says kNow, so creation dates written by the database can be predicted.
  std::shared_ptr<InMemoryCloudDatabase> database = std::make_shared<InMemoryCloudDatabase>([] { return kNow; });
};

TEST_F(CloudKitSyncTransportTest, WithoutProvisioningNothingReachesTheDatabase) {
  struct Row {
    const char* name;
    std::optional<json::Value> enabled;
    std::string container;
  };
  const std::vector<Row> rows{
      {"key missing", std::nullopt, std::string(CloudSyncSchema::containerIdentifier)},
      {"key false", json::Value(false), std::string(CloudSyncSchema::containerIdentifier)},
      {"key not a Boolean", json::Value("true"), std::string(CloudSyncSchema::containerIdentifier)},
      {"another container", json::Value(true), "iCloud.com.example.other"},
  };
  // Each row breaks one condition. The text "true" counts as not enabled, so the value must be a
  // real Boolean.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto t = transport(row.enabled, row.container);
    EXPECT_FALSE(CloudKitSyncTransport::isCloudKitProvisioned(row.container, bundle(row.enabled)));
    EXPECT_EQ(await(t->availability()), CloudSyncAvailability::entitlementMissing());
    EXPECT_EQ(await(t->fetchSyncKey()).error(),
              CloudSyncError(CloudSyncTransportError::unavailable(CloudSyncAvailability::entitlementMissing())));
    // With nothing to send, publishing succeeds even without provisioning; an empty list is not an
    // error.
    EXPECT_TRUE(await(t->publishAlertEvents({})));
  }
  // The first operation that reaches a database saves the zone, so a count of zero shows that all
  // four rows were stopped before it.
  EXPECT_EQ(database->requestCount(Op::saveZone), 0);
}

TEST_F(CloudKitSyncTransportTest, AccountStatusMapsToAvailability) {
  struct Row {
    Result<CloudAccountStatus, CloudDatabaseError> status;
    CloudSyncAvailability expected;
  };
  const std::vector<Row> rows{
      {CloudAccountStatus::available, CloudSyncAvailability::available()},
      {CloudAccountStatus::couldNotDetermine, CloudSyncAvailability::temporarilyUnavailable()},
      {CloudAccountStatus::restricted, CloudSyncAvailability::restricted()},
      {CloudAccountStatus::noAccount, CloudSyncAvailability::noAccount()},
      {CloudDatabaseError{CloudDatabaseError::Code::failure, "offline", std::nullopt},
       CloudSyncAvailability::error("offline")},
  };
  // One transport serves all rows, so the account status must be asked for again each time and not
  // remembered from the first answer.
  auto t = transport();
  for (const auto& row : rows) {
    database->setAccountStatus(row.status);
    EXPECT_EQ(await(t->availability()), row.expected);
  }
}

TEST_F(CloudKitSyncTransportTest, EmptyDatabaseReadsAsNothingAndTheZoneIsSavedOnce) {
  auto t = transport();
  EXPECT_FALSE(await(t->fetchSyncKey()).value());
  EXPECT_FALSE(await(t->fetchEnvelope()).value());
  EXPECT_TRUE(await(t->fetchAlertEvents(Date(0))).value().empty());
  // Three operations share one zone save: the transport remembers that it has succeeded.
  EXPECT_EQ(database->requestCount(Op::saveZone), 1);

  // A zone deleted on the server later is not created again; reads treat it as no record.
  const CloudDatabaseError gone{CloudDatabaseError::Code::zoneNotFound, "Zone not found", std::nullopt};
  // Each call arms one failure for the next request of that kind, so the two reads below use up
  // one each.
  database->failNext(Op::fetchRecord, gone);
  database->failNext(Op::queryRecords, gone);
  EXPECT_FALSE(await(t->fetchEnvelope()).value());
  EXPECT_TRUE(await(t->fetchAlertEvents(Date(0))).value().empty());

  // A failed zone save is tried again by the next operation.
  auto second = std::make_unique<CloudKitSyncTransport>(
      std::string(CloudSyncSchema::containerIdentifier), bundle(json::Value(true)),
      [db = database]() -> Result<std::shared_ptr<CloudDatabase>, std::string> {
        return std::shared_ptr<CloudDatabase>(db);
      },
      [] { return kNow; });
  database->failNext(Op::saveZone, CloudDatabaseError{CloudDatabaseError::Code::failure, "no zone", std::nullopt});
  // The failed save surfaces as the error of the operation that needed the zone, with the
  // database's own text.
  EXPECT_EQ(await(second->fetchSyncKey()).error(),
            CloudSyncError(CloudSyncTransportError::transportFailure("no zone")));
  EXPECT_TRUE(await(second->fetchSyncKey()));
  // One save by the first transport, then one failed and one repeated by the second, make three.
  // The zone reported missing above added none.
  EXPECT_EQ(database->requestCount(Op::saveZone), 3);
}

TEST_F(CloudKitSyncTransportTest, KeyRecordsAreDecodedAndTheFirstKeyWins) {
  auto t = transport();
  EXPECT_EQ(await(t->createSyncKeyIfAbsent(key('a'))).value(), key('a'));
  // The key offered second is not stored; the caller gets the existing one back and has to use it,
  // so all devices end up with the same key.
  EXPECT_EQ(await(t->createSyncKeyIfAbsent(key('b'))).value(), key('a'));
  EXPECT_EQ(await(t->fetchSyncKey()).value(), key('a'));
  // The length is checked before anything else matters: a key of 31 bytes is an error although a
  // valid key is stored already.
  EXPECT_EQ(await(t->createSyncKeyIfAbsent(key('c', 31))).error(),
            CloudSyncError(CloudSyncTransportError::invalidSyncKey()));

  // A record without its optional fields: the id from the bytes, the creation date, "unknown".
  auto bare = std::make_shared<InMemoryCloudDatabase>([] { return Date(1000); });
  // The older transport keeps the database it was given. The planted record and the new transport
  // below use this one, whose clock says 1000.
  database = bare;
  plant(keyRecord(std::string(32, 'k')));
  auto fetched = await(transport()->fetchSyncKey()).value();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->keyID, AccountHasher::keyID(SecretBytes(std::string(32, 'k'))));
  // The transport's clock says kNow and the database's says 1000, so this value can come only from
  // the record's own creation date.
  EXPECT_EQ(fetched->createdAt, Date(1000));
  EXPECT_EQ(fetched->createdByDeviceID, "unknown");
}

TEST_F(CloudKitSyncTransportTest, AStoredKeyOfTheWrongLengthSurfacesInThePersonsLanguage) {
  // 16 bytes is half the accepted length, so the record exists but holds no usable key.
  plant(keyRecord(std::string(16, 'k')));
  auto t = transport();
  const auto fetched = await(t->fetchSyncKey());
  EXPECT_EQ(fetched.error(), CloudSyncError(CloudSyncTransportError::invalidSyncKey()));
  EXPECT_EQ(localizedMessage(fetched.error(), ResolvedAppLanguage::en), "The sync key is not valid.");
  EXPECT_EQ(localizedMessage(fetched.error(), ResolvedAppLanguage::ko), "동기화 키 형식이 올바르지 않습니다.");
  // A bad stored key is not replaced by a good new one. Creating reports the same error, and the
  // record stays as it is.
  EXPECT_EQ(await(t->createSyncKeyIfAbsent(key('a'))).error(),
            CloudSyncError(CloudSyncTransportError::invalidSyncKey()));
}

TEST_F(CloudKitSyncTransportTest, ADatabaseThatCannotBeOpenedIsReportedInItsOwnWords) {
  CloudKitSyncTransport t(
      std::string(CloudSyncSchema::containerIdentifier), bundle(json::Value(true)),
      []() -> Result<std::shared_ptr<CloudDatabase>, std::string> { return std::string("connection refused"); },
      [] { return kNow; });
  // Constructing the transport does not report the failed opening; it comes out with the first
  // question about availability.
  const CloudSyncAvailability availability = await(t.availability());
  EXPECT_EQ(availability, CloudSyncAvailability::error("connection refused"));
  EXPECT_EQ(availability.description(ResolvedAppLanguage::en), "Sync database check failed (connection refused)");
  EXPECT_EQ(availability.description(ResolvedAppLanguage::ko), "동기화 데이터베이스 확인 오류 (connection refused)");
}

TEST_F(CloudKitSyncTransportTest, EnvelopeSavesAreConditional) {
  auto t = transport();
  // The envelopes differ only in their device, which is enough to tell which one is stored.
  const CloudSyncEnvelope e1(1, kNow, "one", "k", SyncState{});
  const CloudSyncEnvelope e2(1, kNow, "two", "k", SyncState{});
  // Without a tag the save means that no envelope is expected to exist. It works here and is
  // refused two steps later, when one does.
  auto tag1 = await(t->saveEnvelope(e1, std::nullopt));
  ASSERT_TRUE(tag1);
  ASSERT_TRUE(tag1.value());

  auto noTag = await(t->saveEnvelope(e2, std::nullopt));
  ASSERT_FALSE(noTag);
  // The conflict carries the stored envelope and its tag, so the caller can merge and save again
  // without another fetch.
  EXPECT_EQ(noTag.error(), CloudSyncError(CloudSyncTransportError::conflict(e1, tag1.value())));

  auto tag2 = await(t->saveEnvelope(e2, tag1.value()));
  ASSERT_TRUE(tag2);
  EXPECT_NE(tag2.value(), tag1.value());
  // The first tag was good until the second save. Using it again is refused, and the conflict
  // names the envelope stored since.
  auto stale = await(t->saveEnvelope(e1, tag1.value()));
  EXPECT_EQ(stale.error(), CloudSyncError(CloudSyncTransportError::conflict(e2, tag2.value())));

  auto fetched = await(t->fetchEnvelope()).value();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->envelope, e2);
  EXPECT_EQ(fetched->changeTag, tag2.value());

  CloudSyncEnvelope huge = e1;
  // This one text is already as long as the limit, so the encoded envelope around it must exceed
  // it.
  huge.state.notifiedUnderuseCycleKeys = {std::string(CloudSyncSchema::maxPayloadBytes, 'x')};
  EXPECT_EQ(await(t->saveEnvelope(huge, tag2.value())).error(),
            CloudSyncError(CloudSyncTransportError::payloadTooLarge(CloudSyncSchema::maxPayloadBytes)));
  // The tag was current, so only the size stood in the way, and the refused save has left the
  // stored envelope whole.
  EXPECT_EQ(await(t->fetchEnvelope()).value()->envelope, e2);
}

/// An envelope with a full history: 500 cycles and 540 daily records of one account.
CloudSyncEnvelope fullEnvelope(const std::string& device) {
  SyncState state;
  state.profiles = {profile("acct", AIProvider::anthropic, "sync-v1:k:a")};
  // Cycles lie 18,000 seconds, or five hours, apart and go back from kNow.
  for (int i = 0; i < 500; ++i)
    state.completedCycles.push_back(cycle("acct", Date(kNow.secondsSince1970 - 18'000.0 * i)));
  for (int i = 0; i < 540; ++i) {
    // The day texts run from "2025-1000" to "2025-1539". They are no calendar dates, but four
    // digits throughout make them unique and keep their text order equal to their number order.
    // The dates beside them go back one day per record.
    state.dailyUsageRecords.push_back(
        daily("2025-" + std::to_string(1000 + i), "acct", 50, 20, 3, Date(kNow.secondsSince1970 - 86'400.0 * i)));
  }
  return CloudSyncEnvelope(1, kNow, device, "k", std::move(state));
}

std::vector<std::string> pieceNames(InMemoryCloudDatabase& db) {
  // Reads the main record straight from the database, which must hold one, and collects the piece
  // names from its two lists: cycles first, then daily records.
  auto record = await(db.fetchRecord(kZone, std::string(CloudSyncSchema::envelopeRecordName)));
  std::vector<std::string> names;
  for (const char* field : {"completedCyclePieces", "dailyRecordPieces"}) {
    const auto* list = record.value().field<std::string>(field);
    // A field that is absent gives a null pointer, which is read as an empty text instead of being
    // followed.
    for (auto& name : CloudSyncEnvelopePieces::splitNameList(list ? *list : std::string())) names.push_back(name);
  }
  return names;
}

TEST_F(CloudKitSyncTransportTest, OnlyChangedPiecesOfTheEnvelopeAreSentFetchedAndKept) {
  // Two machines on one database. Each has its own memory of pieces, so what one has sent or read
  // does not spare the other a fetch.
  auto a = transport();
  auto b = transport();
  CloudSyncEnvelope envelope = fullEnvelope("a");
  auto tag = await(a->saveEnvelope(envelope, std::nullopt));
  ASSERT_TRUE(tag);
  const auto firstPieces = pieceNames(*database);
  // With more than 20 pieces, the limits of at most one or two below clearly differ from sending
  // everything again.
  ASSERT_GT(firstPieces.size(), 20u);
  // The first save stores the main record and each piece once.
  EXPECT_EQ(database->savedRecordCount(), 1 + static_cast<std::int64_t>(firstPieces.size()));
  auto fetched = await(b->fetchEnvelope());
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched.value()->envelope, envelope);

  struct Row {
    const char* name;
    std::function<void(SyncState&)> change;
    std::int64_t mostPieces;  // sent, fetched and deleted
  };
  // The changes add up: the envelope is carried from row to row, so each limit covers only what
  // that row altered.
  const std::vector<Row> rows{
      {"a reading changes the newest daily record",
       [](SyncState& s) { s.dailyUsageRecords.front().latestUsedPercent = 31; }, 1},
      {"a record in the middle", [](SyncState& s) { s.dailyUsageRecords[270].observationCount = 9; }, 1},
      {"a new cycle at the end",
       [](SyncState& s) { s.completedCycles.push_back(cycle("acct", kNow.addingTimeInterval(300))); }, 2},
      {"a setting only", [](SyncState& s) { s.settings.appAppearanceID = stamped(std::string("dark"), 5); }, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The names are taken before the save, because the main record will list different ones for
    // changed pieces afterwards.
    const auto before = pieceNames(*database);
    row.change(envelope.state);
    // The device changes in each row, so the main record has to be written even when no piece
    // does. That is the 1 added to each limit.
    envelope.sourceDeviceID = row.name;
    const std::int64_t saved = database->savedRecordCount(), deleted = database->deletedRecordCount();
    tag = await(a->saveEnvelope(envelope, tag.value()));
    ASSERT_TRUE(tag);
    // For the new cycle, for example, at most 3 records may be saved: the main record and two
    // pieces.
    EXPECT_LE(database->savedRecordCount() - saved, 1 + row.mostPieces);
    EXPECT_LE(database->deletedRecordCount() - deleted, row.mostPieces);
    // The pieces no longer named are gone from the database.
    const auto after = pieceNames(*database);
    for (const auto& name : before) {
      if (std::find(after.begin(), after.end(), name) != after.end()) continue;
      EXPECT_EQ(await(database->fetchRecord(kZone, name)).error().code, CloudDatabaseError::Code::unknownItem);
    }
    // The helper and the loop above fetch records too, so the count starts only here. It is
    // compared before the reads by the saving machine, which would raise it as well.
    const std::int64_t fetches = database->requestCount(Op::fetchRecord);
    fetched = await(b->fetchEnvelope());
    ASSERT_TRUE(fetched);
    // The second machine combines pieces it holds from earlier reads with the newly fetched ones,
    // and the result must equal the full envelope.
    EXPECT_EQ(fetched.value()->envelope, envelope);
    EXPECT_EQ(fetched.value()->changeTag, tag.value());
    EXPECT_LE(database->requestCount(Op::fetchRecord) - fetches, 1 + row.mostPieces);
    // The machine that saved it reads it back, again and again.
    for (int read = 0; read < 2; ++read) {
      auto own = await(a->fetchEnvelope());
      ASSERT_TRUE(own);
      EXPECT_EQ(own.value()->envelope, envelope) << read;
    }
  }

  // A machine that saves over a copy it has not read meets the other's whole envelope.
  CloudSyncEnvelope stale = fullEnvelope("b");
  // The refusal contains the complete envelope put together from its pieces, not merely the main
  // record.
  auto refused = await(b->saveEnvelope(stale, std::string("an old tag")));
  EXPECT_EQ(refused.error(), CloudSyncError(CloudSyncTransportError::conflict(envelope, tag.value())));
  // One that never read the envelope but names its tag sends pieces stored already: they are passed over.
  auto fresh = transport();
  envelope.sourceDeviceID = "fresh";
  // A new transport does not know which pieces are stored, so it offers them all. Finding them in
  // the database already must not count as a conflict.
  auto overwritten = await(fresh->saveEnvelope(envelope, tag.value()));
  ASSERT_TRUE(overwritten);
  EXPECT_EQ(await(b->fetchEnvelope()).value()->envelope, envelope);
}

TEST_F(CloudKitSyncTransportTest, AWholeEnvelopeOfAnEarlierVersionIsReadAndReplacedByPieces) {
  const CloudSyncEnvelope envelope = fullEnvelope("old");
  CloudRecord record;
  record.recordType = CloudSyncSchema::envelopeRecordType;
  record.recordName = CloudSyncSchema::envelopeRecordName;
  // The older form keeps the whole encoded envelope in one field of the main record, with no lists
  // of pieces.
  record.fields["payload"] = CloudBytes{*json::encode(envelope)};
  plant(record);
  auto t = transport();
  auto stored = await(t->fetchEnvelope());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.value()->envelope, envelope);

  CloudSyncEnvelope next = envelope;
  next.sourceDeviceID = "new";
  // The tag read from the old form is valid for the save that replaces it, so the change of form
  // is protected like any other save.
  ASSERT_TRUE(await(t->saveEnvelope(next, stored.value()->changeTag)));
  auto replaced = await(database->fetchRecord(kZone, std::string(CloudSyncSchema::envelopeRecordName)));
  ASSERT_TRUE(replaced);
  // The old field must go. Left in place, it would hold a second envelope beside the pieces that
  // no longer matches them.
  EXPECT_EQ(replaced.value().field<CloudBytes>("payload"), nullptr);
  EXPECT_FALSE(pieceNames(*database).empty());
  // A new transport has no pieces in memory, so this read depends on what is stored alone.
  EXPECT_EQ(await(transport()->fetchEnvelope()).value()->envelope, next);
}

TEST_F(CloudKitSyncTransportTest, UnreadableEnvelopeRecordsAreNeverReadInPart) {
  // Each is reported with nothing of it read, to be written over; one of a later version fails.
  struct Row {
    const char* name;
    CloudFieldValue payload;
    std::optional<CloudSyncTransportError> unreadable;
    std::optional<CloudSyncTransportError> failure;
  };
  const std::vector<Row> rows{
      {"payload as text", std::string("not bytes"), CloudSyncTransportError::invalidPayload(), std::nullopt},
      {"a key missing", CloudBytes{"{\"schemaVersion\":1}"}, std::nullopt, std::nullopt},
      {"a later version", CloudBytes{*json::encode(CloudSyncEnvelope(3, kNow, "d", "k", SyncState{}))}, std::nullopt,
       CloudSyncTransportError::unsupportedSchemaVersion(3)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CloudRecord record;
    record.recordType = CloudSyncSchema::envelopeRecordType;
    record.recordName = CloudSyncSchema::envelopeRecordName;
    record.fields["payload"] = row.payload;
    // The record name is the same in each row, so this replaces the record of the row before.
    plant(record);
    // A new transport per row keeps anything remembered from an earlier record out of the result.
    auto fetched = await(transport()->fetchEnvelope());
    if (row.failure) {
      ASSERT_FALSE(fetched);
      EXPECT_EQ(fetched.error(), CloudSyncError(*row.failure));
      // A later version is an error and not an unreadable envelope, so a caller is not led to
      // write over data that a newer program understands.
      continue;
    }
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(fetched.value());
    ASSERT_TRUE(fetched.value()->unreadable);
    if (row.unreadable) {
      EXPECT_EQ(*fetched.value()->unreadable, *row.unreadable);
    } else {
      // The message comes from decoding and is not compared; the kind is enough.
      EXPECT_EQ(fetched.value()->unreadable->kind, Case::transportFailure);
    }
    // The envelope beside the mark must hold an empty state, so that no part of a damaged record
    // can be merged.
    EXPECT_EQ(fetched.value()->envelope.state, SyncState{});
  }
}

TEST_F(CloudKitSyncTransportTest, AlertEventsAreFetchedFiftyAtATimeAndBadOnesSkipped) {
  auto t = transport();
  std::vector<SyncAlertEvent> events;
  // Events are published newest first, so the order e0, e1 and so on in the result must come from
  // sorting by date.
  for (int i = 59; i >= 0; --i) events.push_back(event("e" + std::to_string(i), Date(1000.0 + i)));
  ASSERT_TRUE(await(t->publishAlertEvents(events)));
  // An unreadable record among them still counts toward the limit.
  CloudRecord bad;
  bad.recordType = CloudSyncSchema::alertEventRecordType;
  bad.recordName = "alert-bad";
  // 1000.5 lies between e0 at 1000 and e1 at 1001, which puts the bad record inside the first
  // fifty.
  bad.fields["createdAt"] = Date(1000.5);
  bad.fields["payload"] = CloudBytes{"{}"};
  plant(bad);

  auto fetched = await(t->fetchAlertEvents(Date(1000))).value();
  // The fifty records are e0, the bad one and e1 to e48. Leaving out the bad one gives 49 events
  // and e48 as the last. That e0 is there shows that the starting date itself is included.
  ASSERT_EQ(fetched.size(), 49u);
  EXPECT_EQ(fetched.front().id, "e0");
  EXPECT_EQ(fetched.back().id, "e48");

  // Publishing an id again overwrites its record.
  ASSERT_TRUE(await(t->publishAlertEvents({event("e0", Date(5000))})));
  auto moved = await(t->fetchAlertEvents(Date(4000))).value();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].id, "e0");
  auto record = await(database->fetchRecord(kZone, "alert-e0"));
  ASSERT_TRUE(record);
  // The kind is stored as a field of its own beside the payload, so it can be read without
  // decoding the event.
  EXPECT_EQ(*record.value().field<std::string>("kind"), "syncFailure");
}

TEST_F(CloudKitSyncTransportTest, SubscriptionsReportChanges) {
  auto t = transport();
  std::vector<std::string> fired;
  database->setChangeHandler([&](const std::string& id) { fired.push_back(id); });
  ASSERT_TRUE(await(t->ensureSubscriptions()));
  // The second call must not add a second pair of subscriptions; each id is expected once in the
  // list below.
  ASSERT_TRUE(await(t->ensureSubscriptions()));
  ASSERT_TRUE(await(t->publishAlertEvents({event("e1", kNow)})));
  // A new event record reports to both, the alert query first and the database second.
  EXPECT_EQ(fired, (std::vector<std::string>{std::string(CloudSyncSchema::alertQuerySubscriptionID),
                                             std::string(CloudSyncSchema::databaseSubscriptionID)}));
  fired.clear();
  ASSERT_TRUE(await(t->publishAlertEvents({event("e1", kNow)})));  // not a creation
  // The same id overwrites its record. The alert query answers to newly created records only, so
  // just the database subscription fires.
  EXPECT_EQ(fired, std::vector<std::string>{std::string(CloudSyncSchema::databaseSubscriptionID)});
}

TEST_F(CloudKitSyncTransportTest, TwoCoordinatorsSyncThroughOneDatabase) {
  testing::ScopedHome home;
  // Separate key folders make the second coordinator start without the first one's key; it has to
  // take it from the database.
  testing::TempDir keysA, keysB;
  CloudSyncCoordinator a(CloudSyncRole::collector, "dev-a", transport(), keysA.path(), 3);
  CloudSyncCoordinator b(CloudSyncRole::collector, "dev-b", transport(), keysB.path(), 3);
  SyncState recordA;
  recordA.profiles = {profile("a-1", AIProvider::openai, "sync-v1:a")};
  recordA.observations = {observation("a-1", AIProvider::openai, "codex", "five_hour", 30, kNow)};
  // Queued alerts are not sent here but with the next synchronisation.
  a.enqueueOutgoingAlerts({event("alert-1", kNow)});
  ASSERT_TRUE(await(a.synchronize(recordA, NotificationScheduleSettings{}, kNow)));
  // The second device brings an empty state, so the observations and the alert it ends up with
  // must have come through the database.
  auto atB = await(b.synchronize(SyncState{}, NotificationScheduleSettings{}, kNow.addingTimeInterval(5)));
  ASSERT_TRUE(atB);
  EXPECT_TRUE(atB->adoptedRemoteSyncKey);
  EXPECT_EQ(atB->mergedState.observations, recordA.observations);
  ASSERT_EQ(atB->deliveredAlerts.size(), 1u);
  EXPECT_EQ(atB->deliveredAlerts[0].id, "alert-1");
  // Both folders hold the same key afterwards, so adopting it also stored it and did not just use
  // it for one pass.
  EXPECT_EQ(AccountHasher::syncKey(keysA.path()), AccountHasher::syncKey(keysB.path()));
}

TEST(SQLiteCloudDatabaseTest, FileIsPrivateAndKeepsItsRecordsAcrossOpens) {
  testing::TempDir dir;
  TestExecutor executor;
  WorkerPool pool(1);
  const auto file = SQLiteCloudDatabase::defaultFile(dir.path() / "data");
  // Runs one task to its end on the executor. The type is found by an unevaluated expression, so
  // the task is not used up by it. The runner has to stay alive until the result has arrived,
  // which is why the loop comes before the return.
  auto runOnExecutor = [&](auto task) {
    using T = decltype(await(std::move(task)));
    std::optional<T> out;
    auto runner = synctest::detail::store(std::move(task), &out);
    runner.start();
    EXPECT_TRUE(executor.runUntil([&] { return out.has_value(); }));
    return std::move(*out);
  };
  {
    // The inner block ends the use of this database, so the reading below goes through a second
    // opening of the file and not through objects still in memory.
    auto opened = SQLiteCloudDatabase::open(file, executor, pool, [] { return kNow; });
    ASSERT_TRUE(opened);
    auto db = opened.value();
    ASSERT_TRUE(runOnExecutor(db->saveZone(kZone)));
    CloudRecord r;
    r.recordType = "T";
    // Quotes and SQL text in the name and in a value must come back as plain data; a statement put
    // together from such text would break or drop the table.
    r.recordName = "n'; DROP TABLE records; --";
    r.fields["text"] = std::string("a'b");
    // The length is given because the text begins with a zero byte; without it the string would
    // end there and be empty.
    r.fields["bytes"] = CloudBytes{std::string("\0\1\2", 3)};
    r.fields["when"] = Date(12.5);
    r.fields["count"] = std::int64_t{-7};
    std::vector<CloudRecord> records{r};
    ASSERT_TRUE(runOnExecutor(db->saveRecords(kZone, std::move(records), CloudSavePolicy::ifServerRecordUnchanged)));
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read and write the file, and for the folder only the owner may list and
  // enter it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  auto reopened = SQLiteCloudDatabase::open(file, executor, pool, [] { return kNow; });
  ASSERT_TRUE(reopened);
  auto fetched = runOnExecutor(reopened.value()->fetchRecord(kZone, "n'; DROP TABLE records; --"));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(*fetched.value().field<std::string>("text"), "a'b");
  EXPECT_EQ(fetched.value().field<CloudBytes>("bytes")->data, std::string("\0\1\2", 3));
  EXPECT_EQ(*fetched.value().field<Date>("when"), Date(12.5));
  EXPECT_EQ(*fetched.value().field<std::int64_t>("count"), -7);
  // The creation date was set by the database and not by the test, so it must have been stored
  // with the record.
  EXPECT_EQ(fetched.value().creationDate, kNow);
}

TEST(SQLiteCloudDatabaseTest, RefusesALinkOrAFolderInPlaceOfTheFile) {
  testing::TempDir dir;
  TestExecutor executor;
  WorkerPool pool(1);
  std::filesystem::create_directories(dir / "CloudSync");
  // The link points to a file that does not exist. SQLite would normally create a missing
  // database, so the check that follows shows that none was made through the link.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "CloudSync" / "link.sqlite3");
  EXPECT_FALSE(SQLiteCloudDatabase::open(dir / "CloudSync" / "link.sqlite3", executor, pool, [] { return kNow; }));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  std::filesystem::create_directories(dir / "CloudSync" / "folder.sqlite3");
  EXPECT_FALSE(SQLiteCloudDatabase::open(dir / "CloudSync" / "folder.sqlite3", executor, pool, [] { return kNow; }));
}

// The file an earlier version kept under another name is brought into the data folder once, with
// nothing lost: renamed when it is alone, its own records copied in when today's file exists too.
TEST(SQLiteCloudDatabaseTest, TheEarlierFileMovesIntoTheDataFolderOnce) {
  struct Row {
    const char* name;
    std::vector<std::string> earlierRecords;                 // empty: no earlier file
    std::optional<std::vector<std::string>> currentRecords;  // absent: no current file
    bool adopted;
    std::vector<std::string> expected;  // the records of the current file afterwards
  };
  const std::vector<Row> cases = {
      {"neither", {}, std::nullopt, false, {}},
      {"only today's", {}, std::vector<std::string>{"b"}, false, {"b"}},
      {"only the earlier", {"a", "shared"}, std::nullopt, true, {"a", "shared"}},
      {"both", {"a", "shared"}, std::vector<std::string>{"b", "shared"}, true, {"a", "b", "shared"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works in its own folder, so files left by one cannot count as earlier or current
    // files of the next.
    testing::TempDir dir;
    TestExecutor executor;
    WorkerPool pool(1);
    const auto current = SQLiteCloudDatabase::defaultFile(dir.path());
    const auto earlier = SQLiteCloudDatabase::earlierDefaultFile(dir.path());
    EXPECT_EQ(current, dir.path() / "sync.sqlite3");
    // Each record's "from" field says which file wrote it.
    auto write = [&](const std::filesystem::path& file, const std::vector<std::string>& names, const std::string& from,
                     int saves) {
      // The database is closed when this function returns, before the files are moved. The
      // assertions in here leave only this function, not the test.
      auto db = SQLiteCloudDatabase::open(file, executor, pool, [] { return kNow; });
      ASSERT_TRUE(db);
      ASSERT_TRUE(completeOn(executor, db.value()->saveZone(kZone)));
      // Saving the same records again changes nothing in them but moves the tag count on.
      for (int i = 0; i < saves; ++i) {
        std::vector<CloudRecord> records;
        for (const auto& n : names)
          records.push_back(CloudRecord{"T", n, {{"from", from}}, std::nullopt, std::nullopt});
        ASSERT_TRUE(
            completeOn(executor, db.value()->saveRecords(kZone, std::move(records), CloudSavePolicy::changedKeys)));
      }
    };
    // The earlier file has counted further, so that a tag taken after the copy must go on from its count.
    if (!c.earlierRecords.empty()) write(earlier, c.earlierRecords, "earlier", 5);
    if (c.currentRecords) write(current, *c.currentRecords, "current", 1);

    auto adopted = SQLiteCloudDatabase::adoptEarlierFile(earlier, current);
    ASSERT_TRUE(adopted) << adopted.error().description;
    // The result says whether an earlier file was taken over, which is false both when there is
    // nothing at all and when only the current file exists.
    EXPECT_EQ(*adopted, c.adopted);
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_FALSE(std::filesystem::exists(earlier.parent_path())) << "the emptied earlier folder goes too";
    // A journal left beside the old name would belong to a database that is no longer there.
    EXPECT_FALSE(std::filesystem::exists(earlier.string() + "-journal"));
    // With neither file to begin with, the takeover must not create an empty current one.
    if (c.expected.empty() && !c.currentRecords) {
      EXPECT_FALSE(std::filesystem::exists(current));
      continue;
    }
    auto db = SQLiteCloudDatabase::open(current, executor, pool, [] { return kNow; });
    ASSERT_TRUE(db);
    std::set<std::string> tags;
    for (const auto& n : c.expected) {
      auto fetched = completeOn(executor, db.value()->fetchRecord(kZone, n));
      ASSERT_TRUE(fetched) << n;
      // With both files present, "a" comes only from the earlier one, while "shared" was in both
      // and must keep the current value.
      const bool onlyEarlier =
          c.currentRecords == std::nullopt ||
          std::find(c.currentRecords->begin(), c.currentRecords->end(), n) == c.currentRecords->end();
      // Where both held a record, today's file keeps its own.
      EXPECT_EQ(*fetched.value().field<std::string>("from"), onlyEarlier ? "earlier" : "current") << n;
      tags.insert(*fetched.value().changeTag);
    }
    // In the case with both files the earlier one made ten record writes and the current one two.
    // If counting went on from two, a new tag could equal one already held by a copied record, and
    // a tag must tell two states apart.
    std::vector<CloudRecord> again{CloudRecord{"T", "new", {}, std::nullopt, std::nullopt}};
    auto saved = completeOn(executor, db.value()->saveRecords(kZone, std::move(again), CloudSavePolicy::changedKeys));
    ASSERT_TRUE(saved);
    const auto newTag = completeOn(executor, db.value()->fetchRecord(kZone, "new")).value().changeTag;
    EXPECT_FALSE(tags.contains(*newTag)) << *newTag;
  }
}

// A failed takeover must be harmless: it returns an error, leaves what it found in place and
// creates no current file, so a later start meets the same situation.
TEST(SQLiteCloudDatabaseTest, AnEarlierFileThatCannotBeTakenOverIsLeftWhereItIs) {
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& earlier, const std::filesystem::path& elsewhere)> plant;
  };
  const std::vector<Row> cases = {
      {"a link",
       [](const auto& earlier, const auto& elsewhere) {
         // The target exists but is no database; the refusal is about the link at the earlier
         // path.
         testing::writeFile(elsewhere, "x");
         std::filesystem::create_symlink(elsewhere, earlier);
       }},
      {"not a database", [](const auto& earlier, const auto&) { testing::writeFile(earlier, std::string(4096, 'x')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto current = SQLiteCloudDatabase::defaultFile(dir.path());
    const auto earlier = SQLiteCloudDatabase::earlierDefaultFile(dir.path());
    // The planting functions create only the last part of the path, so its folder has to be there
    // first.
    std::filesystem::create_directories(earlier.parent_path());
    c.plant(earlier, dir.path() / "elsewhere");
    EXPECT_FALSE(SQLiteCloudDatabase::adoptEarlierFile(earlier, current));
    // A dangling or followed link is not confused with a missing file here: the first test looks
    // at the link itself and the second covers the plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(earlier) || std::filesystem::is_regular_file(earlier));
    EXPECT_FALSE(std::filesystem::exists(current));
  }
}

TEST(SQLiteCloudDatabaseTest, ABatchWithOneRefusedRecordStoresNothing) {
  auto db = SQLiteCloudDatabase::openInMemory([] { return kNow; });
  ASSERT_TRUE(await(db->saveZone(kZone)));
  CloudRecord first{"T", "first", {}, std::nullopt, std::nullopt};
  std::vector<CloudRecord> one{first};
  // No tag under this policy means the record must not exist yet, so the first save is accepted
  // and a repeat is refused.
  ASSERT_TRUE(await(db->saveRecords(kZone, std::move(one), CloudSavePolicy::ifServerRecordUnchanged)));
  CloudRecord second{"T", "second", {}, std::nullopt, std::nullopt};
  // The acceptable record comes first. Saving one by one would have stored it before the refusal,
  // so its absence later shows that the batch is undone as a whole.
  std::vector<CloudRecord> both{second, first};  // "first" carries no tag: refused
  auto results = await(db->saveRecords(kZone, std::move(both), CloudSavePolicy::ifServerRecordUnchanged));
  // The call itself succeeds; refusals are found in the result of each record, in the order they
  // were given.
  ASSERT_TRUE(results);
  ASSERT_EQ(results.value().size(), 2u);
  // The good record is reported as failed too, so a caller does not take it for stored.
  EXPECT_FALSE(results.value()[0].second);
  EXPECT_EQ(results.value()[1].second.error().code, CloudDatabaseError::Code::serverRecordChanged);
  EXPECT_EQ(await(db->fetchRecord(kZone, "second")).error().code, CloudDatabaseError::Code::unknownItem);
  // A missing zone and a missing record give different codes, and the name existing in another
  // zone does not matter.
  EXPECT_EQ(await(db->fetchRecord("other-zone", "first")).error().code, CloudDatabaseError::Code::zoneNotFound);
}

}  // namespace
}  // namespace cloud_kit_sync_transport_test
}  // namespace brelt
