#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "providers/CodexTransport.h"

namespace brelt {

struct OwnedDescriptor;

/// The transport over a real child process, started by `ChildProcess` under the sanitised
/// environment in a process group of its own that keeps its descendants. Each child gets a watcher
/// thread of its own that reads its standard output (cut into lines), drains its standard error,
/// notices its exit through a pidfd, reaps exactly that child and, after a stop, sends SIGTERM and
/// the delayed SIGKILL to it and everything it started. The watcher holds the transport weakly: bytes
/// that arrive after the transport is gone are dropped, and its termination is still reported.
///
/// Create it with `make()`; releasing the last reference stops the child. Any thread.
class ProcessCodexTransport final : public CodexTransport, public std::enable_shared_from_this<ProcessCodexTransport> {
 public:
  /// An unfinished line longer than this is dropped, up to and including its line feed.
  static constexpr std::size_t kMaxBufferedBytes = 4'194'304;
  /// Time between SIGTERM and SIGKILL after `stop()`.
  static constexpr double kKillDelaySeconds = 0.5;

  [[nodiscard]] static std::shared_ptr<ProcessCodexTransport> make();
  ~ProcessCodexTransport() override;
  ProcessCodexTransport(const ProcessCodexTransport&) = delete;
  ProcessCodexTransport& operator=(const ProcessCodexTransport&) = delete;

  [[nodiscard]] Result<Ok, CodexError> start(const std::string& executablePath, LineHandler onLine,
                                             TerminationHandler onTermination) override;
  [[nodiscard]] Result<Ok, CodexError> send(std::string_view message) override;
  void stop() override;
  [[nodiscard]] bool isRunning() const override;

  struct Child;  // one started child; shared with its watcher thread

 private:
  friend struct ChildWatcher;

  ProcessCodexTransport() = default;

  /// Appends a chunk of `child`'s standard output and returns the lines it completed; nothing
  /// when `child` is no longer the attached one.
  std::vector<std::string> splitLines(const Child& child, std::string_view chunk);
  /// The child exited: detaches it (and lets go of its standard input) when it is still the
  /// attached one.
  void detachExitedChild(const Child& child);

  mutable std::mutex lock_;
  std::shared_ptr<Child> process_;
  std::shared_ptr<OwnedDescriptor> stdinHandle_;
  std::string buffer_;
  /// An unfinished line outgrew the buffer: its bytes are dropped up to its line feed.
  bool discardingLine_ = false;
};

}  // namespace brelt
