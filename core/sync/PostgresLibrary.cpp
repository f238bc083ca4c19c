// libpq, loaded on first use. Only a sync pass through a PostgreSQL server needs it, and linking it
// at start-up maps the Kerberos, LDAP and TLS libraries it pulls in before the first window. The
// functions Brelt calls are defined here under libpq's own names and forward to the library once
// it is loaded; while it cannot be loaded they fail as libpq fails (no connection, a bad status),
// and `libpqLoadError` says why.
#include "core/sync/PostgresLibrary.h"

#include <libpq-fe.h>

#include "base/LazyLibrary.h"

namespace {

constexpr brelt::LazyLibrary kLibpq("libpq.so.5");

}  // namespace

std::optional<std::string> brelt::libpqLoadError() { return kLibpq.loadError(); }

BRELT_LAZY_FORWARD(kLibpq, PGconn*, PQconnectdbParams,
                   (const char* const* keywords, const char* const* values, int expandDbname),
                   (keywords, values, expandDbname), nullptr)
BRELT_LAZY_FORWARD(kLibpq, PGconn*, PQconnectStartParams,
                   (const char* const* keywords, const char* const* values, int expandDbname),
                   (keywords, values, expandDbname), nullptr)
BRELT_LAZY_FORWARD(kLibpq, PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn), PGRES_POLLING_FAILED)
BRELT_LAZY_FORWARD(kLibpq, PGnotify*, PQnotifies, (PGconn * conn), (conn), nullptr)
BRELT_LAZY_FORWARD(kLibpq, void, PQfinish, (PGconn * conn), (conn), void())
BRELT_LAZY_FORWARD(kLibpq, PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg),
                   (conninfo, errmsg), (errmsg != nullptr ? (*errmsg = nullptr) : nullptr, nullptr))
BRELT_LAZY_FORWARD(kLibpq, void, PQconninfoFree, (PQconninfoOption * options), (options), void())
BRELT_LAZY_FORWARD(kLibpq, ConnStatusType, PQstatus, (const PGconn* conn), (conn), CONNECTION_BAD)
BRELT_LAZY_FORWARD(kLibpq, PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn), PQTRANS_UNKNOWN)
BRELT_LAZY_FORWARD(kLibpq, char*, PQerrorMessage, (const PGconn* conn), (conn), const_cast<char*>(""))
BRELT_LAZY_FORWARD(kLibpq, int, PQsocket, (const PGconn* conn), (conn), -1)
BRELT_LAZY_FORWARD(kLibpq, PQnoticeProcessor, PQsetNoticeProcessor,
                   (PGconn * conn, PQnoticeProcessor processor, void* arg), (conn, processor, arg), nullptr)
BRELT_LAZY_FORWARD(kLibpq, int, PQsendQuery, (PGconn * conn, const char* query), (conn, query), 0)
BRELT_LAZY_FORWARD(kLibpq, int, PQsendQueryParams,
                   (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,
                    const char* const* paramValues, const int* paramLengths, const int* paramFormats, int resultFormat),
                   (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat), 0)
BRELT_LAZY_FORWARD(kLibpq, PGresult*, PQgetResult, (PGconn * conn), (conn), nullptr)
BRELT_LAZY_FORWARD(kLibpq, int, PQisBusy, (PGconn * conn), (conn), 0)
BRELT_LAZY_FORWARD(kLibpq, int, PQconsumeInput, (PGconn * conn), (conn), 0)
BRELT_LAZY_FORWARD(kLibpq, int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg), -1)
BRELT_LAZY_FORWARD(kLibpq, int, PQflush, (PGconn * conn), (conn), -1)
BRELT_LAZY_FORWARD(kLibpq, ExecStatusType, PQresultStatus, (const PGresult* res), (res), PGRES_FATAL_ERROR)
BRELT_LAZY_FORWARD(kLibpq, char*, PQresultErrorMessage, (const PGresult* res), (res), const_cast<char*>(""))
BRELT_LAZY_FORWARD(kLibpq, char*, PQresultErrorField, (const PGresult* res, int fieldcode), (res, fieldcode), nullptr)
BRELT_LAZY_FORWARD(kLibpq, int, PQntuples, (const PGresult* res), (res), 0)
BRELT_LAZY_FORWARD(kLibpq, char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num),
                   (res, tup_num, field_num), nullptr)
BRELT_LAZY_FORWARD(kLibpq, int, PQgetlength, (const PGresult* res, int tup_num, int field_num),
                   (res, tup_num, field_num), 0)
BRELT_LAZY_FORWARD(kLibpq, int, PQgetisnull, (const PGresult* res, int tup_num, int field_num),
                   (res, tup_num, field_num), 1)
BRELT_LAZY_FORWARD(kLibpq, void, PQclear, (PGresult * res), (res), void())
BRELT_LAZY_FORWARD(kLibpq, void, PQfreemem, (void* ptr), (ptr), void())
