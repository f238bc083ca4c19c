// The Codex client against the real Codex CLI app server (`codex app-server`, the native binary of
// @openai/codex, installed by scripts/install-codex-peer.sh into a cache folder). Each test skips
// itself when the binary is missing, and has its own empty HOME and CODEX_HOME; the proxy variables
// point at a closed loopback port, so only 127.0.0.1 is ever reached.
//
// Signed in: CODEX_HOME holds a ChatGPT auth.json with unsigned tokens and a config.toml whose
// chatgpt_base_url is a small HTTPS backend of the tests (fake_chatgpt_backend.py) on 127.0.0.1,
// trusted through CODEX_CA_CERTIFICATE.
//
// BRELT_CODEX_SOAK_FETCHES sets the number of reads of the resource test (40 by default).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CodexClientHarness.h"
#include "ProcessProbes.h"
#include "base/ProcessSecurity.h"
#include "base/UsageDateCodec.h"
#include "providers/CodexAppServerClient.h"
#include "providers/ProcessCodexTransport.h"
#include "support/HeapBytes.h"

extern char** environ;

namespace brelt {
namespace codex_peer_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ClientHarness;
using testing::waitFor;

constexpr const char* kBinaryBelowPackage =
    "node_modules/@openai/codex-linux-x64/vendor/x86_64-unknown-linux-musl/bin/codex";
constexpr const char* kClosedPort = "http://127.0.0.1:9";

// ---- what the tests find on the machine (looked up once, before any test moves HOME) ----

struct Machine {
  std::optional<std::string> codex;
  std::optional<std::string> python;
};

std::string shellOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

const Machine& machine() {
  static const Machine found = [] {
    Machine m;
    std::string peers;
    if (const char* dir = std::getenv("BRELT_PEERS_DIR"); dir && *dir) {
      peers = dir;
    } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
      peers = std::string(cache) + "/brelt-peers";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      peers = std::string(home) + "/.cache/brelt-peers";
    }
    const auto binary = peers + "/_openai_codex_0.177.3/" + kBinaryBelowPackage;
    if (!peers.empty() && ProcessSecurity::isTrustedExecutable(binary)) m.codex = binary;
    // The interpreter itself, not a shim that depends on HOME.
    auto python = shellOutput("python3 -c 'import sys; print(sys.executable)' 2>/dev/null");
    auto openssl = shellOutput("command -v openssl");
    if (!python.empty() && !openssl.empty()) m.python = python;
    return m;
  }();
  return found;
}

// ---- environment ----

/// Sets environment variables for the life of the object and restores them afterwards.
class ScopedEnvironment {
 public:
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- the fake ChatGPT backend ----

/// fake_chatgpt_backend.py as a child of the test, with its folder (certificates, scenario).
class Backend {
 public:
  explicit Backend(const std::string& python) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string script = std::string(BRELT_SOURCE_DIR) + "/tests/providers/peers/fake_chatgpt_backend.py";
    std::string a0 = python;
    std::string a1 = script;
    std::string a2 = dir_.path().string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    if (posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    std::string line;
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (!line.empty()) port_ = std::stoi(line);
  }

  ~Backend() {
    ::close(input_);  // the backend ends when its input closes
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] fs::path authority() const { return dir_.path() / "ca.pem"; }

  /// What /backend-api/wham/usage answers from now on.
  void setUsage(const json& usage, double delaySeconds = 0) {
    testing::writeFile(dir_.path() / "scenario.json",
                       json{{"usage", usage}, {"usageDelaySeconds", delaySeconds}}.dump());
  }

 private:
  testing::TempDir dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

json window(int usedPercent, int seconds, long long resetAt) {
  return {{"used_percent", usedPercent},
          {"limit_window_seconds", seconds},
          {"reset_after_seconds", 3600},
          {"reset_at", resetAt}};
}

json usage(json secondary = window(17, 604800, 1'800'086'400), json additional = nullptr, json reached = nullptr) {
  return {{"status", 200},
          {"json",
           {{"plan_type", "plus"},
            {"rate_limit",
             {{"allowed", true},
              {"limit_reached", !reached.is_null()},
              {"primary_window", window(42, 18000, 1'800'003'600)},
              {"secondary_window", secondary}}},
            {"credits", {{"has_credits", false}, {"unlimited", false}, {"balance", "0"}}},
            {"additional_rate_limits", additional},
            {"rate_limit_reached_type", reached}}}};
}

// ---- ChatGPT sign-in files ----

std::string base64url(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  for (auto& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

/// An unsigned token carrying the claims the app server reads. (Its signature part must not be
/// empty, or the app server refuses the whole file.) Without `withAddress` it names no e-mail.
std::string token(bool withAddress) {
  const json header = {{"alg", "none"}, {"typ", "JWT"}};
  json claims = {{"email", "test@example.invalid"},
                 {"exp", 4102444800},
                 {"iat", 1700000000},
                 {"https://api.openai.com/auth",
                  {{"chatgpt_plan_type", "plus"},
                   {"chatgpt_account_id", "acct-test-0000"},
                   {"chatgpt_user_id", "user-test-0000"},
                   {"user_id", "user-test-0000"}}},
                 {"https://api.openai.com/profile", {{"email", "test@example.invalid"}, {"email_verified", true}}}};
  if (!withAddress) {
    claims.erase("email");
    claims.erase("https://api.openai.com/profile");
  }
  return base64url(header.dump()) + "." + base64url(claims.dump()) + "." + base64url("unsigned");
}

void writeSignIn(const fs::path& codexHome, const Backend& backend, bool withAddress) {
  const std::string jwt = token(withAddress);
  const json auth = {
      {"OPENAI_API_KEY", nullptr},
      {"tokens",
       {{"id_token", jwt}, {"access_token", jwt}, {"refresh_token", "rt-test-fake"}, {"account_id", "acct-test-0000"}}},
      {"last_refresh", UsageDateCodec::encodeISO8601UTC(SystemClock().now())}};
  testing::writeFile(codexHome / "auth.json", auth.dump());
  fs::permissions(codexHome / "auth.json", fs::perms::owner_read | fs::perms::owner_write);
  testing::writeFile(codexHome / "config.toml", "chatgpt_base_url = \"" + backend.url() +
                                                    "/backend-api/\"\n\n[features]\nplugins = false\n"
                                                    "remote_plugin = false\napps = false\n");
}

// ---- a transport that also shows the test every line the app server wrote ----

class TappedTransport final : public CodexTransport {
 public:
  explicit TappedTransport(std::shared_ptr<std::vector<std::string>> seen, std::shared_ptr<std::mutex> lock)
      : inner_(ProcessCodexTransport::make()), seen_(std::move(seen)), lock_(std::move(lock)) {}

  Result<Ok, CodexError> start(const std::string& path, LineHandler onLine, TerminationHandler onTermination) override {
    return inner_->start(
        path,
        [seen = seen_, lock = lock_, onLine = std::move(onLine)](std::string line) {
          {
            std::lock_guard guard(*lock);
            seen->push_back(line);
          }
          onLine(std::move(line));
        },
        std::move(onTermination));
  }
  Result<Ok, CodexError> send(std::string_view message) override { return inner_->send(message); }
  void stop() override { inner_->stop(); }
  bool isRunning() const override { return inner_->isRunning(); }

 private:
  std::shared_ptr<ProcessCodexTransport> inner_;
  std::shared_ptr<std::vector<std::string>> seen_;
  std::shared_ptr<std::mutex> lock_;
};

// ---- the fixture ----

class CodexPeerTest : public ::testing::Test {
 protected:
  // Before any test points HOME elsewhere.
  static void SetUpTestSuite() { (void)machine(); }

  CodexPeerTest()
      : harness([seen = seen_, lock = seenLock_] {
          return std::shared_ptr<CodexTransport>(std::make_shared<TappedTransport>(seen, lock));
        }) {}

  void SetUp() override {
    if (!machine().codex) GTEST_SKIP() << "the Codex CLI is not installed (scripts/install-codex-peer.sh)";
    codexHome = harness.home.home() / ".codex";
    fs::create_directories(codexHome);
    environment.set("CODEX_HOME", codexHome.string());
    for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"}) {
      environment.set(name, kClosedPort);
    }
    environment.set("NO_PROXY", "127.0.0.1,localhost");
    environment.set("no_proxy", "127.0.0.1,localhost");
  }

  void TearDown() override {
    if (!machine().codex) return;
    harness.client->stop();
    EXPECT_TRUE(waitFor([&] { return appServers().empty(); }, std::chrono::seconds(3))) << "an app server is left";
  }

  /// Starts the fake backend and signs the app server in against it.
  void signIn(bool withAddress = true) {
    ASSERT_TRUE(machine().python.has_value())
        << "python3 and openssl are needed for the fake backend: install the Debian packages python3 and openssl"
           " (scripts/setup.sh does)";
    backend.emplace(*machine().python);
    ASSERT_GT(backend->port(), 0) << "the fake backend did not start";
    backend->setUsage(usage());
    writeSignIn(codexHome, *backend, withAddress);
    environment.set("CODEX_CA_CERTIFICATE", backend->authority().string());
    environment.set("CODEX_REFRESH_TOKEN_URL_OVERRIDE", backend->url() + "/oauth/token");
    environment.set("CODEX_REVOKE_TOKEN_URL_OVERRIDE", backend->url() + "/oauth/revoke");
  }

  /// This process's children other than the fake backend.
  std::vector<pid_t> appServers() const {
    auto children = testing::childProcesses();
    std::erase_if(children, [&](pid_t p) { return backend && p == backend->pid(); });
    return children;
  }

  std::optional<CodexFetchResult> fetch(bool force = true) {
    return harness.await(harness.client->fetch(*machine().codex, force, "openai-local-1", false, std::nullopt));
  }

  bool sawLine(const std::string& fragment) const {
    std::lock_guard guard(*seenLock_);
    for (const auto& line : *seen_) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<std::vector<std::string>> seen_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> seenLock_ = std::make_shared<std::mutex>();
  ClientHarness harness;
  ScopedEnvironment environment;
  fs::path codexHome;
  std::optional<Backend> backend;
};

std::vector<std::string> summary(const std::vector<UsageObservation>& list) {
  std::vector<std::string> out;
  for (const auto& o : list) {
    std::string s = o.bucketId + "/" + o.windowKey + "/" + o.bucketLabel.value_or("-");
    s += ":" + (o.remaining ? std::to_string(static_cast<int>(o.remaining->value)) : std::string("-"));
    s += ":" + (o.resetsAt ? std::to_string(static_cast<long long>(o.resetsAt->secondsSince1970)) : std::string("-"));
    out.push_back(s);
  }
  return out;
}

// ---- signed out ----

TEST_F(CodexPeerTest, SignedOut) {
  auto read = fetch();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->failureCode, "codex_logged_out");
  EXPECT_EQ(read->authState, ProviderAuthState::loggedOut());

  // A browser sign-in: an allowed address and a login id; cancelling it completes it unsuccessfully.
  std::vector<CodexLoginCompletedNotification> completions;
  harness.client->setOnLoginCompleted([&](const CodexLoginCompletedNotification& n) { completions.push_back(n); });
  auto started = harness.await(harness.client->startLogin(*machine().codex, {}));
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(started->ok()) << "sign-in did not start";
  EXPECT_TRUE(ProcessSecurity::isAllowedOpenAIOAuthURL(started->value().authURL)) << started->value().authURL;
  EXPECT_FALSE(started->value().loginId.empty());
  EXPECT_TRUE(harness.await(harness.client->cancelLogin(started->value().loginId, {})));
  ASSERT_TRUE(harness.runUntil([&] { return !completions.empty(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(completions[0].success);
  EXPECT_EQ(completions[0].loginId, started->value().loginId);

  auto signedOut = harness.await(harness.client->logout(*machine().codex, {}));
  ASSERT_TRUE(signedOut.has_value());
  EXPECT_TRUE(signedOut->ok());

  // One app server served all of it; stopping the client leaves no process behind.
  EXPECT_EQ(appServers().size(), 1u);
  harness.client->stop();
  EXPECT_TRUE(waitFor([&] { return appServers().empty(); }, std::chrono::seconds(3)));
}

// ---- signed in, against the fake backend ----

TEST_F(CodexPeerTest, ReadsTheBackendsWindows) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  auto read = fetch();
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->succeeded()) << read->failureCode.value_or("");
  EXPECT_EQ(read->authState, ProviderAuthState::connectedSubscription("plus"));
  EXPECT_EQ(read->planLabel, "plus");
  EXPECT_TRUE(read->accountFingerprint.has_value());
  EXPECT_EQ(summary(read->observations),
            (std::vector<std::string>{"codex/five_hour/-:58:1800003600", "codex/seven_day/-:83:1800086400"}));
  EXPECT_EQ(read->observations[0].windowDurationMinutes, 300);
  EXPECT_EQ(read->observations[1].windowDurationMinutes, 10080);
}

TEST_F(CodexPeerTest, AccountWithoutAddressIsStillRead) {
  // The app server answers "email": null for a sign-in that names no address.
  ASSERT_NO_FATAL_FAILURE(signIn(false));
  auto read = fetch();
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->succeeded()) << read->failureCode.value_or("");
  EXPECT_EQ(read->planLabel, "plus");
  EXPECT_EQ(read->authState, ProviderAuthState::connectedSubscription("plus"));
  EXPECT_EQ(read->accountFingerprint, std::nullopt);
  EXPECT_EQ(read->accountSyncFingerprint, std::nullopt);
  EXPECT_EQ(read->observations.size(), 2u);
  EXPECT_TRUE(sawLine(R"("email":null)"));
  EXPECT_EQ(appServers().size(), 1u);
}

TEST_F(CodexPeerTest, SecondBucketMissingWindowAndReachedLimit) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  const json additional = json::array({{{"limit_name", "GPT-5.3-Codex-Spark"},
                                        {"metered_feature", "codex_bengalfox"},
                                        {"rate_limit",
                                         {{"allowed", true},
                                          {"limit_reached", false},
                                          {"primary_window", window(5, 18000, 1'800'003'600)},
                                          {"secondary_window", window(9, 604800, 1'800'086'400)}}}}});
  backend->setUsage(usage(nullptr, additional, {{"type", "rate_limit_reached"}}));
  auto read = fetch();
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->succeeded()) << read->failureCode.value_or("");
  // The main bucket has no weekly window (and so no status-only row); the second bucket is its own.
  EXPECT_EQ(summary(read->observations),
            (std::vector<std::string>{"codex/five_hour/-:58:1800003600",
                                      "codex_bengalfox/five_hour/GPT-5.3-Codex-Spark:95:1800003600",
                                      "codex_bengalfox/seven_day/GPT-5.3-Codex-Spark:91:1800086400"}));
}

TEST_F(CodexPeerTest, BackendFailuresAreErrorAnswers) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  struct Case {
    const char* name;
    json usage;
  };
  const Case cases[] = {
      {"server error", {{"status", 500}, {"json", {{"detail", "boom"}}}}},
      {"HTML instead of JSON",
       {{"status", 200}, {"text", "<html><body>Just a moment...</body></html>"}, {"type", "text/html"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend->setUsage(c.usage);
    auto read = fetch();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->failureCode, "codex_rpc_-32603");
    EXPECT_EQ(read->authState, ProviderAuthState::error("rpc_-32603"));
    EXPECT_TRUE(harness.client->isInitialized());  // an error answer keeps the session
  }
  EXPECT_EQ(appServers().size(), 1u);
}

TEST_F(CodexPeerTest, SlowBackendGivesOurTimeOut) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // The app server waits for the backend as long as it takes: only the client's time-out ends the
  // read. The backend takes 2 s of real time; the client's 10 s pass on its own clock meanwhile.
  backend->setUsage(usage(), 2);
  auto pending = harness.started(harness.client->fetch(*machine().codex, true, "openai-local-1", false, std::nullopt));
  ASSERT_TRUE(harness.runUntil([&] { return harness.client->nextRequestId() == 4; }));  // 3 is the limits
  harness.executor.advance(CodexAppServerClient::kRateLimitsReadTimeout);
  ASSERT_TRUE(harness.runUntil([&] { return pending->has_value(); }));
  EXPECT_EQ((*pending)->failureCode, "codex_timeout");
  EXPECT_TRUE(waitFor([&] { return appServers().empty(); }, std::chrono::seconds(3)));

  // On a session that stays up, the late answer arrives and is dropped.
  ASSERT_TRUE(harness.await(harness.client->ensureSession(*machine().codex, {}))->ok());
  const auto id = harness.client->nextRequestId();
  auto slow = harness.started(harness.client->sendRequest("account/rateLimits/read", std::nullopt,
                                                          CodexAppServerClient::kRateLimitsReadTimeout, {}));
  harness.executor.runUntilIdle();
  harness.executor.advance(CodexAppServerClient::kRateLimitsReadTimeout);
  ASSERT_TRUE(slow->has_value());
  EXPECT_TRUE(isClientError((*slow)->error(), CodexClientError::Case::timeout));
  ASSERT_TRUE(harness.runUntil(
      [&] { return sawLine("\"id\":" + std::to_string(id) + "}") || sawLine("\"id\":" + std::to_string(id) + ","); },
      std::chrono::seconds(10)));
  harness.executor.runUntilIdle();
  EXPECT_EQ(harness.client->pendingRequestCount(), 0u);
  EXPECT_TRUE(harness.client->completedRequestIds().contains(id));
  backend->setUsage(usage());
  auto next = harness.await(harness.client->sendRequest("account/rateLimits/read", std::nullopt, 10, {}));
  ASSERT_TRUE(next.has_value() && next->ok());
  EXPECT_EQ(next->value()["rateLimits"]["primary"]["usedPercent"], 42);
}

// ---- resource use ----

/// The resident memory of a process in KiB (0 when it cannot be read).
long residentKiB(pid_t pid) {
  std::istringstream status(testing::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

TEST_F(CodexPeerTest, ManyReadsKeepOneChildAndNoLeaks) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  int count = 40;
  if (const char* text = std::getenv("BRELT_CODEX_SOAK_FETCHES")) count = std::max(2, std::atoi(text));

  ASSERT_TRUE(fetch()->succeeded());
  // Warm-up done: what is open and allocated now must not grow.
  harness.executor.advance(11);  // the first read's time-out timers have fired (and done nothing)
  {
    std::lock_guard guard(*seenLock_);
    seen_->clear();
    seen_->shrink_to_fit();
  }
  const auto descriptors = testing::openDescriptorCount();
  const auto heap = testing::liveHeapBytes();
  const auto servers = appServers();
  ASSERT_EQ(servers.size(), 1u);
  const long serverKiB = residentKiB(servers[0]);

  for (int i = 1; i < count; ++i) {
    {
      std::lock_guard guard(*seenLock_);  // the tap's record is the test's, not the client's
      seen_->clear();
      seen_->shrink_to_fit();
    }
    auto read = fetch();
    ASSERT_TRUE(read.has_value() && read->succeeded()) << "read " << i << ": " << read->failureCode.value_or("");
    harness.executor.advance(11);
  }
  const auto heapAfter = testing::liveHeapBytes();
  EXPECT_EQ(appServers(), servers) << "one long-lived app server";
  EXPECT_EQ(testing::openDescriptorCount(), descriptors);
  // A leak of one reading per read would be tens of kilobytes per hundred reads.
  EXPECT_LT(heapAfter, heap + 256 * 1024) << "heap grew from " << heap << " to " << heapAfter;
  RecordProperty("reads", count);
  RecordProperty("heapBytesBefore", static_cast<int>(heap));
  RecordProperty("heapBytesAfter", static_cast<int>(heapAfter));
  // The app server's own memory is the peer's; shown, not judged.
  std::printf("%d reads: client live heap %zu -> %zu bytes, %zu descriptors; app server %d resident %ld -> %ld KiB\n",
              count, heap, heapAfter, descriptors, static_cast<int>(servers[0]), serverKiB, residentKiB(servers[0]));
}

}  // namespace
}  // namespace codex_peer_test
}  // namespace brelt
