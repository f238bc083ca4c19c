/*
 * Puts call counts and queued failures in front of an in-memory SQLite database. Each operation
 * first asks take for a failure and returns it without touching the storage; otherwise the
 * arguments move on to the storage and its answer comes back unchanged. The account status is the
 * exception, answered from a member.
 */
#include "core/sync/InMemoryCloudDatabase.h"

namespace brelt {

InMemoryCloudDatabase::InMemoryCloudDatabase(std::function<Date()> now)
    : storage_(SQLiteCloudDatabase::openInMemory(std::move(now))) {}

// Counts the call before looking for a failure, so failed calls count too. Each call uses up one
// queued failure, oldest first: with two queued, the first two calls fail and the third goes
// through.
std::optional<CloudDatabaseError> InMemoryCloudDatabase::take(Operation operation) {
  ++counts_[operation];
  auto& queue = failures_[operation];
  if (queue.empty()) return std::nullopt;
  // The error is moved out first, because pop_front destroys its slot.
  CloudDatabaseError error = std::move(queue.front());
  queue.pop_front();
  return error;
}

Task<Result<CloudAccountStatus, CloudDatabaseError>> InMemoryCloudDatabase::accountStatus() {
  if (auto error = take(Operation::accountStatus)) co_return *error;
  co_return accountStatus_;
}

Task<Result<Ok, CloudDatabaseError>> InMemoryCloudDatabase::saveZone(std::string zoneName) {
  if (auto error = take(Operation::saveZone)) co_return *error;
  co_return co_await storage_->saveZone(std::move(zoneName));
}

Task<Result<CloudRecord, CloudDatabaseError>> InMemoryCloudDatabase::fetchRecord(std::string zoneName,
                                                                                 std::string recordName) {
  if (auto error = take(Operation::fetchRecord)) co_return *error;
  co_return co_await storage_->fetchRecord(std::move(zoneName), std::move(recordName));
}

Task<Result<CloudRecord, CloudDatabaseError>> InMemoryCloudDatabase::fetchRecordWithin(std::string zoneName,
                                                                                       std::string recordName,
                                                                                       std::size_t maxBytes) {
  // Shares its count and failure queue with fetchRecord, so a failure queued there hits whichever
  // of the two fetches comes next.
  if (auto error = take(Operation::fetchRecord)) co_return *error;
  co_return co_await storage_->fetchRecordWithin(std::move(zoneName), std::move(recordName), maxBytes);
}

Task<Result<CloudDatabase::SaveResults, CloudDatabaseError>> InMemoryCloudDatabase::saveAndDeleteRecords(
    std::string zoneName, std::vector<CloudRecord> records, std::vector<std::string> recordNamesToDelete,
    CloudSavePolicy policy) {
  if (auto error = take(Operation::saveRecords)) co_return *error;
  // Sizes are read before the vectors are moved away. The totals cover what is handed to the
  // storage, even if it then refuses the save, but not calls that a queued failure stopped.
  savedRecords_ += static_cast<std::int64_t>(records.size());
  deletedRecords_ += static_cast<std::int64_t>(recordNamesToDelete.size());
  co_return co_await storage_->saveAndDeleteRecords(std::move(zoneName), std::move(records),
                                                    std::move(recordNamesToDelete), policy);
}

Task<Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError>>
InMemoryCloudDatabase::queryRecords(std::string zoneName, std::string recordType, std::string dateField, Date since,
                                    std::int64_t limit) {
  // A queued failure fails the whole query; errors for single records can come only from the
  // storage, inside the returned list.
  if (auto error = take(Operation::queryRecords)) co_return *error;
  co_return co_await storage_->queryRecords(std::move(zoneName), std::move(recordType), std::move(dateField), since,
                                            limit);
}

Task<Result<Ok, CloudDatabaseError>> InMemoryCloudDatabase::saveSubscriptions(
    std::vector<CloudSubscription> subscriptions) {
  if (auto error = take(Operation::saveSubscriptions)) co_return *error;
  co_return co_await storage_->saveSubscriptions(std::move(subscriptions));
}

}  // namespace brelt
