/*
 * Turns each database request into a job on the worker pool that takes the lock, gets the one
 * shared session, runs its statements and hands the result back on the executor. The session is
 * opened by the first request that needs it and dropped once lost; the failed request is not
 * repeated, but the next one connects anew. Saving records takes the same steps without the common
 * helper, because change handlers must run after the lock is released. Listening for other
 * clients' saves is separate, with its own lock and listener object, tied to the saves by the
 * notice id.
 */
#include "core/sync/PostgresCloudDatabase.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

#include "base/Text.h"
#include "core/sync/PostgresLibrary.h"
#include "core/sync/PostgresNoticeListener.h"
#include "core/sync/PostgresRecords.h"
#include "core/sync/PostgresSchema.h"
#include "core/sync/PostgresSession.h"

namespace brelt {

namespace {

using postgres::Params;
using postgres::PostgresSession;
using Session = postgres::PostgresSession;
using Records = postgres::StoredRecords;

/// Runs `work` on the pool and resumes on the executor. A coroutine that takes its work ready-made:
/// it builds no lambda around its own parameters.
template <class T, class F>
Task<Result<T, CloudDatabaseError>> runOnPool(Executor& executor, WorkerPool& pool, F work) {
  // A default stop token can never be asked to stop, so a request cannot be cancelled through it.
  // An outcome without a value is turned into an ordinary database failure, which leaves callers
  // one error type to handle.
  auto result = co_await offload(pool, executor, std::stop_token{}, std::move(work));
  if (!result) co_return postgres::failure("the database request was dropped");
  co_return std::move(result).value();
}

}  // namespace

void PostgresCloudDatabase::setRemoteChangeHandler(RemoteChangeHandler handler) {
  // Outlives the locked block below, so that waiting for the old listener's thread does not hold
  // up others who need `listenerMutex_`.
  std::unique_ptr<postgres::PostgresNoticeListener> old;
  {
    std::lock_guard lock(listenerMutex_);
    old = std::move(listener_);
    // With an empty handler `listener_` stays null after the move above, which is how listening is
    // switched off.
    if (handler) {
      // A connect time-out of zero or less is raised to one second; to libpq such a value means
      // waiting without end.
      listener_ = std::make_unique<postgres::PostgresNoticeListener>(
          connectionString_, std::max(timeouts_.connectSeconds, 1), noticeID_, std::move(handler));
    }
  }
  old.reset();  // stops and waits for the thread, outside the lock
}

Result<std::string, PostgresCloudDatabase::OpenError> PostgresCloudDatabase::connectionString(
    std::string_view configured) {
  std::string text(configured);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return OpenError{"no sync server is configured"};
  // Only letters, digits, dot, underscore and hyphen make a bare name: "home" becomes
  // "service=home", while "host=db" has an equals sign and is kept as it is. A name with a space
  // around it is not bare either.
  const bool bareName =
      !text.empty() &&
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == std::string::npos;
  if (bareName) text = "service=" + text;
  // Asked before parsing, because without the library the parse call also returns null, and the
  // user would be told that the string is unreadable instead of why libpq did not load.
  if (auto why = libpqLoadError()) return OpenError{"the sync server cannot be used: " + *why};
  // libpq's own message may quote the string: it is not passed on.
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &message);
  if (message != nullptr) PQfreemem(message);
  if (options == nullptr) return OpenError{"the sync server's connection string cannot be read"};
  bool hasPassword = false;
  // Checks the parsed options rather than the text, so a password is found in the URI form as well
  // as in the keyword form. The array ends at an entry with a null keyword. Parsing fills in no
  // defaults, so a password kept in libpq's own files does not count, nor does an empty one.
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
  // Nothing has been connected yet: success means only that the string was accepted, and an
  // unreachable server shows at the first request. Plain `new` is used because `std::make_shared`
  // cannot reach the private constructor.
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

// Ends the listener's thread while the other members still exist.
PostgresCloudDatabase::~PostgresCloudDatabase() { setRemoteChangeHandler(nullptr); }

// The pointer returned belongs to `session_` and is good only while the caller holds `mutex_`. A
// new connection is stored only after its tables are prepared; if that fails it is discarded, and
// the next request starts again from connecting.
Result<postgres::PostgresSession*, CloudDatabaseError> PostgresCloudDatabase::session() {
  if (session_ && !session_->reusable()) session_.reset();
  if (!session_) {
    auto connected = PostgresSession::connect(connectionString_, timeouts_);
    if (!connected) return connected.error();
    if (auto prepared = postgres::prepareSchema(*connected.value()); !prepared) return prepared.error();
    session_ = std::move(connected).value();
  }
  return session_.get();
}

template <class T, class F>
Task<Result<T, CloudDatabaseError>> PostgresCloudDatabase::run(F work) {
  // The lock is taken inside the job, so waiting for another request blocks a pool thread and not
  // the caller. The job captures a plain `this`, so the object has to outlive its requests.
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
  // Available once a session is had. (Through run<Ok>: g++ 12 at -O2 takes the move of a
  // Result<CloudAccountStatus, …> out of the pool's job for a read of an unset variant member.)
  auto reached = co_await run<Ok>([](Session&) -> Result<Ok, CloudDatabaseError> { return Ok{}; });
  if (!reached) co_return reached.error();
  co_return CloudAccountStatus::available;
}

Task<Result<Ok, CloudDatabaseError>> PostgresCloudDatabase::saveZone(std::string zoneName) {
  return run<Ok>([zoneName = std::move(zoneName)](Session& session) -> Result<Ok, CloudDatabaseError> {
    // A zone that already exists is left alone and still counts as saved, so callers may repeat
    // this.
    auto saved =
        session.exec("INSERT INTO brelt.zones(name) VALUES ($1) ON CONFLICT DO NOTHING", Params().text(zoneName));
    if (!saved) return saved.error();
    return Ok{};
  });
}

Task<Result<CloudRecord, CloudDatabaseError>> PostgresCloudDatabase::fetchRecord(std::string zoneName,
                                                                                 std::string recordName) {
  return run<CloudRecord>([zoneName = std::move(zoneName), recordName = std::move(recordName)](Session& session) {
    return postgres::loadRecord(session, zoneName, recordName);
  });
}

Task<Result<CloudRecord, CloudDatabaseError>> PostgresCloudDatabase::fetchRecordWithin(std::string zoneName,
                                                                                       std::string recordName,
                                                                                       std::size_t maxBytes) {
  return run<CloudRecord>(
      [zoneName = std::move(zoneName), recordName = std::move(recordName), maxBytes](Session& session) {
        return postgres::loadRecord(session, zoneName, recordName, maxBytes);
      });
}

Task<Result<CloudDatabase::SaveResults, CloudDatabaseError>> PostgresCloudDatabase::saveAndDeleteRecords(
    std::string zoneName, std::vector<CloudRecord> records, std::vector<std::string> recordNamesToDelete,
    CloudSavePolicy policy) {
  return runOnPool<SaveResults>(
      executor_, pool_,
      [this, zoneName = std::move(zoneName), records = std::move(records), deletions = std::move(recordNamesToDelete),
       policy]() -> Result<SaveResults, CloudDatabaseError> {
        // Declared outside the inner lambda so that it survives the lock's scope: the save
        // receives it under the lock, and the handlers are notified from it afterwards. When no
        // session can be had it stays empty. The notification happens on the pool's thread, before
        // the caller gets its result.
        std::vector<std::string> fired;
        Result<SaveResults, CloudDatabaseError> saved = [&]() -> Result<SaveResults, CloudDatabaseError> {
          std::lock_guard lock(mutex_);
          auto current = session();
          if (!current) return current.error();
          auto result =
              postgres::saveRecords(*current.value(), zoneName, records, deletions, policy, now_(), noticeID_, fired);
          if (session_->lost()) session_.reset();
          return result;
        }();
        changeHandlers_.notify(fired);  // outside the lock: a handler may well ask the database again
        return saved;
      });
}

// The outer result fails the query as a whole; the inner ones let a single record carry an error
// while the others still arrive.
Task<Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError>>
PostgresCloudDatabase::queryRecords(std::string zoneName, std::string recordType, std::string dateField, Date since,
                                    std::int64_t limit) {
  return run<Records>([zoneName = std::move(zoneName), recordType = std::move(recordType),
                       dateField = std::move(dateField), since, limit](Session& session) {
    return postgres::queryRecords(session, zoneName, recordType, dateField, since, limit);
  });
}

Task<Result<Ok, CloudDatabaseError>> PostgresCloudDatabase::saveSubscriptions(
    std::vector<CloudSubscription> subscriptions) {
  return run<Ok>([subscriptions = std::move(subscriptions)](Session& session) {
    return postgres::saveSubscriptions(session, subscriptions);
  });
}

// These handlers are notified by this object's own saves; changes by other clients go to the
// remote change handler.
void PostgresCloudDatabase::setChangeHandler(ChangeHandler handler) { changeHandlers_.set(std::move(handler)); }

}  // namespace brelt
