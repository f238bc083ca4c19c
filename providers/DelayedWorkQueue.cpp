#include "providers/DelayedWorkQueue.h"

#include <algorithm>
#include <cmath>

namespace brelt {

DelayedWorkQueue::DelayedWorkQueue() : thread_([this] { loop(); }) {}

DelayedWorkQueue::~DelayedWorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

DelayedWorkQueue& DelayedWorkQueue::shared() {
  // Never destroyed: jobs may still be due when the process exits, and a destroyed queue would
  // have to wait for them.
  static auto* queue = new DelayedWorkQueue();
  return *queue;
}

void DelayedWorkQueue::after(double delaySeconds, std::function<void()> job) {
  // A day is far beyond any delay used here and keeps the conversion in range.
  double seconds = std::isfinite(delaySeconds) ? std::clamp(delaySeconds, 0.0, 86'400.0) : 0.0;
  auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{due, nextSequence_++, std::move(job)});
    std::push_heap(entries_.begin(), entries_.end(), Later{});
  }
  wake_.notify_all();
}

std::size_t DelayedWorkQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size() + running_;
}

void DelayedWorkQueue::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (entries_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto due = entries_.front().due;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    std::pop_heap(entries_.begin(), entries_.end(), Later{});
    auto job = std::move(entries_.back().job);
    entries_.pop_back();
    ++running_;
    lock.unlock();
    job();
    lock.lock();
    --running_;
  }
}

}  // namespace brelt
