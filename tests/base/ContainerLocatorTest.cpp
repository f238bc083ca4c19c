/*
 * Checks where the program keeps its data, how its built-in settings combine with an override
 * file, and how an older data folder is moved to the current location. The folder tests run under
 * a temporary home, and the settings tests write bundle-info.json into scratch folders. The
 * migration tests start from a legacy folder holding a state file, vary what the target contains,
 * and then look at both folders to see what moved and what stayed. Some of them hand a folder to
 * another owner, which needs root on Linux.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "base/ContainerLocator.h"
#include "support/TempDir.h"

namespace brelt {
namespace container_locator_test {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedHome;
using testing::TempDir;
using testing::writeFile;

// An owner other than the one running the tests, used to make folders that the migration must
// refuse.
constexpr uid_t kSpareUid = 65534;

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Takes any JSON value and not just text, so that numbers and Booleans can stand in the
// identifier's place.
BundleInfo bundleWith(json::Value identifier) {
  json::Value info = json::Value::object();
  info["OrvumAppGroupIdentifier"] = std::move(identifier);
  return BundleInfo(std::move(info));
}

// A file manager whose platform lookup gives no application-support folder.
class NoAppSupportFileManager : public FileManager {
 public:
  std::optional<Path> applicationSupportDirectory() const override { return std::nullopt; }
};

TEST(ContainerLocatorTest, FoldersFollowTheDataHome) {
  ScopedHome home;
  const fs::path data = home.home() / ".local" / "share";
  EXPECT_EQ(ContainerLocator::homeDirectoryURL(), home.home());
  EXPECT_EQ(ContainerLocator::appSupportDirectoryURL(), data / "Brelt");
  EXPECT_EQ(ContainerLocator::legacyAppSupportDirectoryURL(), data / "OrvumWidget");
  EXPECT_EQ(ContainerLocator::privateStateFileURL(), data / "Brelt" / "state-v1.json");
  EXPECT_EQ(ContainerLocator::inboxDirectoryURL(), data / "Brelt" / "inbox");
  EXPECT_EQ(ContainerLocator::bridgeStateDirectoryURL(), data / "Brelt" / "bridge-state");
  EXPECT_EQ(ContainerLocator::cliIntegrationsFileURL(), data / "Brelt" / "cli-integrations.json");
  EXPECT_EQ(ContainerLocator::cliIntegrationsFileURL(fs::path("/x/y")), fs::path("/x/y/cli-integrations.json"));
  EXPECT_EQ(ContainerLocator::snapshotFileURL("/g"), fs::path("/g/snapshot-v1.json"));

  // A relative data home is ignored, as the base directory rules say.
  ::setenv("XDG_DATA_HOME", "relative/share", 1);
  EXPECT_EQ(ContainerLocator::appSupportDirectoryURL(), data / "Brelt");
  ::setenv("XDG_DATA_HOME", "/elsewhere", 1);
  // The variable keeps this value for the next check. Getting the folder under the home there
  // shows that the fallback does not go through XDG_DATA_HOME.
  EXPECT_EQ(ContainerLocator::appSupportDirectoryURL(), fs::path("/elsewhere/Brelt"));
  // Without a platform answer the home folder's data folder is used.
  EXPECT_EQ(ContainerLocator::appSupportDirectoryURL(NoAppSupportFileManager()), data / "Brelt");
}

TEST(ContainerLocatorTest, ConfiguredAppGroupIdentifier) {
  struct Case {
    const char* name;
    json::Value value;
    std::optional<std::string> expected;
  };
  // A value that still contains "$(" was never filled in by the build, so it counts as not
  // configured, wherever in the text it stands. Values that are not strings count the same and are
  // not converted.
  const Case cases[] = {
      {"plain", "group.com.pellwick.brelt", "group.com.pellwick.brelt"},
      {"blanks and line breaks around", " \tgroup.x\r\n", "group.x"},
      {"unexpanded build setting", "$(APP_GROUP_ID)", std::nullopt},
      {"build setting inside", "group.$(TEAM).x", std::nullopt},
      {"empty", "", std::nullopt},
      {"blank", " \n ", std::nullopt},
      {"number", 42, std::nullopt},
      {"boolean", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContainerLocator::configuredAppGroupIdentifier(bundleWith(c.value)), c.expected);
  }
  EXPECT_EQ(ContainerLocator::configuredAppGroupIdentifier(BundleInfo(json::Value::object())), std::nullopt);
}

TEST(ContainerLocatorTest, AppGroupFolder) {
  ScopedHome home;
  const fs::path data = home.home() / ".local" / "share";
  // The identifier is trimmed before it becomes a folder name, so the blank and the line break
  // around it do not reach the path.
  EXPECT_EQ(ContainerLocator::appGroupDirectoryURL(bundleWith(" group.a.b \n")), data / "group.a.b");
  EXPECT_EQ(ContainerLocator::appGroupDirectoryURL(bundleWith("$(X)")), std::nullopt);
  // The identifier names one folder of the data home, never a path out of it.
  for (const char* hostile : {"..", ".", "../../etc", "a/b"}) {
    SCOPED_TRACE(hostile);
    EXPECT_EQ(ContainerLocator::appGroupDirectoryURL(bundleWith(hostile)), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(data / "group.a.b"));  // nothing created
}

TEST(BundleInfoTest, BuiltInValuesConfigureTheAppGroup) {
  const BundleInfo info = BundleInfo::builtIn();
  EXPECT_TRUE(ContainerLocator::configuredAppGroupIdentifier(info).has_value());
  EXPECT_TRUE(info.bundleIdentifier().has_value());
  ASSERT_TRUE(info.object("CFBundleShortVersionString").has_value());
  EXPECT_TRUE(info.object("CFBundleShortVersionString")->is_string());
  EXPECT_TRUE(info.object("BreltSyncEnabled")->is_boolean());
  EXPECT_EQ(info.object("NoSuchKey"), std::nullopt);
  // On Linux /proc/self/exe links to the running program, so its parent is the folder searched for
  // overrides. Comparing with withOverrides and not with the built-in values keeps this true even
  // if an override file lies beside the test program.
  EXPECT_EQ(BundleInfo::main().infoDictionary(),
            BundleInfo::withOverrides(fs::read_symlink("/proc/self/exe").parent_path()).infoDictionary());
}

TEST(BundleInfoTest, OverrideFileBesideTheExecutable) {
  TempDir dir;
  const json::Value builtIn = BundleInfo::builtIn().infoDictionary();
  struct Case {
    const char* name;
    std::string content;
    bool link;
    json::Value expected;
  };
  // Expected dictionaries are edited copies of the built-in one, so the test need not know the
  // other keys, yet still notices if an override disturbs them.
  json::Value replaced = builtIn;
  replaced["OrvumAppGroupIdentifier"] = "group.custom";
  replaced["Extra"] = 1;
  json::Value removed = builtIn;
  removed.erase("OrvumAppGroupIdentifier");
  // The oversized file is well-formed JSON, so only its length can rule it out. The linked file
  // has the same content as the first case, which is accepted as a regular file, so only the link
  // can rule it out. A file that is refused leaves all built-in values in force.
  const Case cases[] = {
      {"values replaced and added", R"({"OrvumAppGroupIdentifier":"group.custom","Extra":1})", false, replaced},
      {"null removes a key", R"({"OrvumAppGroupIdentifier":null})", false, removed},
      {"corrupt file ignored", R"({"OrvumAppGroupIdentifier":)", false, builtIn},
      {"not an object ignored", R"(["group.custom"])", false, builtIn},
      {"oversized file ignored", R"({"Extra":")" + std::string(70'000, 'x') + R"("})", false, builtIn},
      {"symbolic link ignored", R"({"OrvumAppGroupIdentifier":"group.custom","Extra":1})", true, builtIn},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new folder, so no override file from an earlier case is still there.
    const fs::path folder = dir / std::to_string(index++);
    fs::create_directories(folder);
    if (c.link) {
      writeFile(folder / "real.json", c.content);
      fs::create_symlink(folder / "real.json", folder / "bundle-info.json");
    } else {
      writeFile(folder / "bundle-info.json", c.content);
    }
    EXPECT_EQ(BundleInfo::withOverrides(folder).infoDictionary(), c.expected);
  }
  EXPECT_EQ(BundleInfo::withOverrides(dir / "missing").infoDictionary(), builtIn);
}

// Sync is switched by "BreltSyncEnabled"; override files written for its earlier name,
// "BreltCloudKitEnabled", keep switching it, and the new name wins where both are given.
TEST(BundleInfoTest, SyncSwitchReadsTheEarlierKeyToo) {
  TempDir dir;
  // The built-in switch may be on or off; the case without an override only demands that it stays
  // as it was.
  const bool builtInOn = BundleInfo::builtIn().syncEnabled();
  struct Case {
    const char* name;
    std::string content;
    bool enabled;
  };
  // An earlier key in the file has to beat the built-in value of the new key, or existing override
  // files would stop working. A null for the earlier key switches sync off and does not bring back
  // the built-in value. The text "true" is not a Boolean and counts as off.
  const Case cases[] = {
      {"no override", "{}", builtInOn},
      {"new key off", R"({"BreltSyncEnabled":false})", false},
      {"new key on", R"({"BreltSyncEnabled":true})", true},
      {"earlier key off", R"({"BreltCloudKitEnabled":false})", false},
      {"earlier key on", R"({"BreltCloudKitEnabled":true})", true},
      {"earlier key null", R"({"BreltCloudKitEnabled":null})", false},
      {"new key wins", R"({"BreltCloudKitEnabled":false,"BreltSyncEnabled":true})", true},
      {"not a Boolean", R"({"BreltSyncEnabled":"true"})", false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / std::to_string(index++);
    fs::create_directories(folder);
    writeFile(folder / "bundle-info.json", c.content);
    EXPECT_EQ(BundleInfo::withOverrides(folder).syncEnabled(), c.enabled);
  }
  // A dictionary made by hand (without the built-in values) is read by either key.
  EXPECT_TRUE(BundleInfo(json::Value::object({{"BreltCloudKitEnabled", true}})).syncEnabled());
  // The new key wins even when it says off, so the two keys are not simply combined with "or".
  EXPECT_FALSE(
      BundleInfo(json::Value::object({{"BreltCloudKitEnabled", true}, {"BreltSyncEnabled", false}})).syncEnabled());
  EXPECT_FALSE(BundleInfo(json::Value::object()).syncEnabled());
}

// Every test starts with a legacy folder holding one state file and with no target folder.
// Creating legacy_ also creates the shared parent "data", so target_ can be written to directly.
// dir_ must stay the first member because the other paths are built from it.
class MigrationTest : public ::testing::Test {
 protected:
  MigrationTest() {
    fs::create_directories(legacy_);
    writeFile(legacy_ / "state-v1.json", "legacy-state");
  }
  bool migrate() { return ContainerLocator::migrateLegacyAppSupportIfNeeded(target_, legacy_); }

  TempDir dir_;
  fs::path target_ = dir_ / "data" / "Brelt";
  fs::path legacy_ = dir_ / "data" / "OrvumWidget";
};

TEST_F(MigrationTest, SameFolderIsLeftAlone) {
  EXPECT_FALSE(ContainerLocator::migrateLegacyAppSupportIfNeeded(legacy_, legacy_));
  // The folder x does not exist, so looking this path up on disk would fail; it is by its text
  // that it reduces to legacy_.
  EXPECT_FALSE(ContainerLocator::migrateLegacyAppSupportIfNeeded(dir_ / "data" / "x" / ".." / "OrvumWidget", legacy_));
  EXPECT_EQ(entriesOf(legacy_), std::set<std::string>{"state-v1.json"});
}

TEST_F(MigrationTest, NothingToMigrate) {
  const bool root = ::getuid() == 0;
  struct Case {
    const char* name;
    // Plain function pointers accept only lambdas without captures, so the paths are passed in.
    // They point into a scratch folder made for the case, not at the fixture's folders.
    void (*prepare)(const fs::path& legacy, const fs::path& scratch);
  };
  const Case cases[] = {
      {"no legacy folder", [](const fs::path& legacy, const fs::path&) { fs::remove_all(legacy); }},
      {"legacy path is a symbolic link",
       [](const fs::path& legacy, const fs::path& scratch) {
         // The real folder is moved aside and linked back, so the path still leads to a complete
         // legacy folder. Only the link itself can be the reason for leaving it alone.
         fs::rename(legacy, scratch / "moved");
         fs::create_directory_symlink(scratch / "moved", legacy);
       }},
      {"legacy path is a file",
       [](const fs::path& legacy, const fs::path&) {
         fs::remove_all(legacy);
         writeFile(legacy, "x");
       }},
      {"legacy folder of another owner",
       [](const fs::path& legacy, const fs::path&) { ASSERT_EQ(::chown(legacy.c_str(), kSpareUid, kSpareUid), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is recognised by its name, so the word "owner" has to stay in it. Without root it
    // is reported as a failure, and the loop goes on with the next case.
    if (std::string_view(c.name).find("owner") != std::string_view::npos && !root) {
      ADD_FAILURE() << "needs root to give a folder to another owner";
      continue;
    }
    TempDir scratch;
    const fs::path legacy = scratch / "OrvumWidget";
    fs::create_directories(legacy);
    writeFile(legacy / "state-v1.json", "legacy-state");
    c.prepare(legacy, scratch.path());
    EXPECT_FALSE(ContainerLocator::migrateLegacyAppSupportIfNeeded(scratch / "Brelt", legacy));
    // A refusal must not leave an empty target folder behind.
    EXPECT_FALSE(fs::exists(scratch / "Brelt"));
  }
}

TEST_F(MigrationTest, LegacyOnlyMovesTheWholeFolder) {
  fs::create_directories(legacy_ / "inbox");
  writeFile(legacy_ / ".fingerprint-key", std::string(32, 'k'));
  // The current folder's parent is missing too.
  const fs::path target = dir_ / "new-data" / "deeper" / "Brelt";

  EXPECT_TRUE(ContainerLocator::migrateLegacyAppSupportIfNeeded(target, legacy_));
  EXPECT_FALSE(fs::exists(legacy_));
  EXPECT_EQ(entriesOf(target), (std::set<std::string>{".fingerprint-key", "inbox", "state-v1.json"}));
  EXPECT_EQ(readFile(target / "state-v1.json"), "legacy-state");
  // Once moved, there is nothing left to do.
  EXPECT_FALSE(ContainerLocator::migrateLegacyAppSupportIfNeeded(target, legacy_));
}

TEST_F(MigrationTest, UnusableCurrentFolderStopsTheMigration) {
  const bool root = ::getuid() == 0;
  writeFile(target_, "not a folder");
  EXPECT_FALSE(migrate());
  EXPECT_EQ(readFile(legacy_ / "state-v1.json"), "legacy-state");

  fs::remove(target_);
  fs::create_directories(target_);
  // The first half, with a file in the target's place, has already been checked by now; only the
  // part on ownership is skipped without root.
  if (!root) GTEST_SKIP() << "needs root to give a folder to another owner";
  ASSERT_EQ(::chown(target_.c_str(), kSpareUid, kSpareUid), 0);
  EXPECT_FALSE(migrate());
  // The target is empty, so a move would find nothing in its way. Its owner is what stops the
  // migration, and neither folder is changed.
  EXPECT_TRUE(entriesOf(target_).empty());
  EXPECT_EQ(entriesOf(legacy_), std::set<std::string>{"state-v1.json"});
}

TEST_F(MigrationTest, CurrentStateWinsAndOnlyMissingEntriesMove) {
  fs::create_directories(target_ / "inbox");
  writeFile(target_ / "inbox" / "current.json", "c");
  writeFile(target_ / "state-v1.json", "current-state");
  fs::create_directories(legacy_ / "inbox");
  writeFile(legacy_ / "inbox" / "legacy.json", "l");
  writeFile(legacy_ / ".fingerprint-key", std::string(32, 'k'));

  EXPECT_TRUE(migrate());
  EXPECT_EQ(readFile(target_ / ".fingerprint-key"), std::string(32, 'k'));
  EXPECT_EQ(readFile(target_ / "state-v1.json"), "current-state");
  EXPECT_EQ(entriesOf(target_ / "inbox"), std::set<std::string>{"current.json"});
  EXPECT_EQ(entriesOf(legacy_), (std::set<std::string>{"inbox", "state-v1.json"}));
}

// Here the target has no state file, so the legacy side wins and its entries replace those of the
// same name. This is the reverse of the test above, and the state file makes the difference.
TEST_F(MigrationTest, LegacyStateWinsAndReplacesCurrentEntries) {
  fs::create_directories(target_);
  writeFile(target_ / "cli-integrations.json", "current-cli");
  writeFile(legacy_ / "cli-integrations.json", "legacy-cli");

  EXPECT_TRUE(migrate());
  EXPECT_EQ(readFile(target_ / "cli-integrations.json"), "legacy-cli");
  EXPECT_EQ(readFile(target_ / "state-v1.json"), "legacy-state");
  // The set-aside entry is gone, and so is the emptied legacy folder.
  EXPECT_EQ(entriesOf(target_), (std::set<std::string>{"cli-integrations.json", "state-v1.json"}));
  EXPECT_FALSE(fs::exists(legacy_));
}

// The state file moves, which makes the result true, but the link is neither moved nor followed.
// Because it remains, the legacy folder is not empty and is kept, unlike in the test above.
TEST_F(MigrationTest, LinksInTheLegacyFolderStay) {
  fs::create_directories(target_);
  writeFile(dir_ / "outside", "secret");
  fs::create_symlink(dir_ / "outside", legacy_ / ".fingerprint-key");

  EXPECT_TRUE(migrate());  // the state file moved
  EXPECT_FALSE(fs::exists(target_ / ".fingerprint-key"));
  EXPECT_TRUE(fs::is_symlink(legacy_ / ".fingerprint-key"));
  EXPECT_EQ(entriesOf(legacy_), std::set<std::string>{".fingerprint-key"});
  EXPECT_EQ(readFile(target_ / "state-v1.json"), "legacy-state");
}

// Without arguments both folders are derived from the data home, here under the temporary home.
// The second call returns false because the first one moved the legacy folder away.
TEST_F(MigrationTest, DefaultsComeFromTheDataHome) {
  ScopedHome home;
  const fs::path data = home.home() / ".local" / "share";
  fs::create_directories(data / "OrvumWidget");
  writeFile(data / "OrvumWidget" / "state-v1.json", "legacy-state");
  EXPECT_TRUE(ContainerLocator::migrateLegacyAppSupportIfNeeded());
  EXPECT_EQ(readFile(data / "Brelt" / "state-v1.json"), "legacy-state");
  EXPECT_FALSE(ContainerLocator::migrateLegacyAppSupportIfNeeded());
}

}  // namespace
}  // namespace container_locator_test
}  // namespace brelt
