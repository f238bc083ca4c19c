#pragma once

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Executor.h"
#include "base/Result.h"

namespace brelt {

/// Threads for blocking work (process I/O, database calls, downloads), so that the executor never
/// blocks. Jobs run in the order they were submitted, several at a time.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threadCount);
  /// Runs no job that has not started (each gets its `onDropped`) and waits for the running ones.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues `run`, which must not throw. When the pool ends before running it, `onDropped` is
  /// called instead (on the destroying thread). Any thread.
  void submit(std::function<void()> run, std::function<void()> onDropped = {});

  [[nodiscard]] std::size_t threadCount() const { return threads_.size(); }

 private:
  struct Job {
    std::function<void()> run;
    std::function<void()> onDropped;
  };
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

/// What an offloaded job gives when it was stopped before it began.
struct Cancelled {
  friend bool operator==(Cancelled, Cancelled) { return true; }
};

namespace detail {

template <class F, bool takesStopToken = std::is_invocable_v<F&, std::stop_token>>
struct OffloadValueOf {
  using type = std::invoke_result_t<F&, std::stop_token>;
};
template <class F>
struct OffloadValueOf<F, false> {
  using type = std::invoke_result_t<F&>;
};
template <class F>
using OffloadValue = typename OffloadValueOf<F>::type;

template <class R>
using OffloadStored = std::conditional_t<std::is_void_v<R>, Ok, R>;

template <class F>
struct OffloadJob {
  enum Phase { queued, running, finished, cancelled };
  using Stored = OffloadStored<OffloadValue<F>>;

  OffloadJob(Executor& e, std::stop_token s, F f) : executor(e), stop(std::move(s)), fn(std::move(f)) {}

  void run() {
    int expected = queued;
    if (!phase.compare_exchange_strong(expected, running)) return;
    try {
      if constexpr (std::is_void_v<OffloadValue<F>>) {
        invoke();
        value.emplace(Ok{});
      } else {
        value.emplace(invoke());
      }
    } catch (...) {
      error = std::current_exception();
    }
    phase.store(finished);
    resumeOnExecutor();
  }

  /// A job that has not begun never will; its waiter resumes with Cancelled.
  void cancelIfQueued() {
    int expected = queued;
    if (phase.compare_exchange_strong(expected, cancelled)) resumeOnExecutor();
  }

  decltype(auto) invoke() {
    if constexpr (std::is_invocable_v<F&, std::stop_token>) {
      return fn(stop);
    } else {
      return fn();
    }
  }

  void resumeOnExecutor() {
    executor.post([waiter = waiter] { waiter.resume(); });
  }

  Executor& executor;
  std::stop_token stop;
  F fn;
  std::atomic<int> phase{queued};
  std::coroutine_handle<> waiter;
  std::optional<Stored> value;
  std::exception_ptr error;
};

}  // namespace detail

/// `co_await offload(pool, executor, stop, fn)`: runs `fn` (which may take the std::stop_token)
/// on the pool and resumes the awaiting coroutine on the executor with its value (Ok for void).
///
/// Cancellation: when `stop` is requested before the job began, it never runs and the result is
/// Cancelled at once; a running job sees the request through its token and its own result is
/// delivered when it returns, so nothing it uses is freed under it. An exception thrown by `fn` is
/// rethrown at the co_await. `fn` is moved into the job; it must not refer to the coroutine's
/// locals. Await on the executor's thread only.
template <class F>
[[nodiscard]] auto offload(WorkerPool& pool, Executor& executor, std::stop_token stop, F fn) {
  using Job = detail::OffloadJob<F>;
  using Stored = typename Job::Stored;
  struct Awaiter {
    WorkerPool& pool;
    std::shared_ptr<Job> job;
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    [[nodiscard]] bool await_ready() const noexcept { return job->stop.stop_requested(); }
    void await_suspend(std::coroutine_handle<> waiter) {
      job->waiter = waiter;
      pool.submit([job = job] { job->run(); }, [job = job] { job->cancelIfQueued(); });
      // Resumption is always posted to the executor, whose thread this is: it cannot happen
      // before this function returns, so the callback may still be registered here.
      onStop.emplace(job->stop, std::function<void()>([job = job] { job->cancelIfQueued(); }));
    }
    Result<Stored, Cancelled> await_resume() {
      onStop.reset();  // waits for a stop callback still running on another thread
      if (!job->value && !job->error) return Cancelled{};
      // Taken out of the job, so the exception is freed on this thread, not by a worker that
      // still holds the job.
      if (job->error) std::rethrow_exception(std::exchange(job->error, nullptr));
      // Built in a named local: g++ 12 at -O2 takes the move straight out of the optional, once it
      // is inlined into an awaiting coroutine, for a read of an unset variant member
      // (-Wmaybe-uninitialized).
      Result<Stored, Cancelled> out = std::move(*job->value);
      return out;
    }
  };
  return Awaiter{pool, std::make_shared<Job>(executor, std::move(stop), std::move(fn)), std::nullopt};
}

}  // namespace brelt
