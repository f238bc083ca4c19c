#pragma once

#include <sys/types.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ProcessSecurity.h"
#include "base/Result.h"

namespace brelt {

/// Where one of a child's standard streams comes from or goes to.
struct ChildStdio {
  enum class Kind { devNull, inherit, descriptor };
  Kind kind = Kind::devNull;
  int descriptor = -1;

  [[nodiscard]] static ChildStdio devNull() { return {Kind::devNull, -1}; }
  [[nodiscard]] static ChildStdio inherit() { return {Kind::inherit, -1}; }
  /// The child gets a copy of `fd`; the caller keeps (and closes) its own.
  [[nodiscard]] static ChildStdio from(int fd) { return {Kind::descriptor, fd}; }
};

/// What to start.
struct ChildProcessOptions {
  /// Absolute path; started as given (no search).
  std::string executable;
  /// Without the program name: the child's argv[0] is `executable`.
  std::vector<std::string> arguments;
  /// The child's whole environment. Entries whose name is empty or holds "=" are left out.
  Environment environment;
  std::optional<std::string> workingDirectory;
  ChildStdio standardInput;
  ChildStdio standardOutput;
  ChildStdio standardError;
  /// The child leads a new process group whose id is its own process id.
  bool ownProcessGroup = false;
  /// The child adopts its descendants that lose their parent (it becomes a child subreaper, which
  /// lasts across exec): one that left the process group with setsid stays in the child's tree,
  /// where `stop` finds it. Not for a child that opens programs meant to outlive it (a browser).
  bool keepsDescendants = false;
  /// The signal mask the child starts with; empty when absent.
  std::optional<sigset_t> signalMask;
  /// `stopAll` ends it when the program ends, and the kernel kills it when the program dies without
  /// getting there (a parent-death signal, SIGKILL; it comes when the thread that started the child
  /// ends, so start such children from threads that live as long as the program). False for a
  /// program handed over to the person (a terminal window), which stays when the program ends.
  bool endsWithProgram = true;
};

/// How a child ended.
struct ChildExitStatus {
  /// True for a normal exit; false for a death by signal.
  bool exitedNormally = true;
  /// The exit status, or the number of the signal that ended it.
  int status = 0;
  /// The child had been reaped by someone else; nothing is known of its end.
  bool reapedElsewhere = false;

  friend bool operator==(const ChildExitStatus&, const ChildExitStatus&) = default;
};

/// One started child process, and the one way this program starts one.
///
/// The child inherits no descriptor but 0, 1 and 2, starts with every signal at its default action
/// and an empty signal mask unless the options give one (whatever this process ignores or blocks),
/// and is watched through a process descriptor where the kernel offers one. Once the child has been
/// reaped, the handle sends no signal to its process id or group again: the id may by then belong
/// to another process. The handle never waits for any process but its own child. Thread-safe.
class ChildProcess {
 public:
  /// Starts a child; the error is an errno value.
  [[nodiscard]] static Result<std::shared_ptr<ChildProcess>, int> spawn(const ChildProcessOptions& options);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  /// A descriptor that becomes readable when the child exits; -1 when the kernel offers none.
  [[nodiscard]] int exitDescriptor() const { return pidfd_; }

  /// The child's end without reaping it, or absent while it runs. An exited child stays a zombie,
  /// so its process id and group id stay reserved until `tryReap`. A child that someone else
  /// reaped counts as reaped and is reported with `reapedElsewhere`.
  [[nodiscard]] std::optional<ChildExitStatus> peekExit();

  /// Reaps the child if it has exited; true when it is reaped (now or before).
  bool tryReap();

  /// Waits up to `seconds` for the child to exit, without reaping it; true when it has exited.
  bool waitForExit(double seconds);

  /// Waits up to `seconds` for the child to exit, then reaps it; true when reaped.
  bool waitAndReap(double seconds);

  [[nodiscard]] bool isReaped() const;
  /// The end recorded when this handle reaped the child.
  [[nodiscard]] std::optional<ChildExitStatus> exitStatus() const;
  /// Not exited yet.
  [[nodiscard]] bool isRunning();

  /// Sends `signal` to the child; false when it is already reaped or the call fails.
  bool sendSignal(int signal);
  /// Sends `signal` to the child's process group (only for `ownProcessGroup`); false when the child
  /// is already reaped or the call fails.
  bool sendSignalToGroup(int signal);
  /// SIGTERM.
  bool terminate() { return sendSignal(SIGTERM); }

  /// How long `stop` and `stopAll` wait after SIGTERM before SIGKILL.
  static constexpr double kStopGraceSeconds = 0.5;

  /// Ends the child with everything it started, and waits for it: SIGTERM to the child (to its
  /// group when it leads one, and to the descendants it kept); up to `graceSeconds` for them to end;
  /// then SIGKILL to whatever is left, and the child is reaped. True when the child is reaped. A
  /// process that cannot die (stuck in the kernel) is left after about a second more.
  bool stop(double graceSeconds = kStopGraceSeconds);

  /// `stop` for every child started with `endsWithProgram` that has not been reaped, all at once
  /// with one grace: the program's last word to its children before it ends. Call it from the
  /// thread that goes on to end the program, so that the SIGKILL is sure to come.
  static void stopAll(double graceSeconds = kStopGraceSeconds);

 private:
  ChildProcess(pid_t pid, int pidfd, bool ownProcessGroup, bool keepsDescendants)
      : pid_(pid), pidfd_(pidfd), ownProcessGroup_(ownProcessGroup), keepsDescendants_(keepsDescendants) {}
  bool reapLocked(int options);
  static void stopTogether(const std::vector<ChildProcess*>& children, double graceSeconds);

  const pid_t pid_;
  const int pidfd_;
  const bool ownProcessGroup_;
  const bool keepsDescendants_;
  mutable std::mutex mutex_;
  bool reaped_ = false;
  std::optional<ChildExitStatus> exitStatus_;
};

}  // namespace brelt
