#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "base/PipeReader.h"
#include "base/Result.h"
#include "providers/CLIUsageCommand.h"

namespace brelt {

/// One run of `CLIUsageCommand::run` after the child was spawned: collects its output, notices its
/// exit, the time-out and the caller's cancellation, and delivers exactly one result. Then it
/// kills and reaps the child's process group, partly in the background. Used by
/// `CLIUsageCommand::run` only.
///
/// Every event of a run is handled on the thread that called `start`, one at a time, so the run's
/// state needs no lock; only the cleanup that follows runs on `DelayedWorkQueue::shared()`, and it
/// touches only the child's handle and the folder.
class ProcessRunner {
 public:
  using RunResult = Result<std::string, CLIUsageCommand::Error>;

  /// Takes ownership of `readFD`, the non-blocking read end of the child's output pipe.
  ProcessRunner(std::shared_ptr<ChildProcess> child, int readFD, std::int64_t outputLimit, bool requireZeroExit,
                std::filesystem::path directory);
  ~ProcessRunner();
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;

  /// Waits for the run to end and returns its one result. A cancellation requested before this is
  /// called (or during it) ends the run with the cancellation error.
  [[nodiscard]] RunResult start(double timeout, std::stop_token stopToken);

 private:
  void readAvailableOutput();
  /// Ends the run with the output failure when the pipe went over its limit or failed.
  void checkOutput();
  void probeExit();
  void handleProcessExit(bool exitedNormally, int status);
  void finish(RunResult result);
  void killProcessGroup();
  static void reapAndRemoveDirectory(std::shared_ptr<ChildProcess> child, std::filesystem::path directory, int attempt);

  std::shared_ptr<ChildProcess> child_;
  PipeReader reader_;
  PipeReader::Pipe outputPipe_;
  bool requireZeroExit_;
  std::filesystem::path directory_;
  std::string output_;
  bool reaped_ = false;
  bool leaderExited_ = false;
  bool completed_ = false;
  std::optional<RunResult> pendingResult_;
};

}  // namespace brelt
