/*
 * Lets one process wake another through a Unix datagram socket bound to a file in the runtime
 * folder. observe() binds the socket and creates a Registration, whose thread polls it together
 * with an eventfd and posts the handler to the executor when datagrams arrive. Registrations live
 * in a process-wide map guarded by a mutex, under the token that cancel() takes. post() and
 * hasObserver() leave that map alone and work from the socket's address.
 */
#include "snapshot/WidgetRefreshSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/AtomicFileIO.h"
#include "snapshot/RuntimeSocket.h"

namespace brelt::WidgetRefreshSignal {

namespace {

using runtimesocket::FileDescriptor;

/// Binds, replacing a socket file that an observer which ended left behind. -1 on failure.
FileDescriptor bindObserver(const sockaddr_un& address, const Path& path) {
  FileDescriptor fd = runtimesocket::boundObserverSocket(address);
  // Only EADDRINUSE can mean a leftover file; other errors go back to the caller. errno has to be
  // read before another call changes it.
  if (fd.get() >= 0 || errno != EADDRINUSE) return fd;
  // A live observer keeps its file: unlinking it would cut that observer off from senders, which
  // find it by path.
  if (runtimesocket::hasLiveObserver(address, true)) return FileDescriptor();
  (void)::unlink(path.c_str());
  return runtimesocket::boundObserverSocket(address);
}

/// One observation: the bound socket, a wake-up descriptor to end it, and its watching thread,
/// which only posts to the executor.
class Registration {
 public:
  Registration(FileDescriptor socket, FileDescriptor wake, Path path, struct stat bound, Executor& executor,
               std::function<void()> handler)
      : socket_(std::move(socket)), wake_(std::move(wake)), path_(std::move(path)), bound_(bound) {
    // Shared with every posted task, so a task still queued when this object is destroyed finds a
    // valid handler and flag.
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    watcher_ = std::thread([this, &executor, shared, active = active_] { watch(executor, shared, active); });
  }

  ~Registration() {
    // Cleared first, so that queued tasks skip the handler. The write then wakes the poll, which
    // has no timeout; without it the join could wait forever.
    active_->store(false);
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    watcher_.join();
    // Remove the socket file only while it is still the one bound here.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == bound_.st_dev && st.st_ino == bound_.st_ino) {
      (void)::unlink(path_.c_str());
    }
  }

  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  void watch(Executor& executor, const std::shared_ptr<std::function<void()>>& handler,
             const std::shared_ptr<std::atomic<bool>>& active) const {
    for (;;) {
      pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        // A signal interrupted the wait; nothing is wrong with the descriptors.
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the socket, so ending wins over datagrams that are still waiting.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) {
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
        continue;
      }
      // Everything waiting is read before one post: three datagrams, one of them from this user,
      // give a single handler call.
      bool delivered = false;
      bool fromThisUser = false;
      while (runtimesocket::receiveOne(socket_.get(), fromThisUser)) delivered = delivered || fromThisUser;
      if (delivered) {
        // The flag is read when the task runs, not when it is posted, because a cancel may come in
        // between.
        executor.post([handler, active] {
          if (active->load()) (*handler)();
        });
      }
    }
  }

  FileDescriptor socket_;
  FileDescriptor wake_;
  Path path_;
  struct stat bound_;
  std::shared_ptr<std::atomic<bool>> active_ = std::make_shared<std::atomic<bool>>(true);
  // Started in the constructor body, once the members that watch() reads are set.
  std::thread watcher_;
};

struct Registry {
  std::mutex mutex;
  std::int32_t nextToken = 1;
  std::map<std::int32_t, std::unique_ptr<Registration>> registrations;
};

Registry& registry() {
  // Never destroyed: a registration that nobody cancelled keeps its thread until the process ends,
  // and joining it from an exit handler could wait on an executor that is already gone.
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

std::optional<sockaddr_un> signalAddress() {
  auto folder = runtimesocket::folder();
  if (!folder) return std::nullopt;
  return runtimesocket::addressOf(*folder / std::string(notificationName));
}

void post() {
  auto address = signalAddress();
  if (!address) return;
  FileDescriptor fd = runtimesocket::datagramSocket();
  if (fd.get() < 0) return;
  (void)runtimesocket::sendEmpty(fd.get(), *address);
}

bool hasObserver() {
  auto address = signalAddress();
  return address && runtimesocket::hasLiveObserver(*address, false);
}

std::optional<std::int32_t> observe(Executor& executor, std::function<void()> handler) {
  auto folder = runtimesocket::privateFolder(true);
  if (!folder) return std::nullopt;
  const Path path = *folder / std::string(notificationName);
  auto address = runtimesocket::addressOf(path);
  if (!address) return std::nullopt;

  FileDescriptor socket = bindObserver(*address, path);
  if (socket.get() < 0) return std::nullopt;
  // Device and inode identify the file just bound, so the destructor can tell it from a later one
  // at the same path.
  struct stat bound {};
  if (::lstat(path.c_str(), &bound) != 0) return std::nullopt;
  (void)::chmod(path.c_str(), 0600);
  FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) {
    (void)::unlink(path.c_str());
    return std::nullopt;
  }

  // The thread runs from here on, so a handler call may be posted before the caller has its token.
  auto registration =
      std::make_unique<Registration>(std::move(socket), std::move(wake), path, bound, executor, std::move(handler));
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const std::int32_t token = r.nextToken;
  // Goes back to 1 instead of overflowing, so tokens stay positive.
  r.nextToken = r.nextToken == INT32_MAX ? 1 : r.nextToken + 1;
  r.registrations.emplace(token, std::move(registration));
  return token;
}

void cancel(std::int32_t token) {
  std::unique_ptr<Registration> ended;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.registrations.find(token);
    if (it == r.registrations.end()) return;
    ended = std::move(it->second);
    r.registrations.erase(it);
  }
  ended.reset();  // outside the lock: joins the watching thread
}

}  // namespace brelt::WidgetRefreshSignal
