#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "core/sync/CloudDatabase.h"
#include "core/sync/SQLiteCloudDatabase.h"

namespace brelt {

/// A private database in memory whose requests complete at once, with fault injection: a chosen
/// account status, and errors handed to the next requests of an operation instead of running them.
/// For tests of everything that sits on a `CloudDatabase`.
class InMemoryCloudDatabase final : public CloudDatabase {
 public:
  enum class Operation { accountStatus, saveZone, fetchRecord, saveRecords, queryRecords, saveSubscriptions };

  explicit InMemoryCloudDatabase(std::function<Date()> now);

  void setAccountStatus(Result<CloudAccountStatus, CloudDatabaseError> status) { accountStatus_ = std::move(status); }
  /// The next request of `operation` fails with `error` without running (queued per operation).
  void failNext(Operation operation, CloudDatabaseError error) { failures_[operation].push_back(std::move(error)); }
  /// How many requests of `operation` were made, failed ones included.
  [[nodiscard]] std::int64_t requestCount(Operation operation) const {
    auto it = counts_.find(operation);
    return it == counts_.end() ? 0 : it->second;
  }

  /// How many records the saves carried, and how many the saves named to delete, in all.
  [[nodiscard]] std::int64_t savedRecordCount() const { return savedRecords_; }
  [[nodiscard]] std::int64_t deletedRecordCount() const { return deletedRecords_; }

  Task<Result<CloudAccountStatus, CloudDatabaseError>> accountStatus() override;
  Task<Result<Ok, CloudDatabaseError>> saveZone(std::string zoneName) override;
  Task<Result<CloudRecord, CloudDatabaseError>> fetchRecord(std::string zoneName, std::string recordName) override;
  /// Counted as a `fetchRecord`.
  Task<Result<CloudRecord, CloudDatabaseError>> fetchRecordWithin(std::string zoneName, std::string recordName,
                                                                  std::size_t maxBytes) override;
  Task<Result<SaveResults, CloudDatabaseError>> saveAndDeleteRecords(std::string zoneName,
                                                                     std::vector<CloudRecord> records,
                                                                     std::vector<std::string> recordNamesToDelete,
                                                                     CloudSavePolicy policy) override;
  Task<Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError>> queryRecords(
      std::string zoneName, std::string recordType, std::string dateField, Date since, std::int64_t limit) override;
  Task<Result<Ok, CloudDatabaseError>> saveSubscriptions(std::vector<CloudSubscription> subscriptions) override;
  void setChangeHandler(ChangeHandler handler) override { storage_->setChangeHandler(std::move(handler)); }

 private:
  /// Counts the request and takes its injected failure, if any.
  std::optional<CloudDatabaseError> take(Operation operation);

  std::shared_ptr<SQLiteCloudDatabase> storage_;
  Result<CloudAccountStatus, CloudDatabaseError> accountStatus_ = CloudAccountStatus::available;
  std::map<Operation, std::deque<CloudDatabaseError>> failures_;
  std::map<Operation, std::int64_t> counts_;
  std::int64_t savedRecords_ = 0;
  std::int64_t deletedRecords_ = 0;
};

}  // namespace brelt
