#include "core/sync/PostgresCloudDatabase.h"

#include <endian.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "base/NumberFormat.h"
#include "base/Text.h"
#include "core/sync/PostgresLibrary.h"

namespace brelt {

namespace {

using SteadyClock = std::chrono::steady_clock;

enum FieldKind : std::int16_t { kString = 0, kBytes = 1, kDate = 2, kInteger = 3 };

// Type identifiers of the built-in types the statements bind (fixed in every PostgreSQL).
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;

/// Serialises the first preparation of the tables between machines that start at once.
constexpr const char* kSchemaLockStatement = "SELECT pg_catalog.pg_advisory_xact_lock(7142513)";

// Owned by whoever prepares it first; every role reaches only its own rows, the owner included
// (FORCE). A role with BYPASSRLS, a superuser or the tables' owner altering them can still see
// every row: on a shared server the administrator prepares the tables as a role no person uses.
constexpr const char* kSchema =
    "CREATE SCHEMA IF NOT EXISTS brelt;"
    "CREATE TABLE brelt.meta(key text PRIMARY KEY, value bigint NOT NULL);"
    "CREATE TABLE brelt.zones(owner name NOT NULL DEFAULT CURRENT_USER, name text NOT NULL,"
    " PRIMARY KEY(owner, name));"
    "CREATE TABLE brelt.records(owner name NOT NULL DEFAULT CURRENT_USER, zone text NOT NULL, name text NOT NULL,"
    " type text NOT NULL, change_tag text NOT NULL, created_at double precision NOT NULL,"
    " PRIMARY KEY(owner, zone, name), FOREIGN KEY(owner, zone) REFERENCES brelt.zones(owner, name));"
    "CREATE TABLE brelt.fields(owner name NOT NULL DEFAULT CURRENT_USER, zone text NOT NULL, name text NOT NULL,"
    " key text NOT NULL, kind smallint NOT NULL, text_value text, blob_value bytea, real_value double precision,"
    " int_value bigint, PRIMARY KEY(owner, zone, name, key),"
    " FOREIGN KEY(owner, zone, name) REFERENCES brelt.records(owner, zone, name) ON DELETE CASCADE);"
    "CREATE INDEX fields_by_date ON brelt.fields(owner, zone, key, real_value) WHERE kind = 2;"
    "CREATE TABLE brelt.subscriptions(owner name NOT NULL DEFAULT CURRENT_USER, id text NOT NULL,"
    " kind smallint NOT NULL, record_type text NOT NULL, zone text NOT NULL, PRIMARY KEY(owner, id));"
    "ALTER TABLE brelt.zones ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY;"
    "ALTER TABLE brelt.records ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY;"
    "ALTER TABLE brelt.fields ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY;"
    "ALTER TABLE brelt.subscriptions ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY;"
    "CREATE POLICY own_rows ON brelt.zones USING (owner = CURRENT_USER) WITH CHECK (owner = CURRENT_USER);"
    "CREATE POLICY own_rows ON brelt.records USING (owner = CURRENT_USER) WITH CHECK (owner = CURRENT_USER);"
    "CREATE POLICY own_rows ON brelt.fields USING (owner = CURRENT_USER) WITH CHECK (owner = CURRENT_USER);"
    "CREATE POLICY own_rows ON brelt.subscriptions USING (owner = CURRENT_USER) WITH CHECK (owner = CURRENT_USER);"
    "REVOKE ALL ON ALL TABLES IN SCHEMA brelt FROM PUBLIC;"
    "GRANT USAGE ON SCHEMA brelt TO PUBLIC;"
    "GRANT SELECT, INSERT, UPDATE, DELETE ON brelt.zones, brelt.records, brelt.fields, brelt.subscriptions TO PUBLIC;"
    "GRANT SELECT ON brelt.meta TO PUBLIC;";

/// The channel on which a role's saves are announced: named after a digest of the role, so that
/// the name is a plain identifier whatever the role is called, and so that one person's machines
/// do not wake another's.
constexpr const char* kChannelStatement = "SELECT 'brelt_' || pg_catalog.md5(CURRENT_USER::pg_catalog.text)";
constexpr const char* kNotifyStatement =
    "SELECT pg_catalog.pg_notify('brelt_' || pg_catalog.md5(CURRENT_USER::pg_catalog.text), $1)";

CloudDatabaseError failure(std::string description) {
  return CloudDatabaseError{CloudDatabaseError::Code::failure, std::move(description), std::nullopt};
}

CloudDatabaseError zoneNotFound() {
  return CloudDatabaseError{CloudDatabaseError::Code::zoneNotFound, "Zone not found", std::nullopt};
}

/// libpq's messages end in a new line and may go on with hints; the first line says what failed.
std::string firstLine(const char* message) {
  std::string text = message == nullptr ? std::string() : std::string(message);
  text = text.substr(0, text.find('\n'));
  return text.empty() ? std::string("no reason given") : text;
}

/// Values of one statement, each bound in binary form with its type: none is ever spliced into
/// the statement's text.
class Params {
 public:
  Params& text(std::string value) { return add(kTextOid, std::move(value)); }
  Params& bytes(std::string value) { return add(kByteaOid, std::move(value)); }
  Params& integer(std::int64_t value) {
    const std::uint64_t big = htobe64(static_cast<std::uint64_t>(value));
    return add(kInt8Oid, std::string(reinterpret_cast<const char*>(&big), sizeof big));
  }
  Params& smallint(std::int16_t value) {
    const std::uint16_t big = htobe16(static_cast<std::uint16_t>(value));
    return add(kInt2Oid, std::string(reinterpret_cast<const char*>(&big), sizeof big));
  }
  Params& real(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = htobe64(bits);
    return add(kFloat8Oid, std::string(reinterpret_cast<const char*>(&bits), sizeof bits));
  }
  Params& null(Oid type) {
    types_.push_back(type);
    values_.emplace_back(std::nullopt);
    return *this;
  }

  [[nodiscard]] int count() const { return static_cast<int>(values_.size()); }
  [[nodiscard]] const Oid* types() const { return types_.data(); }
  [[nodiscard]] const std::optional<std::string>& value(int i) const { return values_[static_cast<std::size_t>(i)]; }

 private:
  Params& add(Oid type, std::string value) {
    types_.push_back(type);
    values_.emplace_back(std::move(value));
    return *this;
  }
  std::vector<Oid> types_;
  std::vector<std::optional<std::string>> values_;
};

/// A statement's rows, every column in binary form.
class Rows {
 public:
  explicit Rows(PGresult* result) : result_(result, &PQclear) {}

  [[nodiscard]] int count() const { return result_ ? PQntuples(result_.get()) : 0; }
  [[nodiscard]] bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  [[nodiscard]] std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
  }
  [[nodiscard]] std::int64_t integer(int row, int column) const {
    switch (PQgetlength(result_.get(), row, column)) {
      case 2:
        return static_cast<std::int16_t>(be16toh(load<std::uint16_t>(row, column)));
      case 4:
        return static_cast<std::int32_t>(be32toh(load<std::uint32_t>(row, column)));
      case 8:
        return static_cast<std::int64_t>(be64toh(load<std::uint64_t>(row, column)));
      default:
        return 0;
    }
  }
  [[nodiscard]] double real(int row, int column) const {
    if (PQgetlength(result_.get(), row, column) != 8) return 0;
    const std::uint64_t bits = be64toh(load<std::uint64_t>(row, column));
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  [[nodiscard]] bool boolean(int row, int column) const {
    return PQgetlength(result_.get(), row, column) == 1 && PQgetvalue(result_.get(), row, column)[0] != 0;
  }

 private:
  template <class T>
  [[nodiscard]] T load(int row, int column) const {
    T value{};
    std::memcpy(&value, PQgetvalue(result_.get(), row, column), sizeof value);
    return value;
  }
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

}  // namespace

/// One connection to the server, used by one thread at a time. Every statement waits for its
/// answer at most `answerMilliseconds`; a session that timed out or lost its connection is marked
/// lost and must be dropped.
class PostgresSession {
 public:
  using Timeouts = PostgresCloudDatabase::Timeouts;

  static Result<std::unique_ptr<PostgresSession>, CloudDatabaseError> connect(const std::string& connectionString,
                                                                              const Timeouts& timeouts) {
    // The configured string is expanded in place of "dbname": what it gives overrides the
    // defaults before it, and the encoding after it is Brelt's own.
    const std::string connectTimeout = formatInteger(timeouts.connectSeconds);
    const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {connectTimeout.c_str(), "brelt", connectionString.c_str(), "UTF8", nullptr};
    if (auto why = libpqLoadError()) return failure("cannot connect to the sync server: " + *why);
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (conn == nullptr) return failure("cannot connect to the sync server: out of memory");
    auto session = std::unique_ptr<PostgresSession>(new PostgresSession(conn, timeouts));
    if (PQstatus(conn) != CONNECTION_OK) {
      return failure("cannot connect to the sync server: " + firstLine(PQerrorMessage(conn)));
    }
    if (PQsetnonblocking(conn, 1) != 0) return failure("cannot use the connection to the sync server");
    // The server's notices (a session ended by a restart, say) are not written to our stderr; the
    // errors that matter come back from the request that meets them.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // Names are looked up in the system catalogue only (every table is named with its schema), and
    // the server ends a statement, or a transaction left open, that outlasts the time-out.
    const std::string statementTimeout = formatInteger(timeouts.statementMilliseconds);
    auto set = session->exec(
        "SELECT pg_catalog.set_config('search_path', 'pg_catalog', false),"
        " pg_catalog.set_config('statement_timeout', $1, false),"
        " pg_catalog.set_config('idle_in_transaction_session_timeout', $1, false)",
        Params().text(statementTimeout));
    if (!set) return set.error();
    return session;
  }

  ~PostgresSession() { PQfinish(conn_); }
  PostgresSession(const PostgresSession&) = delete;
  PostgresSession& operator=(const PostgresSession&) = delete;

  [[nodiscard]] bool lost() const { return lost_; }

  /// False when the server spoke since the last statement, which between statements it does when
  /// it ends the session (a restart, an administrator), or when a transaction was left open: the
  /// session is not reused.
  [[nodiscard]] bool reusable() {
    if (lost_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
    pollfd fd{PQsocket(conn_), POLLIN, 0};
    return ::poll(&fd, 1, 0) == 0;
  }

  Result<Rows, CloudDatabaseError> exec(const char* sql, const Params& params = Params()) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (int i = 0; i < params.count(); ++i) {
      const auto& value = params.value(i);
      values.push_back(value ? value->data() : nullptr);
      lengths.push_back(value ? static_cast<int>(value->size()) : 0);
      formats.push_back(1);
    }
    if (PQsendQueryParams(conn_, sql, params.count(), params.types(), values.data(), lengths.data(), formats.data(),
                          1) == 0) {
      return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
    }
    return answer();
  }

  /// Several statements without values (the schema).
  Result<Ok, CloudDatabaseError> script(const char* sql) {
    if (PQsendQuery(conn_, sql) == 0) {
      return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
    }
    auto rows = answer();
    if (!rows) return rows.error();
    return Ok{};
  }

  /// Ends the transaction that a failed step left open; a session that cannot is lost.
  void rollback() {
    if (lost_ || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    if (!exec("ROLLBACK")) lost_ = true;
  }

 private:
  PostgresSession(PGconn* conn, const Timeouts& timeouts)
      : conn_(conn), answerMilliseconds_(timeouts.answerMilliseconds) {}

  CloudDatabaseError lose(std::string description) {
    lost_ = true;
    return failure(std::move(description));
  }

  /// Waits until the socket is ready for `events` or the deadline passes (false).
  bool wait(short events, SteadyClock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return false;
      pollfd fd{PQsocket(conn_), events, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(left));
      if (ready > 0) return true;
      if (ready == 0) return false;
      if (errno != EINTR) return false;
    }
  }

  /// Sends what is queued and collects every result of the statement: its rows, or its first error.
  Result<Rows, CloudDatabaseError> answer() {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(answerMilliseconds_);
    const std::string timedOut = "the sync server did not answer within " +
                                 (answerMilliseconds_ % 1000 == 0 ? formatInteger(answerMilliseconds_ / 1000) + " s"
                                                                  : formatInteger(answerMilliseconds_) + " ms");
    for (int left = PQflush(conn_); left != 0; left = PQflush(conn_)) {
      if (left < 0) return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
      if (!wait(POLLOUT | POLLIN, deadline)) return lose(timedOut);
      if (PQconsumeInput(conn_) == 0) {
        return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
      }
    }
    std::optional<Rows> rows;
    std::optional<CloudDatabaseError> error;
    for (;;) {
      while (PQisBusy(conn_) != 0) {
        if (!wait(POLLIN, deadline)) return lose(timedOut);
        if (PQconsumeInput(conn_) == 0) {
          return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
        }
      }
      PGresult* result = PQgetResult(conn_);
      if (result == nullptr) break;
      const ExecStatusType status = PQresultStatus(result);
      if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        rows.emplace(result);
      } else {
        if (!error) error = describe(result);
        PQclear(result);
      }
    }
    if (PQstatus(conn_) != CONNECTION_OK) lost_ = true;
    if (error) return *error;
    if (!rows) return lose("the sync server sent no answer");
    return std::move(*rows);
  }

  /// A server error as a description; the classes that end the session mark it lost.
  CloudDatabaseError describe(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string code = state == nullptr ? std::string() : std::string(state);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const std::string message = primary != nullptr ? std::string(primary) : firstLine(PQresultErrorMessage(result));
    if (code == "57014") return failure("the sync server stopped a statement at its time-out: " + message);
    if (code.starts_with("57P") || code.starts_with("08")) {
      return lose("lost the connection to the sync server: " + message);
    }
    if (code == "42501" || code.starts_with("28")) return failure("the sync server refused access: " + message);
    return failure("sync server error: " + message);
  }

  PGconn* conn_;
  int answerMilliseconds_;
  bool lost_ = false;
};

namespace {

using Session = PostgresSession;
using Records = std::vector<Result<CloudRecord, CloudDatabaseError>>;

/// The value of the field in columns `first` (key) to `first + 5` (int_value).
std::optional<CloudFieldValue> fieldValue(const Rows& rows, int row, int first) {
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

constexpr const char* kFieldColumns = "f.key, f.kind, f.text_value, f.blob_value, f.real_value, f.int_value";

/// The stored record, `unknownItem` or `zoneNotFound`, in one statement.
Result<CloudRecord, CloudDatabaseError> loadRecord(Session& session, const std::string& zone, const std::string& name) {
  static const std::string sql =
      std::string("SELECT r.type, r.change_tag, r.created_at, ") + kFieldColumns +
      " FROM brelt.zones z"
      " LEFT JOIN brelt.records r ON r.owner = z.owner AND r.zone = z.name AND r.name = $2"
      " LEFT JOIN brelt.fields f ON f.owner = r.owner AND f.zone = r.zone AND f.name = r.name"
      " WHERE z.owner = CURRENT_USER AND z.name = $1";
  auto rows = session.exec(sql.c_str(), Params().text(zone).text(name));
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
  for (int row = 0; row < found.count(); ++row) {
    if (found.isNull(row, 3)) continue;
    if (auto value = fieldValue(found, row, 3)) record.fields[found.text(row, 3)] = std::move(*value);
  }
  return record;
}

Result<bool, CloudDatabaseError> zoneExists(Session& session, const std::string& zone) {
  auto rows = session.exec("SELECT 1 FROM brelt.zones WHERE owner = CURRENT_USER AND name = $1", Params().text(zone));
  if (!rows) return rows.error();
  return rows.value().count() > 0;
}

/// Writes the record's fields in one statement; the record's row must exist.
Result<Ok, CloudDatabaseError> writeFields(Session& session, const std::string& zone, const CloudRecord& record) {
  if (record.fields.empty()) return Ok{};
  std::string sql =
      "INSERT INTO brelt.fields(zone, name, key, kind, text_value, blob_value, real_value, int_value) VALUES ";
  Params params;
  params.text(zone).text(record.recordName);
  int next = 3;
  for (const auto& [key, value] : record.fields) {
    if (next > 3) sql += ", ";
    sql += "($1, $2";
    for (int i = 0; i < 6; ++i) sql += ", $" + formatInteger(next++);
    sql += ")";
    params.text(key);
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

Result<std::optional<StoredHeader>, CloudDatabaseError> lockHeader(Session& session, const std::string& zone,
                                                                   const std::string& name) {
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
Result<std::optional<StoredHeader>, CloudDatabaseError> writeHeader(Session& session, const std::string& zone,
                                                                    const CloudRecord& record, bool stored,
                                                                    CloudSavePolicy policy, Date now) {
  Result<Rows, CloudDatabaseError> rows = Rows(nullptr);
  if (stored) {
    rows = session.exec(
        "UPDATE brelt.records SET type = $3, change_tag = pg_catalog.gen_random_uuid()::text"
        " WHERE owner = CURRENT_USER AND zone = $1 AND name = $2 RETURNING change_tag, created_at",
        Params().text(zone).text(record.recordName).text(record.recordType));
  } else if (policy == CloudSavePolicy::ifServerRecordUnchanged) {
    rows = session.exec(
        "INSERT INTO brelt.records(zone, name, type, change_tag, created_at)"
        " VALUES ($1, $2, $3, pg_catalog.gen_random_uuid()::text, $4)"
        " ON CONFLICT (owner, zone, name) DO NOTHING RETURNING change_tag, created_at",
        Params().text(zone).text(record.recordName).text(record.recordType).real(now.secondsSince1970));
  } else {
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
CloudDatabase::SaveResults refuseBatch(Session& session, const std::string& zone,
                                       const std::vector<CloudRecord>& records, std::size_t refused) {
  CloudDatabaseError refusal{CloudDatabaseError::Code::serverRecordChanged, "The record was changed on the server",
                             std::nullopt};
  // Read after the rollback: the record as another machine committed it.
  if (auto server = loadRecord(session, zone, records[refused].recordName)) refusal.serverRecord = server.value();
  CloudDatabase::SaveResults results;
  for (std::size_t i = 0; i < records.size(); ++i) {
    results.emplace_back(records[i].recordName,
                         i == refused ? refusal : failure("The batch was refused because another record was"));
  }
  return results;
}

Result<CloudDatabase::SaveResults, CloudDatabaseError> saveInTransaction(Session& session, const std::string& zone,
                                                                         const std::vector<CloudRecord>& records,
                                                                         CloudSavePolicy policy, Date now,
                                                                         std::optional<std::size_t>& refused,
                                                                         std::set<std::string>& createdTypes) {
  auto zoneFound = zoneExists(session, zone);
  if (!zoneFound) return zoneFound.error();
  if (!zoneFound.value()) return zoneNotFound();

  // Check every record first, each row locked until the end: one refusal refuses the whole batch.
  std::vector<bool> stored;
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto header = lockHeader(session, zone, records[i].recordName);
    if (!header) return header.error();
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
    if (policy == CloudSavePolicy::ifServerRecordUnchanged && stored[i]) {
      // The whole record is written: fields it no longer has go.
      auto cleared = session.exec("DELETE FROM brelt.fields WHERE owner = CURRENT_USER AND zone = $1 AND name = $2",
                                  Params().text(zone).text(given.recordName));
      if (!cleared) return cleared.error();
    }
    if (auto written = writeFields(session, zone, given); !written) return written.error();
    if (!stored[i]) createdTypes.insert(given.recordType);

    CloudRecord saved;
    if (policy == CloudSavePolicy::changedKeys) {
      auto merged = loadRecord(session, zone, given.recordName);
      if (!merged) return merged.error();
      saved = std::move(merged).value();
    } else {
      saved.recordType = given.recordType;
      saved.recordName = given.recordName;
      saved.fields = given.fields;
    }
    saved.changeTag = header.value()->changeTag;
    saved.creationDate = header.value()->createdAt;
    results.emplace_back(given.recordName, std::move(saved));
  }
  return results;
}

/// The subscriptions that a committed save fires: the database ones on any change, the creation
/// ones on new records of their type in their zone.
std::vector<std::string> firedSubscriptions(Session& session, const std::string& zone,
                                            const std::set<std::string>& createdTypes) {
  std::vector<std::string> fired;
  auto rows = session.exec(
      "SELECT id, kind, record_type, zone FROM brelt.subscriptions"
      " WHERE owner = CURRENT_USER ORDER BY id");
  if (!rows) return fired;
  const Rows& subs = rows.value();
  for (int row = 0; row < subs.count(); ++row) {
    const bool database = subs.integer(row, 1) == static_cast<std::int64_t>(CloudSubscription::Kind::database);
    if (database || (subs.text(row, 3) == zone && createdTypes.contains(subs.text(row, 2)))) {
      fired.push_back(subs.text(row, 0));
    }
  }
  return fired;
}

Result<CloudDatabase::SaveResults, CloudDatabaseError> doSave(Session& session, const std::string& zone,
                                                              const std::vector<CloudRecord>& records,
                                                              CloudSavePolicy policy, Date now,
                                                              const std::string& noticeID,
                                                              std::vector<std::string>& fired) {
  if (auto begun = session.exec("BEGIN"); !begun) return begun.error();
  std::optional<std::size_t> refused;
  std::set<std::string> createdTypes;
  auto results = saveInTransaction(session, zone, records, policy, now, refused, createdTypes);
  if (!results || refused) {
    session.rollback();
    if (!results) return results.error();
    return refuseBatch(session, zone, records, *refused);
  }
  // The server delivers the notice when, and only if, the transaction commits.
  if (!records.empty()) {
    if (auto notified = session.exec(kNotifyStatement, Params().text(noticeID)); !notified) {
      session.rollback();
      return notified.error();
    }
  }
  if (auto committed = session.exec("COMMIT"); !committed) {
    session.rollback();
    return failure(committed.error().description + " (the save may not have been stored)");
  }
  if (!records.empty()) fired = firedSubscriptions(session, zone, createdTypes);
  return results;
}

Result<Records, CloudDatabaseError> doQuery(Session& session, const std::string& zone, const std::string& type,
                                            const std::string& dateField, Date since, std::int64_t limit) {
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
  auto rows = session.exec(sql.c_str(), Params()
                                            .text(zone)
                                            .text(type)
                                            .text(dateField)
                                            .real(since.secondsSince1970)
                                            .integer(std::max<std::int64_t>(limit, 0)));
  if (!rows) return rows.error();
  const Rows& found = rows.value();
  if (found.count() == 0) {
    auto zoneFound = zoneExists(session, zone);
    if (!zoneFound) return zoneFound.error();
    if (!zoneFound.value()) return zoneNotFound();
  }
  Records out;
  for (int row = 0; row < found.count(); ++row) {
    const std::string name = found.text(row, 0);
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

Result<Ok, CloudDatabaseError> doSaveSubscriptions(Session& session,
                                                   const std::vector<CloudSubscription>& subscriptions) {
  if (auto begun = session.exec("BEGIN"); !begun) return begun.error();
  for (const auto& sub : subscriptions) {
    auto saved = session.exec(
        "INSERT INTO brelt.subscriptions(id, kind, record_type, zone) VALUES ($1, $2, $3, $4)"
        " ON CONFLICT (owner, id) DO UPDATE SET kind = EXCLUDED.kind,"
        " record_type = EXCLUDED.record_type, zone = EXCLUDED.zone",
        Params()
            .text(sub.subscriptionID)
            .smallint(static_cast<std::int16_t>(sub.kind))
            .text(sub.recordType)
            .text(sub.zoneName));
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

Result<std::optional<std::int64_t>, CloudDatabaseError> storedSchemaVersion(Session& session) {
  auto exists = session.exec("SELECT pg_catalog.to_regclass('brelt.meta') IS NOT NULL");
  if (!exists) return exists.error();
  if (exists.value().count() == 0 || !exists.value().boolean(0, 0)) return std::optional<std::int64_t>{};
  auto version = session.exec("SELECT value FROM brelt.meta WHERE key = 'schemaVersion'");
  if (!version) return version.error();
  if (version.value().count() == 0) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(version.value().integer(0, 0));
}

/// Creates the tables on first use; refuses tables of a newer Brelt.
Result<Ok, CloudDatabaseError> prepareSchema(Session& session) {
  auto version = storedSchemaVersion(session);
  if (!version) return version.error();
  if (!version.value()) {
    auto created = [&]() -> Result<Ok, CloudDatabaseError> {
      if (auto begun = session.exec("BEGIN"); !begun) return begun.error();
      if (auto locked = session.exec(kSchemaLockStatement); !locked) return locked.error();
      auto again = storedSchemaVersion(session);  // another machine may have been first
      if (!again) return again.error();
      if (again.value()) {
        version = again;
        return Ok{};
      }
      if (auto made = session.script(kSchema); !made) return made.error();
      auto stamped = session.exec("INSERT INTO brelt.meta(key, value) VALUES ('schemaVersion', $1)",
                                  Params().integer(PostgresCloudDatabase::schemaVersion));
      if (!stamped) return stamped.error();
      if (auto committed = session.exec("COMMIT"); !committed) return committed.error();
      version = std::optional<std::int64_t>(PostgresCloudDatabase::schemaVersion);
      return Ok{};
    }();
    if (!created) {
      session.rollback();
      return failure("cannot prepare the sync tables: " + created.error().description);
    }
    session.rollback();  // ends the transaction when another machine had prepared them
  }
  const std::int64_t found = *version.value();
  if (found > PostgresCloudDatabase::schemaVersion) {
    return failure("the sync server's tables are version " + formatInteger(found) + ", newer than this Brelt reads (" +
                   formatInteger(PostgresCloudDatabase::schemaVersion) + "); update Brelt on this machine");
  }
  if (found < PostgresCloudDatabase::schemaVersion) {
    return failure("the sync server's tables are version " + formatInteger(found) + ", which this Brelt cannot update");
  }
  return Ok{};
}

/// Runs `work` on the pool and resumes on the executor. A coroutine that takes its work ready-made:
/// it builds no lambda around its own parameters.
template <class T, class F>
Task<Result<T, CloudDatabaseError>> runOnPool(Executor& executor, WorkerPool& pool, F work) {
  auto result = co_await offload(pool, executor, std::stop_token{}, std::move(work));
  if (!result) co_return failure("the database request was dropped");
  co_return std::move(result).value();
}

}  // namespace

/// The notice connection: a thread of its own that connects, listens on the role's channel and
/// waits for notices or for being stopped, never blocking in libpq (the connection is made and
/// read without blocking), so that stopping it takes no longer than a wake-up.
class PostgresCloudDatabase::Listener {
 public:
  Listener(std::string connectionString, int connectSeconds, std::string ownID, RemoteChangeHandler handler)
      : connectionString_(std::move(connectionString)),
        connectSeconds_(connectSeconds),
        ownID_(std::move(ownID)),
        handler_(std::move(handler)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
  }

  ~Listener() {
    stopping_.store(true);
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    if (wake_ >= 0) ::close(wake_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  enum class Wait { ready, timedOut, stopped };

  /// Waits until `fd` is ready for `events`, the deadline passes or the listener is stopped.
  Wait wait(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
      if (stopping_.load()) return Wait::stopped;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return Wait::timedOut;
      pollfd fds[2] = {{wake_, POLLIN, 0}, {fd, events, 0}};
      const int ready = ::poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (ready < 0 && errno != EINTR) return Wait::stopped;
      if (stopping_.load() || (fds[0].revents & POLLIN) != 0) return Wait::stopped;
      if (ready > 0 && fd >= 0 && fds[1].revents != 0) return Wait::ready;
    }
  }

  /// A connection, made without blocking; none when it fails, times out or the listener stops.
  PGconn* connect() {
    if (libpqLoadError()) return nullptr;
    // Keep-alives find a connection whose server went away without a word (over TCP).
    const char* keys[] = {"fallback_application_name", "keepalives", "keepalives_idle", "keepalives_interval",
                          "keepalives_count",          "dbname",     "client_encoding", nullptr};
    const char* values[] = {"brelt", "1", "30", "10", "3", connectionString_.c_str(), "UTF8", nullptr};
    PGconn* conn = PQconnectStartParams(keys, values, 1);
    if (conn == nullptr) return nullptr;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(connectSeconds_);
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
      const short events = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
      if (wait(PQsocket(conn), events, deadline) != Wait::ready) break;
      status = PQconnectPoll(conn);
    }
    if (status != PGRES_POLLING_OK || PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0) {
      PQfinish(conn);
      return nullptr;
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return conn;
  }

  /// Runs one statement without values; its first row's first column (empty without rows), or
  /// none when it failed.
  std::optional<std::string> exec(PGconn* conn, const char* sql) {
    if (PQsendQuery(conn, sql) == 0) return std::nullopt;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(connectSeconds_);
    for (int left = PQflush(conn); left != 0; left = PQflush(conn)) {
      if (left < 0 || wait(PQsocket(conn), POLLOUT | POLLIN, deadline) != Wait::ready) return std::nullopt;
      if (PQconsumeInput(conn) == 0) return std::nullopt;
    }
    std::optional<std::string> value = std::string();
    for (;;) {
      while (PQisBusy(conn) != 0) {
        if (wait(PQsocket(conn), POLLIN, deadline) != Wait::ready || PQconsumeInput(conn) == 0) return std::nullopt;
      }
      PGresult* result = PQgetResult(conn);
      if (result == nullptr) break;
      const ExecStatusType status = PQresultStatus(result);
      if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && value && value->empty()) {
        value = std::string(PQgetvalue(result, 0, 0), static_cast<std::size_t>(PQgetlength(result, 0, 0)));
      } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        value.reset();
      }
      PQclear(result);
    }
    return value;
  }

  /// Connects and listens; none when that failed.
  PGconn* listen() {
    PGconn* conn = connect();
    if (conn == nullptr) return nullptr;
    const auto channel = exec(conn, kChannelStatement);
    // The name is the fixed prefix and a hexadecimal digest; anything else is not spliced in.
    const bool plain = channel && channel->size() == 38 && channel->starts_with("brelt_") &&
                       channel->find_first_not_of("0123456789abcdef", 6) == std::string::npos;
    if (!plain || !exec(conn, ("LISTEN \"" + *channel + "\"").c_str())) {
      PQfinish(conn);
      return nullptr;
    }
    return conn;
  }

  /// Whether a notice of another client came; false also when the connection was lost.
  bool readNotices(PGconn* conn, bool& lost) {
    if (PQconsumeInput(conn) == 0 || PQstatus(conn) != CONNECTION_OK) lost = true;
    bool other = false;
    while (PGnotify* notice = PQnotifies(conn)) {
      if (notice->extra == nullptr || ownID_ != notice->extra) other = true;
      PQfreemem(notice);
    }
    return other;
  }

  void run() {
    int retryMilliseconds = listenRetryFirstMilliseconds;
    bool everConnected = false;
    while (!stopping_.load()) {
      PGconn* conn = listen();
      if (conn == nullptr) {
        if (wait(-1, 0, SteadyClock::now() + std::chrono::milliseconds(retryMilliseconds)) == Wait::stopped) return;
        retryMilliseconds = std::min(retryMilliseconds * 2, listenRetryMostMilliseconds);
        continue;
      }
      retryMilliseconds = listenRetryFirstMilliseconds;
      // Saves made while no connection listened were not heard of.
      if (everConnected) handler_();
      everConnected = true;
      bool lost = false;
      while (!lost) {
        const Wait waited = wait(PQsocket(conn), POLLIN, SteadyClock::now() + std::chrono::hours(1));
        if (waited == Wait::stopped) break;
        if (waited == Wait::ready && readNotices(conn, lost)) handler_();
      }
      PQfinish(conn);
      if (!lost) return;
    }
  }

  std::string connectionString_;
  int connectSeconds_;
  std::string ownID_;
  RemoteChangeHandler handler_;
  int wake_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

void PostgresCloudDatabase::setRemoteChangeHandler(RemoteChangeHandler handler) {
  std::unique_ptr<Listener> old;
  {
    std::lock_guard lock(listenerMutex_);
    old = std::move(listener_);
    if (handler) {
      listener_ = std::make_unique<Listener>(connectionString_, std::max(timeouts_.connectSeconds, 1), noticeID_,
                                             std::move(handler));
    }
  }
  old.reset();  // stops and waits for the thread, outside the lock
}

Result<std::string, PostgresCloudDatabase::OpenError> PostgresCloudDatabase::connectionString(
    std::string_view configured) {
  std::string text(configured);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return OpenError{"no sync server is configured"};
  const bool bareName =
      !text.empty() &&
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == std::string::npos;
  if (bareName) text = "service=" + text;
  if (auto why = libpqLoadError()) return OpenError{"the sync server cannot be used: " + *why};
  // libpq's own message may quote the string: it is not passed on.
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &message);
  if (message != nullptr) PQfreemem(message);
  if (options == nullptr) return OpenError{"the sync server's connection string cannot be read"};
  bool hasPassword = false;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    const bool secret =
        std::strcmp(option->keyword, "password") == 0 || std::strcmp(option->keyword, "sslpassword") == 0;
    if (secret && option->val != nullptr && option->val[0] != '\0') hasPassword = true;
  }
  PQconninfoFree(options);
  if (hasPassword) {
    return OpenError{
        "the sync server's connection string holds a password; keep it in ~/.pgpass (or a "
        "pg_service.conf entry's passfile) instead"};
  }
  return text;
}

Result<std::shared_ptr<PostgresCloudDatabase>, PostgresCloudDatabase::OpenError> PostgresCloudDatabase::open(
    std::string_view configured, Executor& executor, WorkerPool& pool, NowProvider now, Timeouts timeouts) {
  auto text = connectionString(configured);
  if (!text) return text.error();
  return std::shared_ptr<PostgresCloudDatabase>(
      new PostgresCloudDatabase(std::move(text).value(), executor, pool, std::move(now), timeouts));
}

PostgresCloudDatabase::PostgresCloudDatabase(std::string connectionString, Executor& executor, WorkerPool& pool,
                                             NowProvider now, Timeouts timeouts)
    : connectionString_(std::move(connectionString)),
      executor_(executor),
      pool_(pool),
      now_(std::move(now)),
      timeouts_(timeouts),
      noticeID_(makeUUIDString()) {}

PostgresCloudDatabase::~PostgresCloudDatabase() { setRemoteChangeHandler(nullptr); }

Result<PostgresSession*, CloudDatabaseError> PostgresCloudDatabase::session() {
  if (session_ && !session_->reusable()) session_.reset();
  if (!session_) {
    auto connected = PostgresSession::connect(connectionString_, timeouts_);
    if (!connected) return connected.error();
    if (auto prepared = prepareSchema(*connected.value()); !prepared) return prepared.error();
    session_ = std::move(connected).value();
  }
  return session_.get();
}

template <class T, class F>
Task<Result<T, CloudDatabaseError>> PostgresCloudDatabase::run(F work) {
  return runOnPool<T>(executor_, pool_, [this, work = std::move(work)]() mutable -> Result<T, CloudDatabaseError> {
    std::lock_guard lock(mutex_);
    auto current = session();
    if (!current) return current.error();
    Result<T, CloudDatabaseError> result = work(*current.value());
    if (session_->lost()) session_.reset();  // the next request connects again
    return result;
  });
}

Task<Result<CloudAccountStatus, CloudDatabaseError>> PostgresCloudDatabase::accountStatus() {
  return run<CloudAccountStatus>(
      [](Session&) -> Result<CloudAccountStatus, CloudDatabaseError> { return CloudAccountStatus::available; });
}

Task<Result<Ok, CloudDatabaseError>> PostgresCloudDatabase::saveZone(std::string zoneName) {
  return run<Ok>([zoneName = std::move(zoneName)](Session& session) -> Result<Ok, CloudDatabaseError> {
    auto saved =
        session.exec("INSERT INTO brelt.zones(name) VALUES ($1) ON CONFLICT DO NOTHING", Params().text(zoneName));
    if (!saved) return saved.error();
    return Ok{};
  });
}

Task<Result<CloudRecord, CloudDatabaseError>> PostgresCloudDatabase::fetchRecord(std::string zoneName,
                                                                                 std::string recordName) {
  return run<CloudRecord>([zoneName = std::move(zoneName), recordName = std::move(recordName)](Session& session) {
    return loadRecord(session, zoneName, recordName);
  });
}

Task<Result<CloudDatabase::SaveResults, CloudDatabaseError>> PostgresCloudDatabase::saveRecords(
    std::string zoneName, std::vector<CloudRecord> records, CloudSavePolicy policy) {
  return runOnPool<SaveResults>(
      executor_, pool_,
      [this, zoneName = std::move(zoneName), records = std::move(records),
       policy]() -> Result<SaveResults, CloudDatabaseError> {
        std::vector<std::string> fired;
        Result<SaveResults, CloudDatabaseError> saved = [&]() -> Result<SaveResults, CloudDatabaseError> {
          std::lock_guard lock(mutex_);
          auto current = session();
          if (!current) return current.error();
          auto result = doSave(*current.value(), zoneName, records, policy, now_(), noticeID_, fired);
          if (session_->lost()) session_.reset();
          return result;
        }();
        changeHandlers_.notify(fired);  // outside the lock: a handler may well ask the database again
        return saved;
      });
}

Task<Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError>>
PostgresCloudDatabase::queryRecords(std::string zoneName, std::string recordType, std::string dateField, Date since,
                                    std::int64_t limit) {
  return run<Records>(
      [zoneName = std::move(zoneName), recordType = std::move(recordType), dateField = std::move(dateField), since,
       limit](Session& session) { return doQuery(session, zoneName, recordType, dateField, since, limit); });
}

Task<Result<Ok, CloudDatabaseError>> PostgresCloudDatabase::saveSubscriptions(
    std::vector<CloudSubscription> subscriptions) {
  return run<Ok>([subscriptions = std::move(subscriptions)](Session& session) {
    return doSaveSubscriptions(session, subscriptions);
  });
}

void PostgresCloudDatabase::setChangeHandler(ChangeHandler handler) { changeHandlers_.set(std::move(handler)); }

}  // namespace brelt
