#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "base/Date.h"

namespace brelt {

/// The one thread on which the controller and everything it owns run, with its timers. The
/// application implements it over its event loop; tests use TestExecutor with a virtual clock.
///
/// `post` and `postAt` may be called from any thread (OS event sources and worker threads post
/// here); the work itself always runs on the executor's thread, one piece at a time, never inside
/// the call that posted it. Work posted for the same moment runs in the order it was posted.
class Executor {
 public:
  using Work = std::function<void()>;

  virtual ~Executor() = default;

  /// Runs `work` soon, after the work already posted.
  void post(Work work) { doPost(std::move(work)); }

  /// Runs `work` once `at` has come on the executor's clock (at once when it has passed). The
  /// executor may run it up to `leewaySeconds` late so that the system can coalesce wake-ups.
  /// Posted timers cannot be withdrawn: work that may become stale checks for itself.
  void postAt(Date at, Work work, double leewaySeconds = 0) { doPostAt(at, leewaySeconds, std::move(work)); }

  /// True on the executor's own thread.
  [[nodiscard]] virtual bool isCurrent() const = 0;

 protected:
  virtual void doPost(Work work) = 0;
  virtual void doPostAt(Date at, double leewaySeconds, Work work) = 0;
};

/// Work that runs only while its owner exists: posted work must never keep the controller (or any
/// other owner) alive, nor touch it after it has gone.
template <class Owner, class F>
[[nodiscard]] Executor::Work weakly(const std::shared_ptr<Owner>& owner, F fn) {
  return [weak = std::weak_ptr<Owner>(owner), fn = std::move(fn)]() mutable {
    if (auto strong = weak.lock()) fn(*strong);
  };
}

}  // namespace brelt
