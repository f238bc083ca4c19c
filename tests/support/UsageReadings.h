/*
 * Builds usage observations from a few arguments, so that a test states only the values it cares
 * about. The general function fills in the fields, and the Claude one calls it with a fixed
 * provider, account, bucket and window.
 */
#pragma once

// Readings for tests: a percent reading of any window, and a Claude five-hour one.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/Date.h"
#include "snapshot/UsageObservation.h"

namespace brelt::testing {

// Scope and reset basis are fixed, the basis being absolute even without a reset time. The
// percentage is stored as given, with no clamping to 0 to 100.
inline UsageObservation observation(AIProvider provider, std::string accountKey, std::string bucketId,
                                    std::string windowKey, std::optional<std::int64_t> minutes, double remainingPercent,
                                    Date observedAt, std::optional<Date> resetsAt,
                                    ObservationSource source = ObservationSource::claudeUsageCommand) {
  UsageObservation o;
  o.accountKey = std::move(accountKey);
  o.provider = provider;
  o.scope = UsageScope::shared;
  o.bucketId = std::move(bucketId);
  o.windowKey = std::move(windowKey);
  o.windowDurationMinutes = minutes;
  o.remaining = RemainingValue{RemainingKind::percent, remainingPercent, std::string("%")};
  o.source = source;
  o.observedAt = observedAt;
  o.resetsAt = resetsAt;
  o.resetBasis = ResetBasis::absolute;
  return o;
}

/// A Claude five-hour reading of "anthropic-local-1".
inline UsageObservation claudeFiveHour(double remainingPercent, Date observedAt, std::optional<Date> resetsAt) {
  // 300 minutes are the five hours; the source stays at its default, claudeUsageCommand.
  return observation(AIProvider::anthropic, "anthropic-local-1", "plan-all-models", "five_hour", 300, remainingPercent,
                     observedAt, resetsAt);
}

}  // namespace brelt::testing
