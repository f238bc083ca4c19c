#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "providers/CodexClientError.h"

namespace brelt {

/// The line channel to one `codex app-server` child: JSON messages one per line over its standard
/// streams. It knows nothing of the messages; the client builds and reads them.
class CodexTransport {
 public:
  /// The bytes of one complete, non-empty line, without its line feed (a carriage return before it
  /// stays). Called on a thread of the transport, never while it holds its lock.
  using LineHandler = std::function<void(std::string line)>;
  /// The child's termination status: its exit code, or the number of the signal that ended it.
  /// Called once per child that exits, also one that `stop()` ended, and also when the transport
  /// is gone.
  using TerminationHandler = std::function<void(std::int32_t status)>;

  virtual ~CodexTransport() = default;

  /// Stops any previous child, then starts `executablePath` with the single argument "app-server".
  /// Fails with `launchFailed` when the path is not a trusted executable or the child cannot start.
  [[nodiscard]] virtual Result<Ok, CodexError> start(const std::string& executablePath, LineHandler onLine,
                                                     TerminationHandler onTermination) = 0;

  /// Writes one message, adding a line feed unless it already ends with one. Fails with
  /// `transportClosed` when no child is attached, else with the write's error.
  [[nodiscard]] virtual Result<Ok, CodexError> send(std::string_view message) = 0;

  /// Detaches and ends the child (SIGTERM, SIGKILL 0.5 s later if it is still there). Never fails;
  /// does nothing without a child.
  virtual void stop() = 0;

  /// Whether a child is attached and still running.
  [[nodiscard]] virtual bool isRunning() const = 0;
};

}  // namespace brelt
