/*
 * Checks how SnapshotReader picks one snapshot out of several copies on disk, and when it gives
 * the placeholder instead. The tests write real files into temporary folders, set their
 * modification times, and learn from the account alias which copy was chosen. Dated copies are
 * taken newest first; a copy more than five seconds older than the one held is not read, and one
 * that is read replaces it only if it was built strictly later. The last tests cover how the
 * folders are found through published folders, the environment and the bundle's group identifier.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "SnapshotTestValues.h"
#include "snapshot/SharedFolders.h"
#include "snapshot/SnapshotReader.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"

namespace brelt {
namespace snapshot_reader_test {
namespace {

using namespace brelt::testing;

// The failing ASSERT below returns from this helper only, so the calling test would go on.
void setModificationTime(const Path& file, Date when) {
  // Rounding down instead of towards zero keeps the nanosecond part from going negative before
  // 1970: -0.25 becomes -1 s plus 750000000 ns.
  const double whole = std::floor(when.secondsSince1970);
  // The first entry is the access time, the second the modification time; only the latter carries
  // the fraction.
  const timespec times[2] = {{static_cast<time_t>(whole), 0},
                             {static_cast<time_t>(whole), static_cast<long>((when.secondsSince1970 - whole) * 1e9)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

/// A snapshot that says which copy it came from through its account alias.
WidgetSnapshotV1 snapshotNamed(const std::string& name, Date generatedAt) {
  WidgetSnapshotV1 s;
  s.generatedAt = generatedAt;
  s.appLanguageID = "en";
  s.providers.push_back(section(AIProvider::openai, {row("openai-codex", "codex", {fiveHour(40)})}));
  s.providers[0].accountAlias = name;
  return s;
}

// Snapshots from snapshotNamed have exactly one provider, and any other number is taken for the
// placeholder. A test snapshot with two providers would be misreported here.
std::string nameOf(const WidgetSnapshotV1& s) {
  return s.providers.size() == 1 ? s.providers[0].accountAlias : "placeholder";
}

/// Answers existence from the file system, and dates from a table: a path missing from it has none.
class TableProbe final : public SnapshotFileProbe {
 public:
  std::map<Path, std::optional<Date>> dates;
  [[nodiscard]] std::optional<Date> modificationDate(const Path& path) const override {
    auto it = dates.find(path);
    return it == dates.end() ? std::nullopt : it->second;
  }
};

class SnapshotReaderTest : public ::testing::Test {
 protected:
  /// Writes a copy as the application does and gives it a modification time.
  void writeCopy(const Path& file, const WidgetSnapshotV1& snapshot, Date modified) {
    ASSERT_TRUE(AtomicFileIO::writeAtomically(json::encode(snapshot).value(), file).ok());
    // Has to follow the write, which itself stamps the file with the current time.
    setModificationTime(file, modified);
  }
  void writeRaw(const Path& file, const std::string& bytes, Date modified) {
    // The bytes go out through the plain writeFile helper, so the folder is created here first.
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, bytes);
    setModificationTime(file, modified);
  }
  // The App Group copy is listed first, which decides ties between equal times and builds. Without
  // an argument the dates come from the files themselves.
  std::string best(const SnapshotFileProbe& probe = SnapshotFileProbe()) {
    return nameOf(SnapshotReader::loadBestAvailable({appGroup_, appSupport_}, kNow, probe));
  }

  // Members are initialised in the order they are declared, so the folder has to stand before the
  // two paths built from it.
  TempDir dir_;
  Path appGroup_ = dir_ / "group.com.pellwick.brelt/snapshot-v1.json";
  Path appSupport_ = dir_ / "Brelt/snapshot-v1.json";
  // Pins the language, so that the placeholder does not depend on the machine the tests run on.
  ScopedEnvironmentVariable language_{"LANGUAGE", "en_US"};
};

TEST_F(SnapshotReaderTest, ChoosesAmongCopiesByModificationTimeAndBuildTime) {
  struct Case {
    const char* name;
    double groupModified, supportModified;
    double groupGenerated, supportGenerated;
    const char* expected;
  };
  // In the first row the support copy (time 3, built -20) is read first. The group copy is 3 s
  // older, within the limit of 5, so it is read too and wins with its later build, -10. At 10 s
  // apart it is not opened and support stays, although it was built earlier.
  const Case cases[] = {
      {"newer copy 3 s later but built earlier: both read, later build wins", 0, 3, -10, -20, "group"},
      {"newer copy 10 s later: the older copy is not read", 0, 10, -10, -20, "support"},
      {"exactly 5 s apart still reads the older copy", 0, 5, -10, -20, "group"},
      {"equal times and builds: the App Group copy", 0, 0, -10, -10, "group"},
      {"equal builds: the newer file stays", 0, 3, -10, -10, "support"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeCopy(appGroup_, snapshotNamed("group", at(c.groupGenerated)), at(c.groupModified));
    writeCopy(appSupport_, snapshotNamed("support", at(c.supportGenerated)), at(c.supportModified));
    EXPECT_EQ(best(), c.expected);
  }
}

TEST_F(SnapshotReaderTest, UnusableCopiesAreSkippedWhateverTheirAge) {
  struct Case {
    const char* name;
    std::string newest;
  };
  // Each broken copy is an hour newer than the good one. It must not become the held copy, or the
  // good one would lie far outside the five seconds and never be tried.
  const Case cases[] = {
      {"corrupt", R"({"schemaVersion":1,"generatedAt":)"},
      {"unsupported version", R"({"schemaVersion":2,"generatedAt":0,"providers":[]})"},
      {"missing a required key", R"({"schemaVersion":1,"providers":[]})"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeRaw(appGroup_, c.newest, at(0));
    writeCopy(appSupport_, snapshotNamed("support", at(-3600)), at(-3600));
    EXPECT_EQ(best(), "support");
    // As the only copy it gives the placeholder.
    std::filesystem::remove(appSupport_);
    EXPECT_EQ(best(), "placeholder");
  }
}

TEST_F(SnapshotReaderTest, OversizedAndLinkedCopiesAreNeverRead) {
  writeCopy(appSupport_, snapshotNamed("support", at(-100)), at(-100));
  const std::string huge = json::encode(snapshotNamed("huge", at(0))).value();
  // The closing brace is cut off, maxFileBytes blanks are added and the brace is put back. The
  // file stays valid JSON, so its size is the only reason to refuse it.
  writeRaw(appGroup_, huge.substr(0, huge.size() - 1) + std::string(SnapshotReader::maxFileBytes, ' ') + "}", at(0));
  EXPECT_EQ(best(), "support");

  // A link to a newer, valid snapshot in place of the App Group copy.
  std::filesystem::remove(appGroup_);
  // The target is valid and newer than the support copy, so following the link would make "linked"
  // the answer.
  const Path elsewhere = dir_ / "elsewhere.json";
  writeCopy(elsewhere, snapshotNamed("linked", at(0)), at(0));
  std::filesystem::create_symlink(elsewhere, appGroup_);
  EXPECT_EQ(best(), "support");
  // Loading a single path refuses the link as well, so the check is not limited to the choice
  // among copies.
  EXPECT_EQ(nameOf(SnapshotReader::load(appGroup_, kNow)), "placeholder");
}

TEST_F(SnapshotReaderTest, AnUndatedCopyIsReadLastAndNeverStopsTheWalk) {
  writeCopy(appGroup_, snapshotNamed("group", at(-10)), at(0));
  writeCopy(appSupport_, snapshotNamed("support", at(-20)), at(-3600));
  // Dates now come from this table, so the real time of the App Group file, at(0), plays no part.
  TableProbe probe;
  probe.dates[appSupport_] = at(-3600);  // the App Group copy has no date
  EXPECT_EQ(best(probe), "group");       // read despite the dated copy being an hour old

  // Both copies are now built at -20. The undated one is still read, but a tie does not replace
  // the held copy.
  writeCopy(appGroup_, snapshotNamed("group", at(-20)), at(0));
  EXPECT_EQ(best(probe), "support");  // not strictly later: the dated copy read first stays
}

TEST_F(SnapshotReaderTest, ThreeCopiesAreComparedWithTheHeldCopysDate) {
  const Path third = dir_ / "extension/snapshot-v1.json";
  auto load = [&] { return nameOf(SnapshotReader::loadBestAvailable({appGroup_, appSupport_, third}, kNow)); };

  // The second is built later than the first, so the third (4 s before the second) is read too.
  writeCopy(appGroup_, snapshotNamed("first", at(-30)), at(0));
  writeCopy(appSupport_, snapshotNamed("second", at(-20)), at(-4));
  writeCopy(third, snapshotNamed("third", at(-20)), at(-8));
  EXPECT_EQ(load(), "second");  // equal build time: no replacement
  // One second in build time is enough to replace the second copy. Measured from the first file,
  // at 0, the third would be 8 s away and skipped; it is read because the limit counts from the
  // held copy at -4.
  writeCopy(third, snapshotNamed("third", at(-19)), at(-8));
  EXPECT_EQ(load(), "third");

  // The second is not later than the first: the third, 8 s older than the held first, is not read.
  writeCopy(appSupport_, snapshotNamed("second", at(-40)), at(-4));
  // The third has the latest build of the three and would win if it were opened, so the answer
  // "first" shows that it was not.
  writeCopy(third, snapshotNamed("third", at(0)), at(-8));
  EXPECT_EQ(load(), "first");
}

TEST_F(SnapshotReaderTest, PlaceholderFollowsThePreferredLanguage) {
  {
    // The variable may hold a list of languages, and the first entry decides. When the block ends,
    // en_US is in force again for the check below.
    ScopedEnvironmentVariable korean("LANGUAGE", "ko_KR:en");
    auto placeholder = SnapshotReader::loadBestAvailable({appGroup_, appSupport_}, kNow);
    EXPECT_EQ(placeholder, WidgetSnapshotV1::placeholder(kNow, ResolvedAppLanguage::ko));
    EXPECT_EQ(SnapshotReader::load(appSupport_, kNow).appLanguageID, "ko");
  }
  // Without any candidate the result is still a full placeholder, dated with the time passed in.
  auto english = SnapshotReader::loadBestAvailable({}, at(5));
  EXPECT_EQ(english, WidgetSnapshotV1::placeholder(at(5), ResolvedAppLanguage::en));
}

TEST_F(SnapshotReaderTest, LoadReadsExactlyTheGivenFile) {
  writeCopy(appGroup_, snapshotNamed("group", at(0)), at(0));
  EXPECT_EQ(nameOf(SnapshotReader::load(appGroup_, kNow)), "group");
  EXPECT_EQ(nameOf(SnapshotReader::load(appSupport_, kNow)), "placeholder");
  const auto read = SnapshotReader::load(appGroup_, kNow);
  // Compares the entire snapshot and not only its alias, so a field lost between writing and
  // reading would show up.
  EXPECT_EQ(read, snapshotNamed("group", at(0)));
}

TEST_F(SnapshotReaderTest, AWidgetWithAnotherDataHomeReadsTheFoldersBreltPublished) {
  // Has to come before the paths below, which are built from its home folder.
  ScopedHome home;
  const Path data = home.home() / ".local/share";
  const BundleInfo withGroup(json::Value{{"OrvumAppGroupIdentifier", "group.com.pellwick.brelt"}});
  const Path groupFolder = data / "group.com.pellwick.brelt";
  std::filesystem::create_directories(groupFolder);
  std::filesystem::create_directories(data / "Brelt");
  // Sets exactly the owner's permissions and so clears group or other write bits that the umask
  // may have left, which would make the folder not count.
  std::filesystem::permissions(groupFolder, std::filesystem::perms::owner_all);
  std::filesystem::permissions(data / "Brelt", std::filesystem::perms::owner_all);
  writeCopy(groupFolder / "snapshot-v1.json", snapshotNamed("brelt's", at(-10)), at(-5));
  // Publishing must happen before the data folder changes below. No snapshot is written under the
  // new folder, so finding "brelt's" later shows that the published folders were used.
  ASSERT_TRUE(SharedFolders::publish({data / "Brelt", groupFolder}));

  // The widget was started from a session with another data folder.
  ScopedEnvironmentVariable otherData("XDG_DATA_HOME", (home.home() / "elsewhere").string());
  const auto current = [&] {
    return nameOf(SnapshotReader::loadCurrent(std::nullopt, withGroup, FileManager::defaultManager(), kNow));
  };
  EXPECT_EQ(current(), "brelt's");

  // Only folders of this user's that nobody else may write count.
  std::filesystem::permissions(groupFolder, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
  // The Brelt folder still counts but holds no snapshot, hence the placeholder. The checks below
  // confirm that only the App Group entry was dropped.
  EXPECT_EQ(current(), "placeholder");
  ASSERT_TRUE(SharedFolders::published());
  EXPECT_FALSE(SharedFolders::published()->appGroupDirectory);
  std::filesystem::permissions(data / "Brelt", std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  // Now both folders are writable by someone other than the owner, so nothing is left to report.
  EXPECT_FALSE(SharedFolders::published());
}

TEST_F(SnapshotReaderTest, CurrentSnapshotComesFromTheAppGroupAndApplicationSupportCopies) {
  ScopedHome home;
  const Path data = home.home() / ".local/share";
  // The identifier has white space around it and must be trimmed, or the path of the App Group
  // copy would not match.
  const BundleInfo withGroup(json::Value{{"OrvumAppGroupIdentifier", " group.com.pellwick.brelt\n"}});
  const BundleInfo withoutGroup(json::Value::object());
  const Path group = data / "group.com.pellwick.brelt/snapshot-v1.json";
  const Path support = data / "Brelt/snapshot-v1.json";
  auto current = [&](const BundleInfo& bundle, std::optional<Path> file = std::nullopt) {
    return nameOf(SnapshotReader::loadCurrent(file, bundle, FileManager::defaultManager(), kNow));
  };

  EXPECT_EQ(current(withGroup), "placeholder");
  writeCopy(support, snapshotNamed("support", at(-20)), at(-3));
  EXPECT_EQ(current(withGroup), "support");
  writeCopy(group, snapshotNamed("group", at(-10)), at(-5));
  // The group file is 2 s older than the support file, so both are read, and its later build, -10
  // against -20, wins.
  EXPECT_EQ(current(withGroup), "group");
  // The App Group file is still on disk; without an identifier in the bundle it is not considered.
  EXPECT_EQ(current(withoutGroup), "support");

  // An explicit file is the only one looked at, even when it is missing.
  EXPECT_EQ(current(withGroup, support), "support");
  // Two good copies exist at this point, yet a missing explicit file does not fall back to them.
  EXPECT_EQ(current(withGroup, data / "missing.json"), "placeholder");

  std::filesystem::remove(support);
  ScopedEnvironmentVariable korean("LANGUAGE", "ko");
  // The App Group copy is still there, but this bundle names no group, so with the support copy
  // gone the placeholder is all that remains.
  auto placeholder = SnapshotReader::loadCurrent(std::nullopt, withoutGroup, FileManager::defaultManager(), kNow);
  EXPECT_EQ(placeholder, WidgetSnapshotV1::placeholder(kNow, ResolvedAppLanguage::ko));
}

}  // namespace
}  // namespace snapshot_reader_test
}  // namespace brelt
