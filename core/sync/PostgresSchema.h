#pragma once

// The sync tables on the server: created on first use and versioned.

#include "base/Result.h"
#include "core/sync/CloudDatabase.h"

namespace brelt::postgres {

class PostgresSession;

/// Creates the tables on first use; refuses tables of a newer Brelt.
Result<Ok, CloudDatabaseError> prepareSchema(PostgresSession& session);

}  // namespace brelt::postgres
