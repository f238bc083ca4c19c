/*
 * Checks how an install script is admitted: which URLs are allowed, which bodies pass, and how a
 * download combines both rules. The URL and body tests call the rules directly. The download tests
 * feed a scripted transport to the fetch function, which steers it through three callbacks for
 * redirects, the response head and the data. Two further tests cover the curl transport and a
 * request cancelled in advance, without reaching the network.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AccountHasher.h"
#include "providers/CurlInstallScriptSession.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {
namespace google_antigravity_install_script_test {
namespace {

namespace GAM = GoogleAntigravityManager;
using Problem = GoogleAntigravityError::ScriptProblem;
using Failure = GoogleAntigravityError::InstallFailure;

const std::string kSource = "https://antigravity.google/cli/install.sh";

// The rows pin down where the rules differ between domains: google.com and googleapis.com are
// allowed bare and with sub-domains, googleusercontent.com with a sub-domain only, and the install
// host just by its exact name.
TEST(InstallScriptURLTest, AllowListRules) {
  struct Case {
    const char* name;
    const char* url;
    bool allowed;
  };
  // Domain matches have to respect label borders: "dl.google.com" ends in ".google.com" and
  // passes, while "evilgoogle.com" merely ends in the same letters. Letter case in scheme and host
  // does not matter, and an explicit port passes if it is 443.
  const Case cases[] = {
      {"official", "https://antigravity.google/cli/install.sh", true},
      {"install host upper case", "HTTPS://AntiGravity.GOOGLE/cli/install.sh", true},
      {"install host sub-domain", "https://x.antigravity.google/cli/install.sh", false},
      {"main domain", "https://google.com/a", true},
      {"main sub-domain", "https://dl.google.com/a", true},
      {"look-alike of main domain", "https://evilgoogle.com/a", false},
      {"main domain as a label inside", "https://google.com.evil.net/a", false},
      {"api domain", "https://googleapis.com/a", true},
      {"api sub-domain", "https://storage.googleapis.com/a", true},
      {"user content bare", "https://googleusercontent.com/a", false},
      {"user content sub-domain", "https://raw.googleusercontent.com/a", true},
      {"http", "http://antigravity.google/cli/install.sh", false},
      {"port 443 written out", "https://antigravity.google:443/cli/install.sh", true},
      {"port 8443", "https://antigravity.google:8443/cli/install.sh", false},
      {"user", "https://me@antigravity.google/cli/install.sh", false},
      {"user and password", "https://me:pw@antigravity.google/cli/install.sh", false},
      {"empty user information", "https://@antigravity.google/cli/install.sh", false},
      {"empty label", "https://dl..google.com/a", false},
      {"underscore", "https://d_l.google.com/a", false},
      {"trailing dot", "https://antigravity.google./cli/install.sh", false},
      {"leading hyphen allowed", "https://-dl.google.com/a", true},
      {"backslash trick", "https://evil.net\\@antigravity.google/", false},
      {"ip address", "https://127.0.0.1/a", false},
      {"space", "https://antigravity.google/cli/install .sh", false},
      {"no host", "https:///cli/install.sh", false},
      {"one slash", "https:/antigravity.google/cli/install.sh", false},
      {"three slashes before the host", "https:///antigravity.google/cli/install.sh", false},
      {"not a URL", "antigravity.google/cli/install.sh", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GAM::isAllowedInstallScriptURL(c.url), c.allowed);
  }
  // The built-in address has to satisfy the same rules as a redirect target, or a download would
  // be refused before it began.
  EXPECT_TRUE(GAM::isAllowedInstallScriptURL(GAM::officialInstallScriptURL()));
  EXPECT_EQ(GAM::officialInstallScriptURL(), kSource);
}

TEST(InstallScriptChecksTest, ProblemsInOrder) {
  // The shebang line with its line feed is 10 bytes, so the filler brings the body to exactly the
  // limit, and one more "a" in a later row goes past it.
  const std::string limitBody = "#!/bin/sh\n" + std::string(GAM::maxInstallScriptBytes - 10, 'a');
  // An absent error means that the body has to be accepted.
  struct Case {
    const char* name;
    std::string data;
    std::string source;
    std::string final;
    std::optional<GoogleAntigravityError> error;
  };
  // The first rows have several faults at once to fix the order of the checks: a bad source is
  // reported before a bad final URL, and a bad final URL before an empty body. The NUL row passes
  // its length of 19 because a plain literal would end at the NUL. For CR LF, a CR right after the
  // interpreter spoils its name, while one behind "-e" belongs to the option and passes.
  const std::vector<Case> cases = {
      {"source refused first", "", "http://antigravity.google/x", "http://evil.net/",
       GoogleAntigravityError::untrustedInstallURL("http://antigravity.google/x")},
      {"final refused", "", kSource, "https://evil.net/x",
       GoogleAntigravityError::untrustedInstallURL("https://evil.net/x")},
      {"empty", "", kSource, kSource, GoogleAntigravityError::invalidInstallScript(Problem::empty())},
      {"exactly the limit", limitBody, kSource, kSource, std::nullopt},
      {"one past the limit", limitBody + "a", kSource, kSource,
       GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(GAM::maxInstallScriptBytes))},
      {"NUL byte", std::string("#!/bin/sh\necho \0 x\n", 19), kSource, kSource,
       GoogleAntigravityError::invalidInstallScript(Problem::binaryContent())},
      {"invalid UTF-8", "#!/bin/sh\necho \xC3\x28\n", kSource, kSource,
       GoogleAntigravityError::invalidInstallScript(Problem::notUTF8())},
      {"sh padded", "  #!/bin/sh  \necho hi\n", kSource, kSource, std::nullopt},
      {"env bash with option", "#!/usr/bin/env bash -x\n", kSource, kSource, std::nullopt},
      {"bash with option", "#!/bin/bash -e\nset -u\n", kSource, kSource, std::nullopt},
      {"bash without line feed", "#!/bin/bash", kSource, kSource, std::nullopt},
      {"CR LF then more lines", "#!/bin/sh\r\necho hi\n", kSource, kSource,
       GoogleAntigravityError::invalidInstallScript(Problem::missingShebang())},
      {"option then CR LF", "#!/bin/sh -e\r\necho hi\r\n", kSource, kSource, std::nullopt},
      {"bashx", "#!/bin/bashx\n", kSource, kSource,
       GoogleAntigravityError::invalidInstallScript(Problem::missingShebang())},
      {"zsh", "#!/bin/zsh\n", kSource, kSource,
       GoogleAntigravityError::invalidInstallScript(Problem::missingShebang())},
      {"tab instead of space", "#!/bin/sh\t-e\n", kSource, kSource,
       GoogleAntigravityError::invalidInstallScript(Problem::missingShebang())},
      {"first byte a line feed", "\n#!/bin/sh\n", kSource, kSource,
       GoogleAntigravityError::invalidInstallScript(Problem::missingShebang())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = GAM::validateInstallScript(c.data, c.source, c.final, GAM::maxInstallScriptBytes);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().errorDescription(ResolvedAppLanguage::en);
      // Padding and line ends come back as they were, since the hash has to describe the very
      // bytes that are run later.
      EXPECT_EQ(result->data, c.data);
      EXPECT_EQ(result->scriptText, c.data);
      EXPECT_EQ(result->sha256Hex, AccountHasher::sha256Hex(c.data));
      EXPECT_EQ(result->id, result->sha256Hex);
      // SHA-256 gives 32 bytes, written as two hex digits each.
      EXPECT_EQ(result->sha256Hex.size(), 64u);
    }
  }
}

// Message texts are compared in full in both languages. A failed script shows its own last message
// if there is one and the exit code otherwise: "boom" wins over code 3.
TEST(InstallScriptChecksTest, Texts) {
  struct Case {
    GoogleAntigravityError error;
    const char* en;
    const char* ko;
  };
  const Case cases[] = {
      {GoogleAntigravityError::installFailed(Failure::httpStatus(404)), "Antigravity CLI install failed: HTTP 404",
       "Antigravity CLI 설치 실패: HTTP 404"},
      {GoogleAntigravityError::installFailed(Failure::timedOut(120)),
       "Antigravity CLI install failed: The install timed out (120s)",
       "Antigravity CLI 설치 실패: 설치 시간 초과 (120초)"},
      {GoogleAntigravityError::installFailed(Failure::scriptFailed("boom", 3)), "Antigravity CLI install failed: boom",
       "Antigravity CLI 설치 실패: boom"},
      {GoogleAntigravityError::installFailed(Failure::scriptFailed(std::nullopt, 3)),
       "Antigravity CLI install failed: exit code 3", "Antigravity CLI 설치 실패: 종료 코드 3"},
      {GoogleAntigravityError::untrustedInstallURL("unknown"),
       "Stopped at an install URL or redirect that is not allowed: unknown",
       "허용되지 않은 공식 설치 URL 또는 리다이렉트가 감지되어 중단했습니다: unknown"},
      {GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(262144)),
       "Install script check failed: The script is larger than the allowed 262144 bytes.",
       "설치 스크립트 검증 실패: 스크립트 크기가 허용 한도(262144바이트)를 초과했습니다."},
      {GoogleAntigravityError::cliNotInstalledAfterScript(),
       "The install script finished, but no agy executable passed the security check.",
       "설치 스크립트는 끝났지만 보안 검증을 통과한 agy 실행 파일을 찾지 못했습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.en);
    EXPECT_EQ(c.error.errorDescription(ResolvedAppLanguage::en), c.en);
    EXPECT_EQ(c.error.errorDescription(ResolvedAppLanguage::ko), c.ko);
    // Without a language argument the Korean text is used.
    EXPECT_EQ(c.error.localizedDescription(), c.ko);
  }
}

/// A scripted transport: a chain of redirects, then a final response delivered in chunks.
class ScriptedSession final : public InstallScriptSession {
 public:
  struct Redirect {
    std::string target;                   // absolute, as the policy sees it
    std::optional<std::string> location;  // the raw header
  };
  std::vector<Redirect> redirects;
  // Starts as a plain HTTP 200 with no URL, no Location and a length of -1, which stands for no
  // declared length. Cases change just the field they are about.
  InstallScriptResponseHead head{true, 200, std::nullopt, std::nullopt, -1};
  std::vector<std::string> chunks;
  // Takes effect after the redirects and before the head, so a case that sets it sees neither head
  // nor data.
  std::optional<InstallScriptTransportError> failure;

  std::vector<std::string> asked;
  // Counts chunks the data handler accepted; a refused chunk is left out, which lets the tests
  // check that no more than the limit was taken.
  std::size_t bytesTaken = 0;
  // Set on entry to get, so it tells whether the transport was used at all, even if the request
  // then fails.
  bool called = false;

  // Plays the exchange in a fixed order: redirects, a possible failure, the final head, then the
  // chunks. A handler that returns false ends it early with Ok, because stopping is the caller's
  // decision and not a transport error; the caller has to remember its own reason.
  Result<Ok, InstallScriptTransportError> get(const std::string& url, const RedirectPolicy& followRedirect,
                                              const HeadHandler& onHead, const DataHandler& onData,
                                              std::stop_token) override {
    called = true;
    std::string current = url;
    for (const auto& r : redirects) {
      asked.push_back(r.target);
      // A refused redirect is not followed. Its 302 head is delivered instead, with the URL that
      // sent it and the raw Location, and the exchange ends there, so the caller learns of the
      // refusal through the head handler.
      if (!followRedirect(r.target)) {
        InstallScriptResponseHead redirect{true, 302, current, r.location, 0};
        onHead(redirect);
        return Ok{};
      }
      current = r.target;
    }
    if (failure) return *failure;
    auto final = head;
    // Without a URL set by the case, the response counts as coming from the last redirect
    // followed, or from the requested address if there was none.
    if (!final.url) final.url = current;
    if (!onHead(final)) return Ok{};
    for (const auto& chunk : chunks) {
      if (!onData(chunk)) return Ok{};
      bytesTaken += chunk.size();
    }
    return Ok{};
  }
};

TEST(InstallScriptDownloadTest, Outcomes) {
  const std::string script = "#!/bin/sh\necho installed\n";
  const auto limit = GAM::maxInstallScriptBytes;
  // The final URL is compared for successes alone; rows with an error leave it empty.
  struct Case {
    const char* name;
    std::function<void(ScriptedSession&)> setUp;
    std::optional<AntigravityInstallError> error;
    std::string finalURL;
  };
  const std::vector<Case> cases = {
      {"plain success", [&](ScriptedSession& s) { s.chunks = {script}; }, std::nullopt, kSource},
      {"allowed redirect to user content sub-domain",
       [&](ScriptedSession& s) {
         // The policy is given the absolute target, while the header holds the relative "/agy";
         // the final URL has to be the absolute one.
         s.redirects = {{"https://raw.googleusercontent.com/agy/install.sh", "/agy"}};
         s.chunks = {script};
       },
       std::nullopt, "https://raw.googleusercontent.com/agy/install.sh"},
      {"redirect to the bare user content domain",
       [&](ScriptedSession& s) {
         // Allowed with a sub-domain, refused without one: the redirect policy has to apply the
         // same domain rule as the first URL.
         s.redirects = {{"https://googleusercontent.com/x", "https://googleusercontent.com/x"}};
       },
       GoogleAntigravityError::untrustedInstallURL("https://googleusercontent.com/x"), ""},
      {"redirect off the list without Location",
       [&](ScriptedSession& s) {
         // With no Location header there is no address to name, so the error carries "unknown"
         // even though the policy saw the target.
         s.redirects = {{"https://evil.net/x", std::nullopt}};
       },
       GoogleAntigravityError::untrustedInstallURL("unknown"), ""},
      {"status 204", [&](ScriptedSession& s) { s.head.statusCode = 204; },
       GoogleAntigravityError::installFailed(Failure::httpStatus(204)), ""},
      {"status 201",
       [&](ScriptedSession& s) {
         // The body is a valid script, so the refusal rests on the status alone: 201 is a success
         // code, but just 200 counts.
         s.head.statusCode = 201;
         s.chunks = {script};
       },
       GoogleAntigravityError::installFailed(Failure::httpStatus(201)), ""},
      {"not HTTP", [&](ScriptedSession& s) { s.head.isHTTP = false; },
       GoogleAntigravityError::installFailed(Failure::noHTTPResponse()), ""},
      {"final URL off the list",
       [&](ScriptedSession& s) {
         // No redirect is announced here; the head alone reports another address, so the final URL
         // has to be checked apart from the redirect policy.
         s.head.url = "https://evil.net/x";
         s.chunks = {script};
       },
       GoogleAntigravityError::untrustedInstallURL("https://evil.net/x"), ""},
      {"declared length too large",
       [&](ScriptedSession& s) {
         // The real body is tiny, so the refusal has to come from the declared length, before data
         // is taken.
         s.head.expectedContentLength = 300000;
         s.chunks = {script};
       },
       GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(limit)), ""},
      {"exactly the limit, no declared length",
       [&](ScriptedSession& s) {
         // 10 bytes and limit - 10 bytes add up to the limit itself, which is still allowed.
         s.chunks = {"#!/bin/sh\n", std::string(limit - 10, 'a')};
       },
       std::nullopt, kSource},
      {"one byte past the limit, no declared length",
       [&](ScriptedSession& s) {
         // The first two chunks fill the limit, so "b" is the byte too many. It has to be refused
         // on arrival, and "more" is then not offered.
         s.chunks = {"#!/bin/sh\n", std::string(limit - 10, 'a'), "b", "more"};
       },
       GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(limit)), ""},
      {"one byte past the limit under a small declared length",
       [&](ScriptedSession& s) {
         // A small declared length must not switch off the counting: 10 plus limit - 9 bytes is
         // one past the limit, whatever the header said.
         s.head.expectedContentLength = 20;
         s.chunks = {"#!/bin/sh\n", std::string(limit - 9, 'a')};
       },
       GoogleAntigravityError::invalidInstallScript(Problem::tooLarge(limit)), ""},
      {"empty body", [&](ScriptedSession& s) { s.head.expectedContentLength = 0; },
       GoogleAntigravityError::invalidInstallScript(Problem::empty()), ""},
      {"transport failure passed on",
       [&](ScriptedSession& s) {
         // Code, message and cancelled flag have to arrive unchanged, not wrapped in an install
         // error.
         s.failure = InstallScriptTransportError{7, "Couldn't connect", false};
       },
       InstallScriptTransportError{7, "Couldn't connect", false}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session for each case, so counters and scripted answers do not carry over.
    ScriptedSession session;
    c.setUp(session);
    auto result = GAM::fetchAndVerifyInstallScript(kSource, limit, session);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << localizedMessage(result.error(), ResolvedAppLanguage::en);
      // The source stays the address first asked for, even after a redirect; the final URL tells
      // where the bytes came from.
      EXPECT_EQ(result->sourceURL, kSource);
      EXPECT_EQ(result->finalURL, c.finalURL);
    }
    // Checked for failures too: an oversized body must not be collected first and measured
    // afterwards.
    EXPECT_LE(session.bytesTaken, static_cast<std::size_t>(limit));
  }
}

TEST(InstallScriptDownloadTest, RefusedSourceSendsNothing) {
  ScriptedSession session;
  auto result = GAM::fetchAndVerifyInstallScript("http://antigravity.google/cli/install.sh", 100, session);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(
      result.error(),
      AntigravityInstallError(GoogleAntigravityError::untrustedInstallURL("http://antigravity.google/cli/install.sh")));
  // The source URL has to be judged before the transport is touched, not merely before its answer
  // is used.
  EXPECT_FALSE(session.called);
}

TEST(InstallScriptDownloadTest, CurlRefusesPlainHTTPAndClosedPortsWithoutTheNetwork) {
  // The curl entry below has the form host:port:connect-host:connect-port, so a request for the
  // install host ends at the loopback address without a name lookup. The time-out bounds the test
  // if the connection hangs instead of being refused.
  CurlInstallScriptSession::Options options;
  options.timeoutSeconds = 5;
  // Port 9 on the loopback address: nothing listens there.
  options.connectTo = {"antigravity.google:443:127.0.0.1:9"};
  CurlInstallScriptSession session(options);
  bool headSeen = false;
  // The handlers agree to everything, so a failure has to come from the transport itself.
  auto result = session.get(
      kSource, [](const std::string&) { return true; },
      [&](const InstallScriptResponseHead&) {
        headSeen = true;
        return true;
      },
      [](std::string_view) { return true; }, {});
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(headSeen);
  EXPECT_FALSE(result.error().message.empty());

  // The policy handler would say yes here as well, so the refusal of plain HTTP has to lie in the
  // session and not in its caller. The flag is still false from the first request, which keeps the
  // last check meaningful.
  auto plain = session.get(
      "http://antigravity.google/", [](const std::string&) { return true; },
      [&](const InstallScriptResponseHead&) {
        headSeen = true;
        return true;
      },
      [](std::string_view) { return true; }, {});
  ASSERT_FALSE(plain.ok());
  EXPECT_FALSE(headSeen);
}

TEST(InstallScriptDownloadTest, CancelledBeforeStart) {
  std::stop_source stop;
  // Requested before the call, so the outcome does not depend on timing or on the network.
  stop.request_stop();
  auto result = GAM::fetchAndVerifyInstallScript(kSource, 100, stop.get_token());
  ASSERT_FALSE(result.ok());
  // The error is a variant. Cancellation has to arrive as the transport alternative with its flag
  // set, which sets it apart from a refused script or URL.
  const auto* transport = std::get_if<InstallScriptTransportError>(&result.error());
  ASSERT_NE(transport, nullptr);
  EXPECT_TRUE(transport->cancelled);
}

}  // namespace
}  // namespace google_antigravity_install_script_test
}  // namespace brelt
