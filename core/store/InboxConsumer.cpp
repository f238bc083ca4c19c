#include "core/store/InboxConsumer.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "base/NumberFormat.h"
#include "base/Text.h"

namespace brelt {

/// One watch: the inotify descriptor, a wake-up descriptor that stops it, and the thread that
/// reads events and runs the debounced signal. Shared with that thread, which may outlive the
/// consumer's reference when a watch is stopped from its own `onChange`.
struct InboxConsumer::Watch {
  int events = -1;
  int wake = -1;
  ChangeHandler onChange;
  std::thread thread;

  ~Watch() {
    if (events >= 0) ::close(events);
    if (wake >= 0) ::close(wake);
  }

  void run() {
    using Steady = std::chrono::steady_clock;
    bool pending = false;
    Steady::time_point due{};
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      int timeout = -1;
      if (pending) {
        const auto left = std::chrono::duration<double, std::milli>(due - Steady::now()).count();
        timeout = left <= 0 ? 0 : static_cast<int>(std::ceil(left));
      }
      pollfd fds[2] = {{wake, POLLIN, 0}, {events, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;  // stopped: a pending signal is dropped
      if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      if (fds[1].revents & POLLIN) {
        bool any = false;
        for (;;) {
          const ssize_t n = ::read(events, buffer, sizeof buffer);
          if (n > 0) {
            any = true;
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          break;  // EAGAIN: drained
        }
        // Every event postpones the signal: a burst ends in one call, a quiet period after its last
        // event.
        if (any) {
          pending = true;
          due = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(kDebounceSeconds));
        }
        continue;
      }
      if (pending && Steady::now() >= due) {
        pending = false;
        if (onChange) onChange();
      }
    }
  }

  /// Wakes the thread so that it ends.
  void signalStop() const {
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }
};

namespace {

/// Whether the handler took the envelope. A handler that fails, by its result or by an exception,
/// keeps the envelope's file for the next drain; the pass goes on with the next file either way.
bool applied(const InboxConsumer::Handler& handler, const BridgeInboxEnvelope& envelope) {
  try {
    return static_cast<bool>(handler(envelope));
  } catch (...) {
    return false;
  }
}

}  // namespace

InboxConsumer::InboxConsumer(Path inboxDirectory) : inboxDirectory_(std::move(inboxDirectory)) {}

InboxConsumer::~InboxConsumer() { stopWatching(); }

void InboxConsumer::startWatching(ChangeHandler onChange) {
  stopWatching();
  (void)AtomicFileIO::ensureDirectoryExists(inboxDirectory_, 0700);

  auto watch = std::make_shared<Watch>();
  watch->events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->events < 0) return;
  constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                 IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
  if (::inotify_add_watch(watch->events, inboxDirectory_.c_str(), mask) < 0) return;
  watch->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (watch->wake < 0) return;
  watch->onChange = std::move(onChange);
  watch->thread = std::thread([watch] { watch->run(); });

  std::shared_ptr<Watch> replaced;
  {
    std::lock_guard guard(lock_);
    replaced = std::exchange(watch_, std::move(watch));
  }
  if (replaced) end(*replaced);
}

void InboxConsumer::end(Watch& watch) {
  watch.signalStop();
  if (!watch.thread.joinable()) return;
  if (watch.thread.get_id() == std::this_thread::get_id()) {
    // Stopped or replaced from its own `onChange`: the thread ends by itself once that returns.
    watch.thread.detach();
  } else {
    watch.thread.join();
  }
}

void InboxConsumer::stopWatching() {
  std::shared_ptr<Watch> stopped;
  {
    std::lock_guard guard(lock_);
    stopped = std::exchange(watch_, nullptr);
  }
  if (stopped) end(*stopped);
}

bool InboxConsumer::isWatching() const {
  std::lock_guard guard(lock_);
  return watch_ != nullptr;
}

Result<std::size_t, AtomicFileIOError> InboxConsumer::drain(const Handler& handler, const ErrorHandler& onError) {
  auto result = pass(handler, onError, true);
  if (!result) return result.error();
  return result->count;
}

Result<InboxDrainResult, AtomicFileIOError> InboxConsumer::drainKeepingAppliedFiles(const Handler& handler,
                                                                                     const ErrorHandler& onError) {
  return pass(handler, onError, false);
}

void InboxConsumer::removeAppliedFiles(const InboxDrainResult& result) {
  for (const auto& file : result.appliedFiles) (void)::unlink(file.c_str());
}

Result<InboxDrainResult, AtomicFileIOError> InboxConsumer::pass(const Handler& handler, const ErrorHandler& onError,
                                                                bool deleteApplied) {
  struct stat st{};
  if (::lstat(inboxDirectory_.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return InboxDrainResult{};
    return AtomicFileIOError::posix(errno);
  }
  // The system's own folders are never read through a symbolic link.
  const int fd = ::open(inboxDirectory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return AtomicFileIOError::posix(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return AtomicFileIOError::posix(error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;  // hidden files, ".tmp-" files among them
    if (Path(name).extension() != ".json") continue;
    names.push_back(std::move(name));
  }
  const int listingError = errno;
  ::closedir(dir);
  if (listingError != 0) return AtomicFileIOError::posix(listingError);
  std::sort(names.begin(), names.end());

  InboxDrainResult result;
  for (const auto& name : names) {
    const Path file = inboxDirectory_ / name;
    auto read = AtomicFileIO::readVersionedJSON<BridgeInboxEnvelope>(file, BridgeInboxEnvelope::kSchemaVersion,
                                                                     BridgeInboxEnvelope::kMaxFileBytes, false);
    switch (read.kind) {
      case VersionedReadResult<BridgeInboxEnvelope>::Case::success:
        if (!applied(handler, *read.value)) break;  // kept for the next drain
        ++result.count;
        if (deleteApplied) {
          (void)::unlink(file.c_str());
        } else {
          result.appliedFiles.push_back(file);
        }
        break;
      case VersionedReadResult<BridgeInboxEnvelope>::Case::unsupportedVersion:
        if (onError) onError(std::string(unsupportedSchemaCodePrefix) + formatInteger(read.version));
        (void)::unlink(file.c_str());
        break;
      case VersionedReadResult<BridgeInboxEnvelope>::Case::corrupted:
        if (onError) onError(std::string(corruptedJSONCode));
        (void)::unlink(file.c_str());
        break;
      case VersionedReadResult<BridgeInboxEnvelope>::Case::notFound:
        break;  // vanished between listing and reading
    }
  }
  return result;
}

}  // namespace brelt
