/*
 * Drives the Claude sign-in, sign-out and terminal launcher of the app controller with scripted
 * `claude` executables, and checks the banner and the state left behind. A sign-in is a coroutine
 * around a real process, whose handle reaches the controller only when the executor runs. The
 * tests therefore wait separately for the process, for its handle and for the end of the
 * coroutine, and cancel at different points between them. The active provider, the banner and the
 * process handle are shared by successive sign-ins, so a late ending must not overwrite those of a
 * newer one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ActionsHarness.h"

namespace brelt::testing {
namespace claude_sign_in_test {
namespace {

// Shared by three outcomes: a non-zero exit, a missing CLI and a canceled process that has ended.
const std::string kDidNotFinish = "The Claude OAuth sign-in was canceled or did not finish.";
const std::string kStart = "Sign in with your Claude subscription account in the browser...";

/// A stand-in `claude`: "auth login" touches `started` and then runs `login`; "auth status" reports
/// a sign-in without a subscription; "auth logout" succeeds.
std::string claudeScript(const Path& started, const std::string& login) {
  // `login` runs in the script's own shell, so its `exit 3` becomes the status of the whole
  // script. The marker file is created first and so proves that the process is running, whatever
  // `login` does next.
  return "#!/bin/sh\n"
         "if [ \"$1 $2\" = \"auth login\" ]; then : > '" +
         started.string() + "'; " + login +
         "; fi\n"
         "if [ \"$1 $2\" = \"auth status\" ]; then echo '{\"loggedIn\":true,\"authMethod\":\"api-key\"}'; fi\n"
         "exit 0\n";
}

TEST(ClaudeSignInTest, SignInEndsWithTheTextOfItsOutcome) {
  struct Case {
    const char* name;
    std::optional<std::string> login;  // absent: no `claude` at all
    std::string banner;
  };
  const std::vector<Case> cases = {
      // Signed in, but not to a subscription: the start text stays and nothing is refreshed.
      {"success without subscription", "exit 0", kStart},
      {"non-zero exit", "exit 3", kDidNotFinish},
      {"no claude", std::nullopt, kDidNotFinish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness h;
    h.useEnglish();
    // Without a login text no path is set, which leaves the controller without a `claude` to
    // start.
    if (c.login) {
      const Path tool = h.writeTool("claude", claudeScript(h.tools.path() / "started", *c.login));
      ASSERT_TRUE(h.store().status().setExecutablePath(tool.string(), AIProvider::anthropic));
    }
    ASSERT_TRUE(h.run(h.app->startClaudeOAuth()));
    EXPECT_EQ(h.banner(), c.banner);
    // The active provider must be cleared after every outcome, including the one where no process
    // was started.
    EXPECT_FALSE(h.app->activeOAuthProvider.get());
  }
}

TEST(ClaudeSignInTest, CancelShowsCancelledAtOnceAndDidNotFinishOnceTheProcessEnded) {
  ActionsHarness h;
  h.useEnglish();
  const Path started = h.tools.path() / "started";
  // `exec` replaces the shell with `sleep`, so stopping the process stops the sleep itself and
  // leaves no child behind.
  const Path tool = h.writeTool("claude", claudeScript(started, "exec sleep 30"));
  ASSERT_TRUE(h.store().status().setExecutablePath(tool.string(), AIProvider::anthropic));

  auto signIn = h.start(h.app->startClaudeOAuth());
  // Set as soon as the sign-in has started, before the process is known to run.
  EXPECT_EQ(h.app->activeOAuthProvider.get(), AIProvider::anthropic);
  ASSERT_TRUE(h.poll([&] { return std::filesystem::exists(started); }));
  // The process handle reaches the controller through the executor right after the launch.
  ASSERT_TRUE(
      h.executor.runUntil([&] { return AppStateTestPeer::hasClaudeOAuthProcess(*h.app); }, std::chrono::seconds(10)));

  h.app->cancelClaudeOAuth();
  EXPECT_EQ(h.banner(), "Canceled the Claude OAuth sign-in.");
  EXPECT_FALSE(h.app->activeOAuthProvider.get());
  // The limit of ten seconds is shorter than the script's thirty, so the sign-in can only finish
  // in time if canceling stopped the process. Its ending then replaces the cancel text.
  ASSERT_TRUE(h.executor.runUntil([&] { return signIn->isDone(); }, std::chrono::seconds(10)));
  EXPECT_EQ(h.banner(), kDidNotFinish);
}

TEST(ClaudeSignInTest, CancelBeforeTheProcessHandleArrivedStillStopsTheSignIn) {
  ActionsHarness h;
  h.useEnglish();
  const Path started = h.tools.path() / "started";
  const Path finished = h.tools.path() / "finished";
  // A sign-in the person finishes in the browser a moment later.
  const Path tool = h.writeTool("claude", claudeScript(started, "sleep 1; : > '" + finished.string() + "'; exit 0"));
  ASSERT_TRUE(h.store().status().setExecutablePath(tool.string(), AIProvider::anthropic));

  auto signIn = h.start(h.app->startClaudeOAuth());
  // The process runs, but the executor has not handed its handle to the controller yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Sleeps on the thread and leaves the executor alone, since running it could deliver the handle
  // and the case under test would be gone. The check after the loop tells a found marker from a
  // timeout.
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(started));
  ASSERT_FALSE(AppStateTestPeer::hasClaudeOAuthProcess(*h.app));

  // There is no process to stop at this moment, so the request has to be remembered and applied
  // when the handle arrives.
  h.app->cancelClaudeOAuth();
  EXPECT_EQ(h.banner(), "Canceled the Claude OAuth sign-in.");
  ASSERT_TRUE(h.executor.runUntil([&] { return signIn->isDone(); }, std::chrono::seconds(10)));
  EXPECT_EQ(h.banner(), kDidNotFinish);
  EXPECT_FALSE(AppStateTestPeer::hasClaudeOAuthProcess(*h.app));
  // Longer than the script's one-second sleep: a process that had survived would have written
  // `finished` by now. The wait is real time because the script runs outside the executor.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(std::filesystem::exists(finished)) << "the cancelled sign-in ran on";
}

TEST(ClaudeSignInTest, EndOfACancelledSignInLeavesTheNextSignInRunning) {
  ActionsHarness h;
  h.useEnglish();
  const Path started = h.tools.path() / "started";
  const Path tool = h.writeTool("claude", claudeScript(started, "exec sleep 30"));
  ASSERT_TRUE(h.store().status().setExecutablePath(tool.string(), AIProvider::anthropic));
  // Checks the marker first and the handle second; both are needed before a cancel can act on a
  // running process with a known handle.
  const auto launched = [&] {
    return h.poll([&] { return std::filesystem::exists(started); }) &&
           h.executor.runUntil([&] { return AppStateTestPeer::hasClaudeOAuthProcess(*h.app); },
                               std::chrono::seconds(10));
  };

  auto first = h.start(h.app->startClaudeOAuth());
  ASSERT_TRUE(launched());
  h.app->cancelClaudeOAuth();
  // The marker of the first process would otherwise satisfy `launched` at once, before the second
  // process has started.
  std::filesystem::remove(started);
  auto second = h.start(h.app->startClaudeOAuth());
  ASSERT_TRUE(launched());

  // Lets the ending of the first sign-in and the work that follows it run completely, so that any
  // damage to the second one would show in the checks below.
  ASSERT_TRUE(h.executor.runUntil([&] { return first->isDone(); }, std::chrono::seconds(10)));
  h.executor.runUntilIdle();
  EXPECT_FALSE(second->isDone());
  EXPECT_EQ(h.app->activeOAuthProvider.get(), AIProvider::anthropic);
  // If the first ending had written its result, `kDidNotFinish` would stand here.
  EXPECT_EQ(h.banner(), kStart);
  EXPECT_TRUE(AppStateTestPeer::hasClaudeOAuthProcess(*h.app)) << "the second sign-in can no longer be cancelled";
  const auto auth = h.store().status().authStates().find(AIProvider::anthropic);
  ASSERT_NE(auth, h.store().status().authStates().end());
  EXPECT_EQ(auth->second.kind(), ProviderAuthState::Case::oauthInProgress);

  // Shows that the second sign-in can still be canceled, and stops its process before the test
  // ends.
  h.app->cancelClaudeOAuth();
  ASSERT_TRUE(h.executor.runUntil([&] { return second->isDone(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(h.app->activeOAuthProvider.get());
  EXPECT_EQ(h.banner(), kDidNotFinish);
}

TEST(ClaudeSignInTest, TerminalLauncher) {
  struct Case {
    const char* name;
    bool withClaude;
    bool terminalStarts;
    std::string banner;
    // Tells whether the launcher file is written and handed to the terminal, not whether a
    // terminal opened: it is also true in the row where the terminal fails to start.
    bool launched;
  };
  const std::vector<Case> cases = {
      {"no claude", false, true, "Claude Code CLI was not found.", false},
      {"opened", true, true, "Opened Claude Code in a terminal.", true},
      {"no terminal", true, false, "Could not open a terminal: no terminal emulator could be started.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness h;
    h.useEnglish();
    h.terminalResult = c.terminalStarts;
    if (c.withClaude) {
      ASSERT_TRUE(
          h.store().status().setExecutablePath(h.writeTool("claude", "#!/bin/sh\n").string(), AIProvider::anthropic));
    }
    h.app->launchClaudeInTerminal();
    EXPECT_EQ(h.banner(), c.banner);
    const Path launcher = h.store().appSupportDirectory() / "launch-claude-usage.command";
    EXPECT_EQ(std::filesystem::exists(launcher), c.launched);
    // Exactly one launch with exactly this path is expected, or none when the CLI is missing.
    EXPECT_EQ(h.terminalLaunches, c.launched ? std::vector<Path>{launcher} : std::vector<Path>{});
  }
}

TEST(ClaudeSignInTest, TerminalLauncherThatCannotBeWrittenShowsTheError) {
  ActionsHarness h;
  h.useEnglish();
  ASSERT_TRUE(
      h.store().status().setExecutablePath(h.writeTool("claude", "#!/bin/sh\n").string(), AIProvider::anthropic));
  // Comes after the path is set, because that call must still succeed. The launcher belongs in the
  // store's folder, so writing it is what fails.
  h.breakStoreFolder();
  h.app->launchClaudeInTerminal();
  ASSERT_TRUE(h.banner());
  EXPECT_TRUE(h.banner()->starts_with("Could not open a terminal: ")) << *h.banner();
  // Something must follow the fixed prefix, so the cause of the error reaches the banner whatever
  // its wording is.
  EXPECT_GT(h.banner()->size(), std::string("Could not open a terminal: ").size());
  EXPECT_TRUE(h.terminalLaunches.empty());
}

TEST(ClaudeSignInTest, SignOutShowsTheSignedOutText) {
  ActionsHarness h;
  h.useKorean();
  ASSERT_TRUE(h.store().status().setExecutablePath(
      h.writeTool("claude", claudeScript(h.tools.path() / "s", "exit 0")).string(), AIProvider::anthropic));
  // "auth logout" matches neither branch of the script and falls through to its final `exit 0`;
  // the marker path "s" is never touched.
  ASSERT_TRUE(h.run(h.app->logoutClaude()));
  EXPECT_EQ(h.banner(), "Claude CLI 인증을 로그아웃했습니다.");
}

}  // namespace
}  // namespace claude_sign_in_test
}  // namespace brelt::testing
