#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/BridgePathPolicy.h"
#include "support/TempDir.h"

namespace brelt {
namespace bridge_path_policy_test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(BridgePathPolicyTest, CanonicalPathResolvesTheExistingPart) {
  TempDir dir;
  const fs::path real = fs::canonical(dir.path()) / "real";
  fs::create_directories(real / "sub");
  fs::create_directory_symlink(real, dir / "link");

  EXPECT_EQ(BridgePathPolicy::canonicalPath(dir / "link" / "sub"), real / "sub");
  EXPECT_EQ(BridgePathPolicy::canonicalPath(dir / "link" / "missing" / "deeper"), real / "missing" / "deeper");
  EXPECT_EQ(BridgePathPolicy::canonicalPath(dir / "link" / "." / "x" / ".." / "sub" / ""), real / "sub");
  EXPECT_EQ(BridgePathPolicy::canonicalPath("/"), fs::path("/"));

  EXPECT_TRUE(BridgePathPolicy::isPath(dir / "link" / "sub" / "f", real));
  EXPECT_TRUE(BridgePathPolicy::isPath(real, dir / "link"));
  EXPECT_FALSE(BridgePathPolicy::isPath(fs::path(real.string() + "-other"), real));
  EXPECT_TRUE(BridgePathPolicy::isPath("/anything", "/"));

  EXPECT_TRUE(BridgePathPolicy::isSymlink(dir / "link"));
  EXPECT_FALSE(BridgePathPolicy::isSymlink(real));
  EXPECT_FALSE(BridgePathPolicy::isSymlink(dir / "none"));
}

class ResolvePathsTest : public ::testing::Test {
 protected:
  ResolvePathsTest() {
    fs::create_directories(appSupport_ / "inbox");
    fs::create_directories(appSupport_ / "bridge-state");
    fs::create_directories(temporary_);
  }
  std::optional<BridgePathPolicy::ResolvedPaths> resolve(std::optional<fs::path> inbox,
                                                         std::optional<fs::path> stateFile = std::nullopt,
                                                         std::optional<fs::path> bridgeState = std::nullopt,
                                                         bool allowTemporary = false) {
    return BridgePathPolicy::resolveValidatedPaths(inbox, stateFile, bridgeState, appSupport_, temporary_,
                                                   allowTemporary);
  }

  TempDir dir_;
  fs::path appSupport_ = fs::canonical(dir_.path()) / "data" / "Brelt";
  fs::path temporary_ = fs::canonical(dir_.path()) / "tmp";
};

TEST_F(ResolvePathsTest, AbsentOptionsGiveTheDefaults) {
  const auto paths = resolve(std::nullopt);
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, (BridgePathPolicy::ResolvedPaths{appSupport_ / "inbox", appSupport_ / "cli-integrations.json",
                                                     appSupport_ / "bridge-state"}));
}

TEST_F(ResolvePathsTest, GivenPaths) {
  fs::create_directory_symlink(appSupport_ / "inbox", dir_ / "inbox-link");
  fs::create_directory_symlink(appSupport_, dir_ / "support-link");
  fs::create_directories(temporary_ / "inbox");
  struct Case {
    const char* name;
    std::optional<fs::path> inbox;
    std::optional<fs::path> stateFile;
    bool allowTemporary;
    bool accepted;
  };
  const Case cases[] = {
      {"the default itself", appSupport_ / "inbox", appSupport_ / "cli-integrations.json", false, true},
      {"the default through a link in a parent", dir_ / "support-link" / "inbox", std::nullopt, false, true},
      {"the default with dot components", appSupport_ / "x" / ".." / "inbox" / "", std::nullopt, false, true},
      {"a link to the default", dir_ / "inbox-link", std::nullopt, false, false},
      {"a link to the default, followed by a dot", dir_ / "inbox-link" / ".", std::nullopt, false, false},
      {"a relative path", fs::path("inbox"), std::nullopt, false, false},
      {"an empty path", fs::path(), std::nullopt, false, false},
      {"another folder in application support", appSupport_ / "bridge-state", std::nullopt, false, false},
      {"a state file elsewhere", std::nullopt, dir_ / "cli-integrations.json", false, false},
      {"the temporary folder, not allowed", temporary_ / "inbox", std::nullopt, false, false},
      {"the temporary folder, allowed", temporary_ / "inbox", temporary_ / "state.json", true, true},
      {"outside the temporary folder, allowed", dir_ / "elsewhere", std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve(c.inbox, c.stateFile, std::nullopt, c.allowTemporary).has_value(), c.accepted);
  }
  const auto viaLink = resolve(dir_ / "support-link" / "inbox");
  ASSERT_TRUE(viaLink);
  EXPECT_EQ(viaLink->inboxDirectory, appSupport_ / "inbox");
}

TEST_F(ResolvePathsTest, DefaultThatIsALinkIsRefused) {
  fs::remove_all(appSupport_ / "bridge-state");
  fs::create_directory_symlink(dir_ / "elsewhere", appSupport_ / "bridge-state");
  EXPECT_FALSE(resolve(std::nullopt));
}

TEST(BridgePathPolicyTest, PassthroughCommand) {
  const std::string korean1365 = [] {
    std::string s;
    for (int i = 0; i < 1365; ++i) s += "가";
    return s;
  }();
  struct Case {
    const char* name;
    std::string command;
    bool expected;
  };
  const Case cases[] = {
      {"plain command", "~/bin/status.sh --short", true},
      {"4096 bytes", std::string(4096, 'x'), true},
      {"4096 bytes after trimming", "  \n" + std::string(4096, 'x') + "\t\n", true},
      {"4097 bytes", std::string(4097, 'x'), false},
      {"1365 Korean letters (4095 bytes)", korean1365, true},
      {"1366 Korean letters (4098 bytes)", korean1365 + "가", false},
      {"blanks only", " \t\r\n ", false},
      {"empty", "", false},
      {"NUL inside", std::string("echo a") + '\0' + "b", false},
      {"names Tessgate", "/Applications/Brelt/Tessgate --inbox x", false},
      {"other case of the name", "tessgate-like", true},
      {"names the bridge's own path", "sh -c '/opt/brelt/bin/bridge'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BridgePathPolicy::isSafePassthroughCommand(c.command, std::string("/opt/brelt/bin/bridge")), c.expected);
  }
  EXPECT_TRUE(BridgePathPolicy::isSafePassthroughCommand("/opt/brelt/bin/bridge", std::nullopt));
  EXPECT_TRUE(BridgePathPolicy::isSafePassthroughCommand("/opt/brelt/bin/bridge", std::string()));
}

}  // namespace
}  // namespace bridge_path_policy_test
}  // namespace brelt
