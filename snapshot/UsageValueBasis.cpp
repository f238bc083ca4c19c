#include "snapshot/UsageValueBasis.h"

#include <cmath>

#include "base/NumberFormat.h"

namespace brelt {

UsageValueBasis usageValueBasisFromSavedValue(const std::optional<std::string>& savedValue) {
  return savedValue && *savedValue == "used" ? UsageValueBasis::used : UsageValueBasis::remaining;
}

std::string title(UsageValueBasis basis, ResolvedAppLanguage language) {
  switch (basis) {
    case UsageValueBasis::remaining:
      return text(language, "잔여량", "Remaining");
    case UsageValueBasis::used:
      return text(language, "사용량", "Used");
  }
  return {};
}

double percent(UsageValueBasis basis, double fromRemaining) {
  switch (basis) {
    case UsageValueBasis::remaining:
      return fromRemaining;
    case UsageValueBasis::used:
      return 100 - fromRemaining;
  }
  return fromRemaining;
}

std::string formatPercent(UsageValueBasis basis, double shown, ResolvedAppLanguage language) {
  // std::round rounds halves away from zero. The whole number is written from the double itself,
  // so no value (however large) goes through an integer conversion; formatFixed writes a
  // non-finite value as 0.
  const std::string n = formatFixed(std::isfinite(shown) ? std::round(shown) : 0.0, 0);
  switch (basis) {
    case UsageValueBasis::remaining:
      return language == ResolvedAppLanguage::ko ? "잔여 " + n + "%" : n + "% left";
    case UsageValueBasis::used:
      return language == ResolvedAppLanguage::ko ? "사용 " + n + "%" : n + "% used";
  }
  return n;
}

std::string formatPercentFromRemaining(UsageValueBasis basis, double fromRemaining, ResolvedAppLanguage language) {
  return formatPercent(basis, percent(basis, fromRemaining), language);
}

}  // namespace brelt
