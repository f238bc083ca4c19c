/*
 * Checks how CodexAppServerClient chooses a codex executable from an ordered search list and an
 * optional configured path, with file permissions and symbolic links deciding which candidates
 * count. Most tests create files through the fixture and hand discoverExecutable an explicit list,
 * so only files the test made can be found. The last test uses the overload without a list, which
 * also looks in real system folders and may therefore skip itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProcessTestSupport.h"
#include "providers/CodexAppServerClient.h"
#include "support/TempDir.h"

namespace brelt {
namespace codex_executable_lookup_test {
namespace {

namespace fs = std::filesystem;

class CodexExecutableLookupTest : public ::testing::Test, public testing::ExecutableLookupFixture {
 protected:
  /// Six places in the temporary folder standing for the search list.
  [[nodiscard]] std::vector<std::string> places() const { return ExecutableLookupFixture::places(6, "codex"); }
};

// The whole list is compared because its order sets priority: an earlier entry wins over a later
// one when both hold a usable file.
TEST_F(CodexExecutableLookupTest, SearchListIsInItsOrder) {
  EXPECT_EQ(CodexAppServerClient::executableSearchList("/home/p"),
            (std::vector<std::string>{"/home/p/.local/bin/codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex",
                                      "/home/p/.cargo/bin/codex", "/home/p/.npm-global/bin/codex", "/usr/bin/codex"}));
}

// Folders count from 1 and the list from 0, so place2/codex is list[1]. The file in place1 lacks
// an execute bit and is passed over, and place5 is usable but later.
TEST_F(CodexExecutableLookupTest, FirstTrustedPlaceWins) {
  const auto list = places();
  executable("place2/codex");
  executable("place5/codex");
  executable("place1/codex", fs::perms(0644));  // not executable
  EXPECT_EQ(CodexAppServerClient::discoverExecutable(std::nullopt, list, fileManager), list[1]);
}

// The cases share one set of files. A usable file in place1 means that a rejected configured path
// shows up as list[0] rather than as no result.
TEST_F(CodexExecutableLookupTest, ConfiguredPathFirstWhenTrusted) {
  const auto list = places();
  executable("place1/codex");
  const auto configured = executable("custom/codex");
  const auto open = executable("shared/codex", fs::perms(0777));  // others may rewrite it
  struct Case {
    const char* name;
    std::optional<std::string> configured;
    std::string expected;
  };
  const Case cases[] = {
      {"trimmed and ahead of the list", "  " + configured + "\n", configured},
      {"writable by others: the list decides", open, list[0]},
      {"blank", " \t", list[0]},
      {"relative", "codex", list[0]},
      {"absent", std::nullopt, list[0]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodexAppServerClient::discoverExecutable(c.configured, list, fileManager), c.expected);
  }
}

// The link's own path is returned, not the path of its target, while the target's permissions
// decide whether the link counts.
TEST_F(CodexExecutableLookupTest, LinksCountOnlyWhenTheTrustCheckAcceptsThem) {
  const auto list = places();
  const auto target = executable("real/codex");
  // Creating a link does not create its parent folder, and no file was made in place1 here.
  fs::create_directories(fs::path(list[0]).parent_path());
  fs::create_symlink(target, list[0]);
  EXPECT_EQ(CodexAppServerClient::discoverExecutable(std::nullopt, list, fileManager), list[0]);

  const auto open = executable("open/codex", fs::perms(0777));
  // Only the link goes away, not its target. The name must be free before a link can be created
  // there again.
  fs::remove(list[0]);
  fs::create_symlink(open, list[0]);
  EXPECT_EQ(CodexAppServerClient::discoverExecutable(std::nullopt, list, fileManager), std::nullopt);
}

TEST_F(CodexExecutableLookupTest, HomePlacesComeFromTheFileManager) {
  const auto cargo = executable(".cargo/bin/codex");
  auto found = CodexAppServerClient::discoverExecutable(std::nullopt, fileManager);
  // A codex in a system folder of this machine would come first.
  for (const char* system : {"/opt/homebrew/bin/codex", "/usr/local/bin/codex"}) {
    // These two folders come before .cargo/bin in the search order, so a real installation there
    // would win. /usr/bin comes after it and needs no check.
    if (found == system) GTEST_SKIP() << "a codex is installed at " << system;
  }
  EXPECT_EQ(found, cargo);
  // The .cargo file still exists, so this also shows that .local/bin takes priority over it.
  const auto local = executable(".local/bin/codex");
  EXPECT_EQ(CodexAppServerClient::discoverExecutable(std::nullopt, fileManager), local);
}

}  // namespace
}  // namespace codex_executable_lookup_test
}  // namespace brelt
