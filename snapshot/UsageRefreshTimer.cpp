#include "snapshot/UsageRefreshTimer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace brelt {

namespace {

constexpr double kMinimumDelaySeconds = 1;

double oneShotTolerance(double delay) { return std::clamp(delay * 0.05, 1.0, 15.0); }
double repeatingTolerance(double period) { return std::min(period * 0.1, 30.0); }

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

std::shared_ptr<const UsageRefreshTimer::Timer> UsageRefreshTimer::start(UsageRefreshInterval interval, Date now,
                                                                         TickHandler onTick) {
  const double period = seconds(interval);
  if (auto& pending = state_->scheduled; pending && pending->isValid() && pending->repeatInterval() == period) {
    return pending;
  }
  invalidatePending();
  auto timer = std::shared_ptr<Timer>(new Timer(now.addingTimeInterval(period), repeatingTolerance(period), period));
  // The repeating tick holds only its handler, not this object.
  postRepeating(executor_, timer, std::make_shared<TickHandler>(std::move(onTick)));
  state_->scheduled = timer;
  return timer;
}

void UsageRefreshTimer::postRepeating(Executor& executor, std::shared_ptr<Timer> timer,
                                      std::shared_ptr<TickHandler> onTick) {
  executor.postAt(
      timer->fireDate(),
      [&executor, timer, onTick] {
        assert(executor.isCurrent());
        if (!timer->isValid()) return;
        // Next period from the planned time, not from when this ran, so that late runs do not drift.
        timer->fireDate_ = timer->fireDate_.addingTimeInterval(*timer->repeatInterval_);
        postRepeating(executor, timer, onTick);
        if (*onTick) (*onTick)();
      },
      timer->tolerance());
}

void UsageRefreshTimer::stop() { invalidatePending(); }

}  // namespace brelt
