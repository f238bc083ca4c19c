#include "core/sync/PostgresNoticeListener.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "core/sync/PostgresCloudDatabase.h"
#include "core/sync/PostgresLibrary.h"

namespace brelt::postgres {

namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

/// The notice connection: a thread of its own that connects, listens on the role's channel and
/// waits for notices or for being stopped, never blocking in libpq (the connection is made and
/// read without blocking), so that stopping it takes no longer than a wake-up.
class PostgresNoticeListener::Worker {
 public:
  Worker(std::string connectionString, int connectSeconds, std::string ownID, std::function<void()> handler)
      : connectionString_(std::move(connectionString)),
        connectSeconds_(connectSeconds),
        ownID_(std::move(ownID)),
        handler_(std::move(handler)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
  }

  ~Worker() {
    stopping_.store(true);
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    if (wake_ >= 0) ::close(wake_);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

 private:
  enum class Wait { ready, timedOut, stopped };

  /// Waits until `fd` is ready for `events`, the deadline passes or the listener is stopped.
  Wait wait(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
      if (stopping_.load()) return Wait::stopped;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return Wait::timedOut;
      pollfd fds[2] = {{wake_, POLLIN, 0}, {fd, events, 0}};
      const int ready = ::poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (ready < 0 && errno != EINTR) return Wait::stopped;
      if (stopping_.load() || (fds[0].revents & POLLIN) != 0) return Wait::stopped;
      if (ready > 0 && fd >= 0 && fds[1].revents != 0) return Wait::ready;
    }
  }

  /// A connection, made without blocking; none when it fails, times out or the listener stops.
  PGconn* connect() {
    if (libpqLoadError()) return nullptr;
    // Keep-alives find a connection whose server went away without a word (over TCP).
    const char* keys[] = {"fallback_application_name", "keepalives", "keepalives_idle", "keepalives_interval",
                          "keepalives_count",          "dbname",     "client_encoding", nullptr};
    const char* values[] = {"brelt", "1", "30", "10", "3", connectionString_.c_str(), "UTF8", nullptr};
    PGconn* conn = PQconnectStartParams(keys, values, 1);
    if (conn == nullptr) return nullptr;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(connectSeconds_);
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
      const short events = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
      if (wait(PQsocket(conn), events, deadline) != Wait::ready) break;
      status = PQconnectPoll(conn);
    }
    if (status != PGRES_POLLING_OK || PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0) {
      PQfinish(conn);
      return nullptr;
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return conn;
  }

  /// Runs one statement without values; its first row's first column (empty without rows), or
  /// none when it failed.
  std::optional<std::string> exec(PGconn* conn, const char* sql) {
    if (PQsendQuery(conn, sql) == 0) return std::nullopt;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(connectSeconds_);
    for (int left = PQflush(conn); left != 0; left = PQflush(conn)) {
      if (left < 0 || wait(PQsocket(conn), POLLOUT | POLLIN, deadline) != Wait::ready) return std::nullopt;
      if (PQconsumeInput(conn) == 0) return std::nullopt;
    }
    std::optional<std::string> value = std::string();
    for (;;) {
      while (PQisBusy(conn) != 0) {
        if (wait(PQsocket(conn), POLLIN, deadline) != Wait::ready || PQconsumeInput(conn) == 0) return std::nullopt;
      }
      PGresult* result = PQgetResult(conn);
      if (result == nullptr) break;
      const ExecStatusType status = PQresultStatus(result);
      if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && value && value->empty()) {
        value = std::string(PQgetvalue(result, 0, 0), static_cast<std::size_t>(PQgetlength(result, 0, 0)));
      } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        value.reset();
      }
      PQclear(result);
    }
    return value;
  }

  /// Connects and listens; none when that failed.
  PGconn* listen() {
    PGconn* conn = connect();
    if (conn == nullptr) return nullptr;
    const auto channel = exec(conn, noticeChannelStatement);
    // The name is the fixed prefix and a hexadecimal digest; anything else is not spliced in.
    const bool plain = channel && channel->size() == 38 && channel->starts_with("brelt_") &&
                       channel->find_first_not_of("0123456789abcdef", 6) == std::string::npos;
    if (!plain || !exec(conn, ("LISTEN \"" + *channel + "\"").c_str())) {
      PQfinish(conn);
      return nullptr;
    }
    return conn;
  }

  /// Whether a notice of another client came; false also when the connection was lost.
  bool readNotices(PGconn* conn, bool& lost) {
    if (PQconsumeInput(conn) == 0 || PQstatus(conn) != CONNECTION_OK) lost = true;
    bool other = false;
    while (PGnotify* notice = PQnotifies(conn)) {
      if (notice->extra == nullptr || ownID_ != notice->extra) other = true;
      PQfreemem(notice);
    }
    return other;
  }

  void run() {
    int retryMilliseconds = PostgresCloudDatabase::listenRetryFirstMilliseconds;
    while (!stopping_.load()) {
      PGconn* conn = listen();
      if (conn == nullptr) {
        if (wait(-1, 0, SteadyClock::now() + std::chrono::milliseconds(retryMilliseconds)) == Wait::stopped) return;
        retryMilliseconds = std::min(retryMilliseconds * 2, PostgresCloudDatabase::listenRetryMostMilliseconds);
        continue;
      }
      retryMilliseconds = PostgresCloudDatabase::listenRetryFirstMilliseconds;
      // Saves made while no connection listened were not heard of: before the first one listened
      // too (a machine started while the server was down, or a pass that read the copy just
      // before this connection listened).
      handler_();
      bool lost = false;
      while (!lost) {
        const Wait waited = wait(PQsocket(conn), POLLIN, SteadyClock::now() + std::chrono::hours(1));
        if (waited == Wait::stopped) break;
        if (waited == Wait::ready && readNotices(conn, lost)) handler_();
      }
      PQfinish(conn);
      if (!lost) return;
    }
  }

  std::string connectionString_;
  int connectSeconds_;
  std::string ownID_;
  std::function<void()> handler_;
  int wake_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

PostgresNoticeListener::PostgresNoticeListener(std::string connectionString, int connectSeconds, std::string ownID,
                                               std::function<void()> handler)
    : worker_(std::make_unique<Worker>(std::move(connectionString), connectSeconds, std::move(ownID),
                                       std::move(handler))) {}

PostgresNoticeListener::~PostgresNoticeListener() = default;

}  // namespace brelt::postgres
