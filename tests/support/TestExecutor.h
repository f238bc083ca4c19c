#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/Executor.h"

namespace brelt {

/// A deterministic executor with a virtual clock, for tests: nothing runs until the test says so,
/// and time moves only through `advance`. The thread that creates it is its thread.
///
/// Work runs in order of its due time, then of posting; `post` is due at the current virtual time
/// and `postAt` with a past date too. Other threads may post at any time (worker pools do); their
/// work waits for the next run call.
class TestExecutor final : public Executor, public Clock {
 public:
  explicit TestExecutor(Date start = Date(1'700'000'000));
  ~TestExecutor() override;
  TestExecutor(const TestExecutor&) = delete;
  TestExecutor& operator=(const TestExecutor&) = delete;

  [[nodiscard]] Date now() const override;
  [[nodiscard]] bool isCurrent() const override;

  /// Runs everything due now, including what that work posts for now. Returns how many ran.
  std::size_t runUntilIdle();

  /// Moves the clock forward, running each piece of work at its due time (the clock reads that
  /// time while it runs), then everything due at the end.
  void advance(double seconds);
  void advanceTo(Date date);

  /// For work that other threads finish: runs what is due now and waits, in real time and for at
  /// most `timeout`, for more posts until `done()` holds. The virtual clock does not move.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  /// Work that has been posted and not yet run.
  [[nodiscard]] std::size_t pendingCount() const;
  /// The due time and leeway of every pending piece of work, in running order.
  struct Pending {
    Date at;
    double leewaySeconds = 0;
  };
  [[nodiscard]] std::vector<Pending> pending() const;

 protected:
  void doPost(Work work) override;
  void doPostAt(Date at, double leewaySeconds, Work work) override;

 private:
  struct Item {
    Date at;
    std::uint64_t sequence;
    double leewaySeconds;
    mutable Work work;
    friend bool operator<(const Item& a, const Item& b) {
      if (a.at != b.at) return a.at < b.at;
      return a.sequence < b.sequence;
    }
  };

  /// Takes the first item due at or before `limit`, moving the clock to its time.
  std::optional<Work> takeDue(Date limit);

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::set<Item> queue_;
  std::uint64_t nextSequence_ = 0;
  Date now_;
  std::thread::id thread_;
};

}  // namespace brelt
