/*
 * Checks against real /bin/sh children how a child process is started, signalled and reaped, and
 * apart from that how a work queue orders its delayed jobs. A spawn turns options into either an
 * error number or a child, whose state is then compared with the lists of live and zombie
 * children. Each started child has to be reaped within its test, because other tests here expect
 * those lists to be empty.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <mutex>

#include "ProcessTestSupport.h"
#include "base/ChildProcess.h"
#include "providers/DelayedWorkQueue.h"

namespace brelt {
namespace child_process_test {
namespace {

using namespace brelt::testing;

// Blocks until end of file, which comes only when no write end is open any more. A read error also
// ends the loop, and what arrived before it is returned.
std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

TEST(ChildProcessTest, ChildStartsWithDefaultSignalsWhateverThisProcessIgnores) {
  // This process ignores SIGPIPE (as the application does); the child must not inherit that.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ChildProcessOptions options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", "exec grep -E '^Sig(Ign|Blk):' /proc/self/status"};
  options.standardOutput = ChildStdio::from(fds[1]);
  auto child = ChildProcess::spawn(options);
  // With this copy of the write end still open, readAll below would wait forever.
  close(fds[1]);
  sigaction(SIGPIPE, &saved, nullptr);
  ASSERT_TRUE(child.ok());
  auto output = readAll(fds[0]);
  close(fds[0]);
  EXPECT_TRUE((*child)->waitAndReap(5.0));
  EXPECT_EQ((*child)->exitStatus(), (ChildExitStatus{true, 0, false}));
  // The hex digits start after the name, the colon and the tab: offset 8 for "SigBlk". A missing
  // line gives all ones, so the checks for zero fail instead of passing by accident. Signal n is
  // bit n-1, so an ignored SIGPIPE (13) would show as 0x1000.
  auto mask = [&](const std::string& name) {
    auto at = output.find(name + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(output.substr(at + name.size() + 2, 16), nullptr, 16);
  };
  EXPECT_EQ(mask("SigBlk"), 0u) << output;
  // Only the C library's own internal signals (32 and up) may show as ignored.
  EXPECT_EQ(mask("SigIgn") & 0x7fffffffull, 0u) << output;
}

TEST(ChildProcessTest, RefusedStartsGiveTheirError) {
  struct Case {
    const char* name;
    ChildProcessOptions options;
    int error;
  };
  ChildProcessOptions relative;
  relative.executable = "sh";
  ChildProcessOptions missing;
  missing.executable = "/nonexistent/program";
  ChildProcessOptions lowDescriptor;
  lowDescriptor.executable = "/bin/true";
  lowDescriptor.standardOutput = ChildStdio::from(1);
  ChildProcessOptions badFolder;
  badFolder.executable = "/bin/true";
  badFolder.workingDirectory = "/nonexistent/folder";
  const Case cases[] = {
      {"relative path", relative, EINVAL},
      {"missing program", missing, ENOENT},
      {"standard stream as source", lowDescriptor, EBADF},
      {"missing working folder", badFolder, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = ChildProcess::spawn(c.options);
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error(), c.error);
  }
  // A start that fails must not leave a process behind, not even an unreaped one.
  EXPECT_TRUE(liveChildren().empty());
  EXPECT_TRUE(zombieChildren().empty());
}

TEST(ChildProcessTest, ReportsTheEndWithoutReapingThenRefusesSignalsOnceReaped) {
  ChildProcessOptions options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", "exit 7"};
  options.ownProcessGroup = true;
  auto spawned = ChildProcess::spawn(options);
  ASSERT_TRUE(spawned.ok());
  auto child = *spawned;
  ASSERT_TRUE(waitUntil([&] { return !child->isRunning(); }, 5.0));
  EXPECT_EQ(child->peekExit(), (ChildExitStatus{true, 7, false}));
  EXPECT_FALSE(child->isReaped());
  EXPECT_EQ(zombieChildren(), std::vector<pid_t>{child->pid()}) << "an exited child stays a zombie until reaped";
  // Signal 0 delivers nothing and only asks whether the target exists.
  EXPECT_TRUE(child->sendSignalToGroup(0)) << "its group id stays reserved meanwhile";
  EXPECT_TRUE(child->tryReap());
  EXPECT_EQ(child->exitStatus(), (ChildExitStatus{true, 7, false}));
  // Once reaped, the id may belong to an unrelated process, so both calls refuse.
  EXPECT_FALSE(child->sendSignal(SIGTERM));
  EXPECT_FALSE(child->sendSignalToGroup(SIGTERM));
  EXPECT_TRUE(zombieChildren().empty());

  options.arguments = {"-c", "kill -TERM $$"};
  auto killed = ChildProcess::spawn(options);
  ASSERT_TRUE(killed.ok());
  EXPECT_TRUE((*killed)->waitAndReap(5.0));
  // For a death by signal the first field is false and the second holds the signal number, not an
  // exit code.
  EXPECT_EQ((*killed)->exitStatus(), (ChildExitStatus{false, SIGTERM, false}));
}

TEST(DelayedWorkQueueTest, RunsJobsByTimeAndSameTimeJobsInTheirOrder) {
  DelayedWorkQueue queue;
  std::mutex mutex;
  std::vector<int> ran;
  auto record = [&](int n) {
    // n is copied because the parameter is gone by the time the job runs.
    return [&, n] {
      std::lock_guard lock(mutex);
      ran.push_back(n);
    };
  };
  // The latest job is queued first, so the order of adding alone cannot give the expected result.
  queue.after(0.2, record(3));
  queue.after(0.05, record(1));
  queue.after(0.05, record(2));
  // A negative or NaN delay counts as due at once. Both such jobs record 0, so their order between
  // themselves is not checked.
  queue.after(-5, record(0));
  queue.after(std::nan(""), record(0));
  ASSERT_TRUE(waitUntil([&] { return queue.pendingCount() == 0; }, 5.0));
  EXPECT_EQ(ran, (std::vector<int>{0, 0, 1, 2, 3}));
}

}  // namespace
}  // namespace child_process_test
}  // namespace brelt
