#pragma once

#include <libpq-fe.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "support/TempDir.h"

namespace brelt::synctest {

/// A connection for the tests' own statements (as the superuser or as a test role), outside the
/// code under test. Blocking; no time-outs beyond the server's.
class SqlConnection {
 public:
  explicit SqlConnection(const std::string& connectionString);
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  [[nodiscard]] bool ok() const;
  /// The rows (text, or none for NULL) of one statement, or the server's message.
  Result<std::vector<std::vector<std::optional<std::string>>>, std::string> exec(const std::string& sql);
  /// The first column of the first row, or the error message.
  std::string scalar(const std::string& sql);

 private:
  PGconn* conn_;
};

/// A PostgreSQL server of the test program's own: a cluster made by initdb in a temporary folder,
/// listening only on a Unix socket in that folder, run as `nobody` when the tests run as root (the
/// server refuses root). Password authentication for everyone; the test roles' passwords are in a
/// pgpass file and their connection details in a pg_service.conf, which PGSERVICEFILE names.
///
/// One server per test program: started by the first test that asks for it, stopped when the
/// program's tests end.
class PostgresTestServer {
 public:
  /// The roles: two people, and one whose pgpass entry holds a wrong password.
  static constexpr const char* roleA = "brelt_a";
  static constexpr const char* roleB = "brelt_b";
  static constexpr const char* roleWrongPassword = "brelt_c";

  /// The shared server, started on first use; check `error()`.
  static PostgresTestServer& shared();

  ~PostgresTestServer();
  PostgresTestServer(const PostgresTestServer&) = delete;
  PostgresTestServer& operator=(const PostgresTestServer&) = delete;

  /// Why the server could not be made or started, or empty.
  [[nodiscard]] const std::string& error() const { return error_; }

  /// A new empty database on which the test roles may create the sync tables.
  std::string createDatabase();
  /// A connection string naming the role's service entry and the database.
  [[nodiscard]] static std::string serviceString(const std::string& role, const std::string& database);
  /// A connection string for the superuser.
  [[nodiscard]] std::string superuserString(const std::string& database) const;

  /// pg_ctl stop (fast: sessions are ended) and start again. False with `error()` set on failure.
  bool stop();
  bool start();

 private:
  PostgresTestServer();
  bool make();
  /// Makes the cluster's data folder: a copy of the one initdb made for an earlier server of the
  /// build (initdb takes seconds of processor time; a copy, a fraction of one), or initdb's own
  /// output, which is then kept for the next. Under a lock: CTest runs test programs side by side.
  bool makeCluster(const std::filesystem::path& data, const std::filesystem::path& pwfile);
  /// Runs a server program, as the unprivileged user when we are root; false on failure.
  bool runProgram(const std::string& program, const std::vector<std::string>& arguments);
  /// Runs a program as the server's user or as this process's; false on failure.
  bool runCommand(const std::string& path, const std::vector<std::string>& arguments, bool asServerUser);

  testing::TempDir folder_;
  std::filesystem::path bin_;
  std::filesystem::path serverFolder_;  // owned by the server's user: data, socket, log
  std::string error_;
  int nextDatabase_ = 0;
  bool running_ = false;
  pid_t serverPid_ = -1;
};

}  // namespace brelt::synctest
