/*
 * Starts a program with posix_spawn and follows the child to its end through waitid, waitpid and,
 * where the kernel offers one, a process descriptor. The spawn step turns the options into file
 * actions, attributes and null-terminated vectors, then wraps the new pid in a shared object.
 * Looking at an exit (peekExit) is kept apart from collecting it (the reap), and only the reap
 * stores an exit status. One mutex covers the reaped flag, the status and the sending of signals,
 * so this object does not signal a pid that it has already released.
 */
#include "providers/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brelt {
namespace {

// A result of -1 is not an error for the callers: waitAndReap then sleeps in short steps and
// sendSignal falls back to kill with the pid.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    // pidfd_open sets close-on-exec itself; make sure of it anyway.
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// An exit with code 1 gives {true, 1, false} and a death by SIGKILL gives {false, 9, false}. The
// last member is true only in the placeholder that peekExit returns for a lost status.
ChildExitStatus statusFromWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return {true, WEXITSTATUS(waitStatus), false};
  if (WIFSIGNALED(waitStatus)) return {false, WTERMSIG(waitStatus), false};
  return {false, 0, false};
}

/// The argument or environment vector of posix_spawn: copies of the texts, null-terminated.
class CStringVector {
 public:
  void add(const std::string& text) { storage_.push_back(text); }
  // Rebuilt on each call, because adding a text can move the stored strings. The pointers hold
  // until the next add or data call, or the end of this object.
  char* const* data() {
    pointers_.clear();
    for (auto& s : storage_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

/// Releases the spawn attributes and file actions on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  bool actionsReady = false;
  bool attributesReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) posix_spawnattr_destroy(&attributes);
  }
};

// Returns 0 or an errno value. Inherit needs no action, since the child starts with this process's
// descriptors and the later close begins at 3.
int addStdio(posix_spawn_file_actions_t* actions, const ChildStdio& stdio, int target) {
  switch (stdio.kind) {
    case ChildStdio::Kind::devNull:
      return posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    case ChildStdio::Kind::inherit:
      return 0;
    case ChildStdio::Kind::descriptor:
      if (stdio.descriptor < 0) return EBADF;
      return posix_spawn_file_actions_adddup2(actions, stdio.descriptor, target);
  }
  return EINVAL;
}

}  // namespace

Result<std::shared_ptr<ChildProcess>, int> ChildProcess::spawn(const ChildProcessOptions& options) {
  // posix_spawn searches no PATH, and a relative name would depend on the working directory.
  if (options.executable.empty() || options.executable.front() != '/') return EINVAL;
  // A descriptor given as 0, 1 or 2 would be overwritten by the file actions before its dup2, and
  // dup2 onto itself would keep close-on-exec: the caller's descriptors must lie above.
  for (const auto* stdio : {&options.standardInput, &options.standardOutput, &options.standardError}) {
    if (stdio->kind == ChildStdio::Kind::descriptor && stdio->descriptor < 3) return EBADF;
  }

  SpawnSetup setup;
  if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0) return rc;
  setup.actionsReady = true;
  if (int rc = posix_spawnattr_init(&setup.attributes); rc != 0) return rc;
  setup.attributesReady = true;

  // The child performs file actions in the order they are added. The descriptors to duplicate lie
  // at 3 or above, so closing everything from 3 has to come last.
  int rc = addStdio(&setup.actions, options.standardInput, 0);
  if (rc == 0) rc = addStdio(&setup.actions, options.standardOutput, 1);
  if (rc == 0) rc = addStdio(&setup.actions, options.standardError, 2);
  if (rc == 0 && options.workingDirectory) {
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());
  }
  // Nothing but 0, 1 and 2 reaches the child, whatever this process opened without close-on-exec.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc != 0) return rc;

  // A blocked signal mask survives exec, so without the empty mask the child would inherit
  // whatever the spawning thread had blocked.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
  sigset_t emptyMask;
  sigemptyset(&emptyMask);
  sigset_t allSignals;
  sigfillset(&allSignals);
  rc = posix_spawnattr_setflags(&setup.attributes, flags);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);
  // Signals this process ignores (SIGPIPE above all) would stay ignored in the child.
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
  // Group 0 means a new group whose id is the child's own pid; sendSignalToGroup relies on this
  // when it passes pid_ to killpg.
  if (rc == 0 && options.ownProcessGroup) rc = posix_spawnattr_setpgroup(&setup.attributes, 0);
  if (rc != 0) return rc;

  CStringVector argv;
  argv.add(options.executable);
  for (const auto& argument : options.arguments) argv.add(argument);
  CStringVector envp;
  for (const auto& [name, value] : options.environment) {
    // A name "A=B" with the value "c" would become "A=B=c", which the child reads as A with the
    // value "B=c".
    if (name.empty() || name.find('=') != std::string::npos) continue;
    envp.add(name + "=" + value);
  }

  pid_t pid = 0;
  rc = posix_spawn(&pid, options.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (rc != 0) return rc;
  if (pid <= 0) return ECHILD;
  return std::shared_ptr<ChildProcess>(new ChildProcess(pid, openPidfd(pid), options.ownProcessGroup));
}

// Neither signals nor reaps the child: an owner that drops the last reference earlier leaves it
// running or a zombie.
ChildProcess::~ChildProcess() {
  if (pidfd_ >= 0) close(pidfd_);
}

// WNOWAIT leaves an ended child a zombie, so its pid and group id stay reserved until a reap.
// Absent means still running, or that waitid failed for a reason other than ECHILD.
std::optional<ChildExitStatus> ChildProcess::peekExit() {
  std::lock_guard lock(mutex_);
  if (reaped_) return exitStatus_ ? exitStatus_ : ChildExitStatus{true, 0, true};
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc == -1 && errno == EINTR);
  if (rc == -1) {
    if (errno == ECHILD) {
      // Something else collected the child, so its real status is lost: callers here get the
      // placeholder, while exitStatus() stays absent.
      reaped_ = true;
      return ChildExitStatus{true, 0, true};
    }
    return std::nullopt;
  }
  // With WNOHANG, waitid also returns 0 when nothing has ended; si_pid then stays at the 0 set
  // above.
  if (info.si_pid != pid_) return std::nullopt;
  if (info.si_code == CLD_EXITED) return ChildExitStatus{true, info.si_status, false};
  return ChildExitStatus{false, info.si_status, false};
}

// The caller must hold mutex_. ECHILD counts as reaped but stores no status, so true does not
// promise that exitStatus_ is set.
bool ChildProcess::reapLocked(int options) {
  if (reaped_) return true;
  int waitStatus = 0;
  pid_t rc;
  do {
    rc = waitpid(pid_, &waitStatus, options);
  } while (rc == -1 && errno == EINTR);
  if (rc == pid_) {
    reaped_ = true;
    exitStatus_ = statusFromWaitStatus(waitStatus);
  } else if (rc == -1 && errno == ECHILD) {
    reaped_ = true;
  }
  return reaped_;
}

bool ChildProcess::tryReap() {
  std::lock_guard lock(mutex_);
  return reapLocked(WNOHANG);
}

// The lock is taken only inside tryReap and not during the poll, so other threads can signal the
// child meanwhile. A negative time counts as 0.
bool ChildProcess::waitAndReap(double seconds) {
  if (tryReap()) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(std::max(0.0, seconds)));
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left counts as passed, with one last attempt to reap.
    if (left.count() <= 0) return tryReap();
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      // The process descriptor becomes readable when the child exits, so this wakes early; without
      // one, the branch below looks again about every 10 ms.
      poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
    } else {
      poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count() + 1, 10)));
    }
    if (tryReap()) return true;
  }
}

bool ChildProcess::isReaped() const {
  std::lock_guard lock(mutex_);
  return reaped_;
}

std::optional<ChildExitStatus> ChildProcess::exitStatus() const {
  std::lock_guard lock(mutex_);
  return exitStatus_;
}

bool ChildProcess::isRunning() { return !peekExit().has_value(); }

bool ChildProcess::sendSignal(int signal) {
  std::lock_guard lock(mutex_);
  // After a reap the system may give the pid to another process. Holding the lock keeps a reap
  // from slipping in between this test and the signal.
  if (reaped_) return false;
#ifdef SYS_pidfd_send_signal
  if (pidfd_ >= 0) return syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
#endif
  return kill(pid_, signal) == 0;
}

bool ChildProcess::sendSignalToGroup(int signal) {
  std::lock_guard lock(mutex_);
  // While the leader is not reaped (a zombie at worst) its id stays reserved as the group's id.
  if (reaped_ || !ownProcessGroup_) return false;
  return killpg(pid_, signal) == 0;
}

}  // namespace brelt
