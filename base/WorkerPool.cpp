/*
 * Worker threads take jobs from one queue guarded by the mutex and run them outside it, so a long
 * job does not hold up submit.
 */
#include "base/WorkerPool.h"

namespace brelt {

WorkerPool::WorkerPool(std::size_t threadCount) {
  if (threadCount == 0) threadCount = 1;
  threads_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Called without the lock, so a callback may itself call submit, which then drops the new job.
  for (auto& job : dropped) {
    if (job.onDropped) job.onDropped();
  }
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> run, std::function<void()> onDropped) {
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(Job{std::move(run), std::move(onDropped)});
      queued = true;
    }
  }
  if (queued) {
    wake_.notify_one();
  } else if (onDropped) {
    onDropped();  // submitted while the pool ends
  }
}

void WorkerPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Waking with an empty queue means the pool is stopping, as the wait condition allows
      // nothing else.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job.run();
  }
}

}  // namespace brelt
