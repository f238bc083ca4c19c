#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/AppLanguage.h"
#include "snapshot/UsageObservation.h"

namespace brelt {

/// Status codes that providers report beside or instead of a number.
namespace ProviderStatusCode {

/// The one normalised code the views test for.
inline constexpr std::string_view unavailable = "unavailable";

/// "unavailable" and "미제공" become "unavailable"; "미적용" too, but only from the Codex app server;
/// every other code (and an absent one) is unchanged. Exact comparisons.
[[nodiscard]] std::optional<std::string> normalized(const std::optional<std::string>& code, ObservationSource source);

/// "미제공" / "N/A" for "unavailable"; every other code unchanged.
[[nodiscard]] std::string displayText(std::string_view code, ResolvedAppLanguage language);

}  // namespace ProviderStatusCode
}  // namespace brelt
