/*
 * Makes sure that the sync tables exist on the server and have exactly the version this program
 * works with. The stored version is read first, without a lock, which is all that happens once the
 * tables are there. If there is none, a transaction takes an advisory lock, reads the version
 * again, and creates the tables and stamps the version together. Whichever way the version was
 * found, it is then compared with the program's own, and a difference in either direction is an
 * error.
 */
#include "core/sync/PostgresSchema.h"

#include "base/NumberFormat.h"
#include "core/sync/PostgresCloudDatabase.h"
#include "core/sync/PostgresSession.h"

namespace brelt::postgres {

namespace {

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

// None means that the tables still have to be made, while an error means that a statement failed;
// prepareSchema creates them only in the first case.
Result<std::optional<std::int64_t>, CloudDatabaseError> storedSchemaVersion(PostgresSession& session) {
  // to_regclass gives null for a missing table where naming it in a query would raise an error.
  // That matters inside the transaction of prepareSchema, which an error would abort, and it is
  // why the version is read in a second statement.
  auto exists = session.exec("SELECT pg_catalog.to_regclass('brelt.meta') IS NOT NULL");
  if (!exists) return exists.error();
  if (exists.value().count() == 0 || !exists.value().boolean(0, 0)) return std::optional<std::int64_t>{};
  auto version = session.exec("SELECT value FROM brelt.meta WHERE key = 'schemaVersion'");
  if (!version) return version.error();
  if (version.value().count() == 0) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(version.value().integer(0, 0));
}

}  // namespace

Result<Ok, CloudDatabaseError> prepareSchema(PostgresSession& session) {
  auto version = storedSchemaVersion(session);
  if (!version) return version.error();
  if (!version.value()) {
    // The steps are in a lambda so that an early return from any of them reaches the one rollback
    // below.
    auto created = [&]() -> Result<Ok, CloudDatabaseError> {
      if (auto begun = session.exec("BEGIN"); !begun) return begun.error();
      // The lock is held until the transaction ends. A second machine waits here while the first
      // creates the tables, then finds the version in the check that follows and creates nothing.
      if (auto locked = session.exec(kSchemaLockStatement); !locked) return locked.error();
      auto again = storedSchemaVersion(session);  // another machine may have been first
      if (!again) return again.error();
      if (again.value()) {
        version = again;
        return Ok{};
      }
      // PostgreSQL runs these CREATE statements as part of the transaction, so the tables and
      // their version appear together at the commit, and a failure halfway leaves neither.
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
  // The value is present here: it was read at the start, read again under the lock, or set after
  // the commit.
  const std::int64_t found = *version.value();
  // Only an equal version passes. If the program were at version 2, tables at 3 would ask for an
  // update of the program, and tables at 1 would be refused below without being changed.
  if (found > PostgresCloudDatabase::schemaVersion) {
    return failure("the sync server's tables are version " + formatInteger(found) + ", newer than this Brelt reads (" +
                   formatInteger(PostgresCloudDatabase::schemaVersion) + "); update Brelt on this machine");
  }
  if (found < PostgresCloudDatabase::schemaVersion) {
    return failure("the sync server's tables are version " + formatInteger(found) + ", which this Brelt cannot update");
  }
  return Ok{};
}

}  // namespace brelt::postgres
