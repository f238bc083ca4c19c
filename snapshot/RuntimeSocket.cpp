/*
 * Provides the steps for notifying between processes of one user over Unix datagram sockets. An
 * observer takes privateFolder, builds an address inside it, binds with boundObserverSocket and
 * drains with receiveOne; a sender makes a datagramSocket and calls sendEmpty. The datagram
 * carries no content: its arrival is the message, and the kernel's credentials tell who sent it.
 */
#include "snapshot/RuntimeSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/AtomicFileIO.h"

namespace brelt::runtimesocket {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::filesystem::path> folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return std::filesystem::path(runtime) / "brelt";
}

std::optional<std::filesystem::path> privateFolder(bool create) {
  auto path = folder();
  if (!path) return std::nullopt;
  if (create && !AtomicFileIO::ensureDirectoryExists(*path, 0700)) return std::nullopt;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below.
  if (::lstat(path->c_str(), &st) != 0) return std::nullopt;
  // Checked after creation as well, since a folder that already existed keeps its owner and mode.
  // 0700 & 077 is 0 and passes; 0750 & 077 is 050 and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  return path;
}

std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A path exactly as long as sun_path is refused too, because the terminating zero copied below
  // needs the last byte.
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

const sockaddr* asSockaddr(const sockaddr_un& address) { return reinterpret_cast<const sockaddr*>(&address); }

FileDescriptor datagramSocket() {
  return FileDescriptor(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

FileDescriptor boundObserverSocket(const sockaddr_un& address) {
  FileDescriptor fd = datagramSocket();
  if (fd.get() < 0) return fd;
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd.get(), asSockaddr(address), sizeof address) != 0) {
    // close() may overwrite errno, and the caller needs the reason the setup failed. release()
    // leaves -1 in `fd`, so the destructor does not close the descriptor again.
    const int saved = errno;
    ::close(fd.release());
    errno = saved;
  }
  return fd;
}

int sendEmpty(int fd, const sockaddr_un& address) {
  if (::sendto(fd, "", 0, MSG_NOSIGNAL, asSockaddr(address), sizeof address) == 0) return 0;
  return errno;
}

bool hasLiveObserver(const sockaddr_un& address, bool whenUnknown) {
  FileDescriptor probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (probe.get() < 0) return whenUnknown;
  // Connecting a datagram socket sends nothing, so the observer is not woken by the probe.
  return ::connect(probe.get(), asSockaddr(address), sizeof address) == 0;
}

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
    // An empty datagram gives 0, which here means received, not end of stream.
    if (n >= 0) break;
    if (errno == EINTR) continue;
    return false;
  }
  // Stays false when no credentials arrive, so the receiving socket needs SO_PASSCRED, as
  // boundObserverSocket sets it.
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

}  // namespace brelt::runtimesocket
