/*
 * Tries to reap a child and, while it still runs, queues the next try on the shared delayed queue.
 * Each queued step holds a shared_ptr, which keeps the child object alive until it is reaped or
 * the attempts run out.
 */
#include "providers/ChildReaper.h"

#include "providers/DelayedWorkQueue.h"

namespace brelt {
namespace {

constexpr double kFastInterval = 0.05;
constexpr int kFastAttempts = 40;
constexpr double kLateInterval = 1.0;
constexpr int kLateAttempts = 600;

void poll(std::shared_ptr<ChildProcess> child, double interval, int attempt, int lastAttempt, bool thenLate) {
  if (child->tryReap()) return;
  // Attempts count from 0, so the fast phase tries 41 times, the last after 40 × 0.05 s.
  if (attempt >= lastAttempt) {
    if (thenLate) reapLate(std::move(child));
    return;
  }
  DelayedWorkQueue::shared().after(interval, [child, interval, attempt, lastAttempt, thenLate] {
    poll(child, interval, attempt + 1, lastAttempt, thenLate);
  });
}

}  // namespace

void reapInBackground(std::shared_ptr<ChildProcess> child) {
  poll(std::move(child), kFastInterval, 0, kFastAttempts, true);
}

void reapLate(std::shared_ptr<ChildProcess> child) { poll(std::move(child), kLateInterval, 0, kLateAttempts, false); }

}  // namespace brelt
