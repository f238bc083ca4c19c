/*
 * Keeps zones, records with typed fields, and subscriptions in a SQLite database behind the
 * asynchronous cloud database interface. The public methods that touch the tables wrap a `do...`
 * method in a closure that takes `mutex_`, and `run` executes it on the worker pool, or inline for
 * a database in memory. A save checks its whole batch, writes it in one transaction, and reports
 * the fired subscriptions once the lock is released. `open` prepares the file and its tables,
 * while `adoptEarlierFile` moves or merges a database from an earlier place into the current one.
 */
#include "core/sync/SQLiteCloudDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <variant>

#include "base/AtomicFileIO.h"
#include "base/Text.h"
#include "core/sync/CloudSyncSchema.h"

namespace brelt {

namespace {

// These numbers are stored in the `kind` column, so they must keep their meaning for existing
// files. The kind tells which of the four value columns of a field row is filled.
enum FieldKind : int { kString = 0, kBytes = 1, kDate = 2, kInteger = 3 };

constexpr const char* kSchema =
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE IF NOT EXISTS zones(name TEXT PRIMARY KEY NOT NULL);"
    "CREATE TABLE IF NOT EXISTS records(zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
    " change_tag TEXT NOT NULL, created_at REAL NOT NULL, PRIMARY KEY(zone, name));"
    "CREATE TABLE IF NOT EXISTS fields(zone TEXT NOT NULL, name TEXT NOT NULL, key TEXT NOT NULL,"
    " kind INTEGER NOT NULL, text_value TEXT, blob_value BLOB, real_value REAL, int_value INTEGER,"
    " PRIMARY KEY(zone, name, key), FOREIGN KEY(zone, name) REFERENCES records(zone, name) ON DELETE CASCADE);"
    "CREATE INDEX IF NOT EXISTS fields_by_date ON fields(zone, key, real_value);"
    "CREATE TABLE IF NOT EXISTS subscriptions(id TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL,"
    " record_type TEXT NOT NULL, zone TEXT NOT NULL);";

CloudDatabaseError failure(std::string description) {
  return CloudDatabaseError{CloudDatabaseError::Code::failure, std::move(description), std::nullopt};
}

// Takes the message of the connection's latest failure, so it has to be called before another
// statement runs on `db`.
CloudDatabaseError sqliteFailure(sqlite3* db) { return failure(std::string("database error: ") + sqlite3_errmsg(db)); }

/// One prepared statement; values are only ever bound, never spliced into the text.
class Statement {
 public:
  // A statement that cannot be prepared leaves `stmt_` null, so callers ask `ok()` before they
  // bind or step.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  // Finalizing a null statement does nothing, so a failed preparation needs no special case.
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  [[nodiscard]] bool ok() const { return stmt_ != nullptr; }
  /// Ready to run again with new values.
  void reset() {
    // Resetting alone keeps the bound values; clearing them turns every parameter back to NULL, so
    // nothing of the previous run is carried over.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may change or go
    // before the statement runs.
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bindBlob(int i, const std::string& bytes) {
    // An empty string still gives a non-null pointer, so it is stored as a blob of length 0 and
    // not as NULL.
    sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, double value) { sqlite3_bind_double(stmt_, i, value); }
  void bind(int i, std::int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
  void bindNull(int i) { sqlite3_bind_null(stmt_, i); }
  /// SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  [[nodiscard]] std::string text(int column) const {
    // The text is fetched before its length: `sqlite3_column_bytes` then counts the bytes of that
    // same UTF-8 form.
    const auto* p = sqlite3_column_text(stmt_, column);
    return p == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  [[nodiscard]] std::string blob(int column) const {
    // SQLite gives a null pointer for an empty blob as well as for NULL; both are read as an empty
    // string.
    const void* p = sqlite3_column_blob(stmt_, column);
    return p == nullptr ? std::string()
                        : std::string(static_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  [[nodiscard]] double real(int column) const { return sqlite3_column_double(stmt_, column); }
  [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs the statements of `sql` in order and stops at the first that fails. A transaction begun
// earlier in the same text may then still be open, and the caller has to roll it back.
bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

/// The stored record without its fields, or none.
std::optional<CloudRecord> recordHeader(sqlite3* db, const std::string& zone, const std::string& name, bool& failed) {
  // An empty result has two meanings: the record is not stored, or reading failed. `failed` tells
  // them apart; it is only ever set to true here, so the caller starts it at false.
  Statement s(db, "SELECT type, change_tag, created_at FROM records WHERE zone = ?1 AND name = ?2");
  if (!s.ok()) {
    failed = true;
    return std::nullopt;
  }
  s.bind(1, zone);
  s.bind(2, name);
  const int rc = s.step();
  // No row is a normal answer and leaves `failed` alone.
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    failed = true;
    return std::nullopt;
  }
  CloudRecord r;
  r.recordType = s.text(0);
  r.recordName = name;
  r.changeTag = s.text(1);
  r.creationDate = Date(s.real(2));
  return r;
}

// The order of the columns is relied on by `loadFields`, which reads them by number, from 0 for
// `key` to 5 for `int_value`.
constexpr const char* kFieldsOfRecord =
    "SELECT key, kind, text_value, blob_value, real_value, int_value FROM fields WHERE zone = ?1 AND name = ?2";

/// Reads the fields of `record` with `s`, a statement of `kFieldsOfRecord`: one statement serves
/// every record of a query.
bool loadFields(Statement& s, const std::string& zone, CloudRecord& record) {
  // Resetting at the start rather than at the end also recovers a statement whose previous run
  // stopped halfway with an error.
  s.reset();
  s.bind(1, zone);
  s.bind(2, record.recordName);
  for (int rc = s.step(); rc != SQLITE_DONE; rc = s.step()) {
    // Fields read before the error stay in `record`, so a caller must not use it after a false
    // result.
    if (rc != SQLITE_ROW) return false;
    const std::string key = s.text(0);
    // The kind picks the column to read. A row of kind 2, for example, takes its value from column
    // 4, `real_value`, and becomes a `Date`.
    switch (s.integer(1)) {
      case kString:
        record.fields[key] = s.text(2);
        break;
      case kBytes:
        record.fields[key] = CloudBytes{s.blob(3)};
        break;
      case kDate:
        record.fields[key] = Date(s.real(4));
        break;
      case kInteger:
        record.fields[key] = s.integer(5);
        break;
      default:
        break;  // a kind this version does not know is left out
    }
  }
  return true;
}

bool loadFields(sqlite3* db, const std::string& zone, CloudRecord& record) {
  // Prepares a statement for this one record; a caller with many records prepares it once and uses
  // the overload above.
  Statement s(db, kFieldsOfRecord);
  return s.ok() && loadFields(s, zone, record);
}

// The primary key is zone, name and key, so writing a field that exists replaces its row,
// including the value column of its former kind.
constexpr const char* kWriteField =
    "INSERT OR REPLACE INTO fields(zone, name, key, kind, text_value, blob_value, real_value, int_value)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

/// Writes one field with `s`, a statement of `kWriteField`: one statement serves every field of a
/// record.
bool writeField(Statement& s, const std::string& zone, const std::string& name, const std::string& key,
                const CloudFieldValue& value) {
  s.reset();
  s.bind(1, zone);
  s.bind(2, name);
  s.bind(3, key);
  // Of parameters 5 to 8 just one gets a value below. The others stay NULL, so a field that
  // changes from text to a number keeps no old text.
  s.bindNull(5);
  s.bindNull(6);
  s.bindNull(7);
  s.bindNull(8);
  if (const auto* text = std::get_if<std::string>(&value)) {
    s.bind(4, std::int64_t{kString});
    s.bind(5, *text);
  } else if (const auto* bytes = std::get_if<CloudBytes>(&value)) {
    s.bind(4, std::int64_t{kBytes});
    s.bindBlob(6, bytes->data);
  } else if (const auto* date = std::get_if<Date>(&value)) {
    s.bind(4, std::int64_t{kDate});
    s.bind(7, date->secondsSince1970);
  } else {
    // What remains must be an integer: `std::get` throws for any other alternative, so a new kind
    // of value needs a branch of its own above.
    s.bind(4, std::int64_t{kInteger});
    s.bind(8, std::get<std::int64_t>(value));
  }
  return s.step() == SQLITE_DONE;
}

/// A new change tag: a random UUID, never given before in this file or in any other. A counter kept
/// in the file would start again from an old value when the file is replaced by an older copy (a
/// restored backup) and hand out tags that a running machine knows for other contents.
std::string nextChangeTag() { return "tag-" + makeUUIDString(); }

/// The stored header of every record of a batch, in order (none for a new one).
using StoredHeaders = std::vector<std::optional<CloudRecord>>;
/// The record of a batch that a conditional save refuses, with the record the database holds.
struct BatchRefusal {
  // Position in the batch as the caller gave it; `refuseBatch` uses it to tell the refused record
  // from the rest.
  std::size_t index = 0;
  CloudDatabaseError error;
};
/// What the check of a batch found: the stored headers, or the refusal of the batch. (Not a
/// variant: g++ 12 at -O2 sees a read of an unset member in a variant nested in a Result.)
struct CheckedBatch {
  // Without a refusal it has one entry for each record of the batch, at the same index; with a
  // refusal it is empty.
  StoredHeaders stored;
  std::optional<BatchRefusal> refusal;
};

/// Checks every record of the batch before anything is written: one refusal refuses the whole batch.
Result<CheckedBatch, CloudDatabaseError> checkBatch(sqlite3* db, const std::string& zone,
                                                    const std::vector<CloudRecord>& records, CloudSavePolicy policy) {
  // Runs inside the transaction of `doSave`, so the headers found here still hold when the records
  // are written.
  CheckedBatch checked;
  for (std::size_t i = 0; i < records.size(); ++i) {
    bool failed = false;
    auto header = recordHeader(db, zone, records[i].recordName, failed);
    if (failed) return sqliteFailure(db);
    // Only a stored record can conflict. One that is not stored passes whatever tag it carries,
    // and under another policy the tags are not compared. With "tag-a" stored and "tag-b" given,
    // the conditional save is refused.
    if (header && policy == CloudSavePolicy::ifServerRecordUnchanged && records[i].changeTag != header->changeTag) {
      // The fields are loaded only for a refusal, so that the caller gets the complete stored
      // record to merge with.
      if (!loadFields(db, zone, *header)) return sqliteFailure(db);
      // Headers gathered for the records before this one are dropped, as nothing of the batch will
      // be written.
      checked.stored.clear();
      checked.refusal = BatchRefusal{i, CloudDatabaseError{CloudDatabaseError::Code::serverRecordChanged,
                                                           "The record was changed on the server", *header}};
      return checked;
    }
    checked.stored.push_back(std::move(header));
  }
  return checked;
}

/// Every record fails: the refused one with the record the database holds, the others because of it.
CloudDatabase::SaveResults refuseBatch(const std::vector<CloudRecord>& records, const BatchRefusal& refusal) {
  // Results keep the order of the batch. With three records and the refusal at index 1, records 0
  // and 2 get the general failure, and record 1 gets the error that holds the stored record.
  CloudDatabase::SaveResults results;
  for (std::size_t i = 0; i < records.size(); ++i) {
    results.emplace_back(records[i].recordName, i == refusal.index
                                                    ? refusal.error
                                                    : failure("The batch was refused because another record was"));
  }
  return results;
}

/// Writes one record of a batch under a new change tag (inside the batch's transaction) and gives
/// it back as stored.
Result<CloudRecord, CloudDatabaseError> writeRecord(sqlite3* db, const std::string& zone, const CloudRecord& given,
                                                    CloudSavePolicy policy, Date created) {
  const std::string tag = nextChangeTag();
  // On a conflict the type and tag are replaced but not `created_at`, so a stored record keeps its
  // first creation date. Updating the row in place also spares its fields, which deleting and
  // inserting it anew would remove through the cascade.
  Statement s(db,
              "INSERT INTO records(zone, name, type, change_tag, created_at) VALUES (?1, ?2, ?3, ?4, ?5)"
              " ON CONFLICT(zone, name) DO UPDATE SET type = excluded.type, change_tag = excluded.change_tag");
  if (!s.ok()) return sqliteFailure(db);
  s.bind(1, zone);
  s.bind(2, given.recordName);
  s.bind(3, given.recordType);
  s.bind(4, tag);
  s.bind(5, created.secondsSince1970);
  if (s.step() != SQLITE_DONE) return sqliteFailure(db);
  // Under another policy the given fields are laid over the stored ones: with a and b stored and
  // only b given, a stays.
  if (policy == CloudSavePolicy::ifServerRecordUnchanged) {
    // The whole record is written: fields it no longer has go.
    Statement clear(db, "DELETE FROM fields WHERE zone = ?1 AND name = ?2");
    if (!clear.ok()) return sqliteFailure(db);
    clear.bind(1, zone);
    clear.bind(2, given.recordName);
    if (clear.step() != SQLITE_DONE) return sqliteFailure(db);
  }
  // Prepared after the record row is in place, since the foreign key of a field needs that row.
  Statement write(db, kWriteField);
  if (!write.ok()) return sqliteFailure(db);
  for (const auto& [key, value] : given.fields) {
    if (!writeField(write, zone, given.recordName, key, value)) return sqliteFailure(db);
  }
  CloudRecord saved;
  saved.recordType = given.recordType;
  saved.recordName = given.recordName;
  saved.changeTag = tag;
  saved.creationDate = created;
  // Read back instead of copied from `given`, because the stored record may hold fields that this
  // save did not mention.
  if (!loadFields(db, zone, saved)) return sqliteFailure(db);
  return saved;
}

/// Deletes a record with its fields (inside the batch's transaction); one that is not stored is passed over.
bool deleteRecord(sqlite3* db, const std::string& zone, const std::string& name) {
  // Fields go first, so no field row is left pointing at a missing record, whether or not the
  // cascade is in force. A DELETE that matches no row also ends in SQLITE_DONE, which is why an
  // unknown name is no error.
  for (const char* sql :
       {"DELETE FROM fields WHERE zone = ?1 AND name = ?2", "DELETE FROM records WHERE zone = ?1 AND name = ?2"}) {
    Statement s(db, sql);
    if (!s.ok()) return false;
    s.bind(1, zone);
    s.bind(2, name);
    if (s.step() != SQLITE_DONE) return false;
  }
  return true;
}

/// The subscriptions that a committed save fires: the database ones on any change, the creation
/// ones on new records of their type in their zone.
std::vector<std::string> subscriptionsFiredBy(sqlite3* db, const std::string& zone,
                                              const std::set<std::string>& createdTypes) {
  std::vector<std::string> fired;
  Statement subs(db, "SELECT id, kind, record_type, zone FROM subscriptions ORDER BY id");
  // The save is already committed when this runs, so trouble here yields fewer notifications and
  // not a failed save.
  if (!subs.ok()) return fired;
  for (int rc = subs.step(); rc == SQLITE_ROW; rc = subs.step()) {
    const bool database = subs.integer(1) == static_cast<std::int64_t>(CloudSubscription::Kind::database);
    // A changed record that existed before fires the database subscriptions only, as its type is
    // not in `createdTypes`.
    if (database || (subs.text(3) == zone && createdTypes.contains(subs.text(2)))) fired.push_back(subs.text(0));
  }
  return fired;
}

/// Creates the file 0600 when missing and refuses anything but a regular file owned by us.
Result<Ok, SQLiteCloudDatabase::OpenError> prepareFile(const std::filesystem::path& file) {
  // The folder comes first, since opening the file with O_CREAT does not create missing folders.
  if (auto folder = AtomicFileIO::ensureDirectoryExists(file.parent_path(), 0700); !folder) {
    return SQLiteCloudDatabase::OpenError{folder.error().errorDescription(ResolvedAppLanguage::en)};
  }
  // O_NOFOLLOW makes the call fail when the last part of the path is a symbolic link. The mode
  // given here applies only to a file that this call creates.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return SQLiteCloudDatabase::OpenError{std::string("cannot open the database file: ") + std::strerror(errno)};
  }
  struct stat info {};
  // The checks and the change of mode work on the open descriptor, so they concern the very file
  // that was opened, even if the path is replaced meanwhile.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
  // An existing file may have wider permissions, so the mode is set again.
  const bool privateMode = regular && ::fchmod(fd, 0600) == 0;
  ::close(fd);
  // Tested before the mode, because `privateMode` is false as well for a file that is not ours,
  // and the message should give the real cause.
  if (!regular) return SQLiteCloudDatabase::OpenError{"the database path is not a regular file of this user"};
  if (!privateMode) return SQLiteCloudDatabase::OpenError{"cannot make the database file private"};
  return Ok{};
}

}  // namespace

// Without `offload` the work runs inline. The object takes over `db` and closes it in its
// destructor.
SQLiteCloudDatabase::SQLiteCloudDatabase(sqlite3* db, std::optional<Offload> offload, NowProvider now)
    : db_(db), offload_(offload), now_(std::move(now)) {}

SQLiteCloudDatabase::~SQLiteCloudDatabase() { sqlite3_close_v2(db_); }

std::filesystem::path SQLiteCloudDatabase::defaultFile(const std::filesystem::path& appSupportDirectory) {
  return appSupportDirectory / CloudSyncSchema::databaseFileName;
}

std::filesystem::path SQLiteCloudDatabase::earlierDefaultFile(const std::filesystem::path& appSupportDirectory) {
  return appSupportDirectory / CloudSyncSchema::earlierDatabaseFolder / CloudSyncSchema::earlierDatabaseFileName;
}

namespace {

/// The file's kind: absent, a regular file of this user, or anything else (refused).
enum class DatabaseFileKind { absent, own, foreign };

// `lstat` looks at the path itself: a symbolic link is reported as foreign, whatever it points to.
Result<DatabaseFileKind, SQLiteCloudDatabase::OpenError> databaseFileKind(const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) {
    // Only a missing path counts as absent. Any other error is returned, so that an unreadable
    // place is not taken for an empty one.
    if (errno == ENOENT) return DatabaseFileKind::absent;
    return SQLiteCloudDatabase::OpenError{"cannot look at " + file.string() + ": " + std::strerror(errno)};
  }
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() ? DatabaseFileKind::own : DatabaseFileKind::foreign;
}

/// An open connection that closes itself.
struct SqliteHandle {
  // SQLite usually hands out a connection even when opening fails, and it must be closed too;
  // closing null does nothing.
  sqlite3* db = nullptr;
  SqliteHandle() = default;
  SqliteHandle(const SqliteHandle&) = delete;
  SqliteHandle& operator=(const SqliteHandle&) = delete;
  ~SqliteHandle() { sqlite3_close_v2(db); }
};

// SQLITE_OPEN_CREATE is left out, so a missing file is an error here and no empty database appears
// in its place.
Result<Ok, SQLiteCloudDatabase::OpenError> openExisting(const std::filesystem::path& file, SqliteHandle& into) {
  if (sqlite3_open_v2(file.c_str(), &into.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    return SQLiteCloudDatabase::OpenError{"cannot open " + file.string() + ": " +
                                          (into.db ? sqlite3_errmsg(into.db) : "out of memory")};
  }
  // Waits up to 5 seconds for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(into.db, 5000);
  // Reading the schema rolls back what an interrupted write left in a journal; a file that is no
  // database fails here.
  if (!exec(into.db, kSchema))
    return SQLiteCloudDatabase::OpenError{file.string() + " is not a sync database: " + sqlite3_errmsg(into.db)};
  return Ok{};
}

/// Copies what only the attached earlier database holds; one transaction.
constexpr const char* kAdoptEarlier =
    "BEGIN IMMEDIATE;"
    "CREATE TEMP TABLE adopted AS SELECT zone, name FROM earlier.records e"
    " WHERE NOT EXISTS (SELECT 1 FROM main.records m WHERE m.zone = e.zone AND m.name = e.name);"
    "INSERT OR IGNORE INTO main.zones(name) SELECT name FROM earlier.zones;"
    "INSERT INTO main.records(zone, name, type, change_tag, created_at)"
    " SELECT r.zone, r.name, r.type, r.change_tag, r.created_at FROM earlier.records r"
    " JOIN temp.adopted a ON a.zone = r.zone AND a.name = r.name;"
    "INSERT INTO main.fields(zone, name, key, kind, text_value, blob_value, real_value, int_value)"
    " SELECT f.zone, f.name, f.key, f.kind, f.text_value, f.blob_value, f.real_value, f.int_value FROM earlier.fields f"
    " JOIN temp.adopted a ON a.zone = f.zone AND a.name = f.name;"
    "INSERT OR IGNORE INTO main.subscriptions(id, kind, record_type, zone)"
    " SELECT id, kind, record_type, zone FROM earlier.subscriptions;"
    "DROP TABLE temp.adopted;"
    "COMMIT;";

}  // namespace

// Gives false when there is no earlier file and true once it was taken over. If no current file
// exists, the earlier one is renamed; otherwise its missing content is copied across and the file
// is removed. The earlier file is removed only after the copy was committed.
Result<bool, SQLiteCloudDatabase::OpenError> SQLiteCloudDatabase::adoptEarlierFile(
    const std::filesystem::path& earlier, const std::filesystem::path& current) {
  auto earlierKind = databaseFileKind(earlier);
  if (!earlierKind) return earlierKind.error();
  if (*earlierKind == DatabaseFileKind::absent) return false;
  if (*earlierKind == DatabaseFileKind::foreign) {
    return SQLiteCloudDatabase::OpenError{"the earlier sync database " + earlier.string() +
                                          " is not a regular file of this user; left as it is"};
  }
  // Looked up before `prepareFile` can create the current file, as the choice between renaming and
  // copying depends on it. A foreign current file takes the copying path, where `prepareFile`
  // refuses it.
  auto currentKind = databaseFileKind(current);
  if (!currentKind) return currentKind.error();
  {
    // This scope closes both connections before the side files are checked and the earlier file is
    // moved or removed.
    SqliteHandle old;
    // Needed for both ways: it settles an unfinished journal and creates any table that is
    // missing, so that the copy can name them all.
    if (auto opened = openExisting(earlier, old); !opened) return opened.error();
    if (*currentKind == DatabaseFileKind::absent) {
      // Closed below before the rename, so that no journal is left under the earlier name.
    } else {
      if (auto prepared = prepareFile(current); !prepared) return prepared.error();
      SqliteHandle now;
      if (auto opened = openExisting(current, now); !opened) return opened.error();
      // The path is bound as a value, so quotes or other special characters in it cannot break the
      // statement.
      Statement attach(now.db, "ATTACH DATABASE ?1 AS earlier");
      if (!attach.ok())
        return SQLiteCloudDatabase::OpenError{std::string("cannot read the earlier sync database: ") +
                                              sqlite3_errmsg(now.db)};
      attach.bind(1, earlier.string());
      if (attach.step() != SQLITE_DONE) {
        return SQLiteCloudDatabase::OpenError{std::string("cannot read the earlier sync database: ") +
                                              sqlite3_errmsg(now.db)};
      }
      // Where both databases hold a record, the current one wins with all its fields. The missing
      // names are noted in a temporary table first: once the records are inserted, they could no
      // longer be told from those that were there, and their fields would not be found. Records
      // are copied before fields because of the foreign key.
      if (!exec(now.db, kAdoptEarlier)) {
        // The message is copied before ROLLBACK runs, since that statement replaces it.
        const std::string why = sqlite3_errmsg(now.db);
        exec(now.db, "ROLLBACK;");
        return SQLiteCloudDatabase::OpenError{"cannot copy the earlier sync database: " + why};
      }
      exec(now.db, "DETACH DATABASE earlier;");
    }
  }
  // SQLite normally removes these files when the last connection closes, so one that remains
  // points to another user of the database. For "x.db" the names are "x.db-journal", "x.db-wal"
  // and "x.db-shm". A name that cannot be examined counts as present.
  for (const char* sidecar : {"-journal", "-wal", "-shm"}) {
    std::filesystem::path left = earlier;
    left += sidecar;
    if (auto kind = databaseFileKind(left); !kind || *kind != DatabaseFileKind::absent) {
      return SQLiteCloudDatabase::OpenError{"the earlier sync database is still in use (" + left.string() + ")"};
    }
  }
  if (*currentKind == DatabaseFileKind::absent) {
    // On this path `prepareFile` was not called, so the target folder may not exist yet.
    if (auto folder = AtomicFileIO::ensureDirectoryExists(current.parent_path(), 0700); !folder) {
      return SQLiteCloudDatabase::OpenError{folder.error().errorDescription(ResolvedAppLanguage::en)};
    }
    // Fails when the two paths lie on different file systems; the earlier file then stays where it
    // is.
    if (::rename(earlier.c_str(), current.c_str()) != 0) {
      return SQLiteCloudDatabase::OpenError{"cannot move the earlier sync database: " +
                                            std::string(std::strerror(errno))};
    }
  } else if (::unlink(earlier.c_str()) != 0) {
    // The copy is already committed at this point. A later call finds the copied records in the
    // current file, leaves them alone and tries the removal again.
    return SQLiteCloudDatabase::OpenError{"cannot remove the earlier sync database after copying it: " +
                                          std::string(std::strerror(errno))};
  }
  // Gone only when empty; anything else a person put there stays.
  (void)::rmdir(earlier.parent_path().c_str());
  return true;
}

Result<std::shared_ptr<SQLiteCloudDatabase>, SQLiteCloudDatabase::OpenError> SQLiteCloudDatabase::open(
    const std::filesystem::path& file, Executor& executor, WorkerPool& pool, NowProvider now) {
  // This has to come before SQLite opens the file: the flags below do not include creation, so the
  // file must exist by then.
  if (auto prepared = prepareFile(file); !prepared) return prepared.error();
  sqlite3* db = nullptr;
  // With FULLMUTEX SQLite serializes calls on the connection by itself. `mutex_` is still needed,
  // as it keeps the several statements of one request together.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the connection is closed.
    OpenError error{std::string("cannot open the database: ") + (db ? sqlite3_errmsg(db) : "out of memory")};
    sqlite3_close_v2(db);
    return error;
  }
  // Another process may hold the file's lock; statements wait up to 5 seconds for it instead of
  // failing at once.
  sqlite3_busy_timeout(db, 5000);
  if (!exec(db, kSchema)) {
    OpenError error{std::string("cannot prepare the database: ") + sqlite3_errmsg(db)};
    sqlite3_close_v2(db);
    return error;
  }
  // From here on the object closes the connection, and requests go to the pool because an
  // `Offload` is given.
  return std::shared_ptr<SQLiteCloudDatabase>(new SQLiteCloudDatabase(db, Offload{executor, pool}, std::move(now)));
}

std::shared_ptr<SQLiteCloudDatabase> SQLiteCloudDatabase::openInMemory(NowProvider now) {
  sqlite3* db = nullptr;
  // Such a database belongs to this one connection and vanishes when it closes.
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  exec(db, kSchema);
  // No `Offload` is given, so requests run inline, without an executor or a pool.
  return std::shared_ptr<SQLiteCloudDatabase>(new SQLiteCloudDatabase(db, std::nullopt, std::move(now)));
}

namespace {

/// Runs `work` inline or on the pool. A coroutine that takes its work ready-made: it builds no
/// lambda around its own parameters, which not every compiler's coroutine lowering handles.
template <class T, class F>
Task<Result<T, CloudDatabaseError>> runWork(Executor* executor, WorkerPool* pool, F work) {
  // A null executor stands for inline work, and `pool` is not touched then.
  if (executor == nullptr) co_return work();
  auto result = co_await offload(*pool, *executor, std::stop_token{}, std::move(work));
  // The outer result tells whether the work ran at all; the inner one, returned below, is the
  // answer of the database.
  if (!result) co_return failure("the database request was dropped");
  co_return std::move(result).value();
}

}  // namespace

// Not a coroutine itself: it hands the finished closure to `runWork`. The closures capture a plain
// `this`, so the database must outlive the requests it has running.
template <class T, class F>
Task<Result<T, CloudDatabaseError>> SQLiteCloudDatabase::run(F work) {
  if (!offload_) return runWork<T>(nullptr, nullptr, std::move(work));
  return runWork<T>(&offload_->executor, &offload_->pool, std::move(work));
}

// Answers without reading the database or taking the lock.
Task<Result<CloudAccountStatus, CloudDatabaseError>> SQLiteCloudDatabase::accountStatus() {
  co_return CloudAccountStatus::available;
}

Task<Result<Ok, CloudDatabaseError>> SQLiteCloudDatabase::saveZone(std::string zoneName) {
  // The name is moved into the closure, since the work may run on another thread after this call
  // has returned. The lock is taken inside for the same reason: it must be held where the
  // statements run. The other requests follow the same pattern.
  return run<Ok>([this, zoneName = std::move(zoneName)] {
    std::lock_guard lock(mutex_);
    return doSaveZone(zoneName);
  });
}

Task<Result<CloudRecord, CloudDatabaseError>> SQLiteCloudDatabase::fetchRecord(std::string zoneName,
                                                                               std::string recordName) {
  return run<CloudRecord>([this, zoneName = std::move(zoneName), recordName = std::move(recordName)] {
    std::lock_guard lock(mutex_);
    return doFetch(zoneName, recordName);
  });
}

Task<Result<CloudRecord, CloudDatabaseError>> SQLiteCloudDatabase::fetchRecordWithin(std::string zoneName,
                                                                                     std::string recordName,
                                                                                     std::size_t maxBytes) {
  // Differs from `fetchRecord` only in passing the limit, which makes `doFetch` measure the record
  // before it loads the fields.
  return run<CloudRecord>([this, zoneName = std::move(zoneName), recordName = std::move(recordName), maxBytes] {
    std::lock_guard lock(mutex_);
    return doFetch(zoneName, recordName, maxBytes);
  });
}

Task<Result<CloudDatabase::SaveResults, CloudDatabaseError>> SQLiteCloudDatabase::saveAndDeleteRecords(
    std::string zoneName, std::vector<CloudRecord> records, std::vector<std::string> recordNamesToDelete,
    CloudSavePolicy policy) {
  return run<SaveResults>([this, zoneName = std::move(zoneName), records = std::move(records),
                           deletions = std::move(recordNamesToDelete), policy] {
    std::vector<std::string> fired;
    // The lambda is called at once and exists to end the lock's scope before the handlers are
    // notified. `fired` stays empty when the save fails or is refused.
    Result<SaveResults, CloudDatabaseError> saved = [&] {
      std::lock_guard lock(mutex_);
      return doSave(zoneName, records, deletions, policy, fired);
    }();
    changeHandlers_.notify(fired);  // outside the lock: a handler may well ask the database again
    return saved;
  });
}

Task<Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError>>
SQLiteCloudDatabase::queryRecords(std::string zoneName, std::string recordType, std::string dateField, Date since,
                                  std::int64_t limit) {
  return run<std::vector<Result<CloudRecord, CloudDatabaseError>>>([this, zoneName = std::move(zoneName),
                                                                    recordType = std::move(recordType),
                                                                    dateField = std::move(dateField), since, limit] {
    std::lock_guard lock(mutex_);
    return doQuery(zoneName, recordType, dateField, since, limit);
  });
}

Task<Result<Ok, CloudDatabaseError>> SQLiteCloudDatabase::saveSubscriptions(
    std::vector<CloudSubscription> subscriptions) {
  return run<Ok>([this, subscriptions = std::move(subscriptions)] {
    std::lock_guard lock(mutex_);
    return doSaveSubscriptions(subscriptions);
  });
}

void SQLiteCloudDatabase::setChangeHandler(ChangeHandler handler) { changeHandlers_.set(std::move(handler)); }

bool SQLiteCloudDatabase::zoneExists(const std::string& zone) {
  // Called by the `do...` methods, which run with `mutex_` held, so it does not lock by itself.
  Statement s(db_, "SELECT 1 FROM zones WHERE name = ?1");
  if (!s.ok()) return false;
  s.bind(1, zone);
  return s.step() == SQLITE_ROW;
}

Result<Ok, CloudDatabaseError> SQLiteCloudDatabase::doSaveZone(const std::string& zone) {
  // A zone that exists is left alone and counts as success, so saving a zone twice is no error.
  Statement s(db_, "INSERT OR IGNORE INTO zones(name) VALUES (?1)");
  if (!s.ok()) return sqliteFailure(db_);
  s.bind(1, zone);
  if (s.step() != SQLITE_DONE) return sqliteFailure(db_);
  return Ok{};
}

// A missing zone and a missing record give different errors, so the zone is looked up first.
// Without `maxBytes` the size is not checked.
Result<CloudRecord, CloudDatabaseError> SQLiteCloudDatabase::doFetch(const std::string& zone, const std::string& name,
                                                                     std::optional<std::size_t> maxBytes) {
  if (!zoneExists(zone))
    return CloudDatabaseError{CloudDatabaseError::Code::zoneNotFound, "Zone not found", std::nullopt};
  bool failed = false;
  auto record = recordHeader(db_, zone, name, failed);
  if (failed) return sqliteFailure(db_);
  if (!record) return CloudDatabaseError{CloudDatabaseError::Code::unknownItem, "Record not found", std::nullopt};
  if (maxBytes) {
    // The length of a value is kept before it in the file: it is told without reading the value.
    Statement s(db_, "SELECT coalesce(sum(length(blob_value)), 0) FROM fields WHERE zone = ?1 AND name = ?2");
    if (!s.ok()) return sqliteFailure(db_);
    s.bind(1, zone);
    s.bind(2, name);
    // This aggregate gives exactly one row even for a record without fields, so anything else is a
    // failure.
    if (s.step() != SQLITE_ROW) return sqliteFailure(db_);
    // The limit itself is allowed: with `maxBytes` 1000, blobs of 600 and 400 bytes are loaded,
    // while 600 and 401 are too large. The sign is tested first, as the cast would turn a negative
    // sum into a huge one.
    if (s.integer(0) < 0 || static_cast<std::uint64_t>(s.integer(0)) > *maxBytes) return tooLarge(*maxBytes, *record);
  }
  if (!loadFields(db_, zone, *record)) return sqliteFailure(db_);
  return *record;
}

// Runs check, writes and deletions in one transaction, so the batch is stored completely or not at
// all. A refusal by the check is not an error of the call: it comes back as a successful result in
// which every record has failed. `firedSubscriptions` is filled only after the commit.
Result<CloudDatabase::SaveResults, CloudDatabaseError> SQLiteCloudDatabase::doSave(
    const std::string& zone, const std::vector<CloudRecord>& records, const std::vector<std::string>& deletions,
    CloudSavePolicy policy, std::vector<std::string>& firedSubscriptions) {
  if (!zoneExists(zone))
    return CloudDatabaseError{CloudDatabaseError::Code::zoneNotFound, "Zone not found", std::nullopt};
  // IMMEDIATE takes the write lock before the first read. Otherwise another connection could
  // change a record between the check of its tag and the write.
  if (!exec(db_, "BEGIN IMMEDIATE")) return sqliteFailure(db_);
  // Callers pass a finished error, so its message was read before ROLLBACK can replace it.
  auto rollback = [&](CloudDatabaseError error) -> Result<SaveResults, CloudDatabaseError> {
    exec(db_, "ROLLBACK");
    return error;
  };

  auto checked = checkBatch(db_, zone, records, policy);
  if (!checked) return rollback(checked.error());
  if (const auto& refusal = checked.value().refusal) {
    exec(db_, "ROLLBACK");
    return refuseBatch(records, *refusal);
  }
  // Has the same length as `records` here, since a refusal has already returned.
  const auto& stored = checked.value().stored;

  SaveResults results;
  std::set<std::string> createdTypes;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A stored record keeps its creation date; a new one gets the current time. `writeRecord` puts
    // the same date into the record it returns.
    const Date created = stored[i] && stored[i]->creationDate ? *stored[i]->creationDate : now_();
    auto saved = writeRecord(db_, zone, records[i], policy, created);
    if (!saved) return rollback(saved.error());
    // Only types of records that were not stored before are noted, as creation subscriptions must
    // not fire for updates.
    if (!stored[i]) createdTypes.insert(records[i].recordType);
    results.emplace_back(records[i].recordName, std::move(saved).value());
  }
  // Deletions follow the writes, so a name that is both saved and deleted in one batch ends up
  // deleted.
  for (const auto& name : deletions) {
    if (!deleteRecord(db_, zone, name)) return rollback(sqliteFailure(db_));
  }
  // A commit that fails, as when the database is busy, can leave the transaction open; without a
  // rollback the next BEGIN would fail.
  if (!exec(db_, "COMMIT")) return rollback(sqliteFailure(db_));
  // An empty batch changes nothing and so fires nothing, not even the database subscriptions.
  if (!records.empty() || !deletions.empty()) firedSubscriptions = subscriptionsFiredBy(db_, zone, createdTypes);
  return results;
}

Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError> SQLiteCloudDatabase::doQuery(
    const std::string& zone, const std::string& type, const std::string& dateField, Date since, std::int64_t limit) {
  if (!zoneExists(zone))
    return CloudDatabaseError{CloudDatabaseError::Code::zoneNotFound, "Zone not found", std::nullopt};
  // The join keeps only records that hold `dateField` as a date; others are left out. A date equal
  // to `since` is included, and records with equal dates are ordered by their row number, which
  // keeps the order stable.
  Statement s(db_,
              "SELECT r.name, r.change_tag, r.created_at FROM records r JOIN fields f"
              " ON f.zone = r.zone AND f.name = r.name AND f.key = ?3 AND f.kind = ?4"
              " WHERE r.zone = ?1 AND r.type = ?2 AND f.real_value >= ?5"
              " ORDER BY f.real_value ASC, r.rowid ASC LIMIT ?6");
  // A second statement is needed because `s` is still in the middle of its rows while the fields
  // of each record are read.
  Statement fields(db_, kFieldsOfRecord);
  if (!s.ok() || !fields.ok()) return sqliteFailure(db_);
  s.bind(1, zone);
  s.bind(2, type);
  s.bind(3, dateField);
  s.bind(4, std::int64_t{kDate});
  s.bind(5, since.secondsSince1970);
  // SQLite takes a negative LIMIT as no limit at all, so -1 becomes 0 and gives no rows.
  s.bind(6, std::max<std::int64_t>(limit, 0));
  std::vector<Result<CloudRecord, CloudDatabaseError>> out;
  for (int rc = s.step(); rc != SQLITE_DONE; rc = s.step()) {
    // An error of the query itself discards the records read so far.
    if (rc != SQLITE_ROW) return sqliteFailure(db_);
    CloudRecord r;
    r.recordType = type;
    r.recordName = s.text(0);
    r.changeTag = s.text(1);
    r.creationDate = Date(s.real(2));
    if (!loadFields(fields, zone, r)) {
      // Trouble with the fields of one record becomes that record's entry, and the query goes on
      // with the next.
      out.emplace_back(sqliteFailure(db_));
    } else {
      out.emplace_back(std::move(r));
    }
  }
  return out;
}

Result<Ok, CloudDatabaseError> SQLiteCloudDatabase::doSaveSubscriptions(
    const std::vector<CloudSubscription>& subscriptions) {
  // One transaction covers the list, so either all subscriptions are stored or none.
  if (!exec(db_, "BEGIN IMMEDIATE")) return sqliteFailure(db_);
  for (const auto& sub : subscriptions) {
    // A subscription with an id already stored replaces the old one, so saving the same list again
    // adds no duplicates.
    Statement s(db_, "INSERT OR REPLACE INTO subscriptions(id, kind, record_type, zone) VALUES (?1, ?2, ?3, ?4)");
    if (!s.ok()) {
      exec(db_, "ROLLBACK");
      return sqliteFailure(db_);
    }
    s.bind(1, sub.subscriptionID);
    // Stored as the number of the enumerator, which `subscriptionsFiredBy` compares with later;
    // renumbering the kinds would change the meaning of stored rows.
    s.bind(2, static_cast<std::int64_t>(sub.kind));
    s.bind(3, sub.recordType);
    s.bind(4, sub.zoneName);
    if (s.step() != SQLITE_DONE) {
      exec(db_, "ROLLBACK");
      return sqliteFailure(db_);
    }
  }
  if (!exec(db_, "COMMIT")) {
    // Ends the transaction that a failed COMMIT may leave open, so that later requests on this
    // connection can begin their own.
    exec(db_, "ROLLBACK");
    return sqliteFailure(db_);
  }
  return Ok{};
}

}  // namespace brelt
