#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/BridgeInboxEnvelope.h"
#include "base/Date.h"
#include "base/Enum.h"
#include "base/ProcessSecurity.h"
#include "base/Result.h"

namespace brelt {

class CLIUsageSafetyLatch;

/// Short, confined runs of the outside CLIs (`claude`, `agy`) and their `/usage` reads.
///
/// The operations block the calling thread until the child is done (at most the time-out) and are
/// meant to be offloaded to a worker thread by asynchronous callers; cancelling the caller is
/// passed in as a stop token. Any thread; several runs may proceed at once.
namespace CLIUsageCommand {

/// The failures of the short CLI runs. The raw values are the diagnostic words the controller
/// builds its failure codes from.
enum class Failure { launch, timeout, output, exit, format, spentTokens };

/// What a run or a `/usage` read ends with when it returns no output: one of the failures, the
/// cancellation of the caller, or the file system's error when the private working folder could
/// not be made.
struct Error {
  enum class Kind { failure, cancelled, fileSystem };

  Kind kind = Kind::failure;
  Failure failure = Failure::launch;  // kind failure
  std::error_code fileSystemError;    // kind fileSystem

  [[nodiscard]] static Error of(Failure f) { return {Kind::failure, f, {}}; }
  [[nodiscard]] static Error cancelled() { return {Kind::cancelled, Failure::launch, {}}; }
  [[nodiscard]] static Error fileSystem(std::error_code code) { return {Kind::fileSystem, Failure::launch, code}; }

  [[nodiscard]] bool is(Failure f) const { return kind == Kind::failure && failure == f; }
  [[nodiscard]] bool isCancelled() const { return kind == Kind::cancelled; }
  /// The failure's raw value, "cancelled", or the file system's message (for logs and tests).
  [[nodiscard]] std::string description() const;

  friend bool operator==(const Error& a, const Error& b);
};

/// Every `/usage` read returns at most this many bytes.
inline constexpr std::int64_t usageOutputLimit = 1'048'576;
/// Time-outs of `/usage`, in seconds: each CLI's default, and the one retry of `agy` after its
/// first run timed out (when the caller gave no time-out).
inline constexpr double claudeUsageTimeout = 20.0;
inline constexpr double antigravityUsageTimeout = 35.0;
inline constexpr double antigravityRetryTimeout = 20.0;

/// Runs `executable` with `arguments` (without the program name) and returns everything it wrote to
/// its standard output.
///
/// The executable must pass the trusted-executable test. The child runs in an empty private folder
/// (mode 0700, removed afterwards, named with `runFolderPrefix`) under the system's temporary folder, with standard
/// input and standard error on /dev/null, in a process group of its own, and with the sanitised environment of this
/// process plus `environmentOverrides`, where LC_ALL and LANG are always "en_US.UTF-8". The run ends at the first of:
/// the child's exit (output read so far returned; with `requireZeroExit` anything but a normal exit with status 0 is
/// `exit`), `timeout` seconds
/// (`timeout`), more than `outputLimit` bytes or a read error (`output`, the bytes are dropped), or
/// `stopToken` (cancelled). Whatever ends it, the child's group is killed and the child reaped,
/// partly in the background after this returns: an exited child's group gets SIGTERM at once and
/// SIGKILL half a second later; a child still running is killed at once.
[[nodiscard]] Result<std::string, Error> run(const std::string& executable, const std::vector<std::string>& arguments,
                                             double timeout, std::int64_t outputLimit,
                                             const Environment& environmentOverrides, bool requireZeroExit,
                                             std::stop_token stopToken = {});

/// Start of the name of a run's private folder in the system's temporary folder; the rest is the
/// id of the process that made it, "-" and a UUID.
inline constexpr std::string_view runFolderPrefix = "brelt-cli-";

/// Removes the private folders that runs of an earlier Brelt left in the temporary folder when that
/// Brelt was killed: only folders of this user, named as runs name them, whose process no longer
/// exists; links are neither followed nor removed.
void removeLeftoverRunFolders();

/// The `/usage` arguments of a CLI, after the executable.
[[nodiscard]] std::vector<std::string> usageArguments(BridgeProvider provider);
/// The environment a CLI's `/usage` run adds (the runner sets the locale on top).
[[nodiscard]] Environment usageEnvironment(BridgeProvider provider);
/// 20 s for `claude`, 35 s for `agy`.
[[nodiscard]] double defaultUsageTimeout(BridgeProvider provider);

/// Reads the current limits of a CLI through its own `/usage` command, in print mode with JSON
/// output, and parses them into an envelope observed when the run started.
///
/// A provider that `latch` holds fails with `spentTokens` at once, without starting anything; an
/// output that shows spent tokens latches the provider and fails with `spentTokens`; an output that
/// is no usage report fails with `format`. `timeout` (absent for the provider's default) bounds
/// each run; an `agy` run that timed out is run once more (with `timeout`, or 20 s when absent),
/// unless the caller was cancelled meanwhile. Every other error of `run` is returned as it is.
[[nodiscard]] Result<BridgeInboxEnvelope, Error> usage(BridgeProvider provider, const std::string& executablePath,
                                                       std::optional<double> timeout, CLIUsageSafetyLatch& latch,
                                                       std::stop_token stopToken = {});
/// The same, with the observation times taken from `clock`.
[[nodiscard]] Result<BridgeInboxEnvelope, Error> usage(BridgeProvider provider, const std::string& executablePath,
                                                       std::optional<double> timeout, CLIUsageSafetyLatch& latch,
                                                       std::stop_token stopToken, const Clock& clock);

}  // namespace CLIUsageCommand

template <>
struct EnumTraits<CLIUsageCommand::Failure> {
  using F = CLIUsageCommand::Failure;
  static constexpr std::array<std::pair<F, std::string_view>, 6> cases{{{F::launch, "launch"},
                                                                        {F::timeout, "timeout"},
                                                                        {F::output, "output"},
                                                                        {F::exit, "exit"},
                                                                        {F::format, "format"},
                                                                        {F::spentTokens, "spent_tokens"}}};
};

}  // namespace brelt
