#pragma once

// The coroutine task of the executor (see Executor.h).
//
//   Task<int> answer(std::stop_token stop) { ... co_return 42; }
//
// - Lazy: calling a coroutine only creates its frame; the body runs when the task is first awaited
//   (or `start()`ed), on the thread that does so: the executor's.
// - Shared: a Task is a counted handle to one run. Copies await the same run; a waiter that comes
//   while it runs joins it, one that comes after it ended gets the stored result at once. When the
//   run ends, its waiters resume in the order they began to wait, the last by symmetric transfer.
//   A task that ends synchronously returns to the waiter that started it without resuming it, so
//   loops over such tasks do not grow the stack; nesting costs stack only as deep as it goes.
// - Each waiter gets a copy of the result, but a waiter that holds the last handle of the run takes
//   it without a copy (nobody can read it again); an exception that escaped the body is stored and
//   rethrown to every waiter, so a bug is never lost. Expected failures travel as Result values.
// - Cancellation is cooperative: the body takes a std::stop_token parameter and hands it to what it
//   awaits (`offload`, `sleepUntil`), which stop early when it is requested.
// - A running task is kept alive by its run and its waiters; dropping the last handle of a task
//   that never started destroys it without running its body.
//
// Rules for bodies: parameters by value (references must outlive the run: the executor and the
// pool do); a lambda coroutine only when awaited in the same expression; after each co_await,
// re-check any weakly held owner. Tasks are awaited and resumed on the executor's thread only.

#include <atomic>
#include <cassert>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/Executor.h"

namespace brelt {

template <class T = void>
class Task;

namespace detail {

struct TaskWaiter {
  std::coroutine_handle<> continuation;
  TaskWaiter* next = nullptr;
  bool startingInline = false;  // this waiter is inside its await_suspend, running the task it started
};

class TaskPromiseBase {
 public:
  enum class State { notStarted, running, done };

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    [[nodiscard]] bool await_ready() const noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      return self.promise().finish(self);
    }
    void await_resume() const noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { exception_ = std::current_exception(); }

  void retain() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  /// True when this was the last reference. acq_rel: the thread that destroys the frame must see
  /// every write that other holders made before they let go.
  [[nodiscard]] bool release() noexcept { return references_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  /// Whether the caller's handle is the only one left (the count only falls while nobody else
  /// holds one, so the answer cannot turn false).
  [[nodiscard]] bool isSoleReference() const noexcept { return references_.load(std::memory_order_acquire) == 1; }

  [[nodiscard]] State state() const noexcept { return state_; }

  void addWaiter(TaskWaiter* waiter) noexcept {
    if (tail_ != nullptr) {
      tail_->next = waiter;
    } else {
      head_ = waiter;
    }
    tail_ = waiter;
  }

  /// Marks the run as begun; the run holds a reference of its own until it ends.
  void beginRun() noexcept {
    state_ = State::running;
    retain();
  }

 protected:
  void rethrowIfFailed() const {
    if (exception_) std::rethrow_exception(exception_);
  }

 private:
  std::coroutine_handle<> finish(std::coroutine_handle<> self) noexcept {
    state_ = State::done;
    TaskWaiter* waiter = std::exchange(head_, nullptr);
    tail_ = nullptr;
    // Every waiter holds a reference, so the run's own is the last only when nobody waits. The
    // frame may go away from here on: only locals are used below.
    if (release()) self.destroy();
    // A waiter that started the run and is still inside its await_suspend goes on by itself when
    // the run returns to it. The others resume in order, the last by symmetric transfer.
    auto skipInline = [](TaskWaiter* w) {
      while (w != nullptr && w->startingInline) w = w->next;
      return w;
    };
    waiter = skipInline(waiter);
    if (waiter == nullptr) return std::noop_coroutine();
    for (;;) {
      TaskWaiter* next = skipInline(waiter->next);  // read first: resuming ends the waiter's await
      if (next == nullptr) return waiter->continuation;
      waiter->continuation.resume();
      waiter = next;
    }
  }

  std::atomic<std::uint32_t> references_{1};
  State state_ = State::notStarted;
  TaskWaiter* head_ = nullptr;
  TaskWaiter* tail_ = nullptr;
  std::exception_ptr exception_;
};

template <class T>
class TaskPromise final : public TaskPromiseBase {
 public:
  Task<T> get_return_object() noexcept;
  void return_value(T value) { value_.emplace(std::move(value)); }
  /// The result: moved out when the caller holds the last handle, else copied.
  [[nodiscard]] T result() {
    rethrowIfFailed();
    if (isSoleReference()) return std::move(*value_);
    return *value_;
  }

 private:
  std::optional<T> value_;
};

template <>
class TaskPromise<void> final : public TaskPromiseBase {
 public:
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void result() const { rethrowIfFailed(); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  /// An empty handle; it may only be assigned or destroyed.
  Task() noexcept = default;
  Task(const Task& other) noexcept : handle_(other.handle_) {
    if (handle_) handle_.promise().retain();
  }
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Task() {
    if (handle_ && handle_.promise().release()) handle_.destroy();
  }

  [[nodiscard]] bool valid() const noexcept { return static_cast<bool>(handle_); }
  [[nodiscard]] bool isStarted() const noexcept {
    return handle_.promise().state() != detail::TaskPromiseBase::State::notStarted;
  }
  [[nodiscard]] bool isDone() const noexcept {
    return handle_.promise().state() == detail::TaskPromiseBase::State::done;
  }

  /// Starts the run now, on this thread, without waiting for it; it goes on by itself and later
  /// waiters join it. Does nothing when it has already started. Executor thread only.
  void start() const {
    assert(handle_);
    if (isStarted()) return;
    handle_.promise().beginRun();
    handle_.resume();
  }

  class Awaiter : private detail::TaskWaiter {
   public:
    explicit Awaiter(Task task) noexcept : task_(std::move(task)) {}
    [[nodiscard]] bool await_ready() const noexcept { return task_.isDone(); }
    bool await_suspend(std::coroutine_handle<> waiter) noexcept {
      continuation = waiter;
      auto& promise = task_.handle_.promise();
      promise.addWaiter(this);
      if (task_.isStarted()) return true;  // joins the run
      // Starts the run here rather than by symmetric transfer: when it ends synchronously this
      // waiter simply does not suspend, so a loop over such tasks never grows the stack, even
      // where the compiler does not turn a transfer into a tail call (sanitizer and -O0 builds).
      promise.beginRun();
      startingInline = true;
      task_.handle_.resume();
      startingInline = false;
      return !task_.isDone();
    }
    T await_resume() const { return task_.handle_.promise().result(); }

   private:
    Task task_;  // keeps the run's frame alive while this waiter waits
  };

  Awaiter operator co_await() const& noexcept {
    assert(handle_);
    return Awaiter(*this);
  }
  Awaiter operator co_await() && noexcept {
    assert(handle_);
    return Awaiter(std::move(*this));
  }

 private:
  friend class detail::TaskPromise<T>;
  explicit Task(Handle handle) noexcept : handle_(handle) {}

  Handle handle_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

/// A coroutine that nobody awaits: it starts at once and frees itself when it ends.
struct DetachedRun {
  struct promise_type {
    DetachedRun get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }  // the body catches everything
  };
};

template <class T>
DetachedRun runDetached(Executor& executor, Task<T> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // Nobody waits for this task: the bug surfaces from the executor instead of vanishing.
    executor.post([error = std::current_exception()] { std::rethrow_exception(error); });
  }
}

}  // namespace detail

/// Runs `task` on the executor as work of its own (never inside the caller), keeping it alive until
/// it ends; an exception that escapes it is rethrown from the executor. Any thread.
template <class T>
void spawn(Executor& executor, Task<T> task) {
  executor.post([&executor, task = std::move(task)]() mutable { detail::runDetached(executor, std::move(task)); });
}

/// `co_await resumeOn(executor)`: continues as new work on the executor (after what is already
/// posted). From another thread, it moves the coroutine onto the executor.
[[nodiscard]] inline auto resumeOn(Executor& executor) noexcept {
  struct Awaiter {
    Executor& executor;
    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const {
      executor.post([waiter] { waiter.resume(); });
    }
    void await_resume() const noexcept {}
  };
  return Awaiter{executor};
}

/// `co_await sleepUntil(executor, at, stop)`: resumes on the executor once `at` has come on its
/// clock, or soon after a stop is requested, whichever is first. True when the time came, false
/// when stopped (also when the stop was requested before the call).
[[nodiscard]] inline auto sleepUntil(Executor& executor, Date at, std::stop_token stop = {}) {
  struct Shared {
    std::atomic<bool> resumed{false};
    bool byStop = false;  // written by the side that won `resumed`, read after resumption
    std::coroutine_handle<> waiter;
  };
  struct Awaiter {
    Executor& executor;
    Date at;
    std::stop_token stop;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    [[nodiscard]] bool await_ready() const noexcept { return stop.stop_requested(); }
    void await_suspend(std::coroutine_handle<> waiter) {
      shared->waiter = waiter;
      executor.postAt(at, [s = shared] {
        if (!s->resumed.exchange(true)) s->waiter.resume();
      });
      // Registered after the timer: resumption is always posted, so it cannot run before this
      // returns on the executor's thread.
      onStop.emplace(stop, std::function<void()>([s = shared, &ex = executor] {
                       if (s->resumed.exchange(true)) return;
                       s->byStop = true;
                       ex.post([s] { s->waiter.resume(); });
                     }));
    }
    bool await_resume() {
      onStop.reset();  // waits for a stop callback still running on another thread
      return !stop.stop_requested() || (shared->resumed.load() && !shared->byStop);
    }
  };
  return Awaiter{executor, at, std::move(stop), std::make_shared<Shared>(), std::nullopt};
}

}  // namespace brelt
