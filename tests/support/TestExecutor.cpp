/*
 * Keeps posted work in a set ordered by due time and sequence number, and runs it on the thread
 * that calls a run method. The run methods loop on takeDue, which removes one item under the
 * mutex; the work itself runs with the mutex released, so it can post more or read the clock.
 */
#include "support/TestExecutor.h"

#include <algorithm>
#include <cmath>

namespace brelt {

TestExecutor::TestExecutor(Date start) : now_(start), thread_(std::this_thread::get_id()) {}

TestExecutor::~TestExecutor() {
  // Drop the work outside the lock: destroying it may post (a dropped task releases its frame).
  std::set<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
}

Date TestExecutor::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool TestExecutor::isCurrent() const { return std::this_thread::get_id() == thread_; }

void TestExecutor::doPost(Work work) {
  {
    std::lock_guard lock(mutex_);
    queue_.insert(Item{now_, nextSequence_++, 0, std::move(work)});
  }
  posted_.notify_all();
}

void TestExecutor::doPostAt(Date at, double leewaySeconds, Work work) {
  {
    std::lock_guard lock(mutex_);
    // A past date is due now; NaN would break the queue's order, so it is due now too.
    Date due = std::isnan(at.secondsSince1970) || at < now_ ? now_ : at;
    queue_.insert(Item{due, nextSequence_++, leewaySeconds, std::move(work)});
  }
  posted_.notify_all();
}

std::optional<Executor::Work> TestExecutor::takeDue(Date limit) {
  std::lock_guard lock(mutex_);
  // With the clock at 0 and work due at 5 and 12, advanceTo(10) takes the first and sets the clock
  // to 5, finds nothing more, and then sets it to 10.
  if (queue_.empty() || limit < queue_.begin()->at) return std::nullopt;
  auto node = queue_.extract(queue_.begin());
  now_ = std::max(now_, node.value().at);
  return std::move(node.value().work);
}

std::size_t TestExecutor::runUntilIdle() {
  std::size_t count = 0;
  // The clock is read anew each round. Work that keeps posting for now keeps this loop going.
  while (auto work = takeDue(now())) {
    (*work)();
    ++count;
  }
  return count;
}

void TestExecutor::advance(double seconds) { advanceTo(now().addingTimeInterval(seconds)); }

void TestExecutor::advanceTo(Date date) {
  if (std::isnan(date.secondsSince1970)) return;  // no time to move to
  while (auto work = takeDue(date)) (*work)();
  {
    std::lock_guard lock(mutex_);
    // A date in the past leaves the clock where it is.
    now_ = std::max(now_, date);
  }
  runUntilIdle();
}

bool TestExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    // The condition is checked under the lock before waiting, so a post made since runUntilIdle is
    // not missed.
    bool due = posted_.wait_until(lock, deadline, [&] { return !queue_.empty() && !(now_ < queue_.begin()->at); });
    if (!due) {
      lock.unlock();
      // Asked once more, without the lock, as another thread may have met the condition without
      // posting.
      return done();
    }
  }
}

std::size_t TestExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::vector<TestExecutor::Pending> TestExecutor::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<Pending> out;
  for (const auto& item : queue_) out.push_back({item.at, item.leewaySeconds});
  return out;
}

}  // namespace brelt
