/*
 * Runs the Claude sign-in checker against shell scripts that stand in for the `claude` program. A
 * script records its arguments, prints a prepared answer and ends in a chosen way; the test then
 * compares the checker's result with the recorded files and with the state of the child. Parsing
 * is also tested directly, without a child. The last tests write the terminal launcher script,
 * compare its text and permissions, and run it. Several tests measure real time, so their limits
 * leave room for a slow machine.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "ProcessTestSupport.h"
#include "base/AccountHasher.h"
#include "providers/ClaudeAuthChecker.h"
#include "providers/DelayedWorkQueue.h"
#include "support/TempDir.h"

namespace brelt {
namespace claude_auth_checker_test {
namespace {

using namespace brelt::testing;
using SteadyClock = std::chrono::steady_clock;

// Uses the monotonic clock, so a change of the system time cannot bend the limits checked with it.
double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A result with nothing but its state. Comparing a whole result with it therefore also demands
// that there is no plan and no fingerprint.
ClaudeAuthCheckResult state(ProviderAuthState authState) { return {std::move(authState), {}, {}, {}, {}}; }

class ClaudeAuthCheckerTest : public ::testing::Test {
 protected:
  // The search for the program looks in .local/bin under this home, so a copy installed for the
  // person running the tests stays out of sight.
  ScopedHome home_;
  StandInFolder standIns_;

  /// A stand-in `claude` that records its arguments and prints `output`, then runs `tail`.
  std::string standIn(const std::string& output, const std::string& tail = "exit 0\n") {
    // The answer goes through a file and `cat`, so quotes, percent signs and other special
    // characters in it need no shell quoting.
    auto answer = standIns_.record("answer");
    writeFile(answer, output);
    // `printf '%s\n' "$@"` writes one argument per line. The file is overwritten on each run, so
    // it shows the last command only.
    return standIns_.script("claude", "printf '%s\\n' \"$@\" > '" + standIns_.record("args").string() + "'\n" +
                                          "cat '" + answer.string() + "'\n" + tail);
  }
  std::string recordedArguments() const { return readFile(standIns_.record("args")); }
};

TEST_F(ClaudeAuthCheckerTest, ParseStatusTable) {
  auto fingerprints = [](const char* identifier, std::optional<std::string> plan) {
    ClaudeAuthCheckResult r;
    r.authState = ProviderAuthState::connectedSubscription(plan);
    r.planLabel = plan;
    r.accountFingerprint = AccountHasher::fingerprint("anthropic", identifier);
    r.legacyAccountFingerprint = AccountHasher::legacyFingerprint("anthropic", identifier);
    r.syncFingerprint = AccountHasher::syncFingerprint("anthropic", identifier);
    return r;
  };
  struct Row {
    const char* name;
    std::string output;
    ClaudeAuthCheckResult expected;
  };
  // A sign-in flag that is absent, null or false means logged out, while one of the wrong type is
  // a parse error. Only the exact method "claude.ai" makes a subscription; otherwise the state
  // names the method, then the provider, then "unknown". The e-mail goes before the organisation,
  // and blanks around a value do not count.
  const Row rows[] = {
      {"logged out", R"({"loggedIn":false,"authMethod":"none"})", state(ProviderAuthState::loggedOut())},
      {"empty object", "{}", state(ProviderAuthState::loggedOut())},
      {"null sign-in flag", R"({"loggedIn":null,"authMethod":"claude.ai"})", state(ProviderAuthState::loggedOut())},
      {"subscription by e-mail",
       R"({"loggedIn":true,"authMethod":"claude.ai","email":" a@example.com ","orgId":"org-1","subscriptionType":"pro"})",
       fingerprints("a@example.com", "pro")},
      {"blank e-mail falls back to the organisation",
       R"({"loggedIn":true,"authMethod":"claude.ai","email":"   ","orgId":"org-1","subscriptionType":"max"})",
       fingerprints("org-1", "max")},
      {"neither identifier",
       R"({"loggedIn":true,"authMethod":"claude.ai","email":null,"orgId":null,"subscriptionType":"max"})",
       ClaudeAuthCheckResult{ProviderAuthState::connectedSubscription("max"), {}, {}, "max", {}}},
      {"plan with blanks around", R"({"loggedIn":true,"authMethod":"claude.ai","subscriptionType":"  max  "})",
       ClaudeAuthCheckResult{ProviderAuthState::connectedSubscription("max"), {}, {}, "max", {}}},
      {"plan of blanks only", R"({"loggedIn":true,"authMethod":"claude.ai","subscriptionType":"   "})",
       state(ProviderAuthState::connectedSubscription(std::nullopt))},
      {"no plan", R"({"loggedIn":true,"authMethod":"claude.ai"})",
       state(ProviderAuthState::connectedSubscription(std::nullopt))},
      {"API key", R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty","email":"a@example.com"})",
       state(ProviderAuthState::nonSubscription("api_key"))},
      {"provider without method", R"({"loggedIn":true,"apiProvider":"bedrock"})",
       state(ProviderAuthState::nonSubscription("bedrock"))},
      {"neither method nor provider", R"({"loggedIn":true})", state(ProviderAuthState::nonSubscription("unknown"))},
      {"method compared exactly", R"({"loggedIn":true,"authMethod":"Claude.ai"})",
       state(ProviderAuthState::nonSubscription("Claude.ai"))},
      {"sign-in flag as text", R"({"loggedIn":"true"})", state(ProviderAuthState::error("claude_auth_parse_error"))},
      {"e-mail as number", R"({"loggedIn":true,"email":5})",
       state(ProviderAuthState::error("claude_auth_parse_error"))},
      {"not JSON", "Not logged in", state(ProviderAuthState::error("claude_auth_parse_error"))},
      {"a list", "[]", state(ProviderAuthState::error("claude_auth_parse_error"))},
      {"empty output", "", state(ProviderAuthState::error("claude_auth_parse_error"))},
      {"binary garbage", std::string("\x00\xff\x01", 3), state(ProviderAuthState::error("claude_auth_parse_error"))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto result = ClaudeAuthChecker::parseStatus(row.output);
    // Field by field, so that a failure names the field that differs.
    EXPECT_EQ(result.authState, row.expected.authState);
    EXPECT_EQ(result.planLabel, row.expected.planLabel);
    EXPECT_EQ(result.accountFingerprint, row.expected.accountFingerprint);
    EXPECT_EQ(result.legacyAccountFingerprint, row.expected.legacyAccountFingerprint);
    EXPECT_EQ(result.syncFingerprint, row.expected.syncFingerprint);
  }
  auto subscription = ClaudeAuthChecker::parseStatus(R"({"loggedIn":true,"authMethod":"claude.ai","email":"a@b.c"})");
  // The table cannot notice a changed prefix, since both of its sides come from the hasher, so the
  // prefixes are pinned here.
  EXPECT_TRUE(subscription.accountFingerprint->starts_with("hmac-v1:"));
  EXPECT_TRUE(subscription.syncFingerprint->starts_with("sync-v1:"));
}

TEST_F(ClaudeAuthCheckerTest, StatusIsReadWhateverTheExitStatus) {
  // The script prints a valid answer and then fails. The answer counts and the exit code does not.
  auto exe = standIn(R"({"loggedIn":false,"authMethod":"none"})", "exit 1\n");
  auto result = ClaudeAuthChecker::checkStatus(exe, std::nullopt);
  EXPECT_EQ(result, state(ProviderAuthState::loggedOut()));
  EXPECT_EQ(recordedArguments(), "auth\nstatus\n--json\n");
}

TEST_F(ClaudeAuthCheckerTest, ConfigurationFolderReachesEveryCommand) {
  // The stand-in reports the folder it was given as its sign-in method.
  auto exe = standIns_.script(
      "claude", "printf '%s\\n' \"$@\" > '" + standIns_.record("args").string() +
                    "'\n"
                    "printf '%s' \"${CLAUDE_CONFIG_DIR-unset}\" > '" +
                    standIns_.record("dir").string() +
                    "'\n"
                    "printf '{\"loggedIn\":true,\"authMethod\":\"%s\"}' \"${CLAUDE_CONFIG_DIR-unset}\"\n");
  // `${CLAUDE_CONFIG_DIR-unset}` gives "unset" only when the variable does not exist; an empty one
  // would print nothing. So an empty folder has to leave the variable out altogether, while a
  // folder with blanks around it is passed on untrimmed.
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(exe, " /cfg dir ").authState,
            ProviderAuthState::nonSubscription(" /cfg dir "));
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(exe, "").authState, ProviderAuthState::nonSubscription("unset"));
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(exe, std::nullopt).authState, ProviderAuthState::nonSubscription("unset"));

  // Sign-out and sign-in return only a bool, so the folder they passed is read from the file the
  // script wrote.
  EXPECT_TRUE(ClaudeAuthChecker::signOut(exe, "/cfg"));
  EXPECT_EQ(recordedArguments(), "auth\nlogout\n");
  EXPECT_EQ(readFile(standIns_.record("dir")), "/cfg");

  EXPECT_TRUE(ClaudeAuthChecker::signIn(exe, "/cfg2"));
  EXPECT_EQ(recordedArguments(), "auth\nlogin\n--claudeai\n");
  EXPECT_EQ(readFile(standIns_.record("dir")), "/cfg2");
}

TEST_F(ClaudeAuthCheckerTest, StatusFailuresBecomeErrorCodes) {
  struct Row {
    const char* name;
    std::string tail;
    const char* code;
  };
  // 1048577 bytes is one more than 1 MiB. The zero bytes would be a parse error if they were
  // parsed, so the other code shows that the read was given up because of its size.
  const Row rows[] = {
      {"too much output", "head -c 1048577 /dev/zero\n", "claude_auth_exec_failed"},
      {"garbage", "printf '\\001\\377 not json'\n", "claude_auth_parse_error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto exe = standIn("", row.tail);
    EXPECT_EQ(ClaudeAuthChecker::checkStatus(exe, std::nullopt), state(ProviderAuthState::error(row.code)));
  }
  std::stop_source stop;
  // The stop is requested before the call. "{}" alone would read as logged out, so the error shows
  // that the stop wins over the answer.
  stop.request_stop();
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(standIn("{}"), std::nullopt, stop.get_token()),
            state(ProviderAuthState::error("claude_auth_exec_failed")));
}

TEST_F(ClaudeAuthCheckerTest, StatusThatNeverAnswersTimesOut) {
  // `exec` puts sleep in the place of the shell, so ending the child ends the sleep too and leaves
  // no orphan.
  auto exe = standIn("", "exec sleep 30\n");
  auto start = SteadyClock::now();
  auto result = ClaudeAuthChecker::checkStatus(exe, std::nullopt);
  EXPECT_EQ(result, state(ProviderAuthState::error("claude_auth_timeout")));
  // The checker has to wait for nearly five seconds, yet give up long before the 30 seconds of the
  // sleep.
  EXPECT_GE(secondsSince(start), 4.9);
  EXPECT_LT(secondsSince(start), 8.0);
}

TEST_F(ClaudeAuthCheckerTest, FindsTheConfiguredPathOrAKnownPlace) {
  // These places lie outside the scoped home. A real program in one of them would be found and
  // break the expectations of "not found" below.
  for (const char* place : {"/opt/homebrew/bin/claude", "/usr/local/bin/claude"}) {
    if (std::filesystem::exists(place)) GTEST_SKIP() << place << " is installed on this machine";
  }
  EXPECT_EQ(ClaudeAuthChecker::findExecutable(std::nullopt), std::nullopt);
  EXPECT_EQ(ClaudeAuthChecker::checkStatus(std::nullopt, std::nullopt), state(ProviderAuthState::cliNotInstalled()));
  EXPECT_FALSE(ClaudeAuthChecker::signOut(std::nullopt, std::nullopt));
  EXPECT_FALSE(ClaudeAuthChecker::signIn(std::nullopt, std::nullopt));

  auto configured = standIn("{}");
  // Blanks and line ends around a configured path are trimmed.
  EXPECT_EQ(ClaudeAuthChecker::findExecutable("  " + configured + "\n"), configured);

  // An untrusted configured path is skipped for the known places.
  auto untrusted = standIns_.script("open-claude", "exit 0\n",
                                    std::filesystem::perms::owner_all | std::filesystem::perms::others_write);
  // No known place holds a program yet, so skipping the configured path leaves nothing to find.
  EXPECT_EQ(ClaudeAuthChecker::findExecutable(untrusted), std::nullopt);
  auto local = home_.home() / ".local/bin";
  std::filesystem::create_directories(local);
  writeFile(local / "claude", "#!/bin/sh\nexit 0\n");
  // Makes the file executable and takes write access from everyone but its owner; a program that
  // others may write to is passed over, as shown above.
  std::filesystem::permissions(local / "claude", std::filesystem::perms::owner_all);
  EXPECT_EQ(ClaudeAuthChecker::findExecutable(untrusted), (local / "claude").string());
  // A path of blanks counts as not configured.
  EXPECT_EQ(ClaudeAuthChecker::findExecutable(std::string("   ")), (local / "claude").string());
}

// Unlike the status, which is read whatever the exit code, a sign-out that exits with 1 is
// reported as failed.
TEST_F(ClaudeAuthCheckerTest, SignOutNeedsAZeroExit) {
  EXPECT_TRUE(ClaudeAuthChecker::signOut(standIn("Successfully logged out.\n"), std::nullopt));
  EXPECT_FALSE(ClaudeAuthChecker::signOut(standIn("", "exit 1\n"), std::nullopt));
}

// 300000 bytes are more than a pipe holds by default on Linux (65536), so a child whose output
// nobody reads would block in its write and never exit. The script fills standard output first and
// standard error after it, so both have to be drained.
TEST_F(ClaudeAuthCheckerTest, SignInResultFollowsTheChildsOwnEnd) {
  // Output on both streams is drained: a child that fills its pipes still finishes.
  EXPECT_TRUE(
      ClaudeAuthChecker::signIn(standIn("", "head -c 300000 /dev/zero\nhead -c 300000 /dev/zero >&2\n"), std::nullopt));
  EXPECT_FALSE(ClaudeAuthChecker::signIn(standIn("", "exit 3\n"), std::nullopt));
}

// Four ways to end a sign-in that does not finish: the deadline, the holder of the child, the stop
// token, and the kill that follows an ignored termination. Each must return false well before the
// 30 seconds of the sleep.
TEST_F(ClaudeAuthCheckerTest, UnfinishedSignInIsStoppedEveryWay) {
  auto pidFile = standIns_.record("pid");
  auto exe = standIns_.script("claude", "echo $$ > '" + pidFile.string() + "'\nexec sleep 30\n");

  // The deadline passes.
  std::shared_ptr<ChildProcess> child;
  auto start = SteadyClock::now();
  // The callback keeps a share of the child, so its state can still be looked at after the call.
  // The last two arguments are an empty stop token and a limit of 0.5 seconds.
  EXPECT_FALSE(ClaudeAuthChecker::signIn(
      exe, std::nullopt, [&](auto c) { child = c; }, {}, 0.5));
  EXPECT_LT(secondsSince(start), 3.0);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->isReaped()) << "the child is gone when the call returns";

  // The holder of the process terminates it.
  start = SteadyClock::now();
  EXPECT_FALSE(ClaudeAuthChecker::signIn(exe, std::nullopt, [](auto c) {
    // The wait runs on a thread of its own, so the callback returns at once. The thread holds its
    // own share of the child, which keeps the object alive even if the sign-in returns first.
    std::thread([c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      c->terminate();
    }).detach();
  }));
  EXPECT_LT(secondsSince(start), 3.0);

  // The task running it is cancelled.
  std::stop_source stop;
  start = SteadyClock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  EXPECT_FALSE(ClaudeAuthChecker::signIn(exe, std::nullopt, {}, stop.get_token()));
  // Joined before `stop` goes out of scope, as the thread uses it by reference; destroying an
  // unjoined thread would also end the whole program.
  canceller.join();
  EXPECT_LT(secondsSince(start), 3.0);

  // A child that ignores the termination request is killed.
  auto stubborn = standIns_.script("stubborn", "trap '' TERM\nwhile :; do sleep 0.05; done\n");
  // `trap ''` makes the shell ignore SIGTERM, and the short sleeps inherit that, so only SIGKILL
  // ends the loop.
  EXPECT_FALSE(ClaudeAuthChecker::signIn(
      stubborn, std::nullopt, [&](auto c) { child = c; }, {}, 0.3));
  // Waits instead of checking once, because the kill may be finished only after the call has
  // returned.
  EXPECT_TRUE(waitUntil([&] { return child->isReaped(); }, 3.0));
  EXPECT_TRUE(waitUntil([] { return liveChildren().empty() && zombieChildren().empty(); }, 3.0));
}

TEST_F(ClaudeAuthCheckerTest, TerminalLauncherText) {
  // The apostrophe in the name tests the quoting of the path in the launcher.
  auto exe = standIns_.script("it's claude", "echo \"ran with $# arguments\"\n");
  struct Row {
    ResolvedAppLanguage language;
    std::string title, line1, line2, line3;
  };
  const Row rows[] = {
      {ResolvedAppLanguage::en, "Receiving Claude Code (claude) usage automatically",
       "1. Sign in with your subscription account and Brelt reads the shared limits on schedule.",
       "2. To see the usage in this terminal too, type /usage.", "3. When you are done, press Ctrl+D to quit."},
      {ResolvedAppLanguage::ko, "Claude Code (claude) 사용량 자동 수신 안내",
       "1. 구독 계정으로 로그인하면 Brelt이 설정한 주기로 공유 한도를 조회합니다.",
       "2. 이 터미널에서도 직접 사용량을 보려면 /usage 를 입력하세요.", "3. 확인을 마치면 Ctrl+D를 눌러 종료하세요."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(rawValue(row.language)));
    // One folder per language, so that each launcher has to create its folder and the mode checked
    // below is the one it set.
    auto folder = home_.home() / "support" / std::string(rawValue(row.language));
    auto written = ClaudeAuthChecker::writeTerminalLauncher(exe, folder, row.language);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, folder / "launch-claude-usage.command");
    const std::string rule = "echo \"" + std::string(50, '=') + "\"";
    std::string quoted = exe;
    // Inside single quotes an apostrophe is written as '\'', so "it's" becomes "it'\''s". Only the
    // first apostrophe is replaced, which is enough as long as the folder's own path has none.
    quoted.replace(quoted.find('\''), 1, "'\\''");
    // The whole text is compared, the missing final newline included. The removal of the script
    // stands first because nothing after the `exec` would ever run.
    EXPECT_EQ(readFile(*written),
              "#!/bin/sh\n"
              "/bin/rm -f -- \"$0\"\n"
              "/usr/bin/clear\n" +
                  rule + "\necho \"  " + row.title + "\"\n" + rule + "\necho \"\"\necho \"" + row.line1 +
                  "\"\necho \"" + row.line2 + "\"\necho \"" + row.line3 + "\"\necho \"\"\nexec '" + quoted + "'");
    struct stat info {};
    ASSERT_EQ(stat(written->c_str(), &info), 0);
    // The mask 07777 includes the set-id and sticky bits, so these have to be clear as well.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }
}

TEST_F(ClaudeAuthCheckerTest, TerminalLauncherRunsTheCLIAndRemovesItself) {
  auto exe = standIns_.script("it's claude", "echo \"ran with $# arguments\"\n");
  auto written = ClaudeAuthChecker::writeTerminalLauncher(exe, home_.home() / "support", ResolvedAppLanguage::en);
  ASSERT_TRUE(written.ok());
  // `clear` needs a terminal type, which a test run may lack; its complaints are thrown away.
  std::string command = "TERM=dumb '" + written->string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (auto n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NE(output.find("Receiving Claude Code (claude) usage automatically"), std::string::npos);
  EXPECT_NE(output.find("ran with 0 arguments"), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(*written));
}

TEST_F(ClaudeAuthCheckerTest, TerminalLauncherRefusesAnUntrustedExecutable) {
  auto untrusted =
      standIns_.script("claude", "exit 0\n", std::filesystem::perms::owner_all | std::filesystem::perms::group_write);
  auto written = ClaudeAuthChecker::writeTerminalLauncher(untrusted, home_.home() / "support", ResolvedAppLanguage::en);
  ASSERT_FALSE(written.ok());
  ASSERT_TRUE(std::holds_alternative<ProcessSecurityError>(written.error()));
  EXPECT_EQ(std::get<ProcessSecurityError>(written.error()), ProcessSecurityError::untrustedExecutable(untrusted));
  // The trust check comes before any write, so a refusal does not even create the folder.
  EXPECT_FALSE(std::filesystem::exists(home_.home() / "support"));

  // A file where the folder should be.
  auto trusted = standIn("{}");
  // A folder cannot be created beneath a regular file. The error is then the file error of the
  // variant, not the security error.
  writeFile(home_.home() / "blocked", "x");
  auto blocked =
      ClaudeAuthChecker::writeTerminalLauncher(trusted, home_.home() / "blocked" / "support", ResolvedAppLanguage::en);
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(std::holds_alternative<AtomicFileIOError>(blocked.error()));
}

}  // namespace
}  // namespace claude_auth_checker_test
}  // namespace brelt
