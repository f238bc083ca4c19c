#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "snapshot/UsageObservation.h"

namespace brelt {

/// Whether an observation is acceptable at all: `valid` with the observation unchanged, or
/// `rejected` with a reason code (see `UsageMerger`).
class UsageValidationResult {
 public:
  enum class Case { valid, rejected };

  [[nodiscard]] static UsageValidationResult valid(UsageObservation observation);
  [[nodiscard]] static UsageValidationResult rejected(std::string reason);

  [[nodiscard]] Case kind() const { return kind_; }
  /// Present for `valid` only.
  [[nodiscard]] const std::optional<UsageObservation>& observation() const { return observation_; }
  /// Present for `rejected` only.
  [[nodiscard]] const std::optional<std::string>& reason() const { return reason_; }

  friend bool operator==(const UsageValidationResult&, const UsageValidationResult&) = default;

 private:
  UsageValidationResult() = default;
  Case kind_ = Case::rejected;
  std::optional<UsageObservation> observation_;
  std::optional<std::string> reason_;
};

/// What merging one observation did; the store acts on it and hands it to the controller.
class UsageMergeOutcome {
 public:
  enum class Case {
    /// Store the carried observation (the incoming one, its previous numeric reading filled in).
    updated,
    /// The incoming observation repeats the stored one, which is carried unchanged.
    ignoredDuplicate,
    /// The incoming observation is older than the stored one, which is carried unchanged.
    ignoredStale,
    /// The incoming observation failed validation; the reason code is carried.
    rejectedInvalid,
  };

  [[nodiscard]] static UsageMergeOutcome updated(UsageObservation observation);
  [[nodiscard]] static UsageMergeOutcome ignoredDuplicate(UsageObservation stored);
  [[nodiscard]] static UsageMergeOutcome ignoredStale(UsageObservation stored);
  [[nodiscard]] static UsageMergeOutcome rejectedInvalid(std::string reason);

  [[nodiscard]] Case kind() const { return kind_; }
  /// The carried observation; absent for `rejectedInvalid`.
  [[nodiscard]] const std::optional<UsageObservation>& storedObservation() const { return observation_; }
  /// The reason code of `rejectedInvalid`; absent otherwise.
  [[nodiscard]] const std::optional<std::string>& reason() const { return reason_; }

  friend bool operator==(const UsageMergeOutcome&, const UsageMergeOutcome&) = default;

 private:
  UsageMergeOutcome() = default;
  Case kind_ = Case::rejectedInvalid;
  std::optional<UsageObservation> observation_;
  std::optional<std::string> reason_;
};

/// Validation of incoming observations and their merge with the stored observation of the same
/// window. Pure functions.
namespace UsageMerger {

/// Reason codes of validation. The store logs a rejection as "rejected_observation_" + the code.
inline constexpr std::string_view nonFiniteValue = "non_finite_value";
inline constexpr std::string_view percentOutOfRange = "percent_out_of_range";
inline constexpr std::string_view negativeAmount = "negative_amount";
inline constexpr std::string_view emptyObservation = "empty_observation";

/// A reset time further than this from the time of its reading, either way, cannot be meant: it is
/// longer than any window the services have (the longest is a week) and far shorter than the
/// distance of a count of milliseconds read as seconds.
inline constexpr double maxResetDistanceSeconds = 400.0 * 86400;
/// The store's diagnostic code for such a reset time, which it drops while keeping the reading.
inline constexpr std::string_view implausibleResetTimeCode = "dropped_implausible_reset_time";

/// Tolerances of the duplicate test, all inclusive.
inline constexpr double remainingValueTolerance = 0.0001;
inline constexpr double relativeResetTolerance = 60;
inline constexpr double absoluteResetTolerance = 1;

/// A remaining value must be finite, a percent within 0...100 and an amount not negative (the
/// status and the reset time are then not looked at). Without a remaining value, a status that is
/// not only white space or a reset time is needed.
[[nodiscard]] UsageValidationResult validateObservation(const UsageObservation& observation);

/// True when the observation has a reset time that is not finite or lies further than
/// `maxResetDistanceSeconds` from `observedAt`.
[[nodiscard]] bool hasImplausibleResetTime(const UsageObservation& observation);

/// Merges `incoming` with the stored observation of the same record key (the caller guarantees the
/// key; it is not checked), in this order: an invalid incoming observation is rejected whatever is
/// stored; with nothing stored it is taken as it came; one observed strictly earlier than the stored
/// one is stale; a status-line reading that repeats a stored reading of the same source or of a
/// `/usage` command is a duplicate (any other source always replaces, renewing the time); otherwise
/// it is taken, and a reading without a number carries the last numeric reading forward.
[[nodiscard]] UsageMergeOutcome mergeObservation(const std::optional<UsageObservation>& existing,
                                                 const UsageObservation& incoming);

/// Whether `incoming` repeats `stored`: every field but the record key, `schemaVersion`, `source`,
/// `observedAt` and `previousNumericObservation` matches, the remaining values within 0.0001 and
/// the reset times within 60 s for a relative reset basis of `incoming`, 1 s otherwise.
[[nodiscard]] bool hasSameValues(const UsageObservation& stored, const UsageObservation& incoming);

}  // namespace UsageMerger
}  // namespace brelt
