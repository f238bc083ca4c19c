#include "snapshot/UsageRefreshTimer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace brelt {

namespace {

constexpr double kMinimumDelaySeconds = 1;

double oneShotTolerance(double delay) { return std::clamp(delay * 0.05, 1.0, 15.0); }

}  // namespace

UsageRefreshTimer::UsageRefreshTimer(Executor& executor) : executor_(executor) {}

UsageRefreshTimer::~UsageRefreshTimer() {
  auto pending = std::move(state_->scheduled);
  if (!pending) return;
  if (executor_.isCurrent()) {
    pending->invalidate();
  } else {
    // The timer is only touched on the executor's thread; until this runs, a tick that comes
    // first still reaches its handler.
    executor_.post([pending] { pending->invalidate(); });
  }
}

void UsageRefreshTimer::invalidatePending() {
  if (state_->scheduled) state_->scheduled->invalidate();
  state_->scheduled.reset();
}

std::shared_ptr<const UsageRefreshTimer::Timer> UsageRefreshTimer::scheduleOnce(Date at, Date now, TickHandler onTick) {
  invalidatePending();

  double delay = at.timeIntervalSince(now);
  // A plan that is due, nearly due or not a number fires one second from now.
  if (!(delay >= kMinimumDelaySeconds)) delay = kMinimumDelaySeconds;
  const double tolerance = oneShotTolerance(delay);
  auto timer = std::shared_ptr<Timer>(new Timer(now.addingTimeInterval(delay), tolerance, std::nullopt));

  // The tick holds this object weakly: a pending tick never keeps it alive.
  executor_.postAt(
      timer->fireDate(),
      [&executor = executor_, timer, weakState = std::weak_ptr<State>(state_), onTick = std::move(onTick)] {
        assert(executor.isCurrent());
        (void)executor;
        if (!timer->isValid()) return;
        timer->invalidate();
        if (auto state = weakState.lock(); state && state->scheduled == timer) state->scheduled.reset();
        if (onTick) onTick();
      },
      tolerance);

  state_->scheduled = timer;
  return timer;
}

void UsageRefreshTimer::stop() { invalidatePending(); }

}  // namespace brelt
