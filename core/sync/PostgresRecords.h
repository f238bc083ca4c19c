#pragma once

// The records, their fields and the subscriptions as rows of the sync tables: each operation in
// statements over one session.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Date.h"
#include "base/Result.h"
#include "core/sync/CloudDatabase.h"

namespace brelt::postgres {

class PostgresSession;

using StoredRecords = std::vector<Result<CloudRecord, CloudDatabaseError>>;

/// The stored record, `unknownItem` or `zoneNotFound`, in one statement; with `maxBytes`, `tooLarge`
/// when its bytes fields are longer in all (their bytes are then not sent).
Result<CloudRecord, CloudDatabaseError> loadRecord(PostgresSession& session, const std::string& zone,
                                                   const std::string& name,
                                                   std::optional<std::size_t> maxBytes = std::nullopt);
/// Saves the records and deletes the named ones in one transaction that also announces the save on
/// the role's channel (with `noticeID`); `fired` receives the subscriptions the committed save fires.
Result<CloudDatabase::SaveResults, CloudDatabaseError> saveRecords(PostgresSession& session, const std::string& zone,
                                                                   const std::vector<CloudRecord>& records,
                                                                   const std::vector<std::string>& deletions,
                                                                   CloudSavePolicy policy, Date now,
                                                                   const std::string& noticeID,
                                                                   std::vector<std::string>& fired);
/// Records of a type whose date field is at or after `since`, that field ascending, at most `limit`.
Result<StoredRecords, CloudDatabaseError> queryRecords(PostgresSession& session, const std::string& zone,
                                                       const std::string& type, const std::string& dateField,
                                                       Date since, std::int64_t limit);
/// Saves (or replaces, by id) the subscriptions in one transaction.
Result<Ok, CloudDatabaseError> saveSubscriptions(PostgresSession& session,
                                                 const std::vector<CloudSubscription>& subscriptions);

}  // namespace brelt::postgres
