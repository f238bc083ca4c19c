/*
 * Exercises the refresh request end to end: a nonce is written to a token file, then a running app
 * is signalled or a stopped one is reached through a link carrying that nonce. The fixture swaps
 * the real folder, process lookup, signal and URL opening for lambdas that record their calls, so
 * most outcomes are read from its counters and from the token file on disk. The last two tests
 * leave the fakes behind: one binds a real Unix socket, the other asks the default environment for
 * its folder. Both set up a ScopedHome before touching environment or files.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/AtomicFileIO.h"
#include "base/Date.h"
#include "snapshot/SharedFolders.h"
#include "snapshot/WidgetRefreshRequestToken.h"
#include "snapshot/WidgetRefreshSignal.h"
#include "snapshot/WidgetRefreshTokenStore.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"
#include "widget/RefreshUsageIntent.h"

namespace brelt {
namespace refresh_usage_intent_test {
namespace {

using namespace brelt::testing;

// Gives each test its own temporary folder and zeroed records, because GoogleTest builds a new
// fixture object per test. Within one test the records accumulate over repeated perform calls.
class RefreshUsageIntentTest : public ::testing::Test {
 protected:
  // The lambdas capture this and write to the fixture's members, so the returned environment must
  // not outlive the test. Both flags are copied in; with hasFolder false the folder lambda yields
  // nullopt.
  RefreshUsageIntent::Environment environment(bool running, bool hasFolder = true) {
    RefreshUsageIntent::Environment env;
    env.appGroupFolder = [this, hasFolder]() -> std::optional<std::filesystem::path> {
      if (!hasFolder) return std::nullopt;
      return dir_.path() / "group";
    };
    // Tokens are issued at one fixed date, so two nonces that differ cannot owe it to the clock. A
    // failed issue becomes nullopt, which lets the request go on without a nonce.
    env.issueToken = [](const std::filesystem::path& folder) -> std::optional<std::string> {
      auto token = WidgetRefreshTokenStore::issueToken(folder, Date(1'700'000'000));
      if (!token) return std::nullopt;
      return token.value().nonce;
    };
    env.bundleIdentifier = "com.pellwick.brelt.widget";
    env.isApplicationRunning = [this, running](const std::string& id) {
      askedFor_ = id;
      return running;
    };
    env.postSignal = [this] { ++posts_; };
    env.openURL = [this](const std::string& url) { opened_.push_back(url); };
    return env;
  }

  // Reads the nonce back from disk rather than from the issuing lambda, so a match with the link
  // proves both carry the same token. Bytes that do not decode give an empty string, which the
  // 32-character check would catch.
  std::string tokenNonce() {
    auto bytes = readFile(WidgetRefreshTokenStore::tokenFileURL(dir_.path() / "group"));
    auto token = json::decode<WidgetRefreshRequestToken>(bytes);
    return token ? token.value().nonce : std::string();
  }

  TempDir dir_;
  std::string askedFor_;
  int posts_ = 0;
  std::vector<std::string> opened_;
};

TEST_F(RefreshUsageIntentTest, RunningAppGetsTheSignalAfterTheToken) {
  RefreshUsageIntent::perform(environment(true));
  EXPECT_EQ(posts_, 1);
  EXPECT_TRUE(opened_.empty());
  // The widget's own identifier ends in ".widget"; the lookup must be made with that ending
  // removed.
  EXPECT_EQ(askedFor_, "com.pellwick.brelt");
  EXPECT_EQ(tokenNonce().size(), 32u);
}

TEST_F(RefreshUsageIntentTest, StoppedAppGetsTheLinkWithTheNonce) {
  RefreshUsageIntent::perform(environment(false));
  const std::string first = tokenNonce();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "brelt://refresh?nonce=" + first);
  EXPECT_EQ(posts_, 0);

  // A second tap replaces the token.
  RefreshUsageIntent::perform(environment(false));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_NE(tokenNonce(), first);
  EXPECT_EQ(opened_[1], "brelt://refresh?nonce=" + tokenNonce());
}

TEST_F(RefreshUsageIntentTest, WithoutFolderOrTokenTheRequestGoesOutPlain) {
  RefreshUsageIntent::perform(environment(false, false));
  EXPECT_EQ(opened_, (std::vector<std::string>{"brelt://refresh"}));

  // A failed write (a file where the folder should be) drops the token, not the request.
  writeFile(dir_.path() / "group", "x");
  // "group" is now a regular file, so no token file can be created beneath it and issuing fails
  // although a folder path was supplied.
  RefreshUsageIntent::perform(environment(false));
  EXPECT_EQ(opened_.back(), "brelt://refresh");

  RefreshUsageIntent::perform(environment(true, false));
  EXPECT_EQ(posts_, 1);
}

TEST_F(RefreshUsageIntentTest, OnlyAWidgetIdentifierCanFindTheApp) {
  struct Case {
    const char* name;
    std::optional<std::string> identifier;
  };
  for (const Case& c : std::vector<Case>{
           {"no identifier", std::nullopt}, {"app itself", "com.pellwick.brelt"}, {"suffix only", ".widgets"}}) {
    SCOPED_TRACE(c.name);
    // The fake reports the app as running, so a false answer below can come from the identifier
    // alone.
    auto env = environment(true);
    env.bundleIdentifier = c.identifier;
    EXPECT_FALSE(RefreshUsageIntent::isHostAppRunning(env));
    // The fixture lives through the whole loop; without clearing, the second case would count two
    // links.
    opened_.clear();
    RefreshUsageIntent::perform(env);
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(posts_, 0);
  }
  // An unescaped "&" would end the nonce and begin another query parameter, hence %26.
  EXPECT_EQ(RefreshUsageIntent::refreshURL(std::string("a b&c")), "brelt://refresh?nonce=a%20b%26c");
  EXPECT_EQ(refreshButtonLabel(ResolvedAppLanguage::en), "Refresh All");
  EXPECT_EQ(refreshButtonHelp(ResolvedAppLanguage::ko), "사용 중인 AI를 모두 지금 조회합니다");
}

TEST(RefreshSignalObserverTest, ABoundSocketMeansTheAppRuns) {
  ScopedHome home;
  EXPECT_FALSE(refreshSignalHasObserver());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  const auto folder = std::filesystem::path(runtime) / "brelt";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / std::string(WidgetRefreshSignal::notificationName)).native();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the copy below takes size() + 1 bytes to include the terminating NUL.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // Binding creates the socket file, and a datagram socket can receive from then on without
  // listen().
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(refreshSignalHasObserver());
  ::close(fd);
  EXPECT_FALSE(refreshSignalHasObserver());  // the socket file stays, nobody listens
}

TEST(RefreshUsageIntentFolderTest, TheTokenGoesWhereTheRunningBreltReadsIt) {
  ScopedHome home;
  const auto breltGroup = home.home() / ".local/share/group.com.pellwick.brelt";
  std::filesystem::create_directories(breltGroup);
  std::filesystem::create_directories(home.home() / ".local/share/Brelt");
  // Published before XDG_DATA_HOME is changed, so the record is written under the original data
  // folder setting.
  ASSERT_TRUE(SharedFolders::publish({home.home() / ".local/share/Brelt", breltGroup}));
  // Started from a session with another data folder, the widget still finds Brelt's.
  ScopedEnvironmentVariable otherData("XDG_DATA_HOME", (home.home() / "elsewhere").string());
  EXPECT_EQ(RefreshUsageIntent::defaultEnvironment().appGroupFolder(), breltGroup);
}

}  // namespace
}  // namespace refresh_usage_intent_test
}  // namespace brelt
