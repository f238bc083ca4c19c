#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/BridgePathPolicy.h"
#include "bridge/BridgeArguments.h"

namespace brelt::OriginalCommandRunner {

/// How long the original command may run before it is stopped.
inline constexpr int kTimeoutMilliseconds = 5000;
/// Between the termination request and SIGKILL.
inline constexpr int kKillGraceMilliseconds = 200;

/// Runs the person's original status-line command recorded for the provider through "/bin/sh -c",
/// with the sanitised environment, the same standard input bytes, and this process's standard
/// output and error. Returns its exit status (128 plus the signal number when a signal ended it), or
/// 0 when nothing ran (no provider, no safe owned state file, no recorded command, a refused
/// command, a failed start) or when it was still running after 5 s and was stopped with everything
/// it started. While the command runs, SIGTERM, SIGINT and SIGHUP sent to this program (unless
/// ignored) are passed on to the command's process group; what is left of the group a second later
/// is killed (SIGKILL), and once the group has gone this program ends by the signal. It must be
/// called before this program starts any thread. `invocationPath` is this program's argv[0].
[[nodiscard]] int runOriginalCommand(const BridgeArguments& arguments, const BridgePathPolicy::ResolvedPaths& paths,
                                     std::shared_ptr<const std::string> input,
                                     const std::optional<std::string>& invocationPath);

/// Writes `input` to `fd` and closes `fd`; stops early when the reader has gone. What fits into the
/// pipe is written at once without blocking; the rest is written by a detached thread. Nobody waits
/// for the thread: the program may exit while it is still blocked writing.
void forwardInput(std::shared_ptr<const std::string> input, int fd);

}  // namespace brelt::OriginalCommandRunner
