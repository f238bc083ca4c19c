#include "bridge/OriginalCommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// The command runs in a process group of its own (so that stopping it reaches everything it
// started), which takes it out of the CLI's group: a CLI that ends its status-line command by
// signalling it, or a terminal that signals its foreground group, would otherwise leave the command
// running and holding the CLI's output. So SIGTERM, SIGINT and SIGHUP sent to this program while
// the command runs are passed on to its group, what is left of the group after a moment is killed,
// and then this program ends by the same signal.
//
// The signals are blocked from before the command starts, in the only thread there is then; every
// thread started later inherits the block. They are taken only by the wait for the command, which
// unblocks them for as long as it waits, so the handler below runs nowhere else and never before
// the group exists.
volatile std::sig_atomic_t receivedSignal = 0;

void noteSignal(int signal) {
  if (receivedSignal == 0) receivedSignal = signal;
}

// How long the group has to end after the forwarded signal, and then after SIGKILL.
constexpr auto kGroupEndWait = std::chrono::seconds(1);
// How often the group is looked at while it ends.
constexpr auto kGroupLookInterval = std::chrono::milliseconds(5);

using SteadyClock = std::chrono::steady_clock;

// The termination signals this program passes on: those the CLI did not leave ignored.
sigset_t forwardedSignals() {
  sigset_t forwarded;
  sigemptyset(&forwarded);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&forwarded, signal);
  }
  return forwarded;
}

void noteForwardedSignals(const sigset_t& forwarded) {
  struct sigaction noting {};
  noting.sa_handler = noteSignal;
  noting.sa_mask = forwarded;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    if (sigismember(&forwarded, signal) == 1) (void)::sigaction(signal, &noting, nullptr);
  }
}

// Waits until the child has exited (true) or a forwarded signal came or `until` passed (false),
// with the signals unblocked (`waitMask`) only while it waits.
bool waitForCommand(ChildProcess& child, SteadyClock::time_point until, const sigset_t& waitMask) {
  const int exitFd = child.exitDescriptor();
  while (receivedSignal == 0) {
    const auto left = std::chrono::ceil<std::chrono::nanoseconds>(until - SteadyClock::now());
    if (left.count() <= 0) return false;
    // Without a process descriptor the child is looked at every few milliseconds.
    const auto wait = exitFd >= 0 ? left : std::min<std::chrono::nanoseconds>(left, kGroupLookInterval);
    const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                           static_cast<long>(wait.count() % 1'000'000'000)};
    pollfd exited{exitFd, POLLIN, 0};
    const int ready = ::ppoll(exitFd >= 0 ? &exited : nullptr, exitFd >= 0 ? 1 : 0, &timeout, &waitMask);
    if ((ready > 0 || exitFd < 0) && child.peekExit()) return true;
  }
  return false;
}

// True when no process of the group is left. The leader is reaped first: a zombie still counts as a
// member. Its id, the group's id, stays taken while any member is left, so it names no other group
// while it is signalled below.
bool groupHasEnded(ChildProcess& leader, pid_t group) {
  if (!leader.tryReap()) return false;
  return ::kill(-group, 0) != 0 && errno == ESRCH;
}

bool waitForGroupEnd(ChildProcess& leader, pid_t group, SteadyClock::time_point until) {
  while (!groupHasEnded(leader, group)) {
    if (SteadyClock::now() >= until) return false;
    if (!leader.isReaped()) {
      (void)leader.waitForExit(std::chrono::duration<double>(kGroupLookInterval).count());
    } else {
      std::this_thread::sleep_for(kGroupLookInterval);
    }
  }
  return true;
}

// `signal` to the command's group; what is left of the group after a second gets SIGKILL, and the
// group is waited for (a second at most again), so that its output is closed when this program
// ends.
void endCommandGroup(ChildProcess& leader, int signal) {
  const pid_t group = leader.pid();
  (void)leader.sendSignalToGroup(signal);
  if (waitForGroupEnd(leader, group, SteadyClock::now() + kGroupEndWait)) return;
  if (!leader.sendSignalToGroup(SIGKILL)) (void)::kill(-group, SIGKILL);
  (void)waitForGroupEnd(leader, group, SteadyClock::now() + kGroupEndWait);
}

// Ends this program by `signal`, as it would have ended without the forwarding.
[[noreturn]] void endBySignal(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  (void)::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  (void)::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  (void)::raise(signal);
  ::_exit(128 + signal);
}

// Starts "/bin/sh -c command" with `inputFd` as its standard input and this process's standard
// output and error, leading its own process group (so that stopping it also stops whatever it
// started: a grandchild left running would keep the CLI's output pipe open and stall the CLI).
// It starts with `signalMask`.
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

  const sigset_t forwarded = forwardedSignals();
  sigset_t previousMask;
  if (::pthread_sigmask(SIG_BLOCK, &forwarded, &previousMask) != 0) return 0;
  noteForwardedSignals(forwarded);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 0;
  // The command starts with the mask this program had before the block.
  const std::shared_ptr<ChildProcess> child = spawnShell(command, pipeFds[0], previousMask);
  ::close(pipeFds[0]);
  if (!child) {
    ::close(pipeFds[1]);
    return 0;
  }
  forwardInput(std::move(input), pipeFds[1]);

  // The child is not reaped while its group may still be signalled, so that its process id (and
  // with it the group id) cannot be reused meanwhile.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kTimeoutMilliseconds);
  if (waitForCommand(*child, deadline, previousMask)) {
    (void)child->waitAndReap(1.0);
    return exitStatus(child->exitStatus());
  }
  if (const int signal = receivedSignal; signal != 0) {
    endCommandGroup(*child, signal);
    endBySignal(signal);
  }
  // SIGTERM to the group, up to 0.2 s for it to end, then SIGKILL to whatever is left of it.
  (void)child->stop(kKillGraceMilliseconds / 1000.0);
  // A signal that came while it was stopped still ends this program.
  const timespec now{0, 0};
  if (const int signal = ::sigtimedwait(&forwarded, nullptr, &now); signal > 0) endBySignal(signal);
  return 0;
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
