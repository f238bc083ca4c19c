/*
 * Runs short shell scripts through the verified install runner and checks the result, the time
 * taken and what is left on disk. The fixture points TMPDIR at a private folder, so folders left
 * over from a run can be counted there. Scripts normally pass through the real validation first,
 * because the runner compares their bytes with the recorded hash again. The last test covers the
 * bounded buffer by itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/AccountHasher.h"
#include "providers/GoogleAntigravityManager.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"

namespace brelt {
namespace google_antigravity_install_run_test {
namespace {

namespace fs = std::filesystem;
namespace GAM = GoogleAntigravityManager;
using Failure = GoogleAntigravityError::InstallFailure;

// Goes through the real validation so that bytes, text and hash agree. A body that fails the
// checks marks the test as failed and yields an empty value, so a failed result is not
// dereferenced.
VerifiedInstallScript scriptOf(const std::string& body) {
  auto checked = GAM::validateInstallScript(body, GAM::officialInstallScriptURL(), GAM::officialInstallScriptURL(),
                                            GAM::maxInstallScriptBytes);
  EXPECT_TRUE(checked.ok());
  return checked.ok() ? *checked : VerifiedInstallScript{};
}

class InstallRunTest : public ::testing::Test {
 protected:
  /// Entries of the run's temporary folder base.
  std::size_t runFolders() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
      // Other entries in the base folder are not counted; the prefix alone marks a folder made by
      // a run.
      if (entry.path().filename().string().starts_with(GAM::installFolderPrefix)) ++count;
    }
    return count;
  }

  // With discover false a success carries the script's output; with discover true it carries the
  // path of the agy that was found.
  Result<std::string, AntigravityInstallError> run(const std::string& body, double timeout = 10, bool discover = false,
                                                   std::stop_token stop = {}) {
    return GAM::executeVerifiedInstallScript(scriptOf(body), timeout, discover, {}, stop);
  }

  testing::ScopedHome home;
  testing::TempDir tmp;
  // Declared after tmp because its initializer reads the folder's path; members are destroyed in
  // reverse, so the folder outlives this object.
  testing::ScopedEnvironmentVariable tmpdir{"TMPDIR", tmp.path().string()};
};

TEST_F(InstallRunTest, ChangedBytesAreRefusedBeforeAnythingIsWritten) {
  auto script = scriptOf("#!/bin/sh\necho hi\n");
  // The hash was taken before this line, so data and hash now disagree and the runner's own
  // comparison has to notice it.
  script.data += "rm -rf ~\n";
  auto result = GAM::executeVerifiedInstallScript(script, 10, false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AntigravityInstallError(GoogleAntigravityError::invalidInstallScript(
                                GoogleAntigravityError::ScriptProblem::integrityMismatch())));
  EXPECT_EQ(runFolders(), 0u);
}

TEST_F(InstallRunTest, OutcomesOfARun) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> output;
    std::optional<GoogleAntigravityError> error;
  };
  // Each row sets either output or error. The output row produces 10000 bytes and expects the
  // first 4096, with the run still a success; the standard error row skips the empty last line and
  // trims "   padded   " to "padded".
  const std::vector<Case> cases = {
      {"output as printed", "#!/bin/sh\nprintf '  two\\nlines \\n'\n", "  two\nlines \n", std::nullopt},
      {"first 4096 bytes only", "#!/bin/sh\nhead -c 10000 /dev/zero | tr '\\0' 'x'\n", std::string(4096, 'x'),
       std::nullopt},
      {"last non-empty line of standard error",
       "#!/bin/sh\necho one >&2\necho '   padded   ' >&2\necho '' >&2\necho out\nexit 3\n", std::nullopt,
       GoogleAntigravityError::installFailed(Failure::scriptFailed("padded", 3))},
      {"nothing on standard error", "#!/bin/sh\nexit 3\n", std::nullopt,
       GoogleAntigravityError::installFailed(Failure::scriptFailed(std::nullopt, 3))},
      {"runs in its folder without profile", "#!/bin/bash\n[ -f install.sh ] && [ -z \"$BASH_ENV\" ] && echo ok\n",
       "ok\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Non-interactive bash reads the file named by BASH_ENV at its start. Setting it here lets the
    // last case prove that the variable does not reach the script.
    testing::ScopedEnvironmentVariable bashEnv("BASH_ENV", (home.home() / "rc").string());
    auto result = run(c.body);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), AntigravityInstallError(*c.error));
    } else {
      ASSERT_TRUE(result.ok()) << localizedMessage(result.error(), ResolvedAppLanguage::en);
      EXPECT_EQ(*result, *c.output);
    }
    // The run's folder has to be gone after failures as well as after successes.
    EXPECT_EQ(runFolders(), 0u);
  }
}

TEST_F(InstallRunTest, TheScriptDoesNotReadBreltsStandardInput) {
  // Brelt's own standard input holds a line; the script must see none of it.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The text is 14 bytes long and fits the pipe's buffer, so the write does not block although
  // nobody reads yet.
  ASSERT_EQ(::write(pipeFds[1], "brelt's input\n", 14), 14);
  ::close(pipeFds[1]);
  // Keeps the real standard input so it can be put back before the result is checked; a failing
  // assertion there would otherwise leave later tests reading from the pipe.
  const int savedInput = ::dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(::dup2(pipeFds[0], STDIN_FILENO), STDIN_FILENO);
  ::close(pipeFds[0]);
  auto result =
      run("#!/bin/sh\nreadlink /proc/self/fd/0\nif IFS= read -r line; then echo \"read $line\"; else echo none; fi\n");
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  ASSERT_TRUE(result.ok()) << localizedMessage(result.error(), ResolvedAppLanguage::en);
  // The first line is the link target of descriptor 0, the second shows that read met the end of
  // input at once.
  EXPECT_EQ(*result, "/dev/null\nnone\n");
}

TEST_F(InstallRunTest, TimeOutStopsTheScriptAndWhatItStarted) {
  const auto marker = home.home() / "survived";
  // The script ignores the polite stop, and so does the background child it starts.
  const std::string body =
      "#!/bin/bash\ntrap '' TERM\n(trap '' TERM; sleep 2; touch '" + marker.string() + "') &\nsleep 30\n";
  // Taken before the run, so the elapsed time and the later wait both include the script's start.
  const auto start = std::chrono::steady_clock::now();
  auto result = run(body, 0.3);
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(result.ok());
  // The error holds whole seconds, cut off rather than rounded up: 0.3 becomes 0.
  EXPECT_EQ(result.error(), AntigravityInstallError(GoogleAntigravityError::installFailed(Failure::timedOut(0))));
  // Far below the script's 30 second sleep, with room for a forced stop after the ignored TERM.
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(runFolders(), 0u);
  // A surviving background child would create the marker about 2 seconds after the start, so
  // looking at 2.4 seconds is late enough to catch it.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(2400));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(InstallRunTest, CancellationStopsAtOnceAndTheTimeOutIsReported) {
  std::stop_source stop;
  // Holding a share of the child lets its state be asked after the run has returned.
  std::shared_ptr<ChildProcess> child;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto result = GAM::executeVerifiedInstallScript(
      scriptOf("#!/bin/sh\nsleep 30\n"), 120.7, false, [&](std::shared_ptr<ChildProcess> c) { child = std::move(c); },
      stop.get_token());
  // Joined before the assertions: an ASSERT returns from the test at once, and destroying a thread
  // that is still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(result.ok());
  // A cancelled run gives the time-out text with the configured limit, not the time that passed:
  // 120.7 is shown as 120.
  EXPECT_EQ(localizedMessage(result.error(), ResolvedAppLanguage::en),
            "Antigravity CLI install failed: The install timed out (120s)");
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->isReaped());
  EXPECT_EQ(runFolders(), 0u);
}

TEST_F(InstallRunTest, DiscoveryUsesOnlyTheSearchList) {
  const auto agy = home.home() / ".local" / "bin" / "agy";
  // The script prints a path and installs nothing: no agy is found.
  auto missing = run("#!/bin/sh\necho /usr/bin/true\n", 10, true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), AntigravityInstallError(GoogleAntigravityError::cliNotInstalledAfterScript()));

  const std::string install = "#!/bin/sh\nmkdir -p '" + agy.parent_path().string() + "'\nprintf '#!/bin/sh\\n' > '" +
                              agy.string() + "'\nchmod 755 '" + agy.string() + "'\n";
  // The home folder is narrowed to its owner before discovery judges an executable below it.
  fs::permissions(home.home(), fs::perms(0700));
  auto found = run(install, 10, true);
  ASSERT_TRUE(found.ok()) << localizedMessage(found.error(), ResolvedAppLanguage::en);
  // The script prints nothing, so this path can have come from the search alone.
  EXPECT_EQ(*found, agy.string());
}

TEST(BoundedOutputTest, KeepsTheFirstBytesAndFindsTheLastLine) {
  // With a limit of 8, "12345" and "6789" make nine bytes, so the "9" is cut off and the third
  // append adds nothing.
  BoundedOutput output(8);
  output.append("12345");
  output.append("6789");
  output.append("more");
  EXPECT_EQ(output.data(), "12345678");

  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> line;
  };
  // The undecodable row expects no line at all, rather than a step back to the readable "a" before
  // it.
  const Case cases[] = {
      {"trimmed last", "a\n  b  \n\n \n", "b"},
      {"none", "\n \n", std::nullopt},
      {"no line feed", "only", "only"},
      {"undecodable", "a\n\xff\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedOutput o;
    o.append(c.bytes);
    EXPECT_EQ(o.lastNonEmptyLine(), c.line);
  }
}

}  // namespace
}  // namespace google_antigravity_install_run_test
}  // namespace brelt
