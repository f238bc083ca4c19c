#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/Date.h"
#include "base/Result.h"
#include "base/Task.h"

namespace brelt {

/// The byte content of a record field (distinct from a string field).
struct CloudBytes {
  std::string data;
  friend bool operator==(const CloudBytes&, const CloudBytes&) = default;
};

/// A field value: a string, bytes, a date or an integer number.
using CloudFieldValue = std::variant<std::string, CloudBytes, Date, std::int64_t>;

/// One record of a zone: addressed by its name, typed, with named fields. The database gives each
/// stored record an opaque change tag, new on every save, and keeps its creation date.
struct CloudRecord {
  std::string recordType;
  std::string recordName;
  std::map<std::string, CloudFieldValue> fields;
  std::optional<std::string> changeTag;
  std::optional<Date> creationDate;

  template <class T>
  [[nodiscard]] const T* field(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : std::get_if<T>(&it->second);
  }
  friend bool operator==(const CloudRecord&, const CloudRecord&) = default;
};

/// Why a database request failed. `serverRecordChanged` may carry the record the server holds,
/// `tooLarge` carries it without its fields.
struct CloudDatabaseError {
  /// `tooLarge`: a record's bytes fields together are longer than a fetch allowed.
  enum class Code { unknownItem, zoneNotFound, serverRecordChanged, tooLarge, failure };
  Code code = Code::failure;
  std::string description;
  std::optional<CloudRecord> serverRecord;
  friend bool operator==(const CloudDatabaseError&, const CloudDatabaseError&) = default;
};

enum class CloudAccountStatus { couldNotDetermine, available, restricted, noAccount, temporarilyUnavailable };

/// How a save treats a record that is already stored: `ifServerRecordUnchanged` refuses it unless
/// the saved record carries the stored record's change tag (a new record, without a tag, is refused
/// whenever one is stored); `changedKeys` overwrites the given fields.
enum class CloudSavePolicy { ifServerRecordUnchanged, changedKeys };

/// A push subscription: the whole database, or the creation of records of one type in one zone.
struct CloudSubscription {
  enum class Kind { database, recordCreation };
  std::string subscriptionID;
  Kind kind = Kind::database;
  std::string recordType;  // recordCreation
  std::string zoneName;    // recordCreation
  friend bool operator==(const CloudSubscription&, const CloudSubscription&) = default;
};

/// The private database that cloud sync keeps its records in: custom zones of records with change
/// tags, conditional saves, a date query with a result limit and subscriptions that report changes
/// as callbacks. Every request is a task on the caller's executor; blocking implementations do
/// their work elsewhere and resume there.
class CloudDatabase {
 public:
  /// Per-record outcome of a save, in the order the records were given.
  using SaveResults = std::vector<std::pair<std::string, Result<CloudRecord, CloudDatabaseError>>>;
  /// Called with the subscription id when a change matches a saved subscription. It may be called
  /// from any thread; it should only post to an executor.
  using ChangeHandler = std::function<void(const std::string& subscriptionID)>;

  virtual ~CloudDatabase() = default;

  [[nodiscard]] virtual Task<Result<CloudAccountStatus, CloudDatabaseError>> accountStatus() = 0;
  /// Creates the zone when missing.
  [[nodiscard]] virtual Task<Result<Ok, CloudDatabaseError>> saveZone(std::string zoneName) = 0;
  /// The record, or `unknownItem` / `zoneNotFound`.
  [[nodiscard]] virtual Task<Result<CloudRecord, CloudDatabaseError>> fetchRecord(std::string zoneName,
                                                                                  std::string recordName) = 0;
  /// The record as `fetchRecord` gives it, or `tooLarge` when its bytes fields are longer than
  /// `maxBytes` in all: a record that another client made too large is not read whole where the
  /// database can tell the length first (the default reads it and then tells).
  [[nodiscard]] virtual Task<Result<CloudRecord, CloudDatabaseError>> fetchRecordWithin(std::string zoneName,
                                                                                        std::string recordName,
                                                                                        std::size_t maxBytes) {
    auto record = co_await fetchRecord(std::move(zoneName), std::move(recordName));
    if (record && bytesLength(record.value()) > maxBytes) {
      CloudRecord header = std::move(record).value();
      header.fields.clear();
      co_return tooLarge(maxBytes, std::move(header));
    }
    co_return record;
  }
  /// The length of a record's bytes fields together.
  [[nodiscard]] static std::size_t bytesLength(const CloudRecord& record) {
    std::size_t length = 0;
    for (const auto& [key, value] : record.fields) {
      if (const auto* bytes = std::get_if<CloudBytes>(&value)) length += bytes->data.size();
    }
    return length;
  }
  /// `tooLarge`, carrying the record without its fields (its change tag, so that it can be written over).
  [[nodiscard]] static CloudDatabaseError tooLarge(std::size_t maxBytes, CloudRecord header) {
    return CloudDatabaseError{CloudDatabaseError::Code::tooLarge,
                              "The record is longer than the " + std::to_string(maxBytes) + " bytes asked for",
                              std::move(header)};
  }
  /// Saves all records and deletes the named ones, or does nothing (atomically): when one record is
  /// refused, every one reports an error and nothing is stored or deleted. Saved records come back
  /// with their new change tag; a named record that is not stored is passed over.
  [[nodiscard]] virtual Task<Result<SaveResults, CloudDatabaseError>> saveAndDeleteRecords(
      std::string zoneName, std::vector<CloudRecord> records, std::vector<std::string> recordNamesToDelete,
      CloudSavePolicy policy) = 0;
  /// Saves all records or none (`saveAndDeleteRecords` deleting none).
  [[nodiscard]] Task<Result<SaveResults, CloudDatabaseError>> saveRecords(std::string zoneName,
                                                                          std::vector<CloudRecord> records,
                                                                          CloudSavePolicy policy) {
    return saveAndDeleteRecords(std::move(zoneName), std::move(records), {}, policy);
  }
  /// Records of a type whose date field is at or after `since`, that field ascending, at most
  /// `limit` of them.
  [[nodiscard]] virtual Task<Result<std::vector<Result<CloudRecord, CloudDatabaseError>>, CloudDatabaseError>>
  queryRecords(std::string zoneName, std::string recordType, std::string dateField, Date since, std::int64_t limit) = 0;
  /// Saves (or replaces, by id) the subscriptions.
  [[nodiscard]] virtual Task<Result<Ok, CloudDatabaseError>> saveSubscriptions(
      std::vector<CloudSubscription> subscriptions) = 0;
  /// Where change reports go; none stops them.
  virtual void setChangeHandler(ChangeHandler handler) = 0;

  /// Called when another client saved records into the database (a notice from the server), from
  /// any thread; it should only post to an executor. Several saves may come as one call, and a call
  /// also comes when notices may have been missed (a lost connection made again). Never called for
  /// this database object's own saves. Databases that hear of no other client (the default) never
  /// call it. None stops the calls; once that returns, no call is under way.
  using RemoteChangeHandler = std::function<void()>;
  virtual void setRemoteChangeHandler(RemoteChangeHandler handler) { (void)handler; }
};

/// A database's change handler, set and called from any thread. The handler runs outside the lock,
/// so that it may ask the database again.
class CloudChangeHandlerSlot {
 public:
  void set(CloudDatabase::ChangeHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  void notify(const std::vector<std::string>& subscriptionIDs) const {
    CloudDatabase::ChangeHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (!handler) return;
    for (const auto& id : subscriptionIDs) handler(id);
  }

 private:
  mutable std::mutex mutex_;
  CloudDatabase::ChangeHandler handler_;
};

}  // namespace brelt
