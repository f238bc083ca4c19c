#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace brelt {

/// Wakes a poll(2) wait from any thread: raising it sets a flag and makes its descriptor readable.
/// Without a descriptor (eventfd failed) the flag still works for waits that poll briefly.
class CancelSignal {
 public:
  CancelSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~CancelSignal() {
    if (fd_ >= 0) close(fd_);
  }
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void raise() {
    raised_.store(true);
    if (fd_ >= 0) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = write(fd_, &one, sizeof one);
    }
  }
  [[nodiscard]] bool isRaised() const { return raised_.load(); }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> raised_{false};
};

}  // namespace brelt
