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

namespace brelt::WidgetRefreshSignal {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

/// `$XDG_RUNTIME_DIR/brelt`; absent without an absolute runtime folder.
std::optional<Path> signalFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return Path(runtime) / "brelt";
}

/// Absent when the path does not fit a socket address.
std::optional<sockaddr_un> socketAddress(const Path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

const sockaddr* asSockaddr(const sockaddr_un& address) { return reinterpret_cast<const sockaddr*>(&address); }

/// The folder exists, is a real folder of this user and nobody else may enter it.
bool preparePrivateFolder(const Path& folder) {
  if (!AtomicFileIO::ensureDirectoryExists(folder, 0700)) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

/// True when a socket bound at the address takes datagrams: an observer is alive.
bool hasLiveObserver(const sockaddr_un& address) {
  FileDescriptor probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (probe.get() < 0) return true;  // cannot tell: leave the file alone
  return ::connect(probe.get(), asSockaddr(address), sizeof address) == 0;
}

/// Binds, replacing a socket file that an observer which ended left behind. Errors as errno.
int bindObserver(int fd, const sockaddr_un& address, const Path& path) {
  if (::bind(fd, asSockaddr(address), sizeof address) == 0) return 0;
  if (errno != EADDRINUSE) return errno;
  if (hasLiveObserver(address)) return EADDRINUSE;
  (void)::unlink(path.c_str());
  if (::bind(fd, asSockaddr(address), sizeof address) == 0) return 0;
  return errno;
}

/// Reads one datagram; false when none is waiting. `fromThisUser` tells whether the kernel's
/// credentials name this process's user.
bool receiveOne(int fd, bool& fromThisUser) {
  char byte = 0;
  iovec data{&byte, sizeof byte};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  for (;;) {
    ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n >= 0) break;
    if (errno == EINTR) continue;
    return false;
  }
  fromThisUser = false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
      fromThisUser = credentials.uid == ::geteuid();
    }
  }
  return true;
}

/// One observation: the bound socket, a wake-up descriptor to end it, and its watching thread,
/// which only posts to the executor.
class Registration {
 public:
  Registration(FileDescriptor socket, FileDescriptor wake, Path path, struct stat bound, Executor& executor,
               std::function<void()> handler)
      : socket_(std::move(socket)), wake_(std::move(wake)), path_(std::move(path)), bound_(bound) {
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    watcher_ = std::thread([this, &executor, shared, active = active_] { watch(executor, shared, active); });
  }

  ~Registration() {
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
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) {
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
        continue;
      }
      bool delivered = false;
      bool fromThisUser = false;
      while (receiveOne(socket_.get(), fromThisUser)) delivered = delivered || fromThisUser;
      if (delivered) {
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

void post() {
  auto folder = signalFolder();
  if (!folder) return;
  auto address = socketAddress(*folder / std::string(notificationName));
  if (!address) return;
  FileDescriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return;
  // ENOENT or ECONNREFUSED: nobody observes. EAGAIN: the observer has wake-ups waiting already.
  (void)::sendto(fd.get(), "", 0, MSG_NOSIGNAL, asSockaddr(*address), sizeof *address);
}

std::optional<std::int32_t> observe(Executor& executor, std::function<void()> handler) {
  auto folder = signalFolder();
  if (!folder || !preparePrivateFolder(*folder)) return std::nullopt;
  const Path path = *folder / std::string(notificationName);
  auto address = socketAddress(path);
  if (!address) return std::nullopt;

  FileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) return std::nullopt;
  const int on = 1;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return std::nullopt;
  if (bindObserver(socket.get(), *address, path) != 0) return std::nullopt;
  struct stat bound {};
  if (::lstat(path.c_str(), &bound) != 0) return std::nullopt;
  (void)::chmod(path.c_str(), 0600);
  FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) {
    (void)::unlink(path.c_str());
    return std::nullopt;
  }

  auto registration =
      std::make_unique<Registration>(std::move(socket), std::move(wake), path, bound, executor, std::move(handler));
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const std::int32_t token = r.nextToken;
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
