#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brelt {

/// A background thread that runs small jobs at or after a given time, in time order (jobs due at
/// the same moment run in the order they were added). The cleanup of finished child processes
/// (delayed kills, reaping polls) runs here so that no caller waits for it.
///
/// Jobs must be short and must not block. The shared queue lives for the whole process.
class DelayedWorkQueue {
 public:
  using Clock = std::chrono::steady_clock;

  DelayedWorkQueue();
  ~DelayedWorkQueue();
  DelayedWorkQueue(const DelayedWorkQueue&) = delete;
  DelayedWorkQueue& operator=(const DelayedWorkQueue&) = delete;

  /// The process-wide queue (the "utility" queue of the child-process cleanup).
  [[nodiscard]] static DelayedWorkQueue& shared();

  /// Runs `job` on the queue's thread `delaySeconds` from now (at once for 0 or less).
  void after(double delaySeconds, std::function<void()> job);

  /// Jobs added and not yet finished.
  [[nodiscard]] std::size_t pendingCount() const;

 private:
  struct Entry {
    Clock::time_point due;
    std::size_t sequence;
    std::function<void()> job;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };

  void loop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> entries_;  // a heap ordered by Later
  std::size_t nextSequence_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace brelt
