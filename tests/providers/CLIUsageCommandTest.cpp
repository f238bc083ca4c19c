/*
 * Runs CLIUsageCommand against small shell scripts and checks both the result it returns and what
 * it leaves behind: live processes, zombies and working folders. The first fixture points TMPDIR
 * at a private folder, so a run's folder can be seen to come and go, and its tests cover limits,
 * exit status, confinement, time-out and cancellation of a plain run. The second fixture adds a
 * script that records its arguments and environment, and covers the provider-specific /usage
 * calls, their retry and the latch that blocks a provider. Signals and reaping take effect after a
 * run has returned, so checks on processes mostly poll with a deadline instead of looking once.
 * Process checks rely on Linux features such as /proc and pidfds.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "ProcessTestSupport.h"
#include "base/ChildProcess.h"
#include "base/Text.h"
#include "providers/CLIUsageCommand.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "providers/DelayedWorkQueue.h"
#include "providers/ProcessRunner.h"
#include "support/TempDir.h"

namespace brelt {
namespace cli_usage_command_test {
namespace {

using namespace brelt::testing;
using CLIUsageCommand::Error;
using CLIUsageCommand::Failure;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Splits at the first '=' so that a value may itself contain one: "A=b=c" gives A the value "b=c".
// Lines without '=' are dropped.
std::map<std::string, std::string> parseEnv(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

/// Runs with a private home and a private temporary folder, so that the runs' working folders can
/// be watched.
class CLIUsageRunTest : public ::testing::Test {
 protected:
  ScopedHome home_;
  StandInFolder standIns_;
  TempDir temporary_;
  // Declared after temporary_ because its initializer reads that folder's path. Members are
  // destroyed in reverse order, so this guard also goes before the folder it names.
  ScopedEnvironmentVariable tmpdir_{"TMPDIR", temporary_.path().string()};

  // Passes an empty argument list, so a script's behaviour comes from its body alone. The defaults
  // are generous enough that a test which sets one limit is not stopped by another.
  Result<std::string, Error> run(const std::string& executable, double timeout = 10.0,
                                 std::int64_t outputLimit = 1'048'576, const Environment& overrides = {},
                                 bool requireZeroExit = true, std::stop_token stop = {}) {
    return CLIUsageCommand::run(executable, {}, timeout, outputLimit, overrides, requireZeroExit, stop);
  }

  // Scripts and their records live in standIns_, so an entry here is a run's folder that was left
  // behind, unless the test put it there itself.
  bool temporaryIsEmpty() const { return std::filesystem::is_empty(temporary_.path()); }

  /// Waits for the background cleanup of every run so far.
  static bool cleanupDone() {
    // The queue is shared by the whole process, so work still pending from an earlier test counts
    // too.
    return waitUntil([] { return DelayedWorkQueue::shared().pendingCount() == 0; }, 5.0);
  }
};

TEST_F(CLIUsageRunTest, ReturnsOutputUpToTheLimitAndFailsOneByteOver) {
  struct Case {
    const char* name;
    int written;
    std::int64_t limit;
    bool ok;
  };
  // The limit itself is allowed: 100,000 bytes pass with a limit of 100,000 and 100,001 fail. A
  // run that has filled its limit exactly must still find out that nothing follows before it can
  // succeed, and a zero limit admits empty output only.
  const Case cases[] = {
      {"exactly at the limit, several reads", 100'000, 100'000, true},
      {"one byte over", 100'001, 100'000, false},
      {"nothing with a zero limit", 0, 0, true},
      {"one byte with a zero limit", 1, 0, false},
      {"one chunk exactly", 16'384, 16'384, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto exe = standIns_.script("writer", "head -c " + std::to_string(c.written) + " /dev/zero\n");
    auto result = run(exe, 10.0, c.limit);
    if (c.ok) {
      ASSERT_TRUE(result.ok()) << result.error().description();
      EXPECT_EQ(result->size(), static_cast<std::size_t>(c.written));
      // The output consists of NUL bytes, so this also shows that its length comes from the number
      // of bytes read and not from a terminator.
      EXPECT_EQ(*result, std::string(static_cast<std::size_t>(c.written), '\0'));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), Error::of(Failure::output));
    }
  }
  EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(CLIUsageRunTest, ExitStatusCountsOnlyWhenAZeroExitIsRequired) {
  struct Case {
    const char* name;
    const char* body;
    bool requireZeroExit;
    std::optional<std::string> output;  // absent: fails with "exit"
  };
  const Case cases[] = {
      {"status 0 required", "printf ok\nexit 0\n", true, "ok"},
      {"status 3 not required", "printf partial\nexit 3\n", false, "partial"},
      {"status 3 required", "printf partial\nexit 3\n", true, std::nullopt},
      {"killed by a signal, not required", "printf before\nkill -KILL $$\n", false, "before"},
      {"killed by a signal, required", "printf before\nkill -KILL $$\n", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto exe = standIns_.script("exiter", c.body);
    // Death by a signal leaves no exit status and is treated like a non-zero one: it fails when a
    // zero exit is required, and otherwise the output written before it is returned.
    auto result = run(exe, 10.0, 1'048'576, {}, c.requireZeroExit);
    if (c.output) {
      ASSERT_TRUE(result.ok()) << result.error().description();
      EXPECT_EQ(*result, *c.output);
    } else {
      ASSERT_FALSE(result.ok());
      // The text already printed is given up here: the caller gets the error alone, without
      // "partial" or "before".
      EXPECT_EQ(result.error(), Error::of(Failure::exit));
      EXPECT_EQ(result.error().description(), "exit");
    }
  }
}

TEST_F(CLIUsageRunTest, ChildGetsAConfinedStart) {
  // A descriptor this process leaves open across exec must not reach the child.
  int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 0);
  // F_DUPFD picks the lowest free descriptor from 77 up, and the copy has no close-on-exec flag. A
  // high number keeps it clear of descriptors the shell opens for itself, which the probe could
  // mistake for the leaked one.
  int high = fcntl(leaked, F_DUPFD, 77);
  close(leaked);
  ASSERT_GE(high, 77);

  // BASH_ENV names a file that a non-interactive bash reads at its start, and names beginning with
  // LD_ are used to steer the dynamic loader. Both could change what the child executes, so
  // neither may be inherited.
  ScopedEnvironmentVariable bashEnv("BASH_ENV", "/nonexistent/startup");
  ScopedEnvironmentVariable loader("LD_BRELT_PROBE", "1");
  ScopedEnvironmentVariable kept("BRELT_KEPT", "kept value");
  // The probe reports on itself from inside the run. Its cat returns at once only if standard
  // input is at its end, ls -A counts hidden entries too, and the fifth field of /proc/PID/stat is
  // the process group. The environment lines get the prefix "env:" to keep them apart from the
  // probe's own fields.
  auto exe = standIns_.script("probe",
                              "echo \"pwd=$(pwd)\"\n"
                              "echo \"mode=$(stat -c %a .)\"\n"
                              "echo \"entries=$(ls -A | wc -l)\"\n"
                              "echo \"stdin=$(cat)\"\n"
                              "echo \"stdinTarget=$(readlink /proc/$$/fd/0)\"\n"
                              "echo \"stderrTarget=$(readlink /proc/$$/fd/2)\"\n"
                              "echo \"group=$(cut -d' ' -f5 /proc/$$/stat)\"\n"
                              "echo \"self=$$\"\n"
                              "if [ -e /proc/$$/fd/" +
                                  std::to_string(high) +
                                  " ]; then echo leaked=yes; else echo leaked=no; fi\n"
                                  "echo lost >&2\n"
                                  "env | sed 's/^/env:/'\n");
  // LC_ALL and LANG are overridden with "C" on purpose: the run must still force its own locale,
  // while an unrelated override such as BRELT_OVERRIDE gets through.
  auto result = run(exe, 10.0, 1'048'576, {{"LC_ALL", "C"}, {"LANG", "C"}, {"BRELT_OVERRIDE", "set"}});
  close(high);
  ASSERT_TRUE(result.ok()) << result.error().description();

  std::map<std::string, std::string> fields, env;
  std::istringstream in(*result);
  std::string line;
  while (std::getline(in, line)) {
    if (startsWith(line, "env:")) {
      auto eq = line.find('=');
      // In "env:LANG=x" the '=' is at index 8, so substr(4, 4) gives "LANG".
      env[line.substr(4, eq - 4)] = line.substr(eq + 1);
    } else if (auto eq = line.find('='); eq != std::string::npos) {
      fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  std::filesystem::path pwd = fields["pwd"];
  // The shell may report its folder with symbolic links resolved, so the expected parent is
  // resolved as well before comparing.
  EXPECT_EQ(pwd.parent_path(), std::filesystem::canonical(temporary_.path()));
  const std::string folderName = pwd.filename().string();
  // The number in the name is the id of the process that calls run, here the test itself, and not
  // that of the child. The removal of leftover folders depends on this to tell whose run has
  // ended.
  const std::string ownPrefix = std::string(CLIUsageCommand::runFolderPrefix) + std::to_string(getpid()) + "-";
  ASSERT_TRUE(startsWith(folderName, ownPrefix)) << folderName;
  EXPECT_TRUE(isUUIDString(folderName.substr(ownPrefix.size())));
  // The check above does not settle the letter case, so lower-case hex digits are ruled out
  // separately.
  EXPECT_EQ(folderName.substr(ownPrefix.size()).find_first_of("abcdef"), std::string::npos) << "an upper-case UUID";
  EXPECT_EQ(fields["mode"], "700");
  EXPECT_EQ(fields["entries"], "0");
  EXPECT_EQ(fields["stdin"], "");
  EXPECT_EQ(fields["stdinTarget"], "/dev/null");
  EXPECT_EQ(fields["stderrTarget"], "/dev/null");
  EXPECT_EQ(fields["group"], fields["self"]) << "the child leads its own process group";
  EXPECT_EQ(fields["leaked"], "no");
  // The probe wrote "lost" to standard error, which must not be mixed into the returned output.
  EXPECT_EQ(result->find("lost"), std::string::npos);

  EXPECT_EQ(env["LC_ALL"], "en_US.UTF-8");
  EXPECT_EQ(env["LANG"], "en_US.UTF-8");
  EXPECT_EQ(env["BRELT_OVERRIDE"], "set");
  EXPECT_EQ(env["BRELT_KEPT"], "kept value");
  EXPECT_EQ(env["HOME"], home_.home().string());
  EXPECT_FALSE(env.contains("BASH_ENV"));
  EXPECT_FALSE(env.contains("LD_BRELT_PROBE"));
  // The fixed system folders come first, so a program of the same name further along the path
  // cannot take their place. The trailing colon in the expected text means that more entries
  // follow the home's own folder.
  EXPECT_TRUE(startsWith(env["PATH"], "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin:" +
                                          home_.home().string() + "/.local/bin:"))
      << env["PATH"];

  EXPECT_FALSE(std::filesystem::exists(pwd)) << "the working folder is removed";
  EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(CLIUsageRunTest, AKilledBreltLeavesNoChildRunningAndItsNextStartRemovesTheFolder) {
  const auto pidFile = standIns_.record("child");
  // The id is written to a temporary name and then renamed, so a reader sees either no file or a
  // complete one. exec keeps the process id, so the recorded id is that of the sleep itself.
  auto exe = standIns_.script("hangs", "echo $$ > '" + pidFile.string() + ".tmp'; mv '" + pidFile.string() + ".tmp' '" +
                                           pidFile.string() + "'; exec sleep 60\n");
  // A Brelt in the middle of a run, killed from outside.
  const pid_t brelt = fork();
  ASSERT_GE(brelt, 0);
  if (brelt == 0) {
    (void)CLIUsageCommand::run(exe, {}, 60.0, 1'048'576, {}, true);
    // _exit skips destructors and exit handlers. Otherwise the forked copy could tear down the
    // fixture's folders while the parent still uses them.
    _exit(0);
  }
  std::optional<pid_t> child;
  ASSERT_TRUE(waitUntil([&] { return (child = readPid(pidFile)).has_value(); }, 10.0));
  // The CLI is a grandchild of this process, so waitpid cannot watch it. A pidfd stays tied to
  // this one process even if its number is reused later, and becomes readable when the process
  // ends.
  const int childFD = static_cast<int>(::syscall(SYS_pidfd_open, *child, 0));
  ASSERT_GE(childFD, 0);
  ::kill(brelt, SIGKILL);
  // Besides collecting the status, this releases the process id; a killed process that has not
  // been reaped still occupies its number.
  ASSERT_EQ(::waitpid(brelt, nullptr, 0), brelt);

  pollfd ended{childFD, POLLIN, 0};
  // poll gives 1 once the process has ended and 0 if it still runs after 2000 ms, well before its
  // 60 s sleep would end by itself.
  const bool childEnded = ::poll(&ended, 1, 2000) == 1;
  EXPECT_TRUE(childEnded) << "the CLI still runs after Brelt is gone";
  // If the check failed, the stray sleep is ended here through the descriptor, so that the signal
  // cannot hit another process with a reused id.
  if (!childEnded) ::syscall(SYS_pidfd_send_signal, childFD, SIGKILL, nullptr, 0);
  ::close(childFD);

  // The run's folder stayed behind; the next start removes it.
  ASSERT_FALSE(temporaryIsEmpty());
  // The assertion before this call matters: without a folder to remove, the last check would pass
  // whatever the call did.
  CLIUsageCommand::removeLeftoverRunFolders();
  EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(CLIUsageRunTest, OnlyFoldersOfEndedRunsAreRemovedAndLinksAreNotFollowed) {
  namespace fs = std::filesystem;
  // The id of a process that has ended.
  pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  // Reaping frees the id, so that it no longer belongs to an existing process when the folders are
  // judged.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string uuid = "6A1E2F3C-0000-4A1B-9C2D-000000000001";
  auto named = [&](pid_t pid) {
    return std::string(CLIUsageCommand::runFolderPrefix) + std::to_string(pid) + "-" + uuid;
  };

  // Lies outside the temporary folder and is the target of the symbolic links below. Removal that
  // followed a link would destroy the file "kept".
  const fs::path outside = standIns_.record("outside");
  fs::create_directories(outside / "inner");
  writeFile(outside / "inner" / "kept", "kept");
  const fs::path tmp = temporary_.path();
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool removed;
  };
  // A folder goes only if its whole name is the prefix, the id of an ended process, a dash and a
  // UUID. The other names each break one part: a process that still lives, text after the UUID, a
  // letter before the id, no prefix, or text before the prefix.
  const std::vector<Case> cases = {
      {named(ended),
       [&](const fs::path& p) {
         fs::create_directories(p / "deep" / "er");
         writeFile(p / "deep" / "er" / "file", "x");
         fs::create_directory_symlink(outside, p / "link-to-outside");
         fs::create_directory_symlink(outside / "inner", p / "deep" / "link");
       },
       true},
      {named(getpid()), [](const fs::path& p) { fs::create_directory(p); }, false},
      {named(getppid()), [](const fs::path& p) { fs::create_directory(p); }, false},
      {named(ended) + "-extra", [](const fs::path& p) { fs::create_directory(p); }, false},
      {std::string(CLIUsageCommand::runFolderPrefix) + "x" + std::to_string(ended) + "-" + uuid,
       [](const fs::path& p) { fs::create_directory(p); }, false},
      {uuid, [](const fs::path& p) { fs::create_directory(p); }, false},
      {"other-" + named(ended), [](const fs::path& p) { fs::create_directory(p); }, false},
  };
  for (const auto& c : cases) c.make(tmp / c.name);
  // A link named as a run's folder: neither it nor what it points to is touched.
  const std::string linkName = std::string(CLIUsageCommand::runFolderPrefix) + std::to_string(ended) + "-" +
                               "6A1E2F3C-0000-4A1B-9C2D-000000000002";
  // The name fits in every part and the process has ended, so only its being a link and not a real
  // folder keeps this entry.
  fs::create_directory_symlink(outside, tmp / linkName);
  // A file named as one.
  writeFile(tmp / (std::string(CLIUsageCommand::runFolderPrefix) + std::to_string(ended) + "-" +
                   "6A1E2F3C-0000-4A1B-9C2D-000000000003"),
            "x");

  CLIUsageCommand::removeLeftoverRunFolders();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink_status looks at the entry itself and does not follow a link.
    EXPECT_EQ(fs::exists(fs::symlink_status(tmp / c.name)), !c.removed);
  }
  EXPECT_TRUE(fs::is_symlink(tmp / linkName));
  EXPECT_EQ(readFile(outside / "inner" / "kept"), "kept");
  // Counts everything left, so an unexpected loss or addition shows too: seven cases less the one
  // removed, plus the link and the plain file, makes 8.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(cases.size()) - 1 + 2);
}

TEST_F(CLIUsageRunTest, TimeOutKillsTheWholeGroupAtOnce) {
  auto pidFile = standIns_.record("pid");
  // The group holds three processes: the shell, a background sleep and a foreground one. Killing
  // the shell alone would leave both sleeps running. As the shell leads the group, the id it
  // records is also the group's id.
  auto exe = standIns_.script("sleeper", "echo $$ > '" + pidFile.string() + "'\nsleep 30 &\nsleep 30\n");
  auto start = Clock::now();
  auto result = run(exe, 0.5);
  double elapsed = secondsSince(start);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), Error::of(Failure::timeout));
  // The lower bound lies a little under the 0.5 s time-out to allow for timing tolerance. The
  // upper one is far below the 30 s sleeps, so their natural end cannot pass as a kill.
  EXPECT_GE(elapsed, 0.45);
  EXPECT_LT(elapsed, 3.0);

  auto pid = readPid(pidFile);
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(waitUntil([&] { return liveProcessesInGroup(*pid).empty(); }, 2.0)) << "a process of the group lives on";
  EXPECT_TRUE(cleanupDone());
  EXPECT_TRUE(zombieChildren().empty());
  EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(CLIUsageRunTest, BackgroundGrandchildIsTerminatedThenKilled) {
  auto groupFile = standIns_.record("group");
  auto termFile = standIns_.record("term");
  auto ready = standIns_.record("ready");
  auto stubborn = standIns_.record("stubborn");
  // The leader leaves only once both grandchildren have set up their handling of SIGTERM.
  auto exe = standIns_.script("forker", "echo $$ > '" + groupFile.string() +
                                            "'\n"
                                            "(trap 'echo term > \"" +
                                            termFile.string() + "\"; exit 0' TERM; touch '" + ready.string() +
                                            "'; while :; do sleep 0.05; done) &\n"
                                            "(trap '' TERM; touch '" +
                                            stubborn.string() +
                                            "'; while :; do sleep 0.05; done) &\n"
                                            "while [ ! -e '" +
                                            ready.string() + "' ] || [ ! -e '" + stubborn.string() +
                                            "' ]; do sleep 0.01; done\n"
                                            "echo started\n");
  auto start = Clock::now();
  // Both grandchildren inherit the output pipe and keep it open after the leader exits. A run that
  // waited for end of file would last as long as they do, so it has to end on the leader's exit.
  auto result = run(exe, 10.0);
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_EQ(*result, "started\n");
  EXPECT_LT(secondsSince(start), 3.0) << "the run ends with the leader, not with its background children";

  auto group = readPid(groupFile);
  ASSERT_TRUE(group.has_value());
  // The grandchild that handles SIGTERM gets it at once; the one that ignores it dies of SIGKILL.
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(termFile); }, 2.0));
  // The second grandchild ignores SIGTERM and loops for ever, so an empty group shows that a
  // stronger signal followed.
  EXPECT_TRUE(waitUntil([&] { return liveProcessesInGroup(*group).empty(); }, 3.0));
  EXPECT_TRUE(cleanupDone());
  EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(CLIUsageRunTest, CancellationEndsTheRunAndLeavesNoChild) {
  auto pidFile = standIns_.record("pid");
  auto exe = standIns_.script("sleeper", "echo $$ > '" + pidFile.string() + "'\nexec sleep 30\n");

  // Cancelled before the call: nothing is started.
  {
    std::stop_source stop;
    stop.request_stop();
    auto result = run(exe, 10.0, 1'048'576, {}, true, stop.get_token());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancelled());
    // No pid file means the script never ran. The next part depends on this as well, because it
    // takes the appearance of the file as the sign that its child is running.
    EXPECT_FALSE(std::filesystem::exists(pidFile));
  }
  // Cancelled while the child runs.
  {
    std::stop_source stop;
    std::optional<Result<std::string, Error>> result;
    // run blocks until the child is finished, so it needs its own thread for the stop to arrive
    // meanwhile. The result is read only after join, so no lock is needed.
    std::thread runner([&] { result.emplace(run(exe, 30.0, 1'048'576, {}, true, stop.get_token())); });
    ASSERT_TRUE(waitUntil([&] { return readPid(pidFile).has_value(); }, 5.0));
    auto start = Clock::now();
    stop.request_stop();
    runner.join();
    EXPECT_LT(secondsSince(start), 3.0);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->error().isCancelled());
    auto pid = *readPid(pidFile);
    EXPECT_TRUE(waitUntil([&] { return liveProcessesInGroup(pid).empty(); }, 2.0));
  }
  // Cancelled right after the call: whichever step sees it first, no child outlives the run.
  for (int i = 0; i < 10; ++i) {
    std::stop_source stop;
    std::optional<Result<std::string, Error>> result;
    std::thread runner([&] { result.emplace(run(exe, 30.0, 1'048'576, {}, true, stop.get_token())); });
    // Nothing makes the thread wait, so the stop may come before run is entered, during the start
    // or after it. Ten rounds give different interleavings a chance, and each must report
    // cancellation.
    stop.request_stop();
    runner.join();
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->error().isCancelled());
  }
  // The return of run does not promise that the last child is already gone, so these checks poll
  // before looking for zombies and folders.
  EXPECT_TRUE(waitUntil([] { return liveChildren().empty(); }, 2.0));
  EXPECT_TRUE(cleanupDone());
  EXPECT_TRUE(zombieChildren().empty());
  EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(CLIUsageRunTest, CancellationBeforeTheRunnerStartsKillsTheSpawnedChild) {
  int fds[2];
  // Builds by hand what a run would set up, to reach the moment between spawn and start.
  // Close-on-exec keeps both pipe ends from leaking into the child beyond the one handed over as
  // its output, and the read end is made non-blocking for the runner.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  ChildProcessOptions options;
  options.executable = "/bin/sleep";
  options.arguments = {"30"};
  options.standardOutput = ChildStdio::from(fds[1]);
  options.ownProcessGroup = true;
  auto child = ChildProcess::spawn(options);
  // The parent has to drop its copy of the write end. While it stayed open, the read end would not
  // report end of file even after the child had died.
  close(fds[1]);
  ASSERT_TRUE(child.ok());
  pid_t pid = (*child)->pid();

  std::stop_source stop;
  stop.request_stop();
  auto folder = temporary_.path() / "run";
  std::filesystem::create_directory(folder);
  ProcessRunner runner(*child, fds[0], 100, true, folder);
  // The stop is already requested although the child is running, so start must both refuse and
  // clean up a process that it did not spawn.
  auto result = runner.start(30.0, stop.get_token());
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().isCancelled());
  // The 20 s limit is shorter than the child's 30 s sleep, so reaching an empty group in time
  // means that it was killed and did not just finish.
  EXPECT_TRUE(waitUntil([&] { return liveProcessesInGroup(pid).empty(); }, 20.0));
  EXPECT_TRUE(waitUntil([&] { return (*child)->isReaped(); }, 20.0));
  // Once a child is reaped, the system may give its id to an unrelated process. Both calls must
  // therefore refuse, which they show by returning false.
  EXPECT_FALSE((*child)->sendSignal(SIGKILL)) << "no signal goes to a reaped child's id";
  EXPECT_FALSE((*child)->sendSignalToGroup(SIGKILL));
  EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(folder); }, 20.0)) << "the reaper removes the folder";
}

TEST_F(CLIUsageRunTest, LeavesNoZombieAfterManyRuns) {
  auto exe = standIns_.script("quick", "printf x\n");
  // Many short runs in a row make a leak visible that a single run might hide: one unreaped child
  // per run would add up to 200 zombies.
  for (int i = 0; i < 200; ++i) {
    auto result = run(exe);
    ASSERT_TRUE(result.ok()) << i << ": " << result.error().description();
    ASSERT_EQ(*result, "x");
  }
  EXPECT_TRUE(cleanupDone());
  EXPECT_TRUE(zombieChildren().empty()) << zombieChildren().size() << " zombies";
  EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(CLIUsageRunTest, RefusesAnUntrustedExecutableBeforeCreatingAnything) {
  auto groupWritable =
      standIns_.script("open", "printf ran\n", std::filesystem::perms::owner_all | std::filesystem::perms::group_write);
  struct Case {
    const char* name;
    std::string path;
  };
  // "sh" could be found through PATH, yet it is refused because the path must be absolute. The
  // empty path and the missing file give the same launch error, so a caller cannot tell these
  // cases apart.
  const Case cases[] = {
      {"group-writable file", groupWritable},
      {"relative path", "sh"},
      {"missing file", (standIns_.folder() / "missing").string()},
      {"empty path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(c.path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Error::of(Failure::launch));
    EXPECT_TRUE(temporaryIsEmpty());
  }
}

TEST_F(CLIUsageRunTest, FailuresToStartAreLaunchAndCleanUp) {
  // Unlike the refused paths above, this file exists, has an absolute path and is writable by its
  // owner alone. It is exec that fails, because the interpreter in its first line does not exist.
  auto badInterpreter = standIns_.record("bad");
  writeFile(badInterpreter, "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(badInterpreter, std::filesystem::perms::owner_all);
  auto result = run(badInterpreter.string());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), Error::of(Failure::launch));
  EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(CLIUsageRunTest, WorkingFolderErrorIsPassedOnUnchanged) {
  auto notAFolder = standIns_.record("file");
  writeFile(notAFolder, "x");
  // Replaces the fixture's TMPDIR with the path of a regular file, under which no folder can be
  // created. The run fails before it has a place to work in.
  ScopedEnvironmentVariable badTemporary("TMPDIR", notAFolder.string());
  auto exe = standIns_.script("quick", "printf x\n");
  auto result = run(exe);
  ASSERT_FALSE(result.ok());
  // The error has a kind of its own, not one of the Failure cases, and carries the underlying file
  // system error so that the cause is not lost.
  EXPECT_EQ(result.error().kind, Error::Kind::fileSystem);
  EXPECT_TRUE(result.error().fileSystemError) << result.error().description();
}

TEST_F(CLIUsageRunTest, EndlessOutputFailsAndStopsTheChild) {
  auto pidFile = standIns_.record("pid");
  auto exe = standIns_.script("flood", "echo $$ > '" + pidFile.string() + "'\nexec yes garbage\n");
  // The output never ends, so both limits could stop this run. The byte limit of 1,048,576 must
  // win long before the 10 s are up.
  auto result = run(exe, 10.0);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), Error::of(Failure::output));
  auto pid = readPid(pidFile);
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(waitUntil([&] { return liveProcessesInGroup(*pid).empty(); }, 2.0));
}

TEST_F(CLIUsageRunTest, ParallelRunsKeepTheirOutputsApart) {
  // Each script writes 3000 lines of 17 bytes, 51,000 in all, which stays under the limit. The
  // many small writes overlap in time, so bytes that reached the wrong run would show up in the
  // exact comparison below.
  auto a = standIns_.script("a", "i=0; while [ $i -lt 3000 ]; do echo aaaaaaaaaaaaaaaa; i=$((i+1)); done\n");
  auto b = standIns_.script("b", "i=0; while [ $i -lt 3000 ]; do echo bbbbbbbbbbbbbbbb; i=$((i+1)); done\n");
  std::optional<Result<std::string, Error>> ra, rb;
  std::thread ta([&] { ra.emplace(run(a)); });
  std::thread tb([&] { rb.emplace(run(b)); });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra->ok());
  ASSERT_TRUE(rb->ok());
  std::string expectedA, expectedB;
  for (int i = 0; i < 3000; ++i) {
    expectedA += "aaaaaaaaaaaaaaaa\n";
    expectedB += "bbbbbbbbbbbbbbbb\n";
  }
  EXPECT_EQ(**ra, expectedA);
  EXPECT_EQ(**rb, expectedB);
}

// ---- /usage ----

std::string claudeReport(const std::string& lines) {
  // num_turns is 0 here, which stands for a report that cost no model turn. A test below changes
  // just this number to get a report of spent tokens.
  json::Value doc = {{"type", "result"},         {"subtype", "success"}, {"is_error", false}, {"num_turns", 0},
                     {"local_command", "usage"}, {"total_cost_usd", 0},  {"result", lines}};
  return *json::dump(doc);
}

// Two adjacent raw strings that form one JSON text. It has a single group with a single bucket,
// which is why the envelope is expected to hold one item.
const char* kAgyReport = R"({"status":"SUCCESS","num_turns":0,"command":{"name":"usage","data":{"groups":[{"buckets":[)"
                         R"({"id":"gemini-5h","remaining_fraction":0.5,"window":"5h"}]}]}}})";

/// A fixed time that moves on by 1000 s at each reading.
class SteppingClock final : public brelt::Clock {
 public:
  // fetch_add returns the value from before the addition, so the first reading is 1000, the second
  // 2000. An observation time therefore tells which reading it came from.
  [[nodiscard]] Date now() const override { return Date(next_.fetch_add(1000.0)); }

 private:
  // Mutable because now() is const yet has to advance the time.
  mutable std::atomic<double> next_{1000.0};
};

class CLIUsageCommandTest : public CLIUsageRunTest {
 protected:
  // Each test has its own latch, so a provider blocked in one test does not stay blocked in the
  // next, and the shared latch is left alone.
  CLIUsageSafetyLatch latch_;

  /// A stand-in CLI that records its arguments (one per line, a blank line after each run) and
  /// its environment, then prints `answer`.
  std::string recordingCLI(const std::string& answer, const std::string& before = "") {
    // Arguments are appended and thus pile up over several runs, while the environment file holds
    // just the last run. Tests that count runs remove the arguments file first if an earlier run
    // may have written to it.
    auto args = standIns_.record("args").string();
    auto env = standIns_.record("env").string();
    auto answerFile = standIns_.record("answer");
    // The answer goes through a file so that quotes and odd bytes need no shell quoting. The file
    // is the same for each call within a test, so a later call also changes what an earlier script
    // prints.
    writeFile(answerFile, answer);
    // `before` comes after the recording and ahead of the answer. A run that stalls or exits there
    // is still counted but prints no answer.
    return standIns_.script("cli", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + args + "'\n" +
                                       "echo >> '" + args + "'\n" + "env > '" + env + "'\n" + before + "cat '" +
                                       answerFile.string() + "'\n");
  }
};

TEST_F(CLIUsageCommandTest, RunsEachCLIWithItsOwnCommandLineAndEnvironment) {
  struct Case {
    const char* name;
    BridgeProvider provider;
    std::string answer;
    std::string expectedArguments;
    std::optional<std::string> autoUpdate;
  };
  // Brackets make an empty argument visible: "[]" after "[--tools]" is an argument of length zero.
  // The single blank line at the end shows that the CLI was started exactly once.
  const Case cases[] = {
      {"claude", BridgeProvider::claude, claudeReport("Current session: 12% used\n"),
       "[--safe-mode]\n[--no-session-persistence]\n[--permission-mode]\n[dontAsk]\n[--tools]\n[]\n"
       "[--output-format]\n[json]\n[-p]\n[/usage]\n\n",
       std::nullopt},
      {"agy", BridgeProvider::antigravity, kAgyReport,
       "[--output-format]\n[json]\n[--mode]\n[plan]\n[--sandbox]\n[--print-timeout]\n[30s]\n[--print]\n[/usage]\n\n",
       "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(standIns_.record("args"));
    auto exe = recordingCLI(c.answer);
    SteppingClock clock;
    auto envelope = CLIUsageCommand::usage(c.provider, exe, std::nullopt, latch_, {}, clock);
    ASSERT_TRUE(envelope.ok()) << envelope.error().description();
    EXPECT_EQ(envelope->provider, c.provider);
    // The clock's first reading. A second one taken for the same run would have given 2000.
    EXPECT_EQ(envelope->observedAt, Date(1000.0));
    EXPECT_EQ(envelope->items.size(), 1u);
    EXPECT_EQ(readFile(standIns_.record("args")), c.expectedArguments);
    auto env = parseEnv(readFile(standIns_.record("env")));
    EXPECT_EQ(env["LC_ALL"], "en_US.UTF-8");
    EXPECT_EQ(env["LANG"], "en_US.UTF-8");
    if (c.autoUpdate) {
      EXPECT_EQ(env["AGY_CLI_DISABLE_AUTO_UPDATE"], *c.autoUpdate);
    } else {
      // The variable must be absent altogether; an empty value would fail here too.
      EXPECT_FALSE(env.contains("AGY_CLI_DISABLE_AUTO_UPDATE"));
    }
  }
}

TEST_F(CLIUsageCommandTest, SpentTokensLatchTheCLIUntilCleared) {
  auto spent = claudeReport("Current session: 12% used\n");
  // The 13 characters replaced are the text "num_turns":0 with its quotes. The report stays
  // readable in every other way, so the turn count alone causes the failure.
  spent.replace(spent.find("\"num_turns\":0"), 13, "\"num_turns\":1");
  auto exe = recordingCLI(spent);

  auto first = CLIUsageCommand::usage(BridgeProvider::claude, exe, std::nullopt, latch_);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), Error::of(Failure::spentTokens));
  EXPECT_EQ(latch_.latchedProviders(), std::set<BridgeProvider>{BridgeProvider::claude});

  // Latched: the CLI is not started again, while the other CLI still runs.
  std::filesystem::remove(standIns_.record("args"));
  auto second = CLIUsageCommand::usage(BridgeProvider::claude, exe, std::nullopt, latch_);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), Error::of(Failure::spentTokens));
  // The error is the same as the first time, so only the missing record shows that the second call
  // was answered by the latch and not by a new run.
  EXPECT_FALSE(std::filesystem::exists(standIns_.record("args")));

  auto agy = recordingCLI(kAgyReport);
  EXPECT_TRUE(CLIUsageCommand::usage(BridgeProvider::antigravity, agy, std::nullopt, latch_).ok());
  EXPECT_TRUE(std::filesystem::exists(standIns_.record("args")));

  latch_.clear(BridgeProvider::claude);
  EXPECT_TRUE(latch_.latchedProviders().empty());
  // Clearing the latch does not change the CLI's answer, so a report with zero turns is needed for
  // this call to succeed.
  auto fine = recordingCLI(claudeReport("Current session: 12% used\n"));
  EXPECT_TRUE(CLIUsageCommand::usage(BridgeProvider::claude, fine, std::nullopt, latch_).ok());
}

TEST_F(CLIUsageCommandTest, OutputThatIsNoReportIsFormatAndLeavesTheLatchOpen) {
  // Three ways to be no report: plain text, bytes that are not valid UTF-8, and valid JSON without
  // the expected fields.
  for (const auto* answer : {"not json at all", "\x01\x02\xff\xfe garbage", "{}"}) {
    SCOPED_TRACE(answer);
    auto exe = recordingCLI(answer);
    auto result = CLIUsageCommand::usage(BridgeProvider::claude, exe, std::nullopt, latch_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Error::of(Failure::format));
  }
  // An unreadable answer is no proof of spent tokens, so the provider must stay usable.
  EXPECT_TRUE(latch_.latchedProviders().empty());
}

TEST_F(CLIUsageCommandTest, AntigravityTimeOutIsRetriedOnceAndClaudeIsNot) {
  auto exe = recordingCLI(kAgyReport, "sleep 30\n");
  auto start = Clock::now();
  auto agy = CLIUsageCommand::usage(BridgeProvider::antigravity, exe, 0.3, latch_);
  double agyElapsed = secondsSince(start);
  ASSERT_FALSE(agy.ok());
  EXPECT_EQ(agy.error(), Error::of(Failure::timeout));
  auto args = readFile(standIns_.record("args"));
  // "/usage" is the one argument with a slash in it, so the number of slashes equals the number of
  // runs.
  EXPECT_EQ(std::count(args.begin(), args.end(), '/'), 2) << "two runs of /usage: " << args;
  // Two runs of 0.3 s take about 0.6 s. The upper bound below also rules out the 20 s retry
  // time-out, which would apply if the caller's value were not used for the second run.
  EXPECT_GE(agyElapsed, 0.55) << "both runs get the caller's time-out";
  EXPECT_LT(agyElapsed, 3.0);

  std::filesystem::remove(standIns_.record("args"));
  start = Clock::now();
  auto claude = CLIUsageCommand::usage(BridgeProvider::claude, exe, 0.3, latch_);
  double claudeElapsed = secondsSince(start);
  ASSERT_FALSE(claude.ok());
  EXPECT_EQ(claude.error(), Error::of(Failure::timeout));
  args = readFile(standIns_.record("args"));
  EXPECT_EQ(std::count(args.begin(), args.end(), '/'), 1) << args;
  EXPECT_LT(claudeElapsed, 2.0);
}

TEST_F(CLIUsageCommandTest, AntigravityRetryAnswersWithItsOwnObservationTime) {
  auto counter = standIns_.record("count").string();
  // The first run stalls; the second answers.
  auto exe = recordingCLI(kAgyReport, "if [ ! -e '" + counter + "' ]; then touch '" + counter + "'; sleep 30; fi\n");
  SteppingClock clock;
  // The 2 s apply to each run. They end the first, which would sleep for 30 s, and leave the
  // second ample time to start and answer.
  auto envelope = CLIUsageCommand::usage(BridgeProvider::antigravity, exe, 2.0, latch_, {}, clock);
  ASSERT_TRUE(envelope.ok()) << envelope.error().description();
  EXPECT_EQ(envelope->observedAt, Date(2000.0)) << "the time at which the second run started";
}

TEST_F(CLIUsageCommandTest, AntigravityFailuresOtherThanTimeOutAreNotRetried) {
  struct Case {
    const char* name;
    std::string before;
    Failure failure;
  };
  // The second case writes 1,048,577 bytes, one over the limit, and then exits with 0, so its
  // failure cannot come from the exit status.
  const Case cases[] = {
      {"non-zero exit", "exit 1\n", Failure::exit},
      {"too much output", "head -c 1048577 /dev/zero; exit 0\n", Failure::output},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(standIns_.record("args"));
    auto exe = recordingCLI(kAgyReport, c.before);
    auto result = CLIUsageCommand::usage(BridgeProvider::antigravity, exe, 5.0, latch_);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Error::of(c.failure));
    auto args = readFile(standIns_.record("args"));
    EXPECT_EQ(std::count(args.begin(), args.end(), '/'), 1) << args;
  }
}

TEST_F(CLIUsageCommandTest, CommandTablesAndDefaults) {
  EXPECT_EQ(CLIUsageCommand::defaultUsageTimeout(BridgeProvider::claude), 20.0);
  EXPECT_EQ(CLIUsageCommand::defaultUsageTimeout(BridgeProvider::antigravity), 35.0);
  EXPECT_EQ(CLIUsageCommand::antigravityRetryTimeout, 20.0);
  EXPECT_EQ(CLIUsageCommand::usageOutputLimit, 1'048'576);
  EXPECT_TRUE(CLIUsageCommand::usageEnvironment(BridgeProvider::claude).empty());
  // Every case must survive the way to its raw text and back, which also shows that no two cases
  // share a text.
  for (auto failure : allCases<Failure>()) {
    EXPECT_EQ(fromRawValue<Failure>(rawValue(failure)), failure);
  }
  EXPECT_EQ(rawValue(Failure::spentTokens), "spent_tokens");
  // Raw texts are matched exactly: neither the C++ name of a case nor a different capital letter
  // is accepted.
  EXPECT_FALSE(fromRawValue<Failure>("spentTokens").has_value());
  EXPECT_FALSE(fromRawValue<Failure>("Launch").has_value());
}

TEST(CLIUsageSafetyLatchTest, LatchesProvidersIndependentlyAndStartsOpen) {
  // The shared latch lives as long as the process, so this holds only while no other test latches
  // it; the tests above pass their own.
  EXPECT_TRUE(CLIUsageSafetyLatch::shared().latchedProviders().empty());
  EXPECT_EQ(&CLIUsageSafetyLatch::shared(), &CLIUsageSafetyLatch::shared());
  CLIUsageSafetyLatch latch;
  latch.latch(BridgeProvider::antigravity);
  // Latching twice is deliberate. The single clear at the end must open the latch again, so it
  // keeps a state and not a count.
  latch.latch(BridgeProvider::antigravity);
  EXPECT_TRUE(latch.isLatched(BridgeProvider::antigravity));
  EXPECT_FALSE(latch.isLatched(BridgeProvider::claude));
  // Clearing a provider that is not latched does no harm and must leave the other one blocked.
  latch.clear(BridgeProvider::claude);
  EXPECT_TRUE(latch.isLatched(BridgeProvider::antigravity));
  latch.clear(BridgeProvider::antigravity);
  EXPECT_TRUE(latch.latchedProviders().empty());
}

}  // namespace
}  // namespace cli_usage_command_test
}  // namespace brelt
