/*
 * Tests a settings store that keeps its values in one JSON file, here inside a temporary folder.
 * The file is the state that instances share, so tests check its exact text and read it back
 * through a second instance. Others first put a damaged, linked or unreachable file in place, then
 * check that reads give nothing and what the next write does. The last test follows the home
 * folder and environment variables to the standard file and to named domains.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/FileUserDefaults.h"
#include "support/TempDir.h"

namespace brelt {
namespace file_user_defaults_test {
namespace {

using testing::readFile;
using testing::ScopedHome;
using testing::TempDir;
using testing::writeFile;

// Uses lstat so that a link would be judged by itself and not by its target. The mask drops the
// file type bits and leaves the permissions.
mode_t modeOf(const Path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

class FileUserDefaultsTest : public ::testing::Test {
 protected:
  // Declaration order matters: file_ is built from dir_, and defaults_ from file_.
  TempDir dir_;
  // The folders do not exist yet, so the first successful write has to create them.
  Path file_ = dir_ / "config/Brelt/defaults.json";
  FileUserDefaults defaults_{file_};
};

TEST_F(FileUserDefaultsTest, StoresEveryTypeInOneSortedCompactFile) {
  ASSERT_TRUE(defaults_.setString("menuBarSummaryMode", "compact").ok());
  ASSERT_TRUE(defaults_.setBoolean("showMenuBarInlineSummary", false).ok());
  ASSERT_TRUE(defaults_.setInteger("count", -3).ok());
  ASSERT_TRUE(defaults_.setNumber("ratio", 0.5).ok());
  ASSERT_TRUE(defaults_.setStringArray("AppleLanguages", {"ko"}).ok());

  // Keys come out in byte order, not in the order they were set, so the capital A sorts before the
  // lower-case names.
  EXPECT_EQ(
      readFile(file_),
      R"({"AppleLanguages":["ko"],"count":-3,"menuBarSummaryMode":"compact","ratio":0.5,"showMenuBarInlineSummary":false})");
  EXPECT_EQ(modeOf(file_), 0600u);
  EXPECT_EQ(modeOf(file_.parent_path()), 0700u);

  // A second instance (another process) sees the same values.
  FileUserDefaults other(file_);
  EXPECT_EQ(other.string("menuBarSummaryMode"), "compact");
  EXPECT_EQ(other.boolean("showMenuBarInlineSummary"), false);
  EXPECT_EQ(other.integer("count"), -3);
  EXPECT_EQ(other.number("ratio"), 0.5);
  EXPECT_EQ(other.stringArray("AppleLanguages"), std::vector<std::string>{"ko"});

  // A change by the other instance is seen at once.
  ASSERT_TRUE(other.setString("menuBarSummaryMode", "off").ok());
  // The first instance has already written this key itself, so an answer from a remembered copy
  // would still be "compact".
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), "off");
}

TEST_F(FileUserDefaultsTest, TypedGettersAnswerOnlyForTheirOwnType) {
  // The test writes the file itself here, so it must make the folders that a setter would
  // otherwise create.
  std::filesystem::create_directories(file_.parent_path());
  writeFile(
      file_,
      R"({"text":"true","flag":true,"whole":2.0,"fraction":2.5,"int":7,"list":["a",1],"obj":{"a":1},"nul":null})");
  // Nothing is converted between texts and booleans, even where the text spells one.
  EXPECT_EQ(defaults_.boolean("text"), std::nullopt);
  EXPECT_EQ(defaults_.string("text"), "true");
  EXPECT_EQ(defaults_.integer("flag"), std::nullopt);
  EXPECT_EQ(defaults_.boolean("flag"), true);
  // A number is an integer if it has no fraction: 2.0 gives 2, while 2.5 gives nothing. The other
  // way round, the integer 7 can be read as the number 7.0.
  EXPECT_EQ(defaults_.integer("whole"), 2);
  EXPECT_EQ(defaults_.integer("fraction"), std::nullopt);
  EXPECT_EQ(defaults_.number("int"), 7.0);
  // One element that is not a string makes the whole list unreadable; no shortened list is
  // returned.
  EXPECT_EQ(defaults_.stringArray("list"), std::nullopt);
  EXPECT_EQ(defaults_.object("obj"), std::nullopt);
  EXPECT_EQ(defaults_.object("nul"), std::nullopt);
  EXPECT_EQ(defaults_.object("missing"), std::nullopt);

  // Values it cannot represent are kept when another key changes.
  ASSERT_TRUE(defaults_.removeObject("text").ok());
  // Parses the raw file, because the getters answer nothing for these values and could not tell
  // kept from lost.
  auto kept = json::parse(readFile(file_));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ((*kept)["obj"], json::Value::parse(R"({"a":1})"));
  EXPECT_EQ((*kept)["list"], json::Value::parse(R"(["a",1])"));
  EXPECT_FALSE(kept->contains("text"));
}

TEST_F(FileUserDefaultsTest, RemovingAnAbsentKeyWritesNothing) {
  ASSERT_TRUE(defaults_.removeObject("menuBarWindowSelection").ok());
  EXPECT_FALSE(std::filesystem::exists(file_));

  ASSERT_TRUE(defaults_.setString("menuBarWindowSelection", "weekly").ok());
  ASSERT_TRUE(defaults_.removeObject("menuBarWindowSelection").ok());
  EXPECT_EQ(defaults_.string("menuBarWindowSelection"), std::nullopt);
  // Removing the last key leaves an empty object; the file itself stays.
  EXPECT_EQ(readFile(file_), "{}");
}

TEST_F(FileUserDefaultsTest, RefusedValuesLeaveTheFileAlone) {
  ASSERT_TRUE(defaults_.setString("a", "b").ok());
  const std::string before = readFile(file_);
  // JSON has no form for NaN or infinity, so the setter must refuse them with EDOM before it
  // touches the file.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto r = defaults_.setNumber("x", bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().posixError, EDOM);
  }
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so the text is refused with EILSEQ.
  auto r = defaults_.setString("x", "\xff\xfe");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().posixError, EILSEQ);
  EXPECT_EQ(readFile(file_), before);
}

TEST_F(FileUserDefaultsTest, CorruptFileIsSetAsideBeforeTheNextWrite) {
  std::filesystem::create_directories(file_.parent_path());
  writeFile(file_, R"({"menuBarSummaryMode":"full")");  // cut short
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), std::nullopt);

  // The write succeeds despite the damage: the old bytes move to the ".corrupt" file and a new
  // object takes their place.
  ASSERT_TRUE(defaults_.setString("menuBarSummaryMode", "off").ok());
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), "off");
  EXPECT_EQ(readFile(file_.string() + ".corrupt"), R"({"menuBarSummaryMode":"full")");

  // A JSON value that is not an object counts as corrupt as well.
  writeFile(file_, "[1,2]");
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), std::nullopt);
  ASSERT_TRUE(defaults_.setBoolean("flag", true).ok());
  // There is one set-aside file, so the second damaged content replaces the first.
  EXPECT_EQ(readFile(file_.string() + ".corrupt"), "[1,2]");
}

TEST_F(FileUserDefaultsTest, LinkedOrUnreachableFileIsNeitherReadNorReplaced) {
  std::filesystem::create_directories(file_.parent_path());
  const Path target = dir_ / "elsewhere.json";
  writeFile(target, R"({"menuBarSummaryMode":"weekly"})");
  std::filesystem::create_symlink(target, file_);

  // The target holds a valid value for this key, so an empty answer shows that the link was not
  // followed.
  EXPECT_EQ(defaults_.string("menuBarSummaryMode"), std::nullopt);
  auto r = defaults_.setString("menuBarSummaryMode", "off");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, AtomicFileIOError::Case::symlinkNotAllowed);
  // A write that replaces the file by renaming would turn the link into a regular file; both link
  // and target must be unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  EXPECT_EQ(readFile(target), R"({"menuBarSummaryMode":"weekly"})");

  // A file where the folder should be: the write fails with ENOTDIR.
  writeFile(dir_ / "blocker", "x");
  FileUserDefaults blocked(dir_ / "blocker/Brelt/defaults.json");
  auto w = blocked.setBoolean("flag", true);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().posixError, ENOTDIR);
  // The same obstacle is an error for a write but simply no value for a read.
  EXPECT_EQ(blocked.boolean("flag"), std::nullopt);
}

TEST(FileUserDefaultsLocationTest, StandardFileAndDomainsFollowTheEnvironment) {
  ScopedHome home;
  const Path config = home.home() / ".config";
  FileUserDefaults standard;
  EXPECT_EQ(standard.fileURL(), config / "Brelt/defaults.json");

  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // A relative XDG_CONFIG_HOME is ignored and the folder falls back to .config in the home folder.
  EXPECT_EQ(FileUserDefaults::configHomeDirectory(), home.home() / ".config");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  // The former program's domain is read from its own file, and only when it exists.
  EXPECT_EQ(standard.persistentDomain(FileUserDefaults::legacyDomainName), std::nullopt);
  std::filesystem::create_directories(config / "OrvumWidget");
  writeFile(config / "OrvumWidget/defaults.json", R"({"menuBarValueBasis":"used","notifySyncFailure":true})");
  auto legacy = standard.persistentDomain(FileUserDefaults::legacyDomainName);
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(legacy->size(), 2u);
  EXPECT_EQ(legacy->at("menuBarValueBasis"), DefaultsValue(std::string("used")));
  EXPECT_EQ(standard.persistentDomain("com.example.unknown"), std::nullopt);

  // The global domain's languages are the POSIX preferred languages.
  const char* oldLanguage = std::getenv("LANGUAGE");
  // Copied into a string, because the pointer from getenv may no longer be valid after setenv
  // changes the variable.
  const std::optional<std::string> saved = oldLanguage ? std::optional<std::string>(oldLanguage) : std::nullopt;
  ::setenv("LANGUAGE", "ko_KR:en", 1);
  auto global = standard.persistentDomain(UserDefaults::globalDomain);
  ASSERT_TRUE(global.has_value());
  // The variable is split at ":" and keeps its order, so "ko_KR:en" becomes two entries with
  // "ko_KR" first.
  EXPECT_EQ(global->at("AppleLanguages"), DefaultsValue(std::vector<std::string>{"ko_KR", "en"}));
  // Unset and empty are different states, so a variable that was absent is removed again instead
  // of being set to an empty text.
  if (saved) {
    ::setenv("LANGUAGE", saved->c_str(), 1);
  } else {
    ::unsetenv("LANGUAGE");
  }
}

}  // namespace
}  // namespace file_user_defaults_test
}  // namespace brelt
