/*
 * Builds and compares the status of a window as one tagged value. Each factory sets the kind and
 * only the fields that kind uses, leaving the rest at their defaults. The number and text fields
 * are shared between kinds, so they mean something only together with the kind.
 */
#include "snapshot/EffectiveWindowStatus.h"

#include "base/Hasher.h"

namespace brelt {

// The range is not checked here. `DisplayWindowSnapshot::effectiveStatus` passes only finite
// values from 0 to 100.
EffectiveWindowStatus EffectiveWindowStatus::availablePercent(double percent) {
  EffectiveWindowStatus s;
  s.kind_ = Case::availablePercent;
  s.value_ = percent;
  return s;
}

EffectiveWindowStatus EffectiveWindowStatus::availableAmount(double amount, std::optional<std::string> unit) {
  EffectiveWindowStatus s;
  s.kind_ = Case::availableAmount;
  s.value_ = amount;
  // The unit shares `text_` with the provider status of `statusOrResetOnly`.
  s.text_ = std::move(unit);
  return s;
}

EffectiveWindowStatus EffectiveWindowStatus::statusOrResetOnly(std::optional<std::string> status,
                                                               std::optional<Date> resetsAt,
                                                               std::optional<ResetBasis> resetBasis,
                                                               std::optional<PreviousNumericSnapshot> previousNumeric) {
  EffectiveWindowStatus s;
  s.kind_ = Case::statusOrResetOnly;
  s.text_ = std::move(status);
  s.resetsAt_ = resetsAt;
  s.resetBasis_ = resetBasis;
  s.previousNumeric_ = std::move(previousNumeric);
  return s;
}

EffectiveWindowStatus EffectiveWindowStatus::awaitingRefresh(Date resetsAt,
                                                             std::optional<PreviousNumericSnapshot> previousNumeric) {
  EffectiveWindowStatus s;
  s.kind_ = Case::awaitingRefresh;
  s.resetsAt_ = resetsAt;
  s.previousNumeric_ = std::move(previousNumeric);
  return s;
}

std::optional<double> EffectiveWindowStatus::comparablePercent() const {
  // Amounts give nothing, since their number is in a unit and not on the percent scale.
  if (kind_ == Case::availablePercent) return value_;
  return std::nullopt;
}

bool EffectiveWindowStatus::isUnavailable() const {
  // The kind is tested first because `text_` may hold a unit instead of a status.
  return kind_ == Case::statusOrResetOnly && text_ && *text_ == "unavailable";
}

bool operator==(const EffectiveWindowStatus& a, const EffectiveWindowStatus& b) {
  // Comparing the kind keeps 50 percent apart from an amount of 50.
  return a.kind_ == b.kind_ && a.value_ == b.value_ && canonicallyEqualOptional(a.text_, b.text_) &&
         a.resetsAt_ == b.resetsAt_ && a.resetBasis_ == b.resetBasis_ && a.previousNumeric_ == b.previousNumeric_;
}

}  // namespace brelt
