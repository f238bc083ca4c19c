#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "base/MappedFile.h"
#include "support/TempDir.h"

namespace brelt {
namespace mapped_file_test {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(MappedFileTest, MapsWhatReadingWouldReadAndRefusesTheSame) {
  TempDir dir;
  writeFile(dir / "ten", std::string(10, 'x'));
  writeFile(dir / "empty", "");
  std::filesystem::create_symlink(dir / "ten", dir / "link");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::int64_t maxBytes;
    bool allowSymlink;
    std::optional<std::string> bytes;
    std::optional<AtomicFileIOError> error;
  };
  const Case cases[] = {
      {"ten", 10, false, std::string(10, 'x'), std::nullopt},
      {"empty", 10, false, std::string(), std::nullopt},
      {"ten", 9, false, std::nullopt, AtomicFileIOError::fileTooLarge(9)},
      {"link", 10, false, std::nullopt, AtomicFileIOError::symlinkNotAllowed((dir / "link").string())},
      {"link", 10, true, std::string(10, 'x'), std::nullopt},
      {"missing", 10, false, std::nullopt, AtomicFileIOError::posix(ENOENT)},
      {"folder", 10, false, std::nullopt, AtomicFileIOError::notRegularFile((dir / "folder").string())},
      // Refused without waiting for a writer.
      {"fifo", 10, false, std::nullopt, AtomicFileIOError::notRegularFile((dir / "fifo").string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " up to " + std::to_string(c.maxBytes));
    auto mapped = MappedFile::open(dir / c.name, c.maxBytes, c.allowSymlink);
    if (c.error) {
      ASSERT_FALSE(mapped.ok());
      EXPECT_EQ(mapped.error(), *c.error);
    } else {
      ASSERT_TRUE(mapped.ok());
      EXPECT_EQ(std::string(mapped->bytes()), *c.bytes);
    }
  }
}

// Reads the last byte of the mapping into `Read::last`.
struct Read {
  std::string_view bytes;
  char last = 0;
};
void readLastByte(void* context) {
  auto& read = *static_cast<Read*>(context);
  read.last = *(static_cast<const volatile char*>(read.bytes.data()) + read.bytes.size() - 1);
}

TEST(MappedFileTest, AFileShortenedWhileMappedFailsTheReadInsteadOfEndingTheProgram) {
  TempDir dir;
  const Path file = dir / "config.json";
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  writeFile(file, std::string(page, 'a') + std::string(page, 'b'));
  auto mapped = MappedFile::open(file, 1 << 20, false);
  ASSERT_TRUE(mapped.ok());

  Read read{mapped->bytes()};
  ASSERT_TRUE(readWithoutBusErrors(readLastByte, &read));
  EXPECT_EQ(read.last, 'b');

  // Another program shortens the file: its second page is gone from the mapping.
  ASSERT_EQ(::truncate(file.c_str(), 10), 0);
  read.last = 0;
  EXPECT_FALSE(readWithoutBusErrors(readLastByte, &read));
  EXPECT_EQ(read.last, 0);
  // The signal is not left blocked: the next guarded read is caught the same way.
  EXPECT_FALSE(readWithoutBusErrors(readLastByte, &read));

  // Outside a guarded read the signal keeps its usual effect, and the program does not go on: the
  // default action ends it, or the handler that was there before does (a sanitizer's reports, then
  // exits or aborts as it is told).
  const auto endedByTheFault = [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
  EXPECT_EXIT(
      {
        readLastByte(&read);
        std::_Exit(0);
      },
      endedByTheFault, "");
}

}  // namespace
}  // namespace mapped_file_test
}  // namespace brelt
