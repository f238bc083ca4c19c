#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Date.h"
#include "base/Executor.h"
#include "base/WorkerPool.h"
#include "core/sync/CloudDatabase.h"

namespace brelt {

namespace postgres {
class PostgresSession;
class PostgresNoticeListener;
}  // namespace postgres

/// How long a PostgresCloudDatabase waits.
struct PostgresCloudTimeouts {
  /// libpq's connect_timeout, unless the connection string gives one.
  int connectSeconds = 10;
  /// The server's statement_timeout, and how long a transaction may sit idle on the server.
  int statementMilliseconds = 15'000;
  /// How long the client waits for any answer before it gives up on the connection.
  int answerMilliseconds = 20'000;
};

/// The private database on a PostgreSQL server that a person's machines share. The server is
/// chosen by a libpq connection string or service name; host, port, user, TLS mode and password
/// come from libpq's own files (pg_service.conf, .pgpass), never from Brelt's: a configured string
/// that holds a password is refused, and the string is never put into a description.
///
/// The tables live in the schema "brelt", created and versioned on first use. Every row carries
/// its owner, the database role, and row-level security lets each role see only its own rows, so
/// several people may share one server. Only parameterised statements carry values.
///
/// Every request runs on the worker pool and resumes on the executor. One connection, guarded by a
/// lock, opened on first use; a request that loses it, or waits longer than its time-out, fails
/// with a description and drops the connection, and the next request connects again. A save is one
/// transaction: it is stored whole or not at all.
class PostgresCloudDatabase final : public CloudDatabase {
 public:
  using NowProvider = std::function<Date()>;

  struct OpenError {
    std::string description;
    friend bool operator==(const OpenError&, const OpenError&) = default;
  };

  using Timeouts = PostgresCloudTimeouts;

  /// The defaults key (or bundle-info.json key) naming the server: a connection string or a
  /// service name. Without it the embedded SQLite file is used.
  static constexpr std::string_view configurationKey = "BreltCloudDatabase";
  /// The version of the tables this Brelt writes; a server with a newer one is refused.
  static constexpr std::int64_t schemaVersion = 1;

  /// The libpq connection string for `configured`: a bare name becomes "service=<name>". Refuses a
  /// string libpq cannot parse and one that holds a password.
  [[nodiscard]] static Result<std::string, OpenError> connectionString(std::string_view configured);

  /// A database for `configured` (see connectionString); it connects on its first request.
  [[nodiscard]] static Result<std::shared_ptr<PostgresCloudDatabase>, OpenError> open(std::string_view configured,
                                                                                      Executor& executor,
                                                                                      WorkerPool& pool, NowProvider now,
                                                                                      Timeouts timeouts = {});

  ~PostgresCloudDatabase() override;
  PostgresCloudDatabase(const PostgresCloudDatabase&) = delete;
  PostgresCloudDatabase& operator=(const PostgresCloudDatabase&) = delete;

  /// Connects (preparing the tables) and reports `available`, or fails with why it cannot.
  Task<Result<CloudAccountStatus, CloudDatabaseError>> accountStatus() override;
  Task<Result<Ok, CloudDatabaseError>> saveZone(std::string zoneName) override;
  Task<Result<CloudRecord, CloudDatabaseError>> fetchRecord(std::string zoneName, std::string recordName) override;
  /// The server tells the length first, in the same statement; a longer record's bytes never come.
  Task<Result<CloudRecord, CloudDatabaseError>> fetchRecordWithin(std::string zoneName, std::string recordName,
                                                                  std::size_t maxBytes) override;
  Task<Result<SaveResults, CloudDatabaseError>> saveAndDeleteRecords(std::string zoneName,
                                                                     std::vector<CloudRecord> records,
                                                                     std::vector<std::string> recordNamesToDelete,
                                                                     CloudSavePolicy policy) override;
  Task<Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError>> queryRecords(
      std::string zoneName, std::string recordType, std::string dateField, Date since, std::int64_t limit) override;
  Task<Result<Ok, CloudDatabaseError>> saveSubscriptions(std::vector<CloudSubscription> subscriptions) override;
  void setChangeHandler(ChangeHandler handler) override;
  /// Every save of records notifies, in its own transaction, the role's channel on the server (the
  /// channel is named after a digest of the role, the notice carries only this object's random
  /// id). A handler starts a thread with a connection of its own that listens on the channel and
  /// calls the handler for every batch of notices of other clients; a connection that cannot be
  /// made, or is lost, is tried again after 0.5 s, then twice as long each time up to 4 s. The
  /// handler is also called each time the connection listens, the first time too: what was saved
  /// before it listened (while the server was down, say) was not heard of. None stops the thread
  /// and waits for it.
  void setRemoteChangeHandler(RemoteChangeHandler handler) override;

  /// The first wait before a lost notice connection is made again, and the longest.
  static constexpr int listenRetryFirstMilliseconds = 500;
  static constexpr int listenRetryMostMilliseconds = 4'000;

 private:
  PostgresCloudDatabase(std::string connectionString, Executor& executor, WorkerPool& pool, NowProvider now,
                        Timeouts timeouts);

  /// Runs `work` on the pool with the lock held and a connected session.
  template <class T, class F>
  Task<Result<T, CloudDatabaseError>> run(F work);
  /// The session, connecting (and preparing the tables) when there is none or it broke. Called
  /// with the lock held.
  Result<postgres::PostgresSession*, CloudDatabaseError> session();

  std::mutex mutex_;
  std::string connectionString_;
  std::unique_ptr<postgres::PostgresSession> session_;
  Executor& executor_;
  WorkerPool& pool_;
  NowProvider now_;
  Timeouts timeouts_;
  CloudChangeHandlerSlot changeHandlers_;
  /// This object's id in the notices it sends, so that its listener passes over its own.
  std::string noticeID_;
  std::mutex listenerMutex_;
  std::unique_ptr<postgres::PostgresNoticeListener> listener_;
};

}  // namespace brelt
