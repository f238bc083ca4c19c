#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/Enum.h"

namespace brelt {

/// The language a person chooses.
enum class AppLanguage { system, ko, en };

/// The language texts are actually shown in.
enum class ResolvedAppLanguage { ko, en };

template <>
struct EnumTraits<AppLanguage> {
  static constexpr std::array<std::pair<AppLanguage, std::string_view>, 3> cases{
      {{AppLanguage::system, "system"}, {AppLanguage::ko, "ko"}, {AppLanguage::en, "en"}}};
};

template <>
struct EnumTraits<ResolvedAppLanguage> {
  static constexpr std::array<std::pair<ResolvedAppLanguage, std::string_view>, 2> cases{
      {{ResolvedAppLanguage::ko, "ko"}, {ResolvedAppLanguage::en, "en"}}};
};

/// "system", "ko" and "en" exactly; anything else (absent, empty, "Ko", "ko-KR") is `system`.
[[nodiscard]] AppLanguage appLanguageFromSavedValue(const std::optional<std::string>& savedValue);

/// The name shown in the language picker.
[[nodiscard]] std::string title(AppLanguage language, ResolvedAppLanguage in);

/// The first entry decides: "ko", "ko-…" or "ko_…" (any case) is Korean, everything else English.
[[nodiscard]] ResolvedAppLanguage resolvedAppLanguage(const std::vector<std::string>& preferredLanguages);

/// `ko` and `en` as chosen; `system` from the preferred-language list.
[[nodiscard]] ResolvedAppLanguage resolved(AppLanguage language, const std::vector<std::string>& preferredLanguages);

/// The person's preferred languages: LANGUAGE (colon-separated), else the first of LC_ALL,
/// LC_MESSAGES and LANG, as tags without encoding or modifier ("ko_KR.UTF-8" gives "ko_KR"); "C"
/// and "POSIX" are no preference. Never empty: "en" when nothing is set.
[[nodiscard]] std::vector<std::string> systemPreferredLanguages(
    const std::function<const char*(const char*)>& getenv = nullptr);

/// The Korean or the English text.
[[nodiscard]] inline std::string text(ResolvedAppLanguage language, std::string_view ko, std::string_view en) {
  return std::string(language == ResolvedAppLanguage::ko ? ko : en);
}

/// "ko_KR" or "en_US".
[[nodiscard]] std::string localeIdentifier(ResolvedAppLanguage language);

/// "ko" or "en".
[[nodiscard]] inline std::string appleLanguageCode(ResolvedAppLanguage language) {
  return std::string(rawValue(language));
}

/// An error of the system's own, with its message in both languages. Its language-less
/// description is the Korean text.
class LocalizedAppError {
 public:
  virtual ~LocalizedAppError() = default;
  [[nodiscard]] virtual std::string errorDescription(ResolvedAppLanguage language) const = 0;
  [[nodiscard]] std::string localizedDescription() const { return errorDescription(ResolvedAppLanguage::ko); }
};

/// Any error as text: a LocalizedAppError in the language, anything else untranslated through its
/// own `description()` or `what()`.
template <class E>
[[nodiscard]] std::string localizedMessage(const E& error, ResolvedAppLanguage language) {
  if constexpr (std::is_base_of_v<LocalizedAppError, E>) {
    return error.errorDescription(language);
  } else if constexpr (requires { error.what(); }) {
    return error.what();
  } else {
    return error.description();
  }
}

}  // namespace brelt
