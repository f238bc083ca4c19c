/*
 * Runs statements over one libpq connection in non-blocking mode, so that a deadline bounds the
 * wait for an answer. `connect` opens and configures the session; `exec` and `script` queue a
 * statement and leave it to `answer` to push it out, wait and collect the results. Failed sends,
 * time-outs and broken connections set `lost_`, after which the session must be dropped. Other
 * server errors leave it usable, and `rollback` then ends a transaction left open.
 */
#include "core/sync/PostgresSession.h"

#include <poll.h>

#include <cerrno>

#include "base/NumberFormat.h"
#include "core/sync/PostgresLibrary.h"

namespace brelt::postgres {

CloudDatabaseError failure(std::string description) {
  return CloudDatabaseError{CloudDatabaseError::Code::failure, std::move(description), std::nullopt};
}

CloudDatabaseError zoneNotFound() {
  return CloudDatabaseError{CloudDatabaseError::Code::zoneNotFound, "Zone not found", std::nullopt};
}

/// libpq's messages end in a new line and may go on with hints; the first line says what failed.
std::string firstLine(const char* message) {
  // "FATAL: x\nHINT: y" gives "FATAL: x"; a null message or an empty first line gives the fixed
  // wording.
  std::string text = message == nullptr ? std::string() : std::string(message);
  text = text.substr(0, text.find('\n'));
  return text.empty() ? std::string("no reason given") : text;
}

Result<std::unique_ptr<PostgresSession>, CloudDatabaseError> PostgresSession::connect(
    const std::string& connectionString, const Timeouts& timeouts) {
  // The configured string is expanded in place of "dbname": what it gives overrides the
  // defaults before it, and the encoding after it is Brelt's own.
  const std::string connectTimeout = formatInteger(timeouts.connectSeconds);
  const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding", nullptr};
  const char* values[] = {connectTimeout.c_str(), "brelt", connectionString.c_str(), "UTF8", nullptr};
  if (auto why = libpqLoadError()) return failure("cannot connect to the sync server: " + *why);
  // The final 1 turns on the expansion of "dbname". This call blocks, as non-blocking mode is set
  // only further down.
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (conn == nullptr) return failure("cannot connect to the sync server: out of memory");
  // The session owns `conn` from here on, so the early returns below close it.
  auto session = std::unique_ptr<PostgresSession>(new PostgresSession(conn, timeouts));
  if (PQstatus(conn) != CONNECTION_OK) {
    return failure("cannot connect to the sync server: " + firstLine(PQerrorMessage(conn)));
  }
  if (PQsetnonblocking(conn, 1) != 0) return failure("cannot use the connection to the sync server");
  // The server's notices (a session ended by a restart, say) are not written to our stderr; the
  // errors that matter come back from the request that meets them.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  // Names are looked up in the system catalogue only (every table is named with its schema), and
  // the server ends a statement, or a transaction left open, that outlasts the time-out.
  const std::string statementTimeout = formatInteger(timeouts.statementMilliseconds);
  auto set = session->exec(
      "SELECT pg_catalog.set_config('search_path', 'pg_catalog', false),"
      " pg_catalog.set_config('statement_timeout', $1, false),"
      " pg_catalog.set_config('idle_in_transaction_session_timeout', $1, false)",
      Params().text(statementTimeout));
  if (!set) return set.error();
  return session;
}

PostgresSession::~PostgresSession() { PQfinish(conn_); }

bool PostgresSession::reusable() {
  if (lost_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE) return false;
  // Polling with a zero time-out only looks. Unread data and a closed connection both make the
  // socket ready, and a failed poll also counts as not reusable.
  pollfd fd{PQsocket(conn_), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 0;
}

Result<Rows, CloudDatabaseError> PostgresSession::exec(const char* sql, const Params& params) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (int i = 0; i < params.count(); ++i) {
    const auto& value = params.value(i);
    // A null value is a null pointer; an empty one keeps its pointer, with length 0.
    values.push_back(value ? value->data() : nullptr);
    lengths.push_back(value ? static_cast<int>(value->size()) : 0);
    formats.push_back(1);
  }
  // The last argument asks for binary results, which is what the readers in `Rows` decode.
  if (PQsendQueryParams(conn_, sql, params.count(), params.types(), values.data(), lengths.data(), formats.data(), 1) ==
      0) {
    return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
  }
  return answer();
}

Result<Ok, CloudDatabaseError> PostgresSession::script(const char* sql) {
  // `PQsendQuery` accepts several statements in one text but gives its rows in text form, so they
  // are not handed on.
  if (PQsendQuery(conn_, sql) == 0) {
    return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
  }
  auto rows = answer();
  if (!rows) return rows.error();
  return Ok{};
}

void PostgresSession::rollback() {
  if (lost_ || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
  // Without a successful ROLLBACK the next user of the session would work inside the old
  // transaction.
  if (!exec("ROLLBACK")) lost_ = true;
}

PostgresSession::PostgresSession(PGconn* conn, const Timeouts& timeouts)
    : conn_(conn), answerMilliseconds_(timeouts.answerMilliseconds) {}

CloudDatabaseError PostgresSession::lose(std::string description) {
  lost_ = true;
  return failure(std::move(description));
}

bool PostgresSession::wait(short events, SteadyClock::time_point deadline) {
  for (;;) {
    // Worked out anew on each turn, so an interrupted poll does not extend the wait. Less than a
    // whole millisecond left counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    pollfd fd{PQsocket(conn_), events, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

Result<Rows, CloudDatabaseError> PostgresSession::answer() {
  // One deadline covers sending and all results together, not each wait by itself.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(answerMilliseconds_);
  // 30000 reads as "30 s", 1500 as "1500 ms".
  const std::string timedOut = "the sync server did not answer within " +
                               (answerMilliseconds_ % 1000 == 0 ? formatInteger(answerMilliseconds_ / 1000) + " s"
                                                                : formatInteger(answerMilliseconds_) + " ms");
  for (int left = PQflush(conn_); left != 0; left = PQflush(conn_)) {
    if (left < 0) return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
    // Input is awaited too: a server blocked on sending to us may not read the rest of our
    // statement until we take what it sent.
    if (!wait(POLLOUT | POLLIN, deadline)) return lose(timedOut);
    if (PQconsumeInput(conn_) == 0) {
      return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
    }
  }
  std::optional<Rows> rows;
  std::optional<CloudDatabaseError> error;
  for (;;) {
    while (PQisBusy(conn_) != 0) {
      if (!wait(POLLIN, deadline)) return lose(timedOut);
      if (PQconsumeInput(conn_) == 0) {
        return lose("lost the connection to the sync server: " + firstLine(PQerrorMessage(conn_)));
      }
    }
    // Results are read up to the null that ends them, even after an error; libpq accepts no new
    // statement before that.
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) break;
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      // A later result replaces an earlier one, which `Rows` then frees.
      rows.emplace(result);
    } else {
      // The description copies its texts out of the result, so the result can be cleared right
      // after.
      if (!error) error = describe(result);
      PQclear(result);
    }
  }
  if (PQstatus(conn_) != CONNECTION_OK) lost_ = true;
  if (error) return *error;
  if (!rows) return lose("the sync server sent no answer");
  return std::move(*rows);
}

CloudDatabaseError PostgresSession::describe(const PGresult* result) {
  // Errors that libpq makes itself carry no SQLSTATE; the code is then empty and falls through to
  // the general description.
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const std::string code = state == nullptr ? std::string() : std::string(state);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const std::string message = primary != nullptr ? std::string(primary) : firstLine(PQresultErrorMessage(result));
  if (code == "57014") return failure("the sync server stopped a statement at its time-out: " + message);
  // "57P01" (the server is shutting down) marks the session lost, while "57014" above, a cancelled
  // statement, leaves the connection usable.
  if (code.starts_with("57P") || code.starts_with("08")) {
    return lose("lost the connection to the sync server: " + message);
  }
  if (code == "42501" || code.starts_with("28")) return failure("the sync server refused access: " + message);
  return failure("sync server error: " + message);
}

}  // namespace brelt::postgres
