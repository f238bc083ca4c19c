/*
 * Drives the sign-in of the `claude` CLI by running its `auth` commands and turning the results
 * into states the application can show. Each operation first looks up the executable and gives up
 * early when there is none. Status and sign-out go through the shared command runner, whereas
 * sign-in spawns its own child, because it hands the process to the caller and may last minutes.
 * That path opens two pipes, spawns, closes the write ends here, then drains the output until
 * exit, cancellation or deadline. No state is kept between calls.
 */
#include "providers/ClaudeAuthChecker.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <utility>

#include "base/AccountHasher.h"
#include "base/ContainerLocator.h"
#include "base/PipeReader.h"
#include "base/Text.h"
#include "providers/CLIUsageCommand.h"
#include "providers/CancelSignal.h"
#include "providers/ChildReaper.h"
#include "providers/ToolLaunchSupport.h"

namespace brelt::ClaudeAuthChecker {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kProvider = "anthropic";
/// After the termination request a sign-in child gets this long before SIGKILL.
constexpr double kTerminateGrace = 0.3;

// For the outcomes without a connected account: the fingerprints and the plan label stay absent.
ClaudeAuthCheckResult withState(ProviderAuthState state) {
  return ClaudeAuthCheckResult{std::move(state), {}, {}, {}, {}};
}

std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = trimmingWhitespaceAndNewlines(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// ---- the sign-in child ----

/// Both ends of a pipe, close-on-exec; the write end goes to the child.
struct ChildPipe {
  int readFD = -1;
  int writeFD = -1;

  // On failure the members keep whatever was opened, and the destructor closes it, so a caller can
  // simply return.
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    readFD = raise(fds[0]);
    writeFD = raise(fds[1]);
    return readFD >= 0 && writeFD >= 0;
  }
  void closeWriteEnd() {
    if (writeFD >= 0) close(writeFD);
    writeFD = -1;
  }
  /// Hands the read end over to the caller.
  int takeReadEnd() { return std::exchange(readFD, -1); }
  ~ChildPipe() {
    if (readFD >= 0) close(readFD);
    closeWriteEnd();
  }

 private:
  /// Above 2, so that the child's dup2 onto a standard stream is never a no-op.
  static int raise(int fd) {
    // pipe2 hands out 0, 1 or 2 when this process runs with a standard stream closed.
    // ChildProcess::spawn refuses such descriptors with EBADF, so they are moved to 3 or higher.
    if (fd < 0 || fd > 2) return fd;
    // A plain duplicate would lose close-on-exec, and the pipe end could leak into other children.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
  }
};

/// Stops a child that is still running, with everything in its group: the termination request, a
/// short grace, then SIGKILL. The child is reaped here, or in the background if it does not die.
void stopChild(const std::shared_ptr<ChildProcess>& child) {
  // A child that has already ended is only reaped; no signal is sent.
  if (child->tryReap()) return;
  if (child->stop(kTerminateGrace)) return;
  reapInBackground(child);
}

/// Waits until the child exits, `deadline` passes or `wakeup` is raised, draining (and dropping)
/// what the child writes. True when the child exited.
bool waitForExit(ChildProcess& child, PipeReader& output, const CancelSignal& wakeup,
                 SteadyClock::time_point deadline) {
  // Both descriptors only shorten the wait; the loop decides by asking the child and the signal
  // again. Draining matters because a child that fills a pipe nobody reads would block in its
  // write and not exit.
  output.watch(wakeup.fd());
  output.watch(child.exitDescriptor());
  while (true) {
    // Asked before the cancellation and the deadline, so a child that has ended by then still
    // counts as exited. This does not reap it; the caller must.
    if (child.peekExit()) return true;
    if (wakeup.isRaised()) return false;
    // Rounded up, so that 0.4 ms left becomes a wait of 1 ms instead of an early time-out.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    // Without a process descriptor (or a wake-up descriptor) the state is looked at every 0.1 s.
    output.wait(static_cast<int>(std::min<long long>(left, 100)));
  }
}

// ---- the Terminal launcher ----

std::string launcherScript(std::string_view executablePath, ResolvedAppLanguage language) {
  return terminalLauncherScript(
      text(language, "Claude Code (claude) 사용량 자동 수신 안내",
           "Receiving Claude Code (claude) usage automatically"),
      {text(language, "1. 구독 계정으로 로그인하면 Brelt이 설정한 주기로 공유 한도를 조회합니다.",
            "1. Sign in with your subscription account and Brelt reads the shared limits on schedule."),
       text(language, "2. 이 터미널에서도 직접 사용량을 보려면 /usage 를 입력하세요.",
            "2. To see the usage in this terminal too, type /usage."),
       text(language, "3. 확인을 마치면 Ctrl+D를 눌러 종료하세요.", "3. When you are done, press Ctrl+D to quit.")},
      executablePath);
}

}  // namespace

RawAuthStatus RawAuthStatus::decodeJson(const json::ObjectReader& r) {
  RawAuthStatus status;
  status.loggedIn = r.optional<bool>("loggedIn");
  status.authMethod = r.optional<std::string>("authMethod");
  status.apiProvider = r.optional<std::string>("apiProvider");
  status.email = r.optional<std::string>("email");
  status.orgId = r.optional<std::string>("orgId");
  status.subscriptionType = r.optional<std::string>("subscriptionType");
  return status;
}

std::optional<std::string> findExecutable(const std::optional<std::string>& configuredPath,
                                          const FileManager& fileManager) {
  const std::string home = fileManager.homeDirectoryForCurrentUser().string();
  return lookUpExecutable(configuredPath,
                          {home + "/.local/bin/claude", "/opt/homebrew/bin/claude", "/usr/local/bin/claude",
                           home + "/.npm-global/bin/claude"},
                          fileManager);
}

Environment environmentOverrides(const std::optional<std::string>& configDirectory) {
  if (!configDirectory || configDirectory->empty()) return {};
  return {{"CLAUDE_CONFIG_DIR", *configDirectory}};
}

ClaudeAuthCheckResult checkStatus(const std::optional<std::string>& configuredPath,
                                  const std::optional<std::string>& configDirectory, std::stop_token stopToken) {
  auto executable = findExecutable(configuredPath);
  if (!executable) return withState(ProviderAuthState::cliNotInstalled());
  // The CLI answers a signed-out status with exit status 1 and the same JSON: the status is ignored.
  auto output = CLIUsageCommand::run(*executable, {"auth", "status", "--json"}, statusTimeout, outputLimit,
                                     environmentOverrides(configDirectory), false, std::move(stopToken));
  if (!output) {
    if (output.error().is(CLIUsageCommand::Failure::timeout)) {
      return withState(ProviderAuthState::error(std::string(timeoutCode)));
    }
    return withState(ProviderAuthState::error(std::string(execFailedCode)));
  }
  return parseStatus(*output);
}

ClaudeAuthCheckResult parseStatus(std::string_view bytes) {
  auto decoded = json::decode<RawAuthStatus>(bytes);
  if (!decoded) return withState(ProviderAuthState::error(std::string(parseErrorCode)));
  const RawAuthStatus& status = *decoded;
  // An answer without loggedIn counts as signed out, not as a parse error.
  if (!status.loggedIn.value_or(false)) return withState(ProviderAuthState::loggedOut());

  // The fallback looks at absence only. With authMethod missing and apiProvider "x" the state is
  // nonSubscription("x"), but an authMethod that is present and empty is used as it is.
  std::string method = status.authMethod.value_or(status.apiProvider.value_or("unknown"));
  if (method != "claude.ai") return withState(ProviderAuthState::nonSubscription(method));

  ClaudeAuthCheckResult result;
  auto identifier = nonEmptyTrimmed(status.email);
  // A blank e-mail address such as "  " is treated as missing. When the organisation id is blank
  // too, the state is still a connected subscription, just without fingerprints.
  if (!identifier) identifier = nonEmptyTrimmed(status.orgId);
  if (identifier) {
    // All the fingerprints come from the same trimmed identifier, so they describe one account.
    result.accountFingerprint = AccountHasher::fingerprint(kProvider, *identifier);
    result.legacyAccountFingerprint = AccountHasher::legacyFingerprint(kProvider, *identifier);
    result.syncFingerprint = AccountHasher::syncFingerprint(kProvider, *identifier);
  }
  result.planLabel = nonEmptyTrimmed(status.subscriptionType);
  result.authState = ProviderAuthState::connectedSubscription(result.planLabel);
  return result;
}

bool signIn(const std::optional<std::string>& configuredPath, const std::optional<std::string>& configDirectory,
            const std::function<void(std::shared_ptr<ChildProcess>)>& onProcessCreated, std::stop_token stopToken,
            double timeout) {
  auto executable = findExecutable(configuredPath);
  if (!executable) return false;

  // The pipes close themselves on each early return below, until their read ends are handed to the
  // reader.
  ChildPipe out, err;
  if (!out.open() || !err.open()) return false;

  ChildProcessOptions options;
  options.executable = *executable;
  options.arguments = {"auth", "login", "--claudeai"};
  options.environment = ProcessSecurity::sanitizedEnvironment(
      ProcessSecurity::processEnvironment(), environmentOverrides(configDirectory),
      ProcessSecurity::defaultToolPaths(ContainerLocator::homeDirectoryURL().string()));
  options.standardInput = ChildStdio::inherit();
  options.standardOutput = ChildStdio::from(out.writeFD);
  options.standardError = ChildStdio::from(err.writeFD);
  // Its own group, so that stopping it reaches its helpers too. Not keeping its descendants: the
  // browser it may open belongs to the person and outlives the sign-in.
  options.ownProcessGroup = true;
  auto spawned = ChildProcess::spawn(options);
  if (!spawned) return false;
  std::shared_ptr<ChildProcess> child = *spawned;

  // While this process kept a write end open, the reader would see no end of file after the child
  // closed its own.
  out.closeWriteEnd();
  err.closeWriteEnd();
  PipeReader output;
  // Taking an end leaves -1 in the pipe, so its destructor does not close a descriptor that now
  // belongs to the reader.
  output.add(out.takeReadEnd());
  output.add(err.takeReadEnd());
  // Runs on this thread before the draining and the time-out begin, so a slow callback delays
  // both.
  if (onProcessCreated) onProcessCreated(child);

  // Must be declared before the stop callback: locals are destroyed in reverse order, so the
  // callback is unregistered before the signal it refers to goes away. If a stop was already
  // requested, the callback runs at once in its constructor and the wait below ends on its first
  // pass, unless the child has exited.
  CancelSignal wakeup;
  std::stop_callback onCancel(stopToken, [&wakeup] { wakeup.raise(); });
  // NaN would pass through clamp unchanged and has no meaningful conversion to clock ticks, so it
  // becomes 0. The upper bound of 365 days keeps a huge or infinite time-out within the clock's
  // range; a negative one becomes 0.
  double bounded = std::isnan(timeout) ? 0.0 : std::clamp(timeout, 0.0, 31'536'000.0);
  auto deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(bounded));

  if (waitForExit(*child, output, wakeup, deadline)) {
    // waitForExit only peeked, and exitStatus() is filled by the reap alone. If the status was
    // lost to another wait it stays absent and the sign-in counts as failed, whereas the
    // placeholder from peekExit would look like success.
    child->tryReap();
    auto status = child->exitStatus();
    return status && status->exitedNormally && status->status == 0;
  }
  stopChild(child);
  return false;
}

bool signOut(const std::optional<std::string>& configuredPath, const std::optional<std::string>& configDirectory,
             std::stop_token stopToken) {
  auto executable = findExecutable(configuredPath);
  if (!executable) return false;
  // Unlike the status query, this run passes true for the flag that requires a zero exit, so a
  // failing logout comes back as an error.
  auto output = CLIUsageCommand::run(*executable, {"auth", "logout"}, signOutTimeout, outputLimit,
                                     environmentOverrides(configDirectory), true, std::move(stopToken));
  return output.ok();
}

Result<Path, ClaudeLauncherError> writeTerminalLauncher(const std::string& executablePath, const Path& directory,
                                                        ResolvedAppLanguage language) {
  // Checked before anything is written, so a refused path leaves no script behind that would run
  // it.
  if (!ProcessSecurity::isTrustedExecutable(executablePath)) {
    return ClaudeLauncherError(ProcessSecurityError::untrustedExecutable(executablePath));
  }
  Path file = directory / std::string(terminalLauncherFileName);
  // The script needs its execute bit to be started from the Terminal, and only its owner gets
  // access.
  auto written = AtomicFileIO::writeAtomically(launcherScript(executablePath, language), file, 0700, 0700);
  if (!written) return ClaudeLauncherError(written.error());
  return file;
}

}  // namespace brelt::ClaudeAuthChecker
