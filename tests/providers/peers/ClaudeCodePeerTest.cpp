// Tests against the real Claude Code CLI, installed from the npm registry by scripts/install-peers.sh
// into a cache folder outside the source tree. Each test skips itself when the CLI is not there.
//
// Every test runs the CLI with its own empty home folder (no credentials of this machine), the
// updater off, and every proxy variable pointing at a closed loopback port, so nothing leaves the
// machine: the commands used here answer from local state alone.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ProcessTestSupport.h"
#include "providers/CLIUsageCommand.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "providers/ClaudeAuthChecker.h"
#include "support/TempDir.h"

namespace brelt {
namespace claude_code_peer_test {
namespace {

using namespace brelt::testing;

constexpr const char* kPackageFolder = "_anthropic-ai_claude-code_2.1.348";
constexpr const char* kBinary = "node_modules/@anthropic-ai/claude-code/bin/claude.exe";

/// The installed CLI, looked up before any test changes HOME.
std::optional<std::string> installedClaude() {
  static const std::optional<std::string> path = []() -> std::optional<std::string> {
    std::filesystem::path peers;
    if (const char* dir = std::getenv("BRELT_PEERS_DIR"); dir && *dir) {
      peers = dir;
    } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
      peers = std::filesystem::path(cache) / "brelt-peers";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      peers = std::filesystem::path(home) / ".cache" / "brelt-peers";
    } else {
      return std::nullopt;
    }
    auto folder = peers / kPackageFolder;
    auto binary = folder / kBinary;
    // The marker is written only after the package's own install script put the binary in place.
    if (!std::filesystem::exists(folder / ".installed") || access(binary.c_str(), X_OK) != 0) return std::nullopt;
    return binary.string();
  }();
  return path;
}

/// A loopback port that nothing listens on.
std::string closedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::string port = "9";
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = std::to_string(ntohs(address.sin_port));
  }
  if (fd >= 0) close(fd);
  return port;
}

class ClaudeCodePeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)installedClaude(); }

  void SetUp() override {
    if (!installedClaude()) GTEST_SKIP() << "Claude Code is not installed (scripts/install-peers.sh)";
    claude_ = *installedClaude();
    home_.emplace();
    std::string proxy = "http://127.0.0.1:" + closedLoopbackPort();
    for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"}) {
      environment_.emplace_back(std::make_unique<ScopedEnvironmentVariable>(name, proxy));
    }
    for (const char* name :
         {"NO_PROXY", "no_proxy", "ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
          "CLAUDE_CONFIG_DIR", "ANTHROPIC_BASE_URL", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX"}) {
      environment_.emplace_back(std::make_unique<ScopedEnvironmentVariable>(name, std::nullopt));
    }
    environment_.emplace_back(std::make_unique<ScopedEnvironmentVariable>("DISABLE_AUTOUPDATER", "1"));
    environment_.emplace_back(
        std::make_unique<ScopedEnvironmentVariable>("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"));
  }

  void TearDown() override {
    environment_.clear();
    home_.reset();
  }

  /// Stored credentials of a Claude subscription, as the CLI keeps them after a sign-in (fake
  /// tokens: the commands used here never send them).
  static void storeSubscription(const std::filesystem::path& configFolder) {
    std::filesystem::create_directories(configFolder);
    std::filesystem::permissions(configFolder, std::filesystem::perms::owner_all);
    auto file = configFolder / ".credentials.json";
    writeFile(file,
              R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-test-fake","refreshToken":"sk-ant-ort01-test-fake",)"
              R"("expiresAt":4102444800000,"scopes":["user:inference","user:profile"],"subscriptionType":"max"}})");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  std::string claude_;
  std::optional<ScopedHome> home_;
  std::vector<std::unique_ptr<ScopedEnvironmentVariable>> environment_;
};

TEST_F(ClaudeCodePeerTest, NothingStoredIsLoggedOutAlthoughTheStatusExitsOne) {
  auto raw = CLIUsageCommand::run(claude_, {"auth", "status", "--json"}, 30.0, 1'048'576, {}, true);
  ASSERT_FALSE(raw.ok());
  EXPECT_EQ(raw.error(), CLIUsageCommand::Error::of(CLIUsageCommand::Failure::exit))
      << "the CLI exits 1 when signed out";

  auto result = ClaudeAuthChecker::checkStatus(claude_, std::nullopt);
  EXPECT_EQ(result.authState, ProviderAuthState::loggedOut());
  EXPECT_FALSE(result.accountFingerprint || result.planLabel || result.syncFingerprint);
}

TEST_F(ClaudeCodePeerTest, StoredSubscriptionIsConnectedWithItsPlan) {
  storeSubscription(home_->home() / ".claude");
  auto result = ClaudeAuthChecker::checkStatus(claude_, std::nullopt);
  EXPECT_EQ(result.authState, ProviderAuthState::connectedSubscription("max"));
  EXPECT_EQ(result.planLabel, "max");
  // This CLI reports no e-mail or organisation without a network profile: no fingerprints.
  EXPECT_FALSE(result.accountFingerprint.has_value());
}

TEST_F(ClaudeCodePeerTest, ConfigurationFolderIsHonoured) {
  auto folder = home_->home() / "other-config";
  storeSubscription(folder);
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(claude_, folder.string()).authState,
            ProviderAuthState::connectedSubscription("max"));
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(claude_, std::nullopt).authState, ProviderAuthState::loggedOut());

  EXPECT_TRUE(ClaudeAuthChecker::signOut(claude_, folder.string()));
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(claude_, folder.string()).authState, ProviderAuthState::loggedOut());
}

TEST_F(ClaudeCodePeerTest, ApiKeyIsNotASubscription) {
  ScopedEnvironmentVariable key("ANTHROPIC_API_KEY", "sk-ant-api03-test-fake-key");
  auto result = ClaudeAuthChecker::checkStatus(claude_, std::nullopt);
  EXPECT_EQ(result.authState.kind(), ProviderAuthState::Case::nonSubscription);
  EXPECT_EQ(result.authState, ProviderAuthState::nonSubscription("api_key"));
  EXPECT_FALSE(result.planLabel.has_value());
}

TEST_F(ClaudeCodePeerTest, SignOutSucceeds) {
  EXPECT_TRUE(ClaudeAuthChecker::signOut(claude_, std::nullopt));
  storeSubscription(home_->home() / ".claude");
  EXPECT_TRUE(ClaudeAuthChecker::signOut(claude_, std::nullopt));
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(claude_, std::nullopt).authState, ProviderAuthState::loggedOut());
}

TEST_F(ClaudeCodePeerTest, UsageCommandLineIsAcceptedAndTheSignedOutAnswerIsFormat) {
  CLIUsageSafetyLatch latch;
  auto result = CLIUsageCommand::usage(BridgeProvider::claude, claude_, std::nullopt, latch);
  ASSERT_FALSE(result.ok());
  // The CLI accepted every option (an unknown one would exit non-zero) and answered without a
  // model turn, but with no limits to show.
  EXPECT_EQ(result.error(), CLIUsageCommand::Error::of(CLIUsageCommand::Failure::format))
      << result.error().description();
  EXPECT_TRUE(latch.latchedProviders().empty());

  auto raw = CLIUsageCommand::run(claude_, CLIUsageCommand::usageArguments(BridgeProvider::claude), 30.0,
                                  CLIUsageCommand::usageOutputLimit, {}, true);
  ASSERT_TRUE(raw.ok()) << raw.error().description();
  auto answer = json::parse(*raw);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["local_command"], "usage");
  EXPECT_EQ((*answer)["num_turns"], 0);
  EXPECT_EQ((*answer)["is_error"], false);
}

}  // namespace
}  // namespace claude_code_peer_test
}  // namespace brelt
