/*
 * Finds windows with much of their share spent while the reset is still far off.
 * `overuseCandidates` lets `alertwindow::forEachCandidate` walk the snapshot, judges windows with
 * `isEarlyOveruse` under the provider's rule, then collects and sorts the hits. `isEarlyOveruse`
 * takes plain limits and knows nothing of keys already notified, so it can also be asked on its
 * own.
 */
#include "core/engine/OveruseAlertEvaluator.h"

#include <algorithm>
#include <cmath>

#include "core/engine/AlertWindowCheck.h"
#include "core/engine/WindowDisplayTitle.h"

namespace brelt {

std::string OveruseAlertCandidate::windowTitle(ResolvedAppLanguage language) const {
  return windowDisplayTitle(provider, bucketId, windowKey, windowDurationMinutes, language);
}

namespace OveruseAlertEvaluator {

bool isEarlyOveruse(const DisplayWindowSnapshot& window, std::int64_t minUsedPercent,
                    std::int64_t fiveHourMinRemainingMinutes, std::int64_t weeklyMinRemainingHours, Date now) {
  const auto open = alertwindow::openPercentWindow(window, now);
  if (!open) return false;
  const double threshold = alertwindow::classThreshold(window, fiveHourMinRemainingMinutes, weeklyMinRemainingHours);
  // Written as a negation so that a NaN threshold is refused along with 0 and negative ones.
  if (!(threshold > 0)) return false;
  const double r = open->remainingPercent;
  // A remaining share of 120 is cut to 100 and gives 0 used; -5 or NaN fails the comparison and
  // gives 100 used.
  const double used = r >= 0 ? 100 - std::fmin(r, 100.0) : 100;
  // The slack absorbs rounding: 79.99995 used still meets a minimum of 80.
  return open->secondsToReset >= threshold && used + 0.0001 >= static_cast<double>(minUsedPercent);
}

std::vector<OveruseAlertCandidate> overuseCandidates(const WidgetSnapshotV1& snapshot,
                                                     const OveruseAlertSettings& settings,
                                                     const std::set<std::string>& notifiedKeys, Date now) {
  std::vector<OveruseAlertCandidate> out;
  const auto passes = [](const ProviderOveruseRule& rule, const DisplayWindowSnapshot& window, Date at) {
    return isEarlyOveruse(window, rule.minUsedPercent, rule.fiveHourMinRemainingMinutes, rule.weeklyMinRemainingHours,
                          at);
  };
  alertwindow::forEachCandidate(snapshot, settings, notifiedKeys, std::string(kKeyPrefix), now, passes,
                                [&](alertwindow::CandidateFields f) {
                                  // The values fill `OveruseAlertCandidate` by position.
                                  // Neighbouring strings and doubles share a type, so swapping two
                                  // would still compile; keep this order in step with the struct.
                                  out.push_back({std::move(f.cycleKey), f.section->provider, f.section->accountKey,
                                                 f.row->bucketId, f.window->windowKey, f.window->windowDurationMinutes,
                                                 f.remainingPercent, 100 - f.remainingPercent, *f.window->resetsAt});
                                });
  std::stable_sort(out.begin(), out.end(), [](const OveruseAlertCandidate& a, const OveruseAlertCandidate& b) {
    if (a.usedPercent != b.usedPercent) return a.usedPercent > b.usedPercent;
    return a.cycleKey < b.cycleKey;
  });
  return out;
}

}  // namespace OveruseAlertEvaluator
}  // namespace brelt
