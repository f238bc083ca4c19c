#pragma once

// Talking to the sync server: one connection, the values a statement binds and the rows it gives.

#include <endian.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "core/sync/CloudDatabase.h"
#include "core/sync/PostgresCloudDatabase.h"

namespace brelt::postgres {

using SteadyClock = std::chrono::steady_clock;

enum FieldKind : std::int16_t { kString = 0, kBytes = 1, kDate = 2, kInteger = 3 };

// Type identifiers of the built-in types the statements bind (fixed in every PostgreSQL).
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;

CloudDatabaseError failure(std::string description);
CloudDatabaseError zoneNotFound();
/// libpq's messages end in a new line and may go on with hints; the first line says what failed.
std::string firstLine(const char* message);

/// Values of one statement, each bound in binary form with its type: none is ever spliced into
/// the statement's text.
class Params {
 public:
  Params& text(std::string value) { return add(kTextOid, std::move(value)); }
  Params& bytes(std::string value) { return add(kByteaOid, std::move(value)); }
  Params& integer(std::int64_t value) {
    const std::uint64_t big = htobe64(static_cast<std::uint64_t>(value));
    return add(kInt8Oid, std::string(reinterpret_cast<const char*>(&big), sizeof big));
  }
  Params& smallint(std::int16_t value) {
    const std::uint16_t big = htobe16(static_cast<std::uint16_t>(value));
    return add(kInt2Oid, std::string(reinterpret_cast<const char*>(&big), sizeof big));
  }
  Params& real(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = htobe64(bits);
    return add(kFloat8Oid, std::string(reinterpret_cast<const char*>(&bits), sizeof bits));
  }
  Params& null(Oid type) {
    types_.push_back(type);
    values_.emplace_back(std::nullopt);
    return *this;
  }

  [[nodiscard]] int count() const { return static_cast<int>(values_.size()); }
  [[nodiscard]] const Oid* types() const { return types_.data(); }
  [[nodiscard]] const std::optional<std::string>& value(int i) const { return values_[static_cast<std::size_t>(i)]; }

 private:
  Params& add(Oid type, std::string value) {
    types_.push_back(type);
    values_.emplace_back(std::move(value));
    return *this;
  }
  std::vector<Oid> types_;
  std::vector<std::optional<std::string>> values_;
};

/// A statement's rows, every column in binary form.
class Rows {
 public:
  explicit Rows(PGresult* result) : result_(result, &PQclear) {}

  [[nodiscard]] int count() const { return result_ ? PQntuples(result_.get()) : 0; }
  [[nodiscard]] bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  [[nodiscard]] std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
  }
  [[nodiscard]] std::int64_t integer(int row, int column) const {
    switch (PQgetlength(result_.get(), row, column)) {
      case 2:
        return static_cast<std::int16_t>(be16toh(load<std::uint16_t>(row, column)));
      case 4:
        return static_cast<std::int32_t>(be32toh(load<std::uint32_t>(row, column)));
      case 8:
        return static_cast<std::int64_t>(be64toh(load<std::uint64_t>(row, column)));
      default:
        return 0;
    }
  }
  [[nodiscard]] double real(int row, int column) const {
    if (PQgetlength(result_.get(), row, column) != 8) return 0;
    const std::uint64_t bits = be64toh(load<std::uint64_t>(row, column));
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  [[nodiscard]] bool boolean(int row, int column) const {
    return PQgetlength(result_.get(), row, column) == 1 && PQgetvalue(result_.get(), row, column)[0] != 0;
  }

 private:
  template <class T>
  [[nodiscard]] T load(int row, int column) const {
    T value{};
    std::memcpy(&value, PQgetvalue(result_.get(), row, column), sizeof value);
    return value;
  }
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

/// One connection to the server, used by one thread at a time. Every statement waits for its
/// answer at most `answerMilliseconds`; a session that timed out or lost its connection is marked
/// lost and must be dropped.
class PostgresSession {
 public:
  using Timeouts = PostgresCloudTimeouts;

  static Result<std::unique_ptr<PostgresSession>, CloudDatabaseError> connect(const std::string& connectionString,
                                                                              const Timeouts& timeouts);
  ~PostgresSession();
  PostgresSession(const PostgresSession&) = delete;
  PostgresSession& operator=(const PostgresSession&) = delete;

  [[nodiscard]] bool lost() const { return lost_; }

  /// False when the server spoke since the last statement, which between statements it does when
  /// it ends the session (a restart, an administrator), or when a transaction was left open: the
  /// session is not reused.
  [[nodiscard]] bool reusable();

  Result<Rows, CloudDatabaseError> exec(const char* sql, const Params& params = Params());
  /// Several statements without values (the schema).
  Result<Ok, CloudDatabaseError> script(const char* sql);
  /// Ends the transaction that a failed step left open; a session that cannot is lost.
  void rollback();

 private:
  PostgresSession(PGconn* conn, const Timeouts& timeouts);

  CloudDatabaseError lose(std::string description);
  /// Waits until the socket is ready for `events` or the deadline passes (false).
  bool wait(short events, SteadyClock::time_point deadline);
  /// Sends what is queued and collects every result of the statement: its rows, or its first error.
  Result<Rows, CloudDatabaseError> answer();
  /// A server error as a description; the classes that end the session mark it lost.
  CloudDatabaseError describe(const PGresult* result);

  PGconn* conn_;
  int answerMilliseconds_;
  bool lost_ = false;
};

}  // namespace brelt::postgres
