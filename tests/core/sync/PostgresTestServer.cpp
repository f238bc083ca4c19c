/*
 * Runs a private PostgreSQL server for a test program. The first call of shared() lets make() lay
 * out the folders, build the cluster, write the settings, password and service files, start the
 * server and create the login roles over a superuser connection. Tests then take databases from
 * createDatabase() and connect with the strings built here. External programs run through
 * runCommand(), which forks, waits and leaves a failed program's output in error_. make() must
 * come first, since it sets the two paths that the later steps build on.
 */
#include "tests/core/sync/PostgresTestServer.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "support/ProgramEndWatcher.h"

namespace brelt::synctest {

namespace postgres_test_server {
namespace {

constexpr const char* kSuperuser = "postgres";
constexpr const char* kSuperuserPassword = "superuser-password";

/// The newest server programs of the Debian layout (/usr/lib/postgresql/<version>/bin), unless
/// BRELT_POSTGRES_BINDIR names a folder.
std::filesystem::path serverPrograms() {
  // A variable that is set but empty counts as unset. A given folder is returned as it is, without
  // looking for initdb in it.
  if (const char* given = std::getenv("BRELT_POSTGRES_BINDIR"); given != nullptr && *given != '\0') return given;
  std::filesystem::path best;
  int bestVersion = -1;
  std::error_code ec;
  // With the error code passed, a missing folder gives an empty loop instead of an exception; the
  // empty path returned then becomes make()'s error message.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    // std::stoi throws on text without a leading number, so only names made wholly of digits reach
    // it; "9.6" is skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int version = std::stoi(name);
    // Versions compare as numbers, so 16 beats 9, which would win as text. A folder without
    // initdb, as a client-only install leaves, is passed over.
    if (version > bestVersion && std::filesystem::exists(entry.path() / "bin" / "initdb")) {
      bestVersion = version;
      best = entry.path() / "bin";
    }
  }
  return best;
}

std::unique_ptr<PostgresTestServer>& sharedServer() {
  static std::unique_ptr<PostgresTestServer> server;
  return server;
}

/// Stops the shared server once the program's tests have run.
class ServerEnvironment : public ::testing::Environment {
 public:
  // Destroying the server here, not at static destruction, lets its destructor run pg_ctl and call
  // the watcher while the program is still whole.
  void TearDown() override { sharedServer().reset(); }
};

// Registered during static initialization, so it is in place before the tests run. GoogleTest owns
// the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The temporary stream closes at the end of its statement, so the content is on file before the
// mode becomes 0600. libpq ignores a password file that group or others can read.
void writePrivateFile(const std::filesystem::path& file, const std::string& content) {
  std::ofstream(file) << content;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace postgres_test_server

using namespace postgres_test_server;

// Blocks until the attempt succeeds or fails. A failure does not throw: it shows in ok(), and
// exec() returns its message.
SqlConnection::SqlConnection(const std::string& connectionString) : conn_(PQconnectdb(connectionString.c_str())) {}

SqlConnection::~SqlConnection() { PQfinish(conn_); }

bool SqlConnection::ok() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

Result<std::vector<std::vector<std::optional<std::string>>>, std::string> SqlConnection::exec(const std::string& sql) {
  if (!ok()) return std::string(conn_ ? PQerrorMessage(conn_) : "no connection");
  PGresult* result = PQexec(conn_, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  // A statement without a result set, such as CREATE ROLE, ends as PGRES_COMMAND_OK and returns an
  // empty list of rows, which is still success.
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    // The message belongs to the result, so it is copied before PQclear frees it.
    std::string message = PQresultErrorMessage(result);
    PQclear(result);
    return message;
  }
  std::vector<std::vector<std::optional<std::string>>> rows;
  for (int r = 0; r < PQntuples(result); ++r) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < PQnfields(result); ++c) {
      // PQgetvalue gives an empty string for NULL too; only PQgetisnull tells the two apart.
      row.push_back(PQgetisnull(result, r, c) ? std::nullopt : std::optional<std::string>(PQgetvalue(result, r, c)));
    }
  }
  PQclear(result);
  return rows;
}

std::string SqlConnection::scalar(const std::string& sql) {
  auto rows = exec(sql);
  if (!rows) return rows.error();
  // No rows, no columns and NULL all come back as an empty string, the same as an empty text
  // value.
  if (rows.value().empty() || rows.value()[0].empty() || !rows.value()[0][0]) return {};
  return *rows.value()[0][0];
}

PostgresTestServer& PostgresTestServer::shared() {
  auto& server = sharedServer();
  if (!server) {
    // The object stays in place when make() fails, so later calls neither retry nor report again;
    // they get the same server with error() set.
    server.reset(new PostgresTestServer());
    if (!server->make()) ADD_FAILURE() << "cannot start the test PostgreSQL server: " << server->error();
  }
  return *server;
}

PostgresTestServer::PostgresTestServer() = default;

PostgresTestServer::~PostgresTestServer() {
  // An immediate stop skips the final checkpoint, as nobody needs the data any more. The watcher
  // lets go of the process only once the stop has succeeded.
  if (running_ && runProgram("pg_ctl", {"-D", (serverFolder_ / "data").string(), "-m", "immediate", "-w", "stop"})) {
    testing::program_end_watcher::dropProcess(serverPid_);
  }
}

bool PostgresTestServer::make() {
  bin_ = serverPrograms();
  if (bin_.empty()) {
    error_ = "no PostgreSQL server programs under /usr/lib/postgresql (install the postgresql package)";
    return false;
  }
  // The test folder stays ours (it holds the pgpass file); the server's user may only pass through
  // it into the folder that it owns.
  serverFolder_ = folder_ / "server";
  std::filesystem::create_directory(serverFolder_);
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);
  std::filesystem::permissions(serverFolder_, std::filesystem::perms::owner_all);
  const auto pwfile = serverFolder_ / "superuser-password";
  writePrivateFile(pwfile, std::string(kSuperuserPassword) + "\n");
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      error_ = "no user 'nobody' to run the server as";
      return false;
    }
    // Must come before makeCluster(): initdb runs as 'nobody', creates the data folder inside this
    // one and reads the password file, whose mode admits only its owner.
    for (const auto& path : {serverFolder_, pwfile}) {
      if (::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        error_ = "cannot hand the server folder to 'nobody'";
        return false;
      }
    }
  }
  // Not created here: initdb and cp each make it, and cp -a into an existing folder would put the
  // cluster one level too deep.
  const auto data = serverFolder_ / "data";
  if (!makeCluster(data, pwfile)) return false;
  // Only the socket in the test's folder, and no durability: the cluster dies with the test.
  std::ofstream(data / "postgresql.conf", std::ios::app)
      << "listen_addresses = ''\n"
      << "unix_socket_directories = '" << serverFolder_.string() << "'\n"
      << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\nmax_connections = 40\n";

  // Each line reads host:port:database:user:password. The first three are wildcards, so the user
  // name alone picks the entry.
  const auto passfile = folder_ / "pgpass";
  writePrivateFile(passfile, std::string("*:*:*:") + kSuperuser + ":" + kSuperuserPassword + "\n" + "*:*:*:" + roleA +
                                 ":password-a\n" + "*:*:*:" + roleB + ":password-b\n" + "*:*:*:" + roleWrongPassword +
                                 ":not-the-password\n");
  std::string services;
  for (const char* role : {roleA, roleB, roleWrongPassword}) {
    services += std::string("[") + role + "]\nhost=" + serverFolder_.string() + "\nuser=" + role +
                "\npassfile=" + passfile.string() + "\n";
  }
  // libpq looks up PGSERVICEFILE when it connects, so the variable has to be set before a test
  // uses serviceString().
  writePrivateFile(folder_ / "pg_service.conf", services);
  ::setenv("PGSERVICEFILE", (folder_ / "pg_service.conf").c_str(), 1);

  if (!start()) return false;
  SqlConnection admin(superuserString("postgres"));
  // The passwords of brelt_a and brelt_b match their pgpass lines; brelt_c gets 'the-password'
  // while its line says 'not-the-password', so its login is refused. The kept cluster is saved
  // before the server starts and has none of these roles, so they are made every time.
  for (const auto* statement :
       {"CREATE ROLE brelt_a LOGIN PASSWORD 'password-a'", "CREATE ROLE brelt_b LOGIN PASSWORD 'password-b'",
        "CREATE ROLE brelt_c LOGIN PASSWORD 'the-password'"}) {
    if (auto done = admin.exec(statement); !done) {
      error_ = done.error();
      return false;
    }
  }
  return true;
}

bool PostgresTestServer::makeCluster(const std::filesystem::path& data, const std::filesystem::path& pwfile) {
  const auto initdb = [&] {
    return runProgram("initdb", {"-D", data.string(), "-U", kSuperuser, "-A", "scram-sha-256",
                                 "--pwfile=" + pwfile.string(), "-E", "UTF8", "--no-locale", "--no-sync"});
  };
  std::error_code ec;
  // The name hashes the programs' folder, so .../15/bin and .../16/bin keep separate clusters.
  const std::filesystem::path kept = std::filesystem::path(BRELT_POSTGRES_CLUSTERS) /
                                     ("initdb-" + std::to_string(std::hash<std::string>{}(bin_.string())));
  std::filesystem::create_directories(kept.parent_path(), ec);
  // An flock lasts while any copy of the descriptor is open; close-on-exec keeps the programs run
  // below from holding it past the close() at the end.
  const int lock = ::open((kept.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without the lock the kept cluster is neither read nor written.
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    return initdb();
  }
  bool made = false;
  if (std::filesystem::exists(kept / "PG_VERSION", ec)) {
    // cp -a as this user: as root it keeps the files the server's user's.
    made = runCommand("/bin/cp", {"-a", "--", kept.string(), data.string()}, false);
    // initdb refuses a folder that is not empty, so half a copy has to go first. The error is
    // cleared because initdb may still succeed.
    if (!made) {
      std::filesystem::remove_all(data, ec);
      error_.clear();
    }
  }
  if (!made) {
    made = initdb();
    // Kept whole or not at all: copied beside the kept one's place and renamed into it.
    const std::filesystem::path partial = kept.string() + ".partial";
    std::filesystem::remove_all(partial, ec);
    // A rename cannot replace a folder with content, so an unusable kept cluster is removed first.
    std::filesystem::remove_all(kept, ec);
    if (made && runCommand("/bin/cp", {"-a", "--", data.string(), partial.string()}, false)) {
      std::filesystem::rename(partial, kept, ec);
    }
    if (made) error_.clear();  // a failed copy only costs the next server an initdb
    std::filesystem::remove_all(partial, ec);
  }
  ::close(lock);
  return made;
}

bool PostgresTestServer::start() {
  running_ = runProgram("pg_ctl", {"-D", (serverFolder_ / "data").string(), "-l",
                                   (serverFolder_ / "server.log").string(), "-w", "-t", "30", "start"});
  // The server leaves pg_ctl's process group and outlives a program that dies: an immediate
  // shutdown (SIGQUIT) then ends it with its sessions.
  if (running_ && std::ifstream(serverFolder_ / "data" / "postmaster.pid") >> serverPid_) {
    testing::program_end_watcher::addProcess(serverPid_, SIGQUIT);
  }
  return running_;
}

bool PostgresTestServer::stop() {
  // A failed stop leaves running_ true, so the destructor tries again with an immediate one.
  if (!runProgram("pg_ctl", {"-D", (serverFolder_ / "data").string(), "-m", "fast", "-w", "-t", "30", "stop"})) {
    return false;
  }
  testing::program_end_watcher::dropProcess(serverPid_);
  running_ = false;
  return true;
}

std::string PostgresTestServer::createDatabase() {
  const std::string name = "sync_" + std::to_string(++nextDatabase_);
  SqlConnection admin(superuserString("postgres"));
  // Sent one by one, because PQexec runs a joined string as one transaction, where CREATE DATABASE
  // is not allowed. A failure is recorded against the test, and the name is still returned.
  for (const std::string& statement : {"CREATE DATABASE " + name, "GRANT CREATE ON DATABASE " + name + " TO brelt_a"}) {
    if (auto done = admin.exec(statement); !done) ADD_FAILURE() << done.error();
  }
  return name;
}

std::string PostgresTestServer::serviceString(const std::string& role, const std::string& database) {
  return "service=" + role + " dbname=" + database;
}

std::string PostgresTestServer::superuserString(const std::string& database) const {
  return "host=" + serverFolder_.string() + " user=" + kSuperuser + " passfile=" + (folder_ / "pgpass").string() +
         " dbname=" + database;
}

bool PostgresTestServer::runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  return runCommand((bin_ / program).string(), arguments, true);
}

bool PostgresTestServer::runCommand(const std::string& path, const std::vector<std::string>& arguments,
                                    bool asServerUser) {
  const std::string program = std::filesystem::path(path).filename().string();
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> raw;
  // The pointers lead into argv's strings, so argv must not change from here on.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  // Looked up before the fork, since getpwnam may allocate or take locks that another thread could
  // hold in the child.
  const passwd* nobody = asServerUser && ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  const uid_t uid = nobody ? nobody->pw_uid : 0;
  const gid_t gid = nobody ? nobody->pw_gid : 0;
  const std::string log = (folder_ / "programs.log").string();
  // Opened as the present user and inherited across the change of user. The dup2 copies lose
  // close-on-exec, so output still reaches the log after execv.
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (logFd >= 0) {
      ::dup2(logFd, STDOUT_FILENO);
      ::dup2(logFd, STDERR_FILENO);
    }
    if (::chdir(serverFolder_.c_str()) != 0) ::_exit(126);
    // The order matters: dropping groups and setting the group need root, which setuid gives up.
    if (nobody != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    ::execv(path.c_str(), raw.data());
    ::_exit(127);
  }
  if (logFd >= 0) ::close(logFd);
  int status = 0;
  // Only a normal exit with 0 is success; a failed fork or a death by signal is not.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    // The log is appended to, so the message also holds the output of programs run earlier.
    error_ = program + " failed: " + std::string(std::istreambuf_iterator<char>(in), {});
    return false;
  }
  return true;
}

}  // namespace brelt::synctest
