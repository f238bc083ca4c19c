/*
 * Sends an empty datagram to each widget host of a kind, using the runtime folder itself as the
 * list of hosts. observe() binds a socket whose file name carries the kind and the process id, and
 * the Observer owns both descriptor and file. post() scans the folder for names with the kind's
 * prefix, so both sides must build names through prefixFor().
 */
#include "snapshot/WidgetReloadSignal.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "snapshot/RuntimeSocket.h"

namespace brelt::WidgetReloadSignal {

namespace {

using runtimesocket::FileDescriptor;

// The closing dot ends the kind: "usage" matches "usage.4321" but not "usageDaily.77".
std::string prefixFor(std::string_view kind) { return std::string(notificationPrefix) + std::string(kind) + "."; }

}  // namespace

Observer::~Observer() {
  // A default-constructed or moved-from observer holds -1 and has nothing to close or remove.
  if (fd_ >= 0) {
    ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

Observer::Observer(Observer&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

Observer& Observer::operator=(Observer&& other) noexcept {
  if (this != &other) {
    // Takes over the present descriptor and path, and releases them when this block ends.
    Observer old(std::move(*this));
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

bool Observer::drain() const {
  bool any = false;
  bool fromThisUser = false;
  while (runtimesocket::receiveOne(fd_, fromThisUser)) any = any || fromThisUser;
  return any;
}

std::optional<Observer> observe(std::string_view kind) {
  auto folder = runtimesocket::privateFolder(true);
  if (!folder) return std::nullopt;
  const std::filesystem::path path = *folder / (prefixFor(kind) + std::to_string(::getpid()));
  auto address = runtimesocket::addressOf(path);
  if (!address) return std::nullopt;
  (void)::unlink(path.c_str());  // a socket left by an earlier process with this pid
  FileDescriptor fd = runtimesocket::boundObserverSocket(*address);
  if (fd.get() < 0) return std::nullopt;
  // release() gives up the descriptor, so it is closed by the Observer and not by fd as well.
  return Observer(fd.release(), path);
}

void post(std::string_view kind) {
  auto folder = runtimesocket::privateFolder(false);
  if (!folder) return;
  const std::string prefix = prefixFor(kind);
  std::error_code error;
  std::filesystem::directory_iterator it(*folder, error);
  if (error) return;
  FileDescriptor fd = runtimesocket::datagramSocket();
  if (fd.get() < 0) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().native();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code statusError;
    if (!entry.is_socket(statusError)) continue;
    auto address = runtimesocket::addressOf(entry.path());
    if (!address) continue;
    // Only a refused send removes the file; after any other error it stays, since its host may
    // still be running.
    if (runtimesocket::sendEmpty(fd.get(), *address) == ECONNREFUSED) {
      // Nobody listens: the host that bound it has ended.
      std::filesystem::remove(entry.path(), statusError);
    }
  }
}

}  // namespace brelt::WidgetReloadSignal
