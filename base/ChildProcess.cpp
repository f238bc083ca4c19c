#include "base/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace brelt {
namespace {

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

ChildExitStatus statusFromWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return {true, WEXITSTATUS(waitStatus), false};
  if (WIFSIGNALED(waitStatus)) return {false, WTERMSIG(waitStatus), false};
  return {false, 0, false};
}

/// The argument or environment vector of execve: copies of the texts, null-terminated.
class CStringVector {
 public:
  void add(const std::string& text) { storage_.push_back(text); }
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

/// A descriptor above 2 (close-on-exec), so that setting up the child's standard streams cannot
/// overwrite it; -1 on failure. Closes `fd` when it moves it.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// ---- in the child, between vfork and exec ----
//
// The child shares this process's memory until it execs: it only reads what the parent prepared,
// and talks to the kernel directly (no library function that could touch shared state).

long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) { return syscall(number, a, b, c, d); }

[[noreturn]] void failInChild(int reportFD, int error) {
  sys(SYS_write, reportFD, reinterpret_cast<long>(&error), sizeof error);
  sys(SYS_exit_group, 127);
  __builtin_unreachable();
}

/// The kernel's form of a signal action (for SIG_DFL no restorer is needed).
struct KernelSignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

constexpr long kKernelSignalSetSize = 8;

struct ChildSetup {
  const ChildProcessOptions* options;
  const char* executable;
  char* const* argv;
  char* const* envp;
  sigset_t mask;
  int reportFD;
  long highestDescriptor;
  pid_t parent;
};

/// Makes `target` refer to what `stdio` names; 0 or an errno value.
int setUpStream(const ChildStdio& stdio, int target) {
  switch (stdio.kind) {
    case ChildStdio::Kind::inherit:
      return 0;
    case ChildStdio::Kind::descriptor: {
      // The source lies above 2 and stays open; the copy does not close at exec.
      long rc = sys(SYS_dup3, stdio.descriptor, target, 0);
      return rc < 0 ? errno : 0;
    }
    case ChildStdio::Kind::devNull: {
      long fd = sys(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/dev/null"), target == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) return errno;
      if (fd == target) return 0;
      int rc = sys(SYS_dup3, fd, target, 0) < 0 ? errno : 0;
      sys(SYS_close, fd);
      return rc;
    }
  }
  return EINVAL;
}

[[noreturn]] void runChild(const ChildSetup& setup) {
  const ChildProcessOptions& options = *setup.options;
  // Every signal back to its default action while all are still blocked (they were blocked before
  // the vfork), so that no handler of this process runs here and nothing ignored stays ignored.
  KernelSignalAction byDefault{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal <= 64; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      sys(SYS_rt_sigaction, signal, reinterpret_cast<long>(&byDefault), 0, kKernelSignalSetSize);
    }
  }
  if (options.ownProcessGroup && sys(SYS_setpgid, 0, 0) != 0) failInChild(setup.reportFD, errno);
  if (options.keepsDescendants && sys(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1) != 0) failInChild(setup.reportFD, errno);
  if (options.endsWithProgram) {
    // Also when this program is killed and never gets to stopAll. A parent that died before the
    // signal was asked for is seen by the changed parent id.
    if (sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(setup.reportFD, errno);
    if (sys(SYS_getppid) != setup.parent) failInChild(setup.reportFD, ESRCH);
  }
  const ChildStdio* streams[] = {&options.standardInput, &options.standardOutput, &options.standardError};
  for (int target = 0; target < 3; ++target) {
    if (int rc = setUpStream(*streams[target], target); rc != 0) failInChild(setup.reportFD, rc);
  }
  if (options.workingDirectory && sys(SYS_chdir, reinterpret_cast<long>(options.workingDirectory->c_str())) != 0) {
    failInChild(setup.reportFD, errno);
  }
  // Nothing but 0, 1 and 2 reaches the program, whatever this process opened without close-on-exec.
  if (sys(SYS_close_range, 3, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) != 0) {
    for (long fd = 3; fd < setup.highestDescriptor; ++fd) sys(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
  }
  sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&setup.mask), 0, kKernelSignalSetSize);
  sys(SYS_execve, reinterpret_cast<long>(setup.executable), reinterpret_cast<long>(setup.argv),
      reinterpret_cast<long>(setup.envp));
  failInChild(setup.reportFD, errno);
}

/// vfork: the parent waits until the child has exec'd (or failed), and no memory is copied.
[[gnu::noinline]] pid_t startChild(const ChildSetup* setup) {
  pid_t pid = vfork();
  if (pid == 0) runChild(*setup);
  return pid;
}

// ---- the children that end with the program ----

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::weak_ptr<ChildProcess>>& registry() {
  static std::vector<std::weak_ptr<ChildProcess>> children;
  return children;
}

void enrol(const std::shared_ptr<ChildProcess>& child) {
  std::lock_guard lock(registryMutex());
  auto& children = registry();
  std::erase_if(children, [](const std::weak_ptr<ChildProcess>& weak) {
    auto strong = weak.lock();
    return !strong || strong->isReaped();
  });
  children.push_back(child);
}

}  // namespace

Result<std::shared_ptr<ChildProcess>, int> ChildProcess::spawn(const ChildProcessOptions& options) {
  if (options.executable.empty() || options.executable.front() != '/') return EINVAL;
  // A descriptor given as 0, 1 or 2 would be overwritten while the streams are set up, and dup2
  // onto itself would keep close-on-exec: the caller's descriptors must lie above.
  for (const auto* stdio : {&options.standardInput, &options.standardOutput, &options.standardError}) {
    if (stdio->kind == ChildStdio::Kind::descriptor && stdio->descriptor < 3) return EBADF;
  }

  // Everything the child needs is made here: it may not allocate.
  CStringVector argv;
  argv.add(options.executable);
  for (const auto& argument : options.arguments) argv.add(argument);
  CStringVector envp;
  for (const auto& [name, value] : options.environment) {
    if (name.empty() || name.find('=') != std::string::npos) continue;
    envp.add(name + "=" + value);
  }
  rlimit limit{};
  const long highestDescriptor =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) : 1024;
  ChildSetup setup{&options, options.executable.c_str(), argv.data(), envp.data(), {}, -1, highestDescriptor, getpid()};
  if (options.signalMask) {
    setup.mask = *options.signalMask;
  } else {
    sigemptyset(&setup.mask);
  }

  // The child reports a failure before exec through this pipe; at exec its end closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  report[0] = aboveStandardStreams(report[0]);
  report[1] = aboveStandardStreams(report[1]);
  if (report[0] < 0 || report[1] < 0) {
    int error = errno;
    if (report[0] >= 0) close(report[0]);
    if (report[1] >= 0) close(report[1]);
    return error;
  }
  setup.reportFD = report[1];

  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = startChild(&setup);
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return forkError;
  }
  // Also from here, so that the group exists whichever side gets there first.
  if (options.ownProcessGroup) setpgid(pid, pid);

  int childError = 0;
  ssize_t n;
  do {
    n = read(report[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childError)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return childError != 0 ? childError : ECHILD;
  }

  auto child = std::shared_ptr<ChildProcess>(
      new ChildProcess(pid, openPidfd(pid), options.ownProcessGroup, options.keepsDescendants));
  if (options.endsWithProgram) enrol(child);
  return child;
}

ChildProcess::~ChildProcess() {
  if (pidfd_ >= 0) close(pidfd_);
}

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
      reaped_ = true;
      return ChildExitStatus{true, 0, true};
    }
    return std::nullopt;
  }
  if (info.si_pid != pid_) return std::nullopt;
  if (info.si_code == CLD_EXITED) return ChildExitStatus{true, info.si_status, false};
  return ChildExitStatus{false, info.si_status, false};
}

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

bool ChildProcess::waitForExit(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(std::max(0.0, seconds)));
  while (true) {
    if (peekExit()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
    } else {
      poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count() + 1, 5)));
    }
  }
}

bool ChildProcess::waitAndReap(double seconds) {
  if (tryReap()) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(std::max(0.0, seconds)));
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return tryReap();
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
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

namespace {

using SteadyClock = std::chrono::steady_clock;

/// How long `stop` goes on sending SIGKILL to what is left before it gives up on it.
constexpr auto kKillPhase = std::chrono::seconds(1);
/// The longest single wait while the grace runs: new descendants are looked for this often.
constexpr int kLookAgainMilliseconds = 20;

/// The parent process id and the state letter of a process, from /proc/<pid>/stat.
struct ProcStat {
  pid_t parent = 0;
  char state = '?';
};

std::optional<ProcStat> readStat(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[512];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  buffer[n] = '\0';
  // "pid (name) S ppid ...": the name may hold anything, so the last ')' ends it.
  const char* nameEnd = std::strrchr(buffer, ')');
  if (nameEnd == nullptr) return std::nullopt;
  ProcStat stat;
  int parent = 0;
  if (std::sscanf(nameEnd + 1, " %c %d", &stat.state, &parent) != 2) return std::nullopt;
  stat.parent = parent;
  return stat;
}

/// The descendants of some children, each held by a process descriptor, so that a signal sent to
/// one can never reach a process that took over its id. Found through the parent ids in /proc,
/// which reach a descendant that left its process group or session as long as its chain of parents
/// holds: always below a child that keeps its descendants.
class Descendants {
 public:
  Descendants() = default;
  Descendants(const Descendants&) = delete;
  Descendants& operator=(const Descendants&) = delete;
  ~Descendants() {
    for (auto& member : members_) close(member.pidfd);
  }

  /// Adds the live descendants of `roots` and of the members already held.
  void collect(const std::vector<pid_t>& roots) {
    if (roots.empty() && members_.empty()) return;
    std::unordered_multimap<pid_t, pid_t> byParent;
    if (DIR* proc = opendir("/proc")) {
      while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        auto stat = readStat(static_cast<pid_t>(pid));
        if (stat && stat->state != 'Z' && stat->state != 'X') byParent.emplace(stat->parent, static_cast<pid_t>(pid));
      }
      closedir(proc);
    }
    std::vector<pid_t> parents = roots;
    for (const auto& member : members_) parents.push_back(member.pid);
    while (!parents.empty()) {
      pid_t parent = parents.back();
      parents.pop_back();
      auto [first, last] = byParent.equal_range(parent);
      for (auto it = first; it != last; ++it) {
        pid_t pid = it->second;
        if (holds(pid)) continue;
        int pidfd = openPidfd(pid);
        if (pidfd < 0) continue;
        // The id may have been taken over between the listing and the descriptor: it still has
        // to be the same parent's child.
        auto stat = readStat(pid);
        if (!stat || stat->parent != parent) {
          close(pidfd);
          continue;
        }
        members_.push_back({pid, pidfd});
        parents.push_back(pid);
      }
    }
  }

  /// Sends `signal` to the members from the `first` on; returns the number of members.
  std::size_t signalFrom(std::size_t first, int signal) const {
#ifdef SYS_pidfd_send_signal
    for (std::size_t i = first; i < members_.size(); ++i) {
      syscall(SYS_pidfd_send_signal, members_[i].pidfd, signal, nullptr, 0);
    }
#else
    (void)first;
    (void)signal;
#endif
    return members_.size();
  }

  /// The process descriptors of the members that have not ended.
  void addLive(std::vector<pollfd>& fds) const {
    for (const auto& member : members_) {
      pollfd p{member.pidfd, POLLIN, 0};
      if (poll(&p, 1, 0) == 0) fds.push_back(p);
    }
  }

 private:
  struct Member {
    pid_t pid;
    int pidfd;
  };
  [[nodiscard]] bool holds(pid_t pid) const {
    return std::any_of(members_.begin(), members_.end(), [pid](const Member& m) { return m.pid == pid; });
  }
  std::vector<Member> members_;
};

}  // namespace

bool ChildProcess::stop(double graceSeconds) {
  stopTogether({this}, graceSeconds);
  return isReaped();
}

void ChildProcess::stopAll(double graceSeconds) {
  std::vector<std::shared_ptr<ChildProcess>> children;
  {
    std::lock_guard lock(registryMutex());
    for (const auto& weak : registry()) {
      if (auto child = weak.lock(); child && !child->isReaped()) children.push_back(std::move(child));
    }
  }
  std::vector<ChildProcess*> pointers;
  for (const auto& child : children) pointers.push_back(child.get());
  stopTogether(pointers, graceSeconds);
}

void ChildProcess::stopTogether(const std::vector<ChildProcess*>& children, double graceSeconds) {
  const double grace = std::isnan(graceSeconds) ? 0.0 : std::clamp(graceSeconds, 0.0, 60.0);
  const auto graceEnd =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(grace));
  auto keeperIds = [&children] {
    std::vector<pid_t> ids;
    for (auto* child : children) {
      if (child->keepsDescendants_ && !child->isReaped()) ids.push_back(child->pid_);
    }
    return ids;
  };
  // The children are not reaped before the end: their ids, and the groups named after them, stay
  // reserved while they are signalled.
  auto signalChildren = [&children](int signal) {
    for (auto* child : children) {
      child->sendSignalToGroup(signal);
      child->sendSignal(signal);
    }
  };
  auto liveDescriptors = [&children](const Descendants& kept, bool& unwatchable) {
    std::vector<pollfd> fds;
    unwatchable = false;
    for (auto* child : children) {
      if (child->isReaped() || child->peekExit()) continue;
      if (child->pidfd_ >= 0) {
        fds.push_back({child->pidfd_, POLLIN, 0});
      } else {
        unwatchable = true;
      }
    }
    kept.addLive(fds);
    return fds;
  };
  auto waitAMoment = [](std::vector<pollfd>& fds, bool unwatchable, SteadyClock::time_point until) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count();
    int wait = static_cast<int>(std::clamp<long long>(left, 0, unwatchable ? 5 : kLookAgainMilliseconds));
    poll(fds.data(), fds.size(), wait);
  };

  // The request to end, to everything found now and to what turns up while the grace runs.
  Descendants kept;
  kept.collect(keeperIds());
  signalChildren(SIGTERM);
  std::size_t asked = kept.signalFrom(0, SIGTERM);
  while (SteadyClock::now() < graceEnd) {
    bool unwatchable = false;
    auto fds = liveDescriptors(kept, unwatchable);
    if (fds.empty() && !unwatchable) break;
    waitAMoment(fds, unwatchable, graceEnd);
    kept.collect(keeperIds());
    asked = kept.signalFrom(asked, SIGTERM);
  }

  // Then the end, as often as something is left, for a bounded time.
  const auto killEnd = SteadyClock::now() + kKillPhase;
  while (true) {
    kept.collect(keeperIds());
    signalChildren(SIGKILL);
    kept.signalFrom(0, SIGKILL);
    bool unwatchable = false;
    auto fds = liveDescriptors(kept, unwatchable);
    if ((fds.empty() && !unwatchable) || SteadyClock::now() >= killEnd) break;
    waitAMoment(fds, unwatchable, killEnd);
  }
  for (auto* child : children) child->tryReap();
}

}  // namespace brelt
