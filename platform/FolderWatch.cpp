/*
 * Turns inotify events on one folder into bare calls of a handler. The watcher opens an inotify
 * descriptor and an eventfd and hands both to a watch object, whose thread sleeps in poll until
 * one of them is ready. Event records are read and dropped, so the handler learns that something
 * changed, not what.
 */
#include "platform/FolderWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace brelt {
namespace {

/// An inotify descriptor, a wake-up descriptor that stops it, and the thread that reads both.
class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(int events, int wake, FolderWatcher::EventHandler onEvents)
      : events_(events), wake_(wake), onEvents_(std::move(onEvents)) {
    // Started in the body, once the descriptors and handler that run() reads are set.
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatch() override {
    // An eventfd takes eight-byte integers; adding one makes wake_ readable and ends a poll that
    // has no timeout.
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // destroyed from its own handler: the thread ends once that returns
    } else {
      thread_.join();
    }
    ::close(events_);
    ::close(wake_);
  }

  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

 private:
  void run() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      pollfd fds[2] = {{wake_, POLLIN, 0}, {events_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before the events, so a stop wins when both are ready.
      if (fds[0].revents != 0) return;
      if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      bool any = false;
      // Empties the queue before calling out: two reads' worth of records still give one call.
      for (;;) {
        const ssize_t n = ::read(events_, buffer, sizeof buffer);
        if (n > 0) {
          any = true;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN: drained
      }
      if (any && onEvents_) onEvents_();
    }
  }

  int events_;
  int wake_;
  FolderWatcher::EventHandler onEvents_;
  std::thread thread_;
};

class InotifyWatcher final : public FolderWatcher {
 public:
  std::unique_ptr<FolderWatch> watch(const Path& folder, EventHandler onEvents) override {
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events < 0) return nullptr;
    constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // IN_ONLYDIR makes a plain file fail here; no watch owns the descriptors yet, so they are
    // closed by hand.
    if (wake < 0 || ::inotify_add_watch(events, folder.c_str(), mask) < 0) {
      ::close(events);
      if (wake >= 0) ::close(wake);
      return nullptr;
    }
    return std::make_unique<InotifyWatch>(events, wake, std::move(onEvents));
  }
};

}  // namespace

FolderWatcher& FolderWatcher::system() {
  static InotifyWatcher watcher;
  return watcher;
}

}  // namespace brelt
