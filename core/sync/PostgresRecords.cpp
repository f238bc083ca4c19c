/*
 * Maps cloud records, their fields and the subscriptions to rows of the brelt tables and back. A
 * save runs in one transaction: the stored rows are locked and checked, the new ones written, a
 * notice queued, and after the commit the subscriptions to fire are looked up. A refused save is
 * rolled back first, and the server's copy of the refused record is then read for the error. Reads
 * join the header with its fields, one row for each field, and fold them into records. The
 * transaction lives in the session passed in, so calls on one session must not overlap.
 */
#include "core/sync/PostgresRecords.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include "base/NumberFormat.h"
#include "core/sync/PostgresNoticeListener.h"
#include "core/sync/PostgresSession.h"

namespace brelt::postgres {

namespace {

/// The value of the field in columns `first` (key) to `first + 5` (int_value).
std::optional<CloudFieldValue> fieldValue(const Rows& rows, int row, int first) {
  // The kind decides which value column is read; the other three are not looked at. With `first` =
  // 3, as both callers pass, the kind is in column 4, the text in 5, the bytes in 6, the date in 7
  // and the integer in 8.
  switch (rows.integer(row, first + 1)) {
    case kString:
      return CloudFieldValue(rows.text(row, first + 2));
    case kBytes:
      return CloudFieldValue(CloudBytes{rows.text(row, first + 3)});
    case kDate:
      return CloudFieldValue(Date(rows.real(row, first + 4)));
    case kInteger:
      return CloudFieldValue(rows.integer(row, first + 5));
    default:
      return std::nullopt;  // a kind this version does not know is left out
  }
}

// The order must match the offsets in fieldValue. The bounded statement in loadRecord spells out
// the same columns to wrap the bytes in a CASE, so a change here has to be made there too.
constexpr const char* kFieldColumns = "f.key, f.kind, f.text_value, f.blob_value, f.real_value, f.int_value";

}  // namespace

/// The stored record, `unknownItem` or `zoneNotFound`, in one statement.
Result<CloudRecord, CloudDatabaseError> loadRecord(PostgresSession& session, const std::string& zone,
                                                   const std::string& name, std::optional<std::size_t> maxBytes) {
  // The left joins from the zone let the shape of the answer tell three cases apart: no row means
  // no zone, a null type means no record (the column is NOT NULL in the table), and a null key
  // means a record without fields. A record with three fields gives three rows, each repeating the
  // header.
  static const std::string sql =
      std::string("SELECT r.type, r.change_tag, r.created_at, ") + kFieldColumns +
      " FROM brelt.zones z"
      " LEFT JOIN brelt.records r ON r.owner = z.owner AND r.zone = z.name AND r.name = $2"
      " LEFT JOIN brelt.fields f ON f.owner = r.owner AND f.zone = r.zone AND f.name = r.name"
      " WHERE z.owner = CURRENT_USER AND z.name = $1";
  // The same, with the length of the record's bytes in all (told from the stored values' headers),
  // and no bytes when that is longer than allowed.
  static const std::string boundedSql =
      "SELECT r.type, r.change_tag, r.created_at, f.key, f.kind, f.text_value,"
      " CASE WHEN t.length > $3 THEN NULL ELSE f.blob_value END, f.real_value, f.int_value, t.length"
      " FROM brelt.zones z"
      " LEFT JOIN brelt.records r ON r.owner = z.owner AND r.zone = z.name AND r.name = $2"
      " LEFT JOIN brelt.fields f ON f.owner = r.owner AND f.zone = r.zone AND f.name = r.name"
      " LEFT JOIN LATERAL (SELECT coalesce(sum(pg_catalog.octet_length(g.blob_value)), 0) AS length"
      " FROM brelt.fields g WHERE g.owner = r.owner AND g.zone = r.zone AND g.name = r.name) t ON true"
      " WHERE z.owner = CURRENT_USER AND z.name = $1";
  Params params;
  params.text(zone).text(name);
  // The limit becomes $3, which only the bounded statement has, so this test and the choice of
  // statement below must agree. A limit above the largest int64 is clamped, as the cast would
  // otherwise turn it negative.
  if (maxBytes) {
    params.integer(static_cast<std::int64_t>(
        std::min<std::size_t>(*maxBytes, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))));
  }
  auto rows = session.exec(maxBytes ? boundedSql.c_str() : sql.c_str(), params);
  if (!rows) return rows.error();
  const Rows& found = rows.value();
  if (found.count() == 0) return zoneNotFound();
  if (found.isNull(0, 0))
    return CloudDatabaseError{CloudDatabaseError::Code::unknownItem, "Record not found", std::nullopt};
  CloudRecord record;
  record.recordType = found.text(0, 0);
  record.recordName = name;
  record.changeTag = found.text(0, 1);
  record.creationDate = Date(found.real(0, 2));
  // Column 9 is the summed length, the same in each row, so row 0 is enough. The test is strict,
  // as in the SQL: with a limit of 1000, fields of 600 and 400 bytes load, while 600 and 401 give
  // tooLarge with a record that has its header but no fields. Text values do not count towards the
  // sum.
  if (maxBytes && !found.isNull(0, 9) && static_cast<std::uint64_t>(found.integer(0, 9)) > *maxBytes) {
    return CloudDatabase::tooLarge(*maxBytes, std::move(record));
  }
  for (int row = 0; row < found.count(); ++row) {
    if (found.isNull(row, 3)) continue;
    if (auto value = fieldValue(found, row, 3)) record.fields[found.text(row, 3)] = std::move(*value);
  }
  return record;
}

namespace {

// A missing zone is a false value and not an error, so that callers can tell it from a failed
// statement.
Result<bool, CloudDatabaseError> zoneExists(PostgresSession& session, const std::string& zone) {
  auto rows = session.exec("SELECT 1 FROM brelt.zones WHERE owner = CURRENT_USER AND name = $1", Params().text(zone));
  if (!rows) return rows.error();
  return rows.value().count() > 0;
}

/// Writes the record's fields in one statement; the record's row must exist.
Result<Ok, CloudDatabaseError> writeFields(PostgresSession& session, const std::string& zone,
                                           const CloudRecord& record) {
  // Without this the statement would have an empty VALUES list, which is a syntax error.
  if (record.fields.empty()) return Ok{};
  std::string sql =
      "INSERT INTO brelt.fields(zone, name, key, kind, text_value, blob_value, real_value, int_value) VALUES ";
  Params params;
  params.text(zone).text(record.recordName);
  // $1 and $2 are the zone and the record name, shared by all value groups; each field takes six
  // more, so the first uses $3 to $8 and the second $9 to $14. Only these numbers are spliced into
  // the text, while keys and values travel as parameters.
  int next = 3;
  for (const auto& [key, value] : record.fields) {
    if (next > 3) sql += ", ";
    sql += "($1, $2";
    for (int i = 0; i < 6; ++i) sql += ", $" + formatInteger(next++);
    sql += ")";
    params.text(key);
    // Each branch must append exactly five parameters in column order (kind, text, bytes, real,
    // integer), nulls included, or the numbers of the fields after it would shift.
    if (const auto* text = std::get_if<std::string>(&value)) {
      params.smallint(kString).text(*text).null(kByteaOid).null(kFloat8Oid).null(kInt8Oid);
    } else if (const auto* bytes = std::get_if<CloudBytes>(&value)) {
      params.smallint(kBytes).null(kTextOid).bytes(bytes->data).null(kFloat8Oid).null(kInt8Oid);
    } else if (const auto* date = std::get_if<Date>(&value)) {
      params.smallint(kDate).null(kTextOid).null(kByteaOid).real(date->secondsSince1970).null(kInt8Oid);
    } else {
      params.smallint(kInteger).null(kTextOid).null(kByteaOid).null(kFloat8Oid).integer(std::get<std::int64_t>(value));
    }
  }
  // A field already stored is replaced whole: all four value columns are set, so one that was text
  // and is now a date loses its old text. The conflict target includes `owner`, which the insert
  // leaves to its default, CURRENT_USER.
  sql +=
      " ON CONFLICT (owner, zone, name, key) DO UPDATE SET kind = EXCLUDED.kind, text_value = EXCLUDED.text_value,"
      " blob_value = EXCLUDED.blob_value, real_value = EXCLUDED.real_value, int_value = EXCLUDED.int_value";
  auto written = session.exec(sql.c_str(), params);
  if (!written) return written.error();
  return Ok{};
}

/// The stored change tag and creation date of a record, locked for this transaction, or none.
struct StoredHeader {
  std::string changeTag;
  Date createdAt;
};

Result<std::optional<StoredHeader>, CloudDatabaseError> lockHeader(PostgresSession& session, const std::string& zone,
                                                                   const std::string& name) {
  // FOR UPDATE waits for another transaction that holds the row, then keeps others from changing
  // it until this one ends. A record not stored yet has no row to lock, so another machine can
  // still insert it after this check; writeHeader deals with that case.
  auto rows = session.exec(
      "SELECT change_tag, created_at FROM brelt.records"
      " WHERE owner = CURRENT_USER AND zone = $1 AND name = $2 FOR UPDATE",
      Params().text(zone).text(name));
  if (!rows) return rows.error();
  if (rows.value().count() == 0) return std::optional<StoredHeader>{};
  return std::optional<StoredHeader>(StoredHeader{rows.value().text(0, 0), Date(rows.value().real(0, 1))});
}

/// Writes the record's row: updates the locked one, or inserts a new one. A conditional insert that
/// meets a row stored meanwhile by another machine writes nothing and gives no row.
Result<std::optional<StoredHeader>, CloudDatabaseError> writeHeader(PostgresSession& session, const std::string& zone,
                                                                    const CloudRecord& record, bool stored,
                                                                    CloudSavePolicy policy, Date now) {
  Result<Rows, CloudDatabaseError> rows = Rows(nullptr);
  if (stored) {
    // `created_at` is not set, so the record keeps its first creation date, and RETURNING hands it
    // back with the new tag.
    rows = session.exec(
        "UPDATE brelt.records SET type = $3, change_tag = pg_catalog.gen_random_uuid()::text"
        " WHERE owner = CURRENT_USER AND zone = $1 AND name = $2 RETURNING change_tag, created_at",
        Params().text(zone).text(record.recordName).text(record.recordType));
  } else if (policy == CloudSavePolicy::ifServerRecordUnchanged) {
    // DO NOTHING returns no row on a conflict; that becomes none below, which saveInTransaction
    // takes for a refusal.
    rows = session.exec(
        "INSERT INTO brelt.records(zone, name, type, change_tag, created_at)"
        " VALUES ($1, $2, $3, pg_catalog.gen_random_uuid()::text, $4)"
        " ON CONFLICT (owner, zone, name) DO NOTHING RETURNING change_tag, created_at",
        Params().text(zone).text(record.recordName).text(record.recordType).real(now.secondsSince1970));
  } else {
    // Here a row stored meanwhile is taken over instead of refused. Its `created_at` stays, so the
    // date returned can be older than `now`.
    rows = session.exec(
        "INSERT INTO brelt.records(zone, name, type, change_tag, created_at)"
        " VALUES ($1, $2, $3, pg_catalog.gen_random_uuid()::text, $4)"
        " ON CONFLICT (owner, zone, name) DO UPDATE SET type = EXCLUDED.type,"
        " change_tag = EXCLUDED.change_tag RETURNING change_tag, created_at",
        Params().text(zone).text(record.recordName).text(record.recordType).real(now.secondsSince1970));
  }
  if (!rows) return rows.error();
  if (rows.value().count() == 0) return std::optional<StoredHeader>{};
  return std::optional<StoredHeader>(StoredHeader{rows.value().text(0, 0), Date(rows.value().real(0, 1))});
}

/// Every record fails: the refused one with the record the server holds, the others because of it.
CloudDatabase::SaveResults refuseBatch(PostgresSession& session, const std::string& zone,
                                       const std::vector<CloudRecord>& records, std::size_t refused) {
  // If the record cannot be read now, for instance because it was deleted in between, the refusal
  // goes out without a server record.
  CloudDatabaseError refusal{CloudDatabaseError::Code::serverRecordChanged, "The record was changed on the server",
                             std::nullopt};
  // Read after the rollback: the record as another machine committed it.
  if (auto server = loadRecord(session, zone, records[refused].recordName)) refusal.serverRecord = server.value();
  CloudDatabase::SaveResults results;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // In a batch of A, B and C where B was refused, B gets serverRecordChanged, and A and C a
    // plain failure.
    results.emplace_back(records[i].recordName,
                         i == refused ? refusal : failure("The batch was refused because another record was"));
  }
  return results;
}

// The caller opens and ends the transaction. An error and a set `refused` both mean that it must
// roll back; with `refused` set the results are empty, so it has to be tested before they are
// used. `createdTypes` may already hold types when a later record fails, and so counts only after
// the commit.
Result<CloudDatabase::SaveResults, CloudDatabaseError> saveInTransaction(
    PostgresSession& session, const std::string& zone, const std::vector<CloudRecord>& records,
    const std::vector<std::string>& deletions, CloudSavePolicy policy, Date now, std::optional<std::size_t>& refused,
    std::set<std::string>& createdTypes) {
  auto zoneFound = zoneExists(session, zone);
  if (!zoneFound) return zoneFound.error();
  if (!zoneFound.value()) return zoneNotFound();

  // Check every record first, each row locked until the end: one refusal refuses the whole batch.
  std::vector<bool> stored;
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto header = lockHeader(session, zone, records[i].recordName);
    if (!header) return header.error();
    // Only a stored record can be refused here: one that is not on the server passes whatever tag
    // it carries and is inserted as new. Under other policies tags are not compared, but the row
    // is locked all the same.
    if (header.value() && policy == CloudSavePolicy::ifServerRecordUnchanged &&
        records[i].changeTag != header.value()->changeTag) {
      refused = i;
      return CloudDatabase::SaveResults{};
    }
    stored.push_back(header.value().has_value());
  }

  CloudDatabase::SaveResults results;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CloudRecord& given = records[i];
    auto header = writeHeader(session, zone, given, stored[i], policy, now);
    if (!header) return header.error();
    if (!header.value()) {
      refused = i;  // another machine stored this record since the check
      return CloudDatabase::SaveResults{};
    }
    // This has to come before writeFields, or it would delete the fields just written. Under
    // changedKeys nothing is cleared, so stored fields that are not given stay.
    if (policy == CloudSavePolicy::ifServerRecordUnchanged && stored[i]) {
      // The whole record is written: fields it no longer has go.
      auto cleared = session.exec("DELETE FROM brelt.fields WHERE owner = CURRENT_USER AND zone = $1 AND name = $2",
                                  Params().text(zone).text(given.recordName));
      if (!cleared) return cleared.error();
    }
    if (auto written = writeFields(session, zone, given); !written) return written.error();
    if (!stored[i]) createdTypes.insert(given.recordType);

    CloudRecord saved;
    // The stored record may have more fields than the given one: with a and b stored and only b
    // given, the result holds both. The read is part of the same transaction, so it sees the rows
    // just written.
    if (policy == CloudSavePolicy::changedKeys) {
      auto merged = loadRecord(session, zone, given.recordName);
      if (!merged) return merged.error();
      saved = std::move(merged).value();
    } else {
      saved.recordType = given.recordType;
      saved.recordName = given.recordName;
      saved.fields = given.fields;
    }
    // The caller needs this new tag for its next conditional save, because the write has replaced
    // the one it sent.
    saved.changeTag = header.value()->changeTag;
    saved.creationDate = header.value()->createdAt;
    results.emplace_back(given.recordName, std::move(saved));
  }
  // Deletions run after the writes, so a name in both lists ends up deleted. No change tag is
  // compared, a name that is not stored removes nothing without an error, and the results get no
  // entry for them.
  for (const auto& name : deletions) {
    // The fields go with their record.
    auto deleted = session.exec("DELETE FROM brelt.records WHERE owner = CURRENT_USER AND zone = $1 AND name = $2",
                                Params().text(zone).text(name));
    if (!deleted) return deleted.error();
  }
  return results;
}

/// The subscriptions that a committed save fires: the database ones on any change, the creation
/// ones on new records of their type in their zone.
std::vector<std::string> firedSubscriptions(PostgresSession& session, const std::string& zone,
                                            const std::set<std::string>& createdTypes) {
  std::vector<std::string> fired;
  auto rows = session.exec(
      "SELECT id, kind, record_type, zone FROM brelt.subscriptions"
      " WHERE owner = CURRENT_USER ORDER BY id");
  // The save is already committed, so a failed read gives an empty list and not an error that
  // would make the save look failed.
  if (!rows) return fired;
  const Rows& subs = rows.value();
  for (int row = 0; row < subs.count(); ++row) {
    // The column holds the number of the enum value, as saveSubscriptions writes it, so
    // renumbering Kind would change the meaning of stored rows.
    const bool database = subs.integer(row, 1) == static_cast<std::int64_t>(CloudSubscription::Kind::database);
    // Updating a stored record adds nothing to `createdTypes`, so a save of updates and deletions
    // alone fires only the database subscriptions.
    if (database || (subs.text(row, 3) == zone && createdTypes.contains(subs.text(row, 2)))) {
      fired.push_back(subs.text(row, 0));
    }
  }
  return fired;
}

}  // namespace

Result<CloudDatabase::SaveResults, CloudDatabaseError> saveRecords(PostgresSession& session, const std::string& zone,
                                                                   const std::vector<CloudRecord>& records,
                                                                   const std::vector<std::string>& deletions,
                                                                   CloudSavePolicy policy, Date now,
                                                                   const std::string& noticeID,
                                                                   std::vector<std::string>& fired) {
  if (auto begun = session.exec("BEGIN"); !begun) return begun.error();
  std::optional<std::size_t> refused;
  std::set<std::string> createdTypes;
  auto results = saveInTransaction(session, zone, records, deletions, policy, now, refused, createdTypes);
  // The rollback comes first in both cases: it releases the row locks and ends the transaction, so
  // that refuseBatch reads outside it.
  if (!results || refused) {
    session.rollback();
    if (!results) return results.error();
    return refuseBatch(session, zone, records, *refused);
  }
  // The server delivers the notice when, and only if, the transaction commits.
  const bool changed = !records.empty() || !deletions.empty();
  if (changed) {
    // PostgresNoticeListener compares this payload with its `ownID`, so a client that passes the
    // same ID in both places does not react to its own saves.
    if (auto notified = session.exec(notifyStatement, Params().text(noticeID)); !notified) {
      session.rollback();
      return notified.error();
    }
  }
  // A failed COMMIT leaves the outcome open, since the connection can break after the server has
  // committed but before its answer arrives; the message is worded for that.
  if (auto committed = session.exec("COMMIT"); !committed) {
    session.rollback();
    return failure(committed.error().description + " (the save may not have been stored)");
  }
  // Read after the commit, so that nothing fires for a save that was not stored. When the call had
  // nothing to write, `fired` is left as it was.
  if (changed) fired = firedSubscriptions(session, zone, createdTypes);
  return results;
}

Result<StoredRecords, CloudDatabaseError> queryRecords(PostgresSession& session, const std::string& zone,
                                                       const std::string& type, const std::string& dateField,
                                                       Date since, std::int64_t limit) {
  // The matches come from the partial index on the date fields (owner, zone, key, real_value),
  // which gives them in the order asked; the fields of all of them come in the same statement.
  static const std::string sql =
      std::string(
          "WITH hits AS (SELECT f.name, f.real_value AS at FROM brelt.fields f JOIN brelt.records r"
          " ON r.owner = f.owner AND r.zone = f.zone AND r.name = f.name"
          " WHERE f.owner = CURRENT_USER AND f.zone = $1 AND f.key = $3 AND f.kind = 2"
          " AND f.real_value >= $4 AND r.type = $2 ORDER BY f.real_value, f.name LIMIT $5)"
          " SELECT h.name, r.change_tag, r.created_at, ") +
      kFieldColumns +
      " FROM hits h JOIN brelt.records r ON r.owner = CURRENT_USER AND r.zone = $1 AND r.name = h.name"
      " JOIN brelt.fields f ON f.owner = r.owner AND f.zone = r.zone AND f.name = r.name"
      " ORDER BY h.at, h.name";
  // The literal `kind = 2` repeats the condition of the index, which PostgreSQL needs to see
  // before it can use a partial index. LIMIT counts records and not rows: a limit of 2 with four
  // fields each gives eight rows. A negative limit is raised to 0 because the server rejects it.
  auto rows = session.exec(sql.c_str(), Params()
                                            .text(zone)
                                            .text(type)
                                            .text(dateField)
                                            .real(since.secondsSince1970)
                                            .integer(std::max<std::int64_t>(limit, 0)));
  if (!rows) return rows.error();
  const Rows& found = rows.value();
  // No rows can mean no match or no zone, so the second statement is spent only in this case. An
  // existing zone then gives an empty list.
  if (found.count() == 0) {
    auto zoneFound = zoneExists(session, zone);
    if (!zoneFound) return zoneFound.error();
    if (!zoneFound.value()) return zoneNotFound();
  }
  StoredRecords out;
  for (int row = 0; row < found.count(); ++row) {
    const std::string name = found.text(row, 0);
    // A new name starts a new record, which works only while the rows of one record are adjacent.
    // The final ORDER BY ensures that by adding the name: two records with the same date would
    // otherwise mix their rows.
    if (out.empty() || out.back().value().recordName != name) {
      CloudRecord record;
      record.recordType = type;
      record.recordName = name;
      record.changeTag = found.text(row, 1);
      record.creationDate = Date(found.real(row, 2));
      out.emplace_back(std::move(record));
    }
    if (auto value = fieldValue(found, row, 3)) out.back().value().fields[found.text(row, 3)] = std::move(*value);
  }
  return out;
}

Result<Ok, CloudDatabaseError> saveSubscriptions(PostgresSession& session,
                                                 const std::vector<CloudSubscription>& subscriptions) {
  if (auto begun = session.exec("BEGIN"); !begun) return begun.error();
  for (const auto& sub : subscriptions) {
    // Each subscription is a statement of its own, so an id given twice is no conflict within one
    // statement; the later entry wins.
    auto saved = session.exec(
        "INSERT INTO brelt.subscriptions(id, kind, record_type, zone) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (owner, id) DO UPDATE SET kind = EXCLUDED.kind,"
        " record_type = EXCLUDED.record_type, zone = EXCLUDED.zone",
        Params()
            .text(sub.subscriptionID)
            .smallint(static_cast<std::int16_t>(sub.kind))
            .text(sub.recordType)
            .text(sub.zoneName));
    // One failure undoes the subscriptions already written in this call, so either all of them are
    // stored or none.
    if (!saved) {
      session.rollback();
      return saved.error();
    }
  }
  if (auto committed = session.exec("COMMIT"); !committed) {
    session.rollback();
    return committed.error();
  }
  return Ok{};
}
}  // namespace brelt::postgres
