#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brelt::testing {

/// What one run of a program gave.
struct ChildRunResult {
  /// The exit code, or 128 + the signal number when a signal ended it.
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;
  double seconds = 0;
  /// Peak resident set size in KiB.
  long maxResidentKiB = 0;
};

/// How to start the program.
struct ChildRunOptions {
  /// argv[0] as the program sees it; the executable's path when absent.
  std::optional<std::string> argumentZero;
  /// "NAME=value" entries added to (or replacing those of) this process's environment.
  std::vector<std::string> environment;
  /// Standard input from this file instead of a pipe fed with `input`.
  std::optional<int> inputFd;
  /// The run is killed (SIGKILL) after this long; the test then fails on its own checks.
  double timeoutSeconds = 30;
};

/// Runs `executable` with `arguments` (without argv[0]), writes `input` to its standard input from
/// a thread (a reader that stops early is fine) and collects its output until it and every process
/// that kept its output open have finished.
ChildRunResult runChild(const std::string& executable, const std::vector<std::string>& arguments,
                        std::string_view input, const ChildRunOptions& options = {});

/// A started run whose input is written later, for starting several at once.
class StartedChild {
 public:
  StartedChild(const std::string& executable, const std::vector<std::string>& arguments,
               const ChildRunOptions& options = {});
  ~StartedChild();
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;

  /// Starts writing the whole input on a thread, which closes the pipe when done.
  void sendInput(std::string_view input);

  /// Sends `signal` to the program.
  void sendSignal(int signal);

  /// The program's process id.
  [[nodiscard]] int pid() const { return pid_; }

  /// Collects the output until it is closed everywhere, then waits for the program.
  ChildRunResult finish();

 private:
  std::thread writer_;
  int pid_ = -1;
  int inputFd_ = -1;
  int outputFd_ = -1;
  int errorFd_ = -1;
  double timeoutSeconds_ = 30;
  double startedAt_ = 0;
};

}  // namespace brelt::testing
