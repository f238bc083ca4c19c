#include "providers/ProcessRunner.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>

#include "providers/CancelSignal.h"
#include "providers/ChildReaper.h"
#include "providers/DelayedWorkQueue.h"

namespace brelt {
namespace {

using SteadyClock = std::chrono::steady_clock;
using CLIUsageCommand::Error;
using CLIUsageCommand::Failure;

/// Seconds after an exited leader's group got SIGTERM until it gets SIGKILL.
constexpr double kGroupKillDelay = 0.5;
/// Interval and number of the reaper's polls for a killed child.
constexpr double kReapInterval = 0.05;
constexpr int kReapLastAttempt = 40;
constexpr int kReapRekillAttempt = 5;
/// Without a process descriptor the exit is polled this often (milliseconds).
constexpr int kExitPollMilliseconds = 10;

SteadyClock::time_point deadlineAfter(double seconds) {
  // NaN and negative time-outs end the run at once; a year stands for "never" and keeps the
  // conversion in range.
  double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 31'536'000.0);
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(clamped));
}

}  // namespace

ProcessRunner::ProcessRunner(std::shared_ptr<ChildProcess> child, int readFD, std::int64_t outputLimit,
                             bool requireZeroExit, std::filesystem::path directory)
    : child_(std::move(child)),
      outputPipe_(reader_.add(
          readFD, [this](std::string_view bytes) { output_.append(bytes); },
          static_cast<std::size_t>(std::max<std::int64_t>(outputLimit, 0)))),
      requireZeroExit_(requireZeroExit),
      directory_(std::move(directory)) {}

ProcessRunner::~ProcessRunner() = default;

ProcessRunner::RunResult ProcessRunner::start(double timeout, std::stop_token stopToken) {
  CancelSignal cancelSignal;
  std::stop_callback onCancel(stopToken, [&cancelSignal] { cancelSignal.raise(); });
  // A cancellation that came before the run started ends it before any event is looked at.
  if (cancelSignal.isRaised()) finish(Error::cancelled());

  auto deadline = deadlineAfter(timeout);
  bool useExitDescriptor = true;
  if (!completed_) probeExit();  // an exit that happened before the wait began

  while (!completed_) {
    reader_.unwatchAll();
    reader_.watch(cancelSignal.fd());
    bool watchExit = !leaderExited_ && !reaped_;
    bool exitWatched = watchExit && useExitDescriptor && child_->exitDescriptor() >= 0;
    if (exitWatched) reader_.watch(child_->exitDescriptor());

    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    int waitMilliseconds = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    bool pollExit = watchExit && !exitWatched;
    if (pollExit || cancelSignal.fd() < 0) waitMilliseconds = std::min(waitMilliseconds, kExitPollMilliseconds);

    reader_.wait(waitMilliseconds);

    if (cancelSignal.isRaised()) {
      finish(Error::cancelled());
      break;
    }
    checkOutput();
    bool exitReady = false;
    if (exitWatched) {
      pollfd p{child_->exitDescriptor(), POLLIN, 0};
      exitReady = poll(&p, 1, 0) > 0;
    }
    if (!completed_ && (exitReady || pollExit)) {
      probeExit();
      // A descriptor that reports an exit the wait cannot see would wake this loop without end:
      // look for the exit by polling instead.
      if (!completed_ && !pollExit) useExitDescriptor = false;
    }
    if (!completed_ && SteadyClock::now() >= deadline) finish(Error::of(Failure::timeout));
  }

  RunResult result = std::move(*pendingResult_);
  pendingResult_.reset();
  return result;
}

void ProcessRunner::readAvailableOutput() {
  if (completed_) return;
  reader_.readAvailable();
  checkOutput();
}

void ProcessRunner::checkOutput() {
  if (completed_) return;
  if (reader_.exceededLimit(outputPipe_) || reader_.failed(outputPipe_)) finish(Error::of(Failure::output));
}

void ProcessRunner::probeExit() {
  if (completed_ || reaped_ || leaderExited_) return;
  // Not reaped: the exited leader stays a zombie, so its id and group id stay reserved until the
  // group has been signalled.
  auto exit = child_->peekExit();
  if (!exit) return;
  if (exit->reapedElsewhere) {
    reaped_ = true;
    handleProcessExit(true, 0);
    return;
  }
  leaderExited_ = true;
  handleProcessExit(exit->exitedNormally, exit->status);
}

void ProcessRunner::handleProcessExit(bool exitedNormally, int status) {
  if (completed_) return;
  readAvailableOutput();
  if (completed_) return;
  if (requireZeroExit_ && !(exitedNormally && status == 0)) {
    finish(Error::of(Failure::exit));
    return;
  }
  finish(std::move(output_));
}

void ProcessRunner::finish(RunResult result) {
  if (completed_) return;
  completed_ = true;
  reader_.closeAll();

  if (leaderExited_) {
    killProcessGroup();
  } else if (!reaped_) {
    // At once, with its group and the descendants it kept (no grace).
    if (child_->stop(0.0)) {
      reaped_ = true;
      std::error_code ignored;
      std::filesystem::remove_all(directory_, ignored);
    } else {
      auto child = child_;
      auto directory = directory_;
      DelayedWorkQueue::shared().after(kReapInterval,
                                       [child, directory] { reapAndRemoveDirectory(child, directory, 0); });
    }
  }
  pendingResult_.emplace(std::move(result));
}

void ProcessRunner::killProcessGroup() {
  // The leader has exited; members of its group (a background grandchild) may live on.
  child_->sendSignalToGroup(SIGTERM);
  auto child = child_;
  DelayedWorkQueue::shared().after(kGroupKillDelay, [child] {
    child->sendSignalToGroup(SIGKILL);
    child->tryReap();
  });
}

void ProcessRunner::reapAndRemoveDirectory(std::shared_ptr<ChildProcess> child, std::filesystem::path directory,
                                           int attempt) {
  if (!child->tryReap() && attempt < kReapLastAttempt) {
    if (attempt == kReapRekillAttempt) {
      child->sendSignalToGroup(SIGKILL);
      child->sendSignal(SIGKILL);
    }
    DelayedWorkQueue::shared().after(
        kReapInterval, [child, directory, attempt] { reapAndRemoveDirectory(child, directory, attempt + 1); });
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  if (!child->isReaped()) reapLate(child);
}

}  // namespace brelt
