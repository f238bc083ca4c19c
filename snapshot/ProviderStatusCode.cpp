/*
 * Folds the different codes for a missing value into one, then words that code for display.
 */
#include "snapshot/ProviderStatusCode.h"

#include "base/Text.h"

namespace brelt {
namespace ProviderStatusCode {

namespace {
constexpr std::string_view kNotProvided = "미제공";
constexpr std::string_view kNotApplied = "미적용";
}  // namespace

std::optional<std::string> normalized(const std::optional<std::string>& code, ObservationSource source) {
  if (!code) return std::nullopt;
  if (*code == unavailable || canonicallyEqual(*code, kNotProvided)) return std::string(unavailable);
  if (source == ObservationSource::codexAppServer && canonicallyEqual(*code, kNotApplied))
    return std::string(unavailable);
  return code;
}

// Recognises only the normalised code, so normalized() has to run first: a raw "미적용" would be
// shown as it stands in either language.
std::string displayText(std::string_view code, ResolvedAppLanguage language) {
  if (code == unavailable) return text(language, "미제공", "N/A");
  return std::string(code);
}

}  // namespace ProviderStatusCode
}  // namespace brelt
