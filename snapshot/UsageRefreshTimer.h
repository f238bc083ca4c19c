#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/Date.h"
#include "base/Executor.h"
#include "snapshot/UsageRefreshInterval.h"

namespace brelt {

/// Carries out the scheduler's plans: at most one pending timer on the executor, whose tick calls a
/// handler there. Executor thread only (the object may end on any thread).
class UsageRefreshTimer {
 public:
  /// One installed timer. Invalidating it withdraws its future ticks.
  class Timer {
   public:
    /// When it fires next.
    [[nodiscard]] Date fireDate() const { return fireDate_; }
    /// How late the executor may run it, so that wake-ups can be coalesced.
    [[nodiscard]] double tolerance() const { return tolerance_; }
    /// The period of a repeating timer; absent for a one-shot timer.
    [[nodiscard]] std::optional<double> repeatInterval() const { return repeatInterval_; }
    /// False once invalidated, and once a one-shot timer has fired.
    [[nodiscard]] bool isValid() const { return valid_; }
    void invalidate() { valid_ = false; }

   private:
    friend class UsageRefreshTimer;
    Timer(Date fireDate, double tolerance, std::optional<double> repeatInterval)
        : fireDate_(fireDate), tolerance_(tolerance), repeatInterval_(repeatInterval) {}

    Date fireDate_;
    double tolerance_;
    std::optional<double> repeatInterval_;
    bool valid_ = true;
  };

  /// Called on the executor at each tick; it holds its owner weakly and starts any asynchronous
  /// work itself.
  using TickHandler = std::function<void()>;

  explicit UsageRefreshTimer(Executor& executor);
  /// Invalidates the pending timer: at once on the executor's thread, else by work posted there.
  ~UsageRefreshTimer();
  UsageRefreshTimer(const UsageRefreshTimer&) = delete;
  UsageRefreshTimer& operator=(const UsageRefreshTimer&) = delete;

  /// Replaces any pending timer with a one-shot timer that fires at `now` + the larger of
  /// (`at` − `now`) and 1 second, with a tolerance of 5 % of that delay kept between 1 and 15
  /// seconds. When it fires, `scheduled()` is cleared before `onTick` runs, so the handler may arm
  /// the next timer.
  std::shared_ptr<const Timer> scheduleOnce(Date at, Date now, TickHandler onTick);

  /// Installs a timer that repeats every `seconds(interval)`, first at `now` + that period, with a
  /// tolerance of 10 % of the period up to 30 seconds; `scheduled()` stays set while it repeats.
  /// When the pending timer already repeats at that period it is returned unchanged, with its
  /// first handler; any other pending timer is replaced.
  std::shared_ptr<const Timer> start(UsageRefreshInterval interval, Date now, TickHandler onTick);

  /// Withdraws the pending timer, if any.
  void stop();

  /// The pending timer, absent when idle.
  [[nodiscard]] std::shared_ptr<const Timer> scheduled() const { return state_->scheduled; }

 private:
  struct State {
    std::shared_ptr<Timer> scheduled;
  };

  void invalidatePending();
  static void postRepeating(Executor& executor, std::shared_ptr<Timer> timer, std::shared_ptr<TickHandler> onTick);

  Executor& executor_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace brelt
