/*
 * Works out which of the two supported languages to show, from the saved choice and the locale
 * environment. Environment variables become an ordered list of tags, and that list matters only
 * when the choice is to follow the system. Just the first tag is then examined, so a Korean entry
 * further down has no effect. The functions keep no state, so a changed choice or environment
 * takes effect at the next call.
 */
#include "base/AppLanguage.h"

#include <cstdlib>

#include "base/Text.h"

namespace brelt {

AppLanguage appLanguageFromSavedValue(const std::optional<std::string>& savedValue) {
  if (!savedValue) return AppLanguage::system;
  return fromRawValue<AppLanguage>(*savedValue).value_or(AppLanguage::system);
}

std::string title(AppLanguage language, ResolvedAppLanguage in) {
  switch (language) {
    case AppLanguage::system:
      return text(in, "시스템 기본", "System Default");
    case AppLanguage::ko:
      return "한국어";
    case AppLanguage::en:
      return "English";
  }
  return {};
}

ResolvedAppLanguage resolvedAppLanguage(const std::vector<std::string>& preferredLanguages) {
  const std::string first = preferredLanguages.empty() ? std::string() : lowercased(preferredLanguages.front());
  // The separator is part of the test so that other codes beginning with the same letters, such as
  // "kok", do not count as Korean.
  if (first == "ko" || startsWith(first, "ko-") || startsWith(first, "ko_")) return ResolvedAppLanguage::ko;
  return ResolvedAppLanguage::en;
}

ResolvedAppLanguage resolved(AppLanguage language, const std::vector<std::string>& preferredLanguages) {
  switch (language) {
    case AppLanguage::ko:
      return ResolvedAppLanguage::ko;
    case AppLanguage::en:
      return ResolvedAppLanguage::en;
    case AppLanguage::system:
      return resolvedAppLanguage(preferredLanguages);
  }
  return ResolvedAppLanguage::en;
}

namespace {

// Without a "." or "@" the whole value is kept. The suffix is cut before the comparison, so
// "C.UTF-8" becomes "C" and counts as no preference too.
std::string localeTag(std::string_view value) {
  auto end = value.find_first_of(".@");
  std::string tag(value.substr(0, end));
  if (tag == "C" || tag == "POSIX") return {};
  return tag;
}

}  // namespace

std::vector<std::string> systemPreferredLanguages(const std::function<const char*(const char*)>& getenv) {
  auto get = [&](const char* name) -> std::string_view {
    const char* v = getenv ? getenv(name) : std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
  };
  std::vector<std::string> out;
  std::string_view locale = get("LC_ALL");
  // A variable that is set but empty is treated like an unset one and passes the decision on to
  // the next.
  if (locale.empty()) locale = get("LC_MESSAGES");
  if (locale.empty()) locale = get("LANG");
  std::string_view list = get("LANGUAGE");
  // Empty entries are skipped: "ko::en" gives "ko" and "en". After the last entry there is no
  // colon, and the empty view ends the loop.
  while (!list.empty()) {
    auto colon = list.find(':');
    auto tag = localeTag(list.substr(0, colon));
    if (!tag.empty()) out.push_back(tag);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  // The locale variables count only when LANGUAGE yielded no tag; they are not appended to its
  // list.
  if (out.empty()) {
    auto tag = localeTag(locale);
    if (!tag.empty()) out.push_back(tag);
  }
  if (out.empty()) out.emplace_back("en");
  return out;
}

std::string localeIdentifier(ResolvedAppLanguage language) {
  return language == ResolvedAppLanguage::ko ? "ko_KR" : "en_US";
}

}  // namespace brelt
