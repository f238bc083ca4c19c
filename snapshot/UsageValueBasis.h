#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/AppLanguage.h"
#include "base/Enum.h"

namespace brelt {

/// Whether figures are shown as the share left or the share used.
enum class UsageValueBasis { remaining, used };

template <>
struct EnumTraits<UsageValueBasis> {
  static constexpr std::array<std::pair<UsageValueBasis, std::string_view>, 2> cases{
      {{UsageValueBasis::remaining, "remaining"}, {UsageValueBasis::used, "used"}}};
};

/// The user-defaults key of the setting.
inline constexpr std::string_view kUsageValueBasisStorageKey = "menuBarValueBasis";

/// "used" gives `used`; "remaining", every other text and an absent value give `remaining`.
[[nodiscard]] UsageValueBasis usageValueBasisFromSavedValue(const std::optional<std::string>& savedValue);
/// "잔여량" / "Remaining", "사용량" / "Used".
[[nodiscard]] std::string title(UsageValueBasis basis, ResolvedAppLanguage language);
/// A remaining percent in the basis: itself for `remaining`, 100 minus it for `used`.
[[nodiscard]] double percent(UsageValueBasis basis, double fromRemaining);
/// The text of a percent already in the basis: n rounded half away from zero, then
/// "잔여 n%" / "n% left" or "사용 n%" / "n% used". A non-finite value shows as 0.
[[nodiscard]] std::string formatPercent(UsageValueBasis basis, double shown, ResolvedAppLanguage language);
/// `formatPercent` of a remaining percent put into the basis first.
[[nodiscard]] std::string formatPercentFromRemaining(UsageValueBasis basis, double fromRemaining,
                                                     ResolvedAppLanguage language);

}  // namespace brelt
