#pragma once

#include <optional>
#include <string>

#include "base/Date.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// What a window shows at a given moment. An enumeration with payloads: build it with the
/// factories, switch over `kind()`, read the payload of its own case. Equality only (same case,
/// equal payloads); no JSON form.
class EffectiveWindowStatus {
 public:
  enum class Case { availablePercent, availableAmount, statusOrResetOnly, awaitingRefresh, needsCheck };

  EffectiveWindowStatus() = default;  // needsCheck

  [[nodiscard]] static EffectiveWindowStatus availablePercent(double percent);
  [[nodiscard]] static EffectiveWindowStatus availableAmount(double amount, std::optional<std::string> unit);
  [[nodiscard]] static EffectiveWindowStatus statusOrResetOnly(std::optional<std::string> status,
                                                               std::optional<Date> resetsAt,
                                                               std::optional<ResetBasis> resetBasis,
                                                               std::optional<PreviousNumericSnapshot> previousNumeric);
  [[nodiscard]] static EffectiveWindowStatus awaitingRefresh(Date resetsAt,
                                                             std::optional<PreviousNumericSnapshot> previousNumeric);
  [[nodiscard]] static EffectiveWindowStatus needsCheck() { return {}; }

  [[nodiscard]] Case kind() const { return kind_; }
  /// The percent of `availablePercent` or the amount of `availableAmount`; 0 otherwise.
  [[nodiscard]] double value() const { return value_; }
  /// The unit of `availableAmount`.
  [[nodiscard]] const std::optional<std::string>& unit() const { return text_; }
  /// The normalised status of `statusOrResetOnly`.
  [[nodiscard]] const std::optional<std::string>& status() const { return text_; }
  /// The reset of `statusOrResetOnly` (optional) or of `awaitingRefresh` (always present).
  [[nodiscard]] const std::optional<Date>& resetsAt() const { return resetsAt_; }
  /// The reset basis of `statusOrResetOnly`.
  [[nodiscard]] const std::optional<ResetBasis>& resetBasis() const { return resetBasis_; }
  /// The previous reading of `statusOrResetOnly` or `awaitingRefresh`.
  [[nodiscard]] const std::optional<PreviousNumericSnapshot>& previousNumeric() const { return previousNumeric_; }

  /// True for `awaitingRefresh` only.
  [[nodiscard]] bool isExpired() const { return kind_ == Case::awaitingRefresh; }
  /// The percent of `availablePercent`; absent for every other case.
  [[nodiscard]] std::optional<double> comparablePercent() const;
  /// True only for `statusOrResetOnly` whose status is "unavailable".
  [[nodiscard]] bool isUnavailable() const;

  friend bool operator==(const EffectiveWindowStatus& a, const EffectiveWindowStatus& b);

 private:
  Case kind_ = Case::needsCheck;
  double value_ = 0;
  std::optional<std::string> text_;  // unit or status
  std::optional<Date> resetsAt_;
  std::optional<ResetBasis> resetBasis_;
  std::optional<PreviousNumericSnapshot> previousNumeric_;
};

}  // namespace brelt
