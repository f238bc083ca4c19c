/*
 * Signals widget reloads between processes of one user through Unix datagram sockets in a private
 * runtime folder. `observe` binds a socket named after the kind and process id, `post` sends an
 * empty datagram to each socket whose name starts with the kind's prefix, and `drain` empties the
 * queue. The arrival itself is the message, so several posts between two drains collapse into one
 * `true`.
 */
#include "widget/WidgetReloadSignal.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/AtomicFileIO.h"

namespace brelt::WidgetReloadSignal {

namespace {

// Needs an absolute XDG_RUNTIME_DIR. Observers pass `create`; `post` does not, since without the
// folder nobody can be listening.
std::optional<std::filesystem::path> privateFolder(bool create) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(runtime) / "brelt";
  if (create && !AtomicFileIO::ensureDirectoryExists(folder, 0700)) return std::nullopt;
  struct stat st {};
  // `lstat` does not follow a symbolic link, so a link in the folder's place fails the directory
  // test. Any group or other permission bit is refused too: 0750 & 077 leaves 050.
  if (::lstat(folder.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  return folder;
}

std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A path exactly as long as the buffer is refused as well, because the copy below includes the
  // terminating NUL.
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

const sockaddr* asSockaddr(const sockaddr_un& address) { return reinterpret_cast<const sockaddr*>(&address); }

std::string prefixFor(std::string_view kind) {
  // The closing dot keeps a kind from matching a longer one: "A." is no prefix of "AB.12".
  return std::string(notificationPrefix) + std::string(kind) + ".";
}

}  // namespace

Observer::~Observer() {
  // A moved-from observer holds -1 and so leaves the new owner's descriptor and socket file alone.
  if (fd_ >= 0) {
    ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

Observer::Observer(Observer&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

Observer& Observer::operator=(Observer&& other) noexcept {
  if (this != &other) {
    // Takes over the current socket; its destructor closes it and removes its file at the end of
    // this block.
    Observer old(std::move(*this));
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

// Reads until `recvmsg` fails, which on an empty queue happens at once because of MSG_DONTWAIT. An
// interrupted call is retried.
bool Observer::drain() const {
  bool any = false;
  for (;;) {
    char byte = 0;
    iovec data{&byte, sizeof byte};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return any;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
        // Datagrams from another user are consumed but do not count as a signal.
        any = any || credentials.uid == ::geteuid();
      }
    }
  }
}

std::optional<Observer> observe(std::string_view kind) {
  auto folder = privateFolder(true);
  if (!folder) return std::nullopt;
  const std::filesystem::path path = *folder / (prefixFor(kind) + std::to_string(::getpid()));
  auto address = addressOf(path);
  if (!address) return std::nullopt;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  const int on = 1;
  (void)::unlink(path.c_str());  // a socket left by an earlier process with this pid
  // SO_PASSCRED is set before `bind` makes the socket reachable, so even the first datagram
  // carries the credentials `drain` looks for.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 || ::bind(fd, asSockaddr(*address), sizeof *address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return Observer(fd, path);
}

void post(std::string_view kind) {
  auto folder = privateFolder(false);
  if (!folder) return;
  const std::string prefix = prefixFor(kind);
  std::error_code error;
  std::filesystem::directory_iterator it(*folder, error);
  if (error) return;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().native();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code statusError;
    if (!entry.is_socket(statusError)) continue;
    auto address = addressOf(entry.path());
    if (!address) continue;
    // Sending zero bytes returns 0 on success. Other errors, such as a full queue, leave the
    // socket file in place because its owner may still be alive.
    if (::sendto(fd, "", 0, MSG_NOSIGNAL, asSockaddr(*address), sizeof *address) != 0 && errno == ECONNREFUSED) {
      // Nobody listens: the host that bound it has ended.
      std::filesystem::remove(entry.path(), statusError);
    }
  }
  ::close(fd);
}

}  // namespace brelt::WidgetReloadSignal
