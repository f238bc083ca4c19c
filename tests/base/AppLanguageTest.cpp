/*
 * Checks how the display language is chosen and what texts follow from it. A saved value becomes
 * an AppLanguage, the system choice is resolved through the list of preferred languages, and that
 * list comes from the environment. The resolved language then selects titles and error messages.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/AppLanguage.h"
#include "base/AtomicFileIO.h"

namespace brelt {
namespace app_language_test {
namespace {

// "ko" has to be the whole language part, ending at the end of the text, a hyphen or an
// underscore, so a test for the prefix alone would wrongly take "kor" and "kok". The system choice
// follows the list, while an explicit choice ignores it, as the last two lines show.
TEST(AppLanguageTest, ResolvesFromFirstPreferredLanguageOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> list;
    ResolvedAppLanguage expected;
  };
  const Case cases[] = {
      {"ko-KR", {"ko-KR"}, ResolvedAppLanguage::ko},
      {"upper case KO", {"KO"}, ResolvedAppLanguage::ko},
      {"underscore", {"ko_KR"}, ResolvedAppLanguage::ko},
      {"kor is not Korean", {"kor"}, ResolvedAppLanguage::en},
      {"kok is not Korean", {"kok"}, ResolvedAppLanguage::en},
      {"only the first entry counts", {"en-US", "ko-KR"}, ResolvedAppLanguage::en},
      {"empty list", {}, ResolvedAppLanguage::en},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolvedAppLanguage(c.list), c.expected);
    EXPECT_EQ(resolved(AppLanguage::system, c.list), c.expected);
  }
  EXPECT_EQ(resolved(AppLanguage::en, {"ko"}), ResolvedAppLanguage::en);
  EXPECT_EQ(resolved(AppLanguage::ko, {"en"}), ResolvedAppLanguage::ko);
}

// Unknown, empty and missing values fall back to the system choice. fromRawValue itself has no
// fallback and gives no value.
TEST(AppLanguageTest, SavedValueMatchesExactly) {
  EXPECT_EQ(appLanguageFromSavedValue(std::string("ko")), AppLanguage::ko);
  EXPECT_EQ(appLanguageFromSavedValue(std::string("en")), AppLanguage::en);
  EXPECT_EQ(appLanguageFromSavedValue(std::string("Ko")), AppLanguage::system);
  EXPECT_EQ(appLanguageFromSavedValue(std::string("ko-KR")), AppLanguage::system);
  EXPECT_EQ(appLanguageFromSavedValue(std::string()), AppLanguage::system);
  EXPECT_EQ(appLanguageFromSavedValue(std::nullopt), AppLanguage::system);
  EXPECT_FALSE(fromRawValue<AppLanguage>("Ko").has_value());
}

// A language is titled in its own language whatever the display language is; only the title of the
// system choice is translated.
TEST(AppLanguageTest, Titles) {
  EXPECT_EQ(title(AppLanguage::ko, ResolvedAppLanguage::en), "한국어");
  EXPECT_EQ(title(AppLanguage::system, ResolvedAppLanguage::ko), "시스템 기본");
  EXPECT_EQ(title(AppLanguage::system, ResolvedAppLanguage::en), "System Default");
  EXPECT_EQ(title(AppLanguage::en, ResolvedAppLanguage::ko), "English");
  EXPECT_EQ(localeIdentifier(ResolvedAppLanguage::ko), "ko_KR");
  EXPECT_EQ(appleLanguageCode(ResolvedAppLanguage::en), "en");
}

TEST(AppLanguageTest, SystemPreferredLanguagesFromEnvironment) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing set", {}, {"en"}},
      {"LANG with encoding", {{"LANG", "ko_KR.UTF-8"}}, {"ko_KR"}},
      {"LC_ALL wins over LANG", {{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "ko_KR.UTF-8"}}, {"en_GB"}},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "ko_KR"}, {"LANG", "en_US"}}, {"ko_KR"}},
      {"LANGUAGE list first", {{"LANGUAGE", "ko:en"}, {"LANG", "en_US.UTF-8"}}, {"ko", "en"}},
      {"C locale is no preference", {{"LANG", "C.UTF-8"}}, {"en"}},
      {"modifier dropped", {{"LANG", "ko_KR@euro"}}, {"ko_KR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for getenv, with null for an unset name, so the test need not change the real
    // environment. The pointers stay valid because c.env outlives the call.
    auto get = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(systemPreferredLanguages(get), c.expected);
  }
}

// Has only description(), so localizedMessage must fall back to that text for either language.
struct NotLocalized {
  std::string description() const { return "plain"; }
};

TEST(AppLanguageTest, LocalizedMessage) {
  auto error = AtomicFileIOError::posix(5);
  EXPECT_EQ(error.localizedDescription(), "파일 시스템 오류 (errno 5)");
  EXPECT_EQ(localizedMessage(error, ResolvedAppLanguage::en), "File system error (errno 5)");
  EXPECT_EQ(localizedMessage(NotLocalized{}, ResolvedAppLanguage::ko), "plain");
  EXPECT_EQ(localizedMessage(NotLocalized{}, ResolvedAppLanguage::en), "plain");
}

}  // namespace
}  // namespace app_language_test
}  // namespace brelt
