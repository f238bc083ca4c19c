#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/Date.h"
#include "base/Executor.h"
#include "base/WorkerPool.h"
#include "core/sync/CloudDatabase.h"

struct sqlite3;

namespace brelt {

/// The embedded private database: one SQLite file (mode 0600, in a folder of mode 0700) or, for
/// tests, an in-memory SQLite database. Only parameterised statements touch it. Its account is
/// always available.
///
/// With an executor and a worker pool, every request runs on the pool and resumes on the executor;
/// without them (the in-memory form) requests run inline. One connection, guarded by a lock.
class SQLiteCloudDatabase final : public CloudDatabase {
 public:
  using NowProvider = std::function<Date()>;

  struct OpenError {
    std::string description;
    friend bool operator==(const OpenError&, const OpenError&) = default;
  };

  /// Opens (creating when missing) the file; refuses a symbolic link and anything but a regular file.
  [[nodiscard]] static Result<std::shared_ptr<SQLiteCloudDatabase>, OpenError> open(const std::filesystem::path& file,
                                                                                    Executor& executor,
                                                                                    WorkerPool& pool, NowProvider now);
  /// A private in-memory database whose requests complete inline.
  [[nodiscard]] static std::shared_ptr<SQLiteCloudDatabase> openInMemory(NowProvider now);

  /// "<data folder>/sync.sqlite3".
  [[nodiscard]] static std::filesystem::path defaultFile(const std::filesystem::path& appSupportDirectory);
  /// Where versions before it kept the file, in a folder of the data folder.
  [[nodiscard]] static std::filesystem::path earlierDefaultFile(const std::filesystem::path& appSupportDirectory);

  /// Brings the file an earlier version kept at `earlier` to `current`, once. Only the earlier file:
  /// it is renamed. Both: the records only the earlier one holds are copied into the current one in
  /// one transaction (where both hold a record, the current file's stays: it is the one in use), and
  /// the earlier file is removed after that transaction. The earlier folder goes when left empty.
  /// Nothing is removed before its contents are in `current`; a link, a foreign file or one that is
  /// not a database is refused and left where it is. Answers whether there was an earlier file.
  [[nodiscard]] static Result<bool, OpenError> adoptEarlierFile(const std::filesystem::path& earlier,
                                                                const std::filesystem::path& current);

  ~SQLiteCloudDatabase() override;
  SQLiteCloudDatabase(const SQLiteCloudDatabase&) = delete;
  SQLiteCloudDatabase& operator=(const SQLiteCloudDatabase&) = delete;

  Task<Result<CloudAccountStatus, CloudDatabaseError>> accountStatus() override;
  Task<Result<Ok, CloudDatabaseError>> saveZone(std::string zoneName) override;
  Task<Result<CloudRecord, CloudDatabaseError>> fetchRecord(std::string zoneName, std::string recordName) override;
  /// Tells the length from the file before reading any field.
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

 private:
  struct Offload {
    Executor& executor;
    WorkerPool& pool;
  };
  SQLiteCloudDatabase(sqlite3* db, std::optional<Offload> offload, NowProvider now);

  /// Runs `work` (which takes the lock itself) where requests run.
  template <class T, class F>
  Task<Result<T, CloudDatabaseError>> run(F work);

  // The blocking bodies; each is called with the lock held.
  Result<Ok, CloudDatabaseError> doSaveZone(const std::string& zone);
  Result<CloudRecord, CloudDatabaseError> doFetch(const std::string& zone, const std::string& name,
                                                  std::optional<std::size_t> maxBytes = std::nullopt);
  Result<SaveResults, CloudDatabaseError> doSave(const std::string& zone, const std::vector<CloudRecord>& records,
                                                 const std::vector<std::string>& deletions, CloudSavePolicy policy,
                                                 std::vector<std::string>& firedSubscriptions);
  Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError> doQuery(
      const std::string& zone, const std::string& type, const std::string& dateField, Date since, std::int64_t limit);
  Result<Ok, CloudDatabaseError> doSaveSubscriptions(const std::vector<CloudSubscription>& subscriptions);
  [[nodiscard]] bool zoneExists(const std::string& zone);

  std::mutex mutex_;
  sqlite3* db_;
  std::optional<Offload> offload_;
  NowProvider now_;
  CloudChangeHandlerSlot changeHandlers_;
};

}  // namespace brelt
