/*
 * Decides what becomes of an incoming usage observation when one may already be stored. An
 * observation passes validation first, then a time check against the stored one, then a test for
 * repeated values, and what is left comes back as the observation to keep. The functions share no
 * state and change neither input; the decision travels in result objects that hold a case and its
 * payload, so storing is up to the caller.
 */
#include "core/engine/UsageMerger.h"

#include <cmath>

#include "base/Hasher.h"  // canonicallyEqualOptional
#include "base/Text.h"

namespace brelt {

// Each factory sets the case together with the one payload that belongs to it, so check `kind()`
// before reading a reason or an observation.
UsageValidationResult UsageValidationResult::valid(UsageObservation observation) {
  UsageValidationResult r;
  r.kind_ = Case::valid;
  r.observation_ = std::move(observation);
  return r;
}

UsageValidationResult UsageValidationResult::rejected(std::string reason) {
  UsageValidationResult r;
  r.kind_ = Case::rejected;
  r.reason_ = std::move(reason);
  return r;
}

UsageMergeOutcome UsageMergeOutcome::updated(UsageObservation observation) {
  UsageMergeOutcome o;
  o.kind_ = Case::updated;
  o.observation_ = std::move(observation);
  return o;
}

// Both ignored outcomes carry the stored observation, not the incoming one, so a caller still
// receives the reading that stands.
UsageMergeOutcome UsageMergeOutcome::ignoredDuplicate(UsageObservation stored) {
  UsageMergeOutcome o;
  o.kind_ = Case::ignoredDuplicate;
  o.observation_ = std::move(stored);
  return o;
}

UsageMergeOutcome UsageMergeOutcome::ignoredStale(UsageObservation stored) {
  UsageMergeOutcome o;
  o.kind_ = Case::ignoredStale;
  o.observation_ = std::move(stored);
  return o;
}

UsageMergeOutcome UsageMergeOutcome::rejectedInvalid(std::string reason) {
  UsageMergeOutcome o;
  o.kind_ = Case::rejectedInvalid;
  o.reason_ = std::move(reason);
  return o;
}

namespace UsageMerger {
namespace {

bool isStatusLine(ObservationSource source) {
  switch (source) {
    case ObservationSource::claudeCodeStatusLine:
    case ObservationSource::antigravityStatusLine:
      return true;
    case ObservationSource::codexAppServer:
    case ObservationSource::claudeUsageCommand:
    case ObservationSource::antigravityUsageCommand:
    case ObservationSource::manualCheck:
      return false;
  }
  return false;
}

bool isUsageCommand(ObservationSource source) {
  switch (source) {
    case ObservationSource::claudeUsageCommand:
    case ObservationSource::antigravityUsageCommand:
      return true;
    case ObservationSource::codexAppServer:
    case ObservationSource::claudeCodeStatusLine:
    case ObservationSource::antigravityStatusLine:
    case ObservationSource::manualCheck:
      return false;
  }
  return false;
}

// Two absent values match, one absent value does not. Kind and unit must agree before the numbers
// are compared, so 40 percent never equals an amount of 40.
bool sameRemaining(const std::optional<RemainingValue>& a, const std::optional<RemainingValue>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->kind == b->kind && canonicallyEqualOptional(a->unit, b->unit) &&
         std::fabs(a->value - b->value) <= remainingValueTolerance;
}

bool sameReset(const std::optional<Date>& stored, const std::optional<Date>& incoming,
               std::optional<ResetBasis> incomingBasis) {
  if (stored.has_value() != incoming.has_value()) return false;
  if (!stored) return true;
  // `hasSameValues` has already required equal bases, so the incoming basis speaks for both sides
  // here.
  const double tolerance = incomingBasis == ResetBasis::relative ? relativeResetTolerance : absoluteResetTolerance;
  return std::fabs(stored->timeIntervalSince(*incoming)) <= tolerance;
}

}  // namespace

UsageValidationResult validateObservation(const UsageObservation& observation) {
  if (const auto& remaining = observation.remaining) {
    // Must precede the range tests: NaN compares false with both 0 and 100 and would pass as a
    // percentage.
    if (!std::isfinite(remaining->value)) return UsageValidationResult::rejected(std::string(nonFiniteValue));
    switch (remaining->kind) {
      case RemainingKind::percent:
        if (remaining->value < 0 || remaining->value > 100) {
          return UsageValidationResult::rejected(std::string(percentOutOfRange));
        }
        break;
      case RemainingKind::amount:
        if (remaining->value < 0) return UsageValidationResult::rejected(std::string(negativeAmount));
        break;
    }
    return UsageValidationResult::valid(observation);
  }
  // Without a number, a status that is more than whitespace or a reset time is enough to be valid.
  if (observation.providerStatus && !trimmingWhitespaceAndNewlines(*observation.providerStatus).empty()) {
    return UsageValidationResult::valid(observation);
  }
  if (observation.resetsAt) return UsageValidationResult::valid(observation);
  return UsageValidationResult::rejected(std::string(emptyObservation));
}

// Distance counts in both directions from the observation's own time. `validateObservation` does
// not apply this test, so a valid result says nothing about how far off the reset is.
bool hasImplausibleResetTime(const UsageObservation& observation) {
  if (!observation.resetsAt) return false;
  const double distance = observation.resetsAt->timeIntervalSince(observation.observedAt);
  return !std::isfinite(distance) || std::fabs(distance) > maxResetDistanceSeconds;
}

UsageMergeOutcome mergeObservation(const std::optional<UsageObservation>& existing, const UsageObservation& incoming) {
  auto validation = validateObservation(incoming);
  switch (validation.kind()) {
    case UsageValidationResult::Case::rejected:
      return UsageMergeOutcome::rejectedInvalid(*validation.reason());
    case UsageValidationResult::Case::valid:
      break;
  }
  if (!existing) return UsageMergeOutcome::updated(incoming);
  const UsageObservation& stored = *existing;
  // Only a strictly earlier reading is stale. With 100 stored, 99 is ignored while another 100
  // goes on and can replace it.
  if (incoming.observedAt < stored.observedAt) return UsageMergeOutcome::ignoredStale(stored);

  // Only status-line readings can be duplicates; a usage command or manual check with equal values
  // still updates. The stored reading stays the reference, so slow drift is not lost: two steps of
  // 0.6 of a tolerance in the same direction add up to 1.2, and the second one updates.
  if (isStatusLine(incoming.source) && (stored.source == incoming.source || isUsageCommand(stored.source)) &&
      hasSameValues(stored, incoming)) {
    return UsageMergeOutcome::ignoredDuplicate(stored);
  }

  UsageObservation prepared = incoming;
  if (!prepared.remaining) {
    // Keep pointing at the last reading that had a number, however many status-only readings
    // came in between.
    if (stored.remaining) {
      prepared.previousNumericObservation =
          PreviousNumericSnapshot{*stored.remaining, stored.observedAt, stored.source};
    } else {
      // Example: 40 percent at time 1, then status-only readings at 2 and 3. The first takes its
      // snapshot from the stored number, the second copies that snapshot, so both refer to time 1.
      prepared.previousNumericObservation = stored.previousNumericObservation;
    }
  }
  return UsageMergeOutcome::updated(std::move(prepared));
}

// Leaves out the observation time and source, which `mergeObservation` judges itself.
bool hasSameValues(const UsageObservation& stored, const UsageObservation& incoming) {
  return stored.scope == incoming.scope && canonicallyEqualOptional(stored.bucketLabel, incoming.bucketLabel) &&
         stored.windowDurationMinutes == incoming.windowDurationMinutes &&
         canonicallyEqualOptional(stored.providerStatus, incoming.providerStatus) &&
         stored.resetBasis == incoming.resetBasis && sameRemaining(stored.remaining, incoming.remaining) &&
         sameReset(stored.resetsAt, incoming.resetsAt, incoming.resetBasis);
}

}  // namespace UsageMerger
}  // namespace brelt
