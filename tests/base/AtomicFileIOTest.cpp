/*
 * Checks atomic writes, size-limited reads and versioned JSON reads on real files in a temporary
 * folder. The write tests look at content, modes and the names left in the folder, because a
 * failed or finished write must leave no temporary file behind. The read tests cover links,
 * folders, a FIFO and the size limit, and then how those failures and bad JSON turn into the
 * result kinds of a versioned read. The last test pins the error texts in both languages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/AtomicFileIO.h"
#include "support/TempDir.h"

namespace brelt {
namespace atomic_file_io_test {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

mode_t modeOf(const Path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// The iterator gives hidden names too, so a leftover temporary file would show up. Its order is
// unspecified, hence the sort.
std::vector<std::string> namesIn(const Path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Decodes its own version field, unlike Unversioned, so the two show whether the version check
// depends on the record type.
struct Versioned {
  std::int64_t schemaVersion = 1;
  std::string name;
  static Versioned decodeJson(const json::ObjectReader& r) {
    return {r.required<std::int64_t>("schemaVersion"), r.required<std::string>("name")};
  }
  void encodeJson(json::ObjectWriter& w) const {
    w.required("schemaVersion", schemaVersion);
    w.required("name", name);
  }
};

struct Unversioned {
  std::string name;
  static Unversioned decodeJson(const json::ObjectReader& r) { return {r.required<std::string>("name")}; }
  void encodeJson(json::ObjectWriter& w) const { w.required("name", name); }
};

// The umask belongs to the whole process, so it is saved and put back. With a mask of 077, a file
// created with 0666 would come out as 0600 and hide a wrong mode; a mask of 0 hides nothing.
class AtomicFileIOTest : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = ::umask(0); }
  void TearDown() override { ::umask(oldMask_); }
  TempDir dir_;
  mode_t oldMask_ = 0;
};

TEST_F(AtomicFileIOTest, WritesModesExactlyUnderPermissiveMask) {
  const Path file = dir_ / "a/b/state.json";
  ASSERT_TRUE(AtomicFileIO::writeAtomically("hello", file).ok());
  EXPECT_EQ(readFile(file), "hello");
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(dir_ / "a/b"), 0700);
  EXPECT_EQ(namesIn(dir_ / "a/b"), std::vector<std::string>{"state.json"});
}

// Starts from 0755 and 0644, so the private modes must be applied to an existing folder and file,
// not only to new ones. Empty content is a valid write.
TEST_F(AtomicFileIOTest, RepairsOwnFolderModeAndReplacesFile) {
  const Path folder = dir_ / "f";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  writeFile(folder / "x", "old");
  ::chmod((folder / "x").c_str(), 0644);
  ASSERT_TRUE(AtomicFileIO::writeAtomically("", folder / "x").ok());
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_EQ(modeOf(folder / "x"), 0600);
  EXPECT_EQ(readFile(folder / "x"), "");
}

TEST_F(AtomicFileIOTest, RefusesLinkedOrFileFolderAndLeavesNothing) {
  std::filesystem::create_directory(dir_ / "real");
  std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "link");
  auto r = AtomicFileIO::writeAtomically("x", dir_ / "link" / "f");
  ASSERT_FALSE(r.ok());
  // The error names the linked folder, not the file that was to be written.
  EXPECT_EQ(r.error(), AtomicFileIOError::symlinkNotAllowed((dir_ / "link").string()));
  EXPECT_TRUE(namesIn(dir_ / "real").empty());

  writeFile(dir_ / "plain", "p");
  auto r2 = AtomicFileIO::writeAtomically("x", dir_ / "plain" / "f");
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error(), AtomicFileIOError::posix(ENOTDIR));
}

TEST_F(AtomicFileIOTest, MakesMissingFoldersBelowALinkedAncestor) {
  // share -> real, as in a home with a linked ~/.local; the folders below it are missing. Only the
  // folder that holds the file is never taken through a link (above).
  std::filesystem::create_directory(dir_ / "real");
  std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "share");
  ASSERT_TRUE(AtomicFileIO::writeAtomically("x", dir_ / "share" / "Brelt" / "state-v1.json"));
  ASSERT_TRUE(AtomicFileIO::writeAtomically("y", dir_ / "share" / "a" / "b" / "c.json"));
  EXPECT_EQ(readFile(dir_ / "real" / "Brelt" / "state-v1.json"), "x");
  EXPECT_EQ(readFile(dir_ / "real" / "a" / "b" / "c.json"), "y");
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "real" / "Brelt"));
  EXPECT_EQ(modeOf(dir_ / "real" / "a"), 0700u);

  // A link to a file above still fails, and a dangling one too.
  writeFile(dir_ / "plain", "p");
  std::filesystem::create_symlink(dir_ / "plain", dir_ / "file-link");
  std::filesystem::create_directory_symlink(dir_ / "missing", dir_ / "dangling");
  EXPECT_EQ(AtomicFileIO::writeAtomically("x", dir_ / "file-link" / "d" / "f").error(),
            AtomicFileIOError::posix(ENOTDIR));
  EXPECT_FALSE(AtomicFileIO::writeAtomically("x", dir_ / "dangling" / "d" / "f"));
  // The failed write must not create the folder that the dangling link points to.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(AtomicFileIOTest, FailedRenameLeavesNoTemporaryFile) {
  // A folder at the destination makes the rename fail after the temporary file was written.
  std::filesystem::create_directories(dir_ / "d" / "target" / "inner");
  auto r = AtomicFileIO::writeAtomically("x", dir_ / "d" / "target");
  ASSERT_FALSE(r.ok());
  // Only the kind is checked, since the error number for this rename depends on the case and the
  // system.
  EXPECT_EQ(r.error().kind, AtomicFileIOError::Case::posix);
  EXPECT_EQ(namesIn(dir_ / "d"), std::vector<std::string>{"target"});
}

// A rename replaces the name itself, so the link goes and its target keeps its content.
TEST_F(AtomicFileIOTest, LinkAtDestinationIsReplacedNotFollowed) {
  writeFile(dir_ / "target", "keep");
  std::filesystem::create_symlink(dir_ / "target", dir_ / "dest");
  ASSERT_TRUE(AtomicFileIO::writeAtomically("new", dir_ / "dest").ok());
  EXPECT_EQ(readFile(dir_ / "target"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "dest"));
  EXPECT_EQ(readFile(dir_ / "dest"), "new");
}

// The limit is inclusive: 10 bytes pass with a limit of 10 and fail with 9, and the error carries
// the limit, not the size. The last argument tells whether links are followed. The dangling link
// shows the difference: refused as a link when they are not, reported as missing when they are.
TEST_F(AtomicFileIOTest, BoundedReads) {
  writeFile(dir_ / "ten", std::string(10, 'x'));
  std::filesystem::create_symlink(dir_ / "ten", dir_ / "link");
  std::filesystem::create_symlink(dir_ / "missing", dir_ / "dangling");
  std::filesystem::create_directory(dir_ / "folder");

  EXPECT_EQ(*AtomicFileIO::readBoundedData(dir_ / "ten", 10, false), std::string(10, 'x'));
  EXPECT_EQ(AtomicFileIO::readBoundedData(dir_ / "ten", 9, false).error(), AtomicFileIOError::fileTooLarge(9));
  EXPECT_EQ(AtomicFileIO::readBoundedData(dir_ / "link", 10, false).error(),
            AtomicFileIOError::symlinkNotAllowed((dir_ / "link").string()));
  EXPECT_TRUE(AtomicFileIO::readBoundedData(dir_ / "link", 10, true).ok());
  EXPECT_EQ(AtomicFileIO::readBoundedData(dir_ / "dangling", 10, false).error(),
            AtomicFileIOError::symlinkNotAllowed((dir_ / "dangling").string()));
  EXPECT_EQ(AtomicFileIO::readBoundedData(dir_ / "dangling", 10, true).error(), AtomicFileIOError::posix(ENOENT));
  EXPECT_EQ(AtomicFileIO::readBoundedData(dir_ / "folder", 10, false).error(),
            AtomicFileIOError::notRegularFile((dir_ / "folder").string()));
}

// An ordinary open of a FIFO for reading waits for a writer, and none ever comes here. The read
// must therefore find out what the file is without waiting. The versioned read reports the same
// refusal as corrupted, not as notFound.
TEST_F(AtomicFileIOTest, FifoIsRefusedWithoutWaiting) {
  const Path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  auto r = AtomicFileIO::readBoundedData(fifo, 100, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), AtomicFileIOError::notRegularFile(fifo.string()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(AtomicFileIO::readVersionedJSON<Versioned>(fifo, 1, 100, false).kind,
            VersionedReadResult<Versioned>::Case::corrupted);
}

// Runs one table for any record type, with supported version 1 and a limit of 100 bytes. A newer
// version must be reported even when the record lacks its other keys, so the version has to be
// examined before the record's decoding can fail.
template <class T>
void expectVersionedCases(const Path& folder) {
  using R = VersionedReadResult<T>;
  struct Case {
    const char* name;
    std::optional<std::string> content;
    typename R::Case expected;
    std::int64_t version;
  };
  // No content means no file. The last row is 200 + 2 = 202 bytes, over the limit of 100. In the
  // random bytes the escape \x02 ends at the g, which is no hex digit; a letter from a to f there
  // would become part of it.
  const Case cases[] = {
      {"no file", std::nullopt, R::Case::notFound, 0},
      {"empty object", "{}", R::Case::corrupted, 0},
      {"newer version", R"({"schemaVersion":2})", R::Case::unsupportedVersion, 2},
      {"newer version that would decode", R"({"schemaVersion":2,"name":"x"})", R::Case::unsupportedVersion, 2},
      {"missing key", R"({"schemaVersion":1})", R::Case::corrupted, 0},
      {"random bytes", "\x01\x02garbage", R::Case::corrupted, 0},
      {"good", R"({"schemaVersion":1,"name":"x"})", R::Case::success, 0},
      {"too large", std::string(200, ' ') + "{}", R::Case::corrupted, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Path file = folder / "file.json";
    // Clears the file of the row before; removing a missing file is no error.
    std::filesystem::remove(file);
    if (c.content) writeFile(file, *c.content);
    auto result = AtomicFileIO::readVersionedJSON<T>(file, 1, 100, false);
    EXPECT_EQ(result.kind, c.expected) << result.errorDescription();
    // The version means something only for this kind; the 0 in the other rows is not compared.
    if (c.expected == R::Case::unsupportedVersion) {
      EXPECT_EQ(result.version, c.version);
    }
    if (std::string(c.name) == "too large") {
      // std::get throws when the error is of another type, so this also checks that the size
      // limit, not the JSON, was the cause.
      EXPECT_EQ(std::get<AtomicFileIOError>(*result.error), AtomicFileIOError::fileTooLarge(100));
    }
    // Reading changes nothing on disk.
    if (c.content) {
      EXPECT_EQ(readFile(file), *c.content);
    }
  }
}

TEST_F(AtomicFileIOTest, VersionedReadsOfVersionedRecords) { expectVersionedCases<Versioned>(dir_.path()); }
// This record ignores the version field, so the newer row with a name would decode without
// trouble. Only a check outside the record's own decoder can refuse it.
TEST_F(AtomicFileIOTest, VersionedReadsOfUnversionedRecords) { expectVersionedCases<Unversioned>(dir_.path()); }

TEST(AtomicFileIOErrorTest, Texts) {
  EXPECT_EQ(AtomicFileIOError::fileTooLarge(524288).errorDescription(ResolvedAppLanguage::en),
            "The file is larger than the allowed 524288 bytes.");
  EXPECT_EQ(AtomicFileIOError::fileTooLarge(524288).errorDescription(ResolvedAppLanguage::ko),
            "파일 크기가 허용 한도(524288바이트)를 초과했습니다.");
  // The failures a person can mend are said in words, with the path when it is known.
  const struct {
    int error;
    const char* path;
    const char* ko;
    const char* en;
  } posixCases[] = {
      {ENOSPC, "/d/state-v1.json", "디스크가 가득 찼습니다: /d/state-v1.json", "The disk is full: /d/state-v1.json"},
      {EROFS, "/d/state-v1.json", "읽기 전용 폴더입니다: /d/state-v1.json",
       "The folder is read-only: /d/state-v1.json"},
      {EISDIR, "/d/state-v1.json", "파일 자리에 폴더가 있습니다: /d/state-v1.json",
       "A folder is where the file should be: /d/state-v1.json"},
      {EACCES, "/d/state-v1.json", "쓸 권한이 없습니다: /d/state-v1.json", "No permission to write: /d/state-v1.json"},
      {EACCES, "", "쓸 권한이 없습니다", "No permission to write"},
      {EIO, "/d/x", "파일 시스템 오류 (errno 5): /d/x", "File system error (errno 5): /d/x"},
  };
  for (const auto& c : posixCases) {
    auto error = AtomicFileIOError::posix(c.error);
    // The path is set apart from the error number. An empty one leaves out the colon as well, as
    // the second EACCES row shows, and EIO, which has no wording of its own, falls back to the
    // number.
    error.path = c.path;
    EXPECT_EQ(error.errorDescription(ResolvedAppLanguage::ko), c.ko);
    EXPECT_EQ(error.errorDescription(ResolvedAppLanguage::en), c.en);
  }
  EXPECT_EQ(AtomicFileIOError::symlinkNotAllowed("/p").errorDescription(ResolvedAppLanguage::en),
            "Symbolic link paths are not allowed: /p");
  EXPECT_EQ(AtomicFileIOError::notRegularFile("/p").localizedDescription(), "일반 파일이 아닙니다: /p");
}

}  // namespace
}  // namespace atomic_file_io_test
}  // namespace brelt
