/*
 * Finds displayed windows that reset soon with much of their share unused and returns them as
 * sorted alert candidates. The shared walk over the snapshot gets a single-window test built on
 * `isImminentUnderuse`, and the dashboard calculator uses that same test for its flags. No state
 * is kept, so the caller must remember which keys were already notified.
 */
#include "core/engine/UnderuseAlertEvaluator.h"

#include <algorithm>

#include "core/engine/AlertWindowCheck.h"
#include "core/engine/WindowDisplayTitle.h"

namespace brelt {

std::string UnderuseAlertCandidate::windowTitle(ResolvedAppLanguage language) const {
  return windowDisplayTitle(provider, bucketId, windowKey, windowDurationMinutes, language);
}

namespace UnderuseAlertEvaluator {

bool isImminentUnderuse(const DisplayWindowSnapshot& window, std::int64_t minRemainingPercent,
                        std::int64_t fiveHourLeadMinutes, std::int64_t weeklyLeadHours, Date now) {
  const auto open = alertwindow::openPercentWindow(window, now);
  if (!open) return false;
  const double threshold = alertwindow::classThreshold(window, fiveHourLeadMinutes, weeklyLeadHours);
  // The negated form also turns away a NaN threshold, which `threshold <= 0` would let through.
  if (!(threshold > 0)) return false;
  // The slack admits a reading that rounding left just short: 49.99995 still meets a minimum of
  // 50.
  return open->secondsToReset <= threshold &&
         open->remainingPercent + 0.0001 >= static_cast<double>(minRemainingPercent);
}

std::vector<UnderuseAlertCandidate> underuseCandidates(const WidgetSnapshotV1& snapshot,
                                                       const UnderuseAlertSettings& settings,
                                                       const std::set<std::string>& notifiedKeys, Date now) {
  std::vector<UnderuseAlertCandidate> out;
  const auto passes = [](const ProviderUnderuseRule& rule, const DisplayWindowSnapshot& window, Date at) {
    return isImminentUnderuse(window, rule.minRemainingPercent, rule.fiveHourLeadMinutes, rule.weeklyLeadHours, at);
  };
  alertwindow::forEachCandidate(snapshot, settings, notifiedKeys, "", now, passes, [&](alertwindow::CandidateFields f) {
    out.push_back({std::move(f.cycleKey), f.section->provider, f.section->accountKey, f.row->bucketId,
                   f.window->windowKey, f.window->windowDurationMinutes, f.remainingPercent, 100 - f.remainingPercent,
                   *f.window->resetsAt});
  });
  // Ordering by key after time keeps the result independent of row order in the snapshot.
  std::stable_sort(out.begin(), out.end(), [](const UnderuseAlertCandidate& a, const UnderuseAlertCandidate& b) {
    if (a.resetsAt != b.resetsAt) return a.resetsAt < b.resetsAt;
    return a.cycleKey < b.cycleKey;
  });
  return out;
}

}  // namespace UnderuseAlertEvaluator
}  // namespace brelt
