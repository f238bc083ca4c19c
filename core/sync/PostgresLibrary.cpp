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

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(kLibpq.symbol(name));
}

}  // namespace

std::optional<std::string> brelt::libpqLoadError() { return kLibpq.loadError(); }

#define BRELT_FORWARD(result, name, parameters, arguments, failed) \
  extern "C" result name parameters {                              \
    static const auto function = real<decltype(&name)>(#name);     \
    if (function == nullptr) return failed;                        \
    return function arguments;                                     \
  }

BRELT_FORWARD(PGconn*, PQconnectdbParams, (const char* const* keywords, const char* const* values, int expandDbname),
              (keywords, values, expandDbname), nullptr)
BRELT_FORWARD(void, PQfinish, (PGconn * conn), (conn), void())
BRELT_FORWARD(PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg), (conninfo, errmsg),
              (errmsg != nullptr ? (*errmsg = nullptr) : nullptr, nullptr))
BRELT_FORWARD(void, PQconninfoFree, (PQconninfoOption * options), (options), void())
BRELT_FORWARD(ConnStatusType, PQstatus, (const PGconn* conn), (conn), CONNECTION_BAD)
BRELT_FORWARD(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn), PQTRANS_UNKNOWN)
BRELT_FORWARD(char*, PQerrorMessage, (const PGconn* conn), (conn), const_cast<char*>(""))
BRELT_FORWARD(int, PQsocket, (const PGconn* conn), (conn), -1)
BRELT_FORWARD(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor processor, void* arg),
              (conn, processor, arg), nullptr)
BRELT_FORWARD(int, PQsendQuery, (PGconn * conn, const char* query), (conn, query), 0)
BRELT_FORWARD(int, PQsendQueryParams,
              (PGconn * conn, const char* command, int nParams, const Oid* paramTypes, const char* const* paramValues,
               const int* paramLengths, const int* paramFormats, int resultFormat),
              (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat), 0)
BRELT_FORWARD(PGresult*, PQgetResult, (PGconn * conn), (conn), nullptr)
BRELT_FORWARD(int, PQisBusy, (PGconn * conn), (conn), 0)
BRELT_FORWARD(int, PQconsumeInput, (PGconn * conn), (conn), 0)
BRELT_FORWARD(int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg), -1)
BRELT_FORWARD(int, PQflush, (PGconn * conn), (conn), -1)
BRELT_FORWARD(ExecStatusType, PQresultStatus, (const PGresult* res), (res), PGRES_FATAL_ERROR)
BRELT_FORWARD(char*, PQresultErrorMessage, (const PGresult* res), (res), const_cast<char*>(""))
BRELT_FORWARD(char*, PQresultErrorField, (const PGresult* res, int fieldcode), (res, fieldcode), nullptr)
BRELT_FORWARD(int, PQntuples, (const PGresult* res), (res), 0)
BRELT_FORWARD(char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num), nullptr)
BRELT_FORWARD(int, PQgetlength, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num), 0)
BRELT_FORWARD(int, PQgetisnull, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num), 1)
BRELT_FORWARD(void, PQclear, (PGresult * res), (res), void())
BRELT_FORWARD(void, PQfreemem, (void* ptr), (ptr), void())

#undef BRELT_FORWARD
