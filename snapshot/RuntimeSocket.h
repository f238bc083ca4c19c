#pragma once

// The private datagram sockets that stand in for system-wide notifications between Brelt and its
// widget hosts: every socket lives in `$XDG_RUNTIME_DIR/brelt/`, a folder of this user's own with
// mode 0700, and only datagrams whose kernel credentials name this user count.

#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace brelt::runtimesocket {

/// Owns one descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  /// Gives the descriptor up to the caller.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

/// `$XDG_RUNTIME_DIR/brelt`; absent without an absolute runtime folder.
[[nodiscard]] std::optional<std::filesystem::path> folder();

/// The folder (made with mode 0700 when `create` and missing) when it is a real folder of this
/// user that nobody else may enter; absent otherwise.
[[nodiscard]] std::optional<std::filesystem::path> privateFolder(bool create);

/// Absent when the path does not fit a socket address.
[[nodiscard]] std::optional<sockaddr_un> addressOf(const std::filesystem::path& path);

[[nodiscard]] const sockaddr* asSockaddr(const sockaddr_un& address);

/// A non-blocking, close-on-exec Unix datagram socket (-1 on failure).
[[nodiscard]] FileDescriptor datagramSocket();

/// A datagram socket that asks for its senders' credentials, bound at `address`; -1 on failure.
/// Binding fails when the file exists; callers decide whether an old file may go first.
[[nodiscard]] FileDescriptor boundObserverSocket(const sockaddr_un& address);

/// Sends one empty datagram; the errno of a failed send, 0 on success (ENOENT and ECONNREFUSED:
/// nobody listens; EAGAIN: the observer has datagrams waiting already).
int sendEmpty(int fd, const sockaddr_un& address);

/// True when a socket bound at the address takes datagrams; `whenUnknown` when that cannot be
/// tried (no socket could be made).
[[nodiscard]] bool hasLiveObserver(const sockaddr_un& address, bool whenUnknown);

/// Reads one waiting datagram; false when none is waiting. `fromThisUser` tells whether the
/// kernel's credentials name this process's user.
bool receiveOne(int fd, bool& fromThisUser);

}  // namespace brelt::runtimesocket
