#include "bridge/OriginalCommandRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include "base/CLIIntegrationStateFile.h"
#include "base/ChildProcess.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"

namespace brelt::OriginalCommandRunner {

namespace {

constexpr const char* kShell = "/bin/sh";

// How a finished child's end becomes this program's exit status. A normal exit passes its code
// through; a child ended by a signal gives 128 plus the signal number, as a shell reports it ($?
// after a command killed by SIGKILL is 137), so the CLI sees a failure rather than the bare signal
// number, which would read as an ordinary exit code.
int exitStatus(const std::optional<ChildExitStatus>& status) {
  if (!status || status->reapedElsewhere) return 0;
  return status->exitedNormally ? status->status : 128 + status->status;
}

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
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction forwarding {};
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

// Starts "/bin/sh -c command" with `inputFd` as its standard input and this process's standard
// output and error, leading its own process group (so that stopping it also stops whatever it
// started: a grandchild left running would keep the CLI's output pipe open and stall the CLI).
// It starts with `signalMask`, the mask this program had before it held back the termination
// signals.
std::shared_ptr<ChildProcess> spawnShell(const std::string& command, int inputFd, const sigset_t& signalMask) {
  ChildProcessOptions options;
  options.executable = kShell;
  options.arguments = {"-c", command};
  options.environment = ProcessSecurity::sanitizedPassthroughEnvironment(ProcessSecurity::processEnvironment());
  options.standardInput = ChildStdio::from(inputFd);
  options.standardOutput = ChildStdio::inherit();
  options.standardError = ChildStdio::inherit();
  options.ownProcessGroup = true;
  options.signalMask = signalMask;
  auto spawned = ChildProcess::spawn(options);
  return spawned ? *spawned : nullptr;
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
  const std::shared_ptr<ChildProcess> child = spawnShell(command, pipeFds[0], held.previousMask());
  ::close(pipeFds[0]);
  if (!child) {
    ::close(pipeFds[1]);
    return 0;
  }
  childGroup = child->pid();
  held.release();
  forwardInput(std::move(input), pipeFds[1]);

  // The child is not reaped while it may still be signalled, so its process id (and with it the
  // group id) cannot be reused meanwhile.
  if (!child->waitForExit(kTimeoutMilliseconds / 1000.0)) {
    // SIGTERM to the group, up to 0.2 s for it to end, then SIGKILL to whatever is left of it.
    (void)child->stop(kKillGraceMilliseconds / 1000.0);
    return 0;
  }
  // Before reaping: afterwards the group id may belong to someone else.
  childGroup = 0;
  (void)child->waitAndReap(1.0);
  return exitStatus(child->exitStatus());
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
