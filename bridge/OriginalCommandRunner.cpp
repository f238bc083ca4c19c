#include "bridge/OriginalCommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include "base/CLIIntegrationStateFile.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"

namespace brelt::OriginalCommandRunner {

namespace {

constexpr const char* kShell = "/bin/sh";

std::int64_t monotonicMilliseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// How a finished child's wait status becomes this program's exit status. A normal exit passes its
// code through; a child ended by a signal gives 128 plus the signal number, as a shell reports
// it ($? after a command killed by SIGKILL is 137), so the CLI sees a failure rather than the
// bare signal number, which would read as an ordinary exit code.
int exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 0;
}

// The started shell. It leads its own process group, so that stopping it also stops whatever it
// started: a grandchild left running would keep the CLI's output pipe open and stall the CLI.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~Child() {
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// True when the child ended within `milliseconds`. The child is not reaped, so its process id
  /// (and with it the group id) cannot be reused while this program may still signal it.
  bool waitForExit(int milliseconds) {
    const std::int64_t deadline = monotonicMilliseconds() + milliseconds;
    if (pidfd_ < 0) return pollWithoutPidfd(deadline);
    for (;;) {
      const std::int64_t left = deadline - monotonicMilliseconds();
      pollfd watched{pidfd_, POLLIN, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left, 0)));
      if (ready > 0) return true;
      if (ready == 0) return false;
      if (errno != EINTR) return pollWithoutPidfd(deadline);
    }
  }

  /// The ended child's exit status; reaps it.
  int reap() {
    if (reapedStatus_) return exitStatus(*reapedStatus_);
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid_ ? exitStatus(status) : 0;
  }

  /// SIGTERM to the group, up to 0.2 s for it to end, then SIGKILL to whatever is left of it.
  void stop() {
    (void)::killpg(pid_, SIGTERM);
    (void)waitForExit(kKillGraceMilliseconds);
    (void)::killpg(pid_, SIGKILL);
  }

 private:
  // Kernels without pidfd_open: a short poll of this one child (never waitpid(-1), which could
  // reap a process that is not ours to reap).
  bool pollWithoutPidfd(std::int64_t deadline) {
    for (;;) {
      if (reapedStatus_) return true;
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reapedStatus_ = status;
        return true;
      }
      if (r < 0 && errno != EINTR) return true;
      if (monotonicMilliseconds() >= deadline) return false;
      timespec pause{0, 5'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }

  pid_t pid_;
  int pidfd_;
  std::optional<int> reapedStatus_;
};

// The process group of the running original command, 0 when there is none. The command runs in
// a group of its own (so that stopping it reaches everything it started), which takes it out of
// the CLI's group: a CLI that ends its status-line command by signalling it, or a terminal that
// signals its foreground group, would otherwise leave the command running and holding the CLI's
// output. While it runs, SIGTERM, SIGINT and SIGHUP are passed on to its group; then this program
// ends by the same signal, as it would have without the forwarding.
volatile std::sig_atomic_t childGroup = 0;

void forwardSignalAndEnd(int signal) {
  const int saved = errno;
  const pid_t group = childGroup;
  if (group > 0) (void)::killpg(group, signal);
  // SA_RESETHAND restored the default action on entry; the raised signal is delivered on return.
  (void)::raise(signal);
  errno = saved;
}

// Installs the forwarding for the signals this program does not ignore (an ignored one stays
// ignored, as the CLI asked).
void forwardTerminationSignals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction forwarding{};
    forwarding.sa_handler = forwardSignalAndEnd;
    forwarding.sa_flags = SA_RESETHAND;
    sigemptyset(&forwarding.sa_mask);
    (void)::sigaction(signal, &forwarding, nullptr);
  }
}

// Blocks SIGTERM, SIGINT and SIGHUP for this thread until released; a signal that came meanwhile
// is delivered at the release.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld() {
    sigset_t termination;
    sigemptyset(&termination);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&termination, signal);
    held_ = ::pthread_sigmask(SIG_BLOCK, &termination, &previous_) == 0;
    if (!held_) sigemptyset(&previous_);
  }
  ~TerminationSignalsHeld() { release(); }
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

  [[nodiscard]] const sigset_t& previousMask() const { return previous_; }
  void release() {
    if (!held_) return;
    held_ = false;
    (void)::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
  bool held_ = false;
};

// "NAME=value" texts of the sanitised environment, and the pointer list that refers to them.
struct EnvironmentBlock {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
};

EnvironmentBlock passthroughEnvironment() {
  EnvironmentBlock block;
  const Environment environment = ProcessSecurity::sanitizedPassthroughEnvironment(ProcessSecurity::processEnvironment());
  block.entries.reserve(environment.size());
  for (const auto& [name, value] : environment) block.entries.push_back(name + "=" + value);
  for (auto& entry : block.entries) block.pointers.push_back(entry.data());
  block.pointers.push_back(nullptr);
  return block;
}

// Starts "/bin/sh -c command" with `inputFd` as its standard input and this process's standard
// output and error; nothing else is inherited. The child gets SIGPIPE's default action back (this
// program ignores it, and an ignored signal would otherwise stay ignored across exec) and
// `signalMask`, the mask this program had before it held back the termination signals.
std::optional<pid_t> spawnShell(const std::string& command, int inputFd, const sigset_t& signalMask) {
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  bool prepared = ::posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO) == 0 &&
                  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
                  ::posix_spawnattr_setflags(&attributes,
                                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
                  ::posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                  ::posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                  ::posix_spawnattr_setsigmask(&attributes, &signalMask) == 0;

  std::optional<pid_t> started;
  if (prepared) {
    EnvironmentBlock environment = passthroughEnvironment();
    std::string shell = kShell;
    std::string flag = "-c";
    std::string script = command;
    char* argv[] = {shell.data(), flag.data(), script.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, kShell, &actions, &attributes, argv, environment.pointers.data()) == 0) started = pid;
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return started;
}

}  // namespace

int runOriginalCommand(const BridgeArguments& arguments, const BridgePathPolicy::ResolvedPaths& paths,
                       std::shared_ptr<const std::string> input, const std::optional<std::string>& invocationPath) {
  if (!arguments.provider) return 0;
  if (!ProcessSecurity::isSafeOwnedRegularFile(paths.stateFileURL.native(), /*requireStrictUserOnly=*/false)) return 0;
  // Version 1 only, at most 512 KiB, symbolic links refused.
  auto state = CLIIntegrationStateFile::read(paths.stateFileURL);
  if (state.kind != VersionedReadResult<CLIIntegrationStateFile>::Case::success) return 0;
  const CLIIntegrationBackup* backup = state.value->integration(*arguments.provider);
  if (backup == nullptr || !backup->originalCommand) return 0;

  const std::string command = trimmingWhitespaceAndNewlines(*backup->originalCommand);
  // Refuses a command that would start this program again, which would then run itself on every
  // status-line update.
  if (!BridgePathPolicy::isSafePassthroughCommand(command, invocationPath)) return 0;

  forwardTerminationSignals();
  // The termination signals are held back from the start until the group is recorded: one that
  // came in between would end this program and leave the command running.
  TerminationSignalsHeld held;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 0;
  const std::optional<pid_t> pid = spawnShell(command, pipeFds[0], held.previousMask());
  ::close(pipeFds[0]);
  if (!pid) {
    ::close(pipeFds[1]);
    return 0;
  }
  Child child(*pid);
  childGroup = *pid;
  held.release();
  forwardInput(std::move(input), pipeFds[1]);

  if (!child.waitForExit(kTimeoutMilliseconds)) {
    child.stop();
    return 0;
  }
  // Before reaping: afterwards the group id may belong to someone else.
  childGroup = 0;
  return child.reap();
}

void forwardInput(std::shared_ptr<const std::string> input, int fd) {
  if (!input || input->empty()) {
    ::close(fd);
    return;
  }
  // First without blocking: a status-line document of a few kilobytes fits into the pipe at once,
  // and starting a thread costs more than the rest of a run. Only what does not fit goes to a
  // thread, which may block as long as the child does not read.
  std::size_t written = 0;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
    while (written < input->size()) {
      const ssize_t n = ::write(fd, input->data() + written, input->size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else {
        ::close(fd);  // the child closed its input (EPIPE) or the pipe failed
        return;
      }
    }
    if (written == input->size() || ::fcntl(fd, F_SETFL, flags) != 0) {
      ::close(fd);
      return;
    }
  }

  auto forward = [input, fd, written]() mutable {
    while (written < input->size()) {
      const ssize_t n = ::write(fd, input->data() + written, input->size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // the child closed its input (EPIPE) or the pipe failed
      }
    }
    ::close(fd);
  };
  try {
    std::thread(std::move(forward)).detach();
  } catch (const std::system_error&) {
    // No thread: the child sees the end of its input now.
    ::close(fd);
  }
}

}  // namespace brelt::OriginalCommandRunner
