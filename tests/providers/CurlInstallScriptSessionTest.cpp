/*
 * Runs the install script download through real curl transfers against a local HTTPS server,
 * checking accepted scripts, refused responses and redirects, and transport failures. One
 * LocalServer child process serves the whole suite; it reports its port on its standard output and
 * stops when its standard input closes. Each fetch opens a new session whose options lead
 * connections to that port, while the URLs keep their public host names. That lets the host rules
 * be tested with the names they are written for.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/ChildProcess.h"
#include "providers/CurlInstallScriptSession.h"
#include "providers/GoogleAntigravityManager.h"
#include "support/TempDir.h"

namespace brelt {
namespace curl_install_script_session_test {
namespace {

namespace GAM = GoogleAntigravityManager;
using Problem = GoogleAntigravityError::ScriptProblem;
using Failure = GoogleAntigravityError::InstallFailure;

// The exit status is not looked at: a command that cannot start or prints nothing gives an empty
// string, which callers read as "not available". Trailing line ends and spaces are removed so that
// the result can serve as a path.
std::string commandOutput(const char* command) {
  std::string out;
  if (FILE* pipe = ::popen(command, "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

/// install_script_server.py as a child: a local HTTPS server for the test host names.
class LocalServer {
 public:
  // A failed start does not throw from here; port_ stays 0 and SetUp reports it.
  LocalServer() {
    // The interpreter itself, not a shim that depends on HOME.
    const auto python = commandOutput("python3 -c 'import sys; print(sys.executable)' 2>/dev/null");
    if (python.empty() || commandOutput("command -v openssl").empty()) return;
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited in[1],
    // it would hold its own input open and never see it close.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    ChildProcessOptions options;
    options.executable = python;
    options.arguments = {std::string(BRELT_PROVIDERS_TEST_DIR) + "/fake/install_script_server.py",
                         dir_.path().string()};
    options.environment = ProcessSecurity::processEnvironment();
    options.standardInput = ChildStdio::from(in[0]);
    options.standardOutput = ChildStdio::from(out[1]);
    // The parent drops its copies of the child's ends right after the start. With out[1] still
    // open here, the read below would never reach end of file if the server ended early.
    auto spawned = ChildProcess::spawn(options);
    ::close(in[0]);
    ::close(out[1]);
    // Kept open for the life of this object, since closing it is the signal to stop.
    input_ = in[1];
    if (spawned) child_ = *spawned;
    // The first output line is the port. Reading it waits until the server has announced itself,
    // so no test connects too early.
    std::string line;
    char c;
    while (child_ && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // Five characters are enough for the highest port, 65535. A longer or empty line leaves port_
    // at 0.
    if (!line.empty() && line.size() < 6) port_ = std::stoi(line);
  }
  ~LocalServer() {
    if (input_ >= 0) ::close(input_);  // the server ends when its input closes
    // The input must be closed before this wait, or the server would have no reason to end. If it
    // is still running after 5 seconds it is killed, then waited for again so that no zombie
    // process remains.
    if (child_ && !child_->waitAndReap(5)) {
      child_->sendSignal(SIGKILL);
      child_->waitAndReap(5);
    }
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] CurlInstallScriptSession::Options options(bool trustTheAuthority = true) const {
    CurlInstallScriptSession::Options o;
    o.timeoutSeconds = 10;
    // Without this file curl does not know the test authority, so the server's certificate is
    // refused. The untrusted case relies on that.
    if (trustTheAuthority) o.caFile = (dir_.path() / "ca.pem").string();
    // In curl's connect-to form the two empty leading fields match any host and any port, so
    // redirects to other names also end at the local server.
    o.connectTo = {"::127.0.0.1:" + std::to_string(port_)};
    return o;
  }

 private:
  // Destroyed only after the destructor body has run, so the folder outlives the server that uses
  // it.
  testing::TempDir dir_;
  std::shared_ptr<ChildProcess> child_;
  int input_ = -1;
  int port_ = 0;
};

class CurlInstallScriptSessionTest : public ::testing::Test {
 protected:
  // Shared by the suite's tests, so the interpreter and certificate setup are paid for once.
  static void SetUpTestSuite() { server_ = new LocalServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing tool gives this one
    // message instead of many failed downloads.
    ASSERT_NE(server_->port(), 0)
        << "the local HTTPS server did not start; it needs python3 and openssl: install the Debian"
           " packages python3 and openssl (scripts/setup.sh does)";
  }
  static Result<VerifiedInstallScript, AntigravityInstallError> fetch(const std::string& path, bool trusted = true) {
    CurlInstallScriptSession session(server_->options(trusted));
    return GAM::fetchAndVerifyInstallScript("https://antigravity.google" + path, GAM::maxInstallScriptBytes, session);
  }
  static LocalServer* server_;
};
LocalServer* CurlInstallScriptSessionTest::server_ = nullptr;

TEST_F(CurlInstallScriptSessionTest, Downloads) {
  struct Case {
    const char* path;
    std::optional<AntigravityInstallError> error;
    std::string finalURL;
    std::size_t size = 0;
  };
  // The size limit is inclusive: 262144 bytes pass and one more is refused, as is a response that
  // declares too large a length. Status 201 is refused although it means success. A redirect to
  // raw.googleusercontent.com is accepted but the bare googleusercontent.com is not, and the error
  // carries the refused URL, or "unknown" when the redirect names none.
  const std::vector<Case> cases = {
      {"/cli/install.sh", std::nullopt, "https://antigravity.google/cli/install.sh", 25},
      {"/no-length", std::nullopt, "https://antigravity.google/no-length", 25},
      {"/exact", std::nullopt, "https://antigravity.google/exact", 262144},
      {"/to-user-content", std::nullopt, "https://raw.googleusercontent.com/cli/install.sh", 25},
      {"/relative", std::nullopt, "https://antigravity.google/cli/install.sh", 25},
      {"/one-past", GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(262144)), "", 0},
      {"/declared-large", GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(262144)), "", 0},
      {"/created", GoogleAntigravityError::installFailed(Failure::httpStatus(201)), "", 0},
      {"/missing", GoogleAntigravityError::installFailed(Failure::httpStatus(404)), "", 0},
      {"/empty", GoogleAntigravityError::invalidInstallScript(Problem::empty()), "", 0},
      {"/to-bare-user-content",
       GoogleAntigravityError::untrustedInstallURL("https://googleusercontent.com/cli/install.sh"), "", 0},
      {"/to-evil", GoogleAntigravityError::untrustedInstallURL("https://evil.net/cli/install.sh"), "", 0},
      {"/to-http", GoogleAntigravityError::untrustedInstallURL("http://antigravity.google/cli/install.sh"), "", 0},
      {"/no-location", GoogleAntigravityError::untrustedInstallURL("unknown"), "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = fetch(c.path);
    // For a refused download only the error is compared; the empty URL and zero size in those rows
    // are placeholders.
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error) << localizedMessage(result.error(), ResolvedAppLanguage::en);
    } else {
      ASSERT_TRUE(result.ok()) << localizedMessage(result.error(), ResolvedAppLanguage::en);
      EXPECT_EQ(result->finalURL, c.finalURL);
      EXPECT_EQ(result->data.size(), c.size);
    }
  }
}

TEST_F(CurlInstallScriptSessionTest, TransportFailuresArePassedOn) {
  // Two separate causes: a certificate from an unknown authority, and a redirect loop with the
  // authority accepted.
  for (const auto& [path, trusted] : {std::pair{"/cli/install.sh", false}, std::pair{"/loop", true}}) {
    SCOPED_TRACE(path);
    auto result = fetch(path, trusted);
    ASSERT_FALSE(result.ok());
    // Only the kind of error is checked, not its details, which come from the transport.
    EXPECT_TRUE(std::holds_alternative<InstallScriptTransportError>(result.error()));
  }
}

}  // namespace
}  // namespace curl_install_script_session_test
}  // namespace brelt
