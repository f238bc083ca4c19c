#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <utility>

#include "base/AccountHasher.h"
#include "base/ContainerLocator.h"
#include "base/PipeReader.h"
#include "base/Text.h"
#include "providers/CancelSignal.h"
#include "providers/ChildReaper.h"
#include "providers/GoogleAntigravityManager.h"

namespace brelt {

void BoundedOutput::append(std::string_view bytes) {
  std::lock_guard guard(lock_);
  if (data_.size() >= limit_) return;
  data_.append(bytes.substr(0, limit_ - data_.size()));
}

std::string BoundedOutput::data() const {
  std::lock_guard guard(lock_);
  return data_;
}

std::optional<std::string> BoundedOutput::lastNonEmptyLine() const {
  std::string captured = data();
  if (!isValidUTF8(captured)) return std::nullopt;
  std::optional<std::string> last;
  std::size_t start = 0;
  while (start <= captured.size()) {
    std::size_t end = captured.find('\n', start);
    if (end == std::string::npos) end = captured.size();
    auto line = trimmingWhitespaceAndNewlines(std::string_view(captured).substr(start, end - start));
    if (!line.empty()) last = std::move(line);
    start = end + 1;
  }
  return last;
}

namespace GoogleAntigravityManager {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kPollIntervalMs = 100;
constexpr double kTerminateGrace = 0.3;

/// A child's output pipe, both ends close-on-exec, feeding a capture of its first bytes.
struct CapturePipe {
  int readFD = -1;
  int writeFD = -1;
  BoundedOutput output{installOutputLimit};

  bool create() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    readFD = fds[0];
    writeFD = fds[1];
    return true;
  }
  void closeWriteEnd() {
    if (writeFD >= 0) close(writeFD);
    writeFD = -1;
  }
  /// Hands the read end to `reader`, which feeds the capture.
  void readWith(PipeReader& reader) {
    reader.add(std::exchange(readFD, -1), [this](std::string_view bytes) { output.append(bytes); });
  }
  ~CapturePipe() {
    if (readFD >= 0) close(readFD);
    closeWriteEnd();
  }
};

Path temporaryFolderBase() {
  std::error_code error;
  Path base = std::filesystem::temp_directory_path(error);
  if (error || base.empty()) return "/tmp";
  return base;
}

void removeFolder(const Path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

/// Stops the child and everything it started: the termination request to its group and the
/// descendants it kept, a grace (skipped after a cancellation), then SIGKILL to what is left. The
/// group id stays reserved until the child is reaped, so the group signals cannot reach another
/// process.
void stopChildGroup(const std::shared_ptr<ChildProcess>& child, bool cancelled) {
  if (!child->stop(cancelled ? 0.0 : kTerminateGrace)) reapInBackground(child);
}

std::int64_t wholeSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return static_cast<std::int64_t>(std::min(seconds, 9.0e15));
}

/// One run: folder, script, child, wait, clean-up. Returns the captured standard output.
Result<std::string, AntigravityInstallError> runInstallScript(const VerifiedInstallScript& script,
                                                              double timeoutSeconds,
                                                              const ProcessCreatedHandler& onProcessCreated,
                                                              std::stop_token stopToken,
                                                              const FileManager& fileManager) {
  using Failure = GoogleAntigravityError::InstallFailure;
  const Path folder = temporaryFolderBase() / (std::string(installFolderPrefix) + makeUUIDString());
  if (auto made = AtomicFileIO::ensureDirectoryExists(folder, 0700); !made)
    return AntigravityInstallError(made.error());
  const Path scriptPath = folder / "install.sh";
  if (auto written = AtomicFileIO::writeAtomically(script.data, scriptPath, 0600, 0700); !written) {
    removeFolder(folder);
    return AntigravityInstallError(written.error());
  }

  // The pipes close (their destructors) before the folder goes, on every way out.
  struct FolderGuard {
    Path folder;
    ~FolderGuard() { removeFolder(folder); }
  } folderGuard{folder};
  CapturePipe out, err;
  if (!out.create() || !err.create()) return AntigravityInstallError(InstallLaunchError{errno});

  ChildProcessOptions options;
  options.executable = "/bin/bash";
  options.arguments = {"--noprofile", "--norc", scriptPath.string()};
  options.workingDirectory = folder.string();
  options.environment = ProcessSecurity::sanitizedEnvironment(
      ProcessSecurity::processEnvironment(), {},
      ProcessSecurity::defaultToolPaths(ContainerLocator::homeDirectoryURL(fileManager).string()));
  // Nothing of Brelt's own input: a script that asks a question gets the end of its input.
  options.standardInput = ChildStdio::devNull();
  options.standardOutput = ChildStdio::from(out.writeFD);
  options.standardError = ChildStdio::from(err.writeFD);
  options.ownProcessGroup = true;
  options.keepsDescendants = true;
  auto spawned = ChildProcess::spawn(options);
  if (!spawned) return AntigravityInstallError(InstallLaunchError{spawned.error()});
  std::shared_ptr<ChildProcess> child = *spawned;
  out.closeWriteEnd();
  err.closeWriteEnd();
  // Declared after the pipes, so that it closes the read ends before the captures go.
  PipeReader reader;
  out.readWith(reader);
  err.readWith(reader);
  if (onProcessCreated) onProcessCreated(child);

  CancelSignal wakeup;
  std::stop_callback onCancel(stopToken, [&wakeup] { wakeup.raise(); });
  const double bounded = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, 31'536'000.0) : 0.0;
  const auto deadline =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(bounded));

  reader.watch(wakeup.fd());
  reader.watch(child->exitDescriptor());
  std::optional<ChildExitStatus> ended;
  while (true) {
    reader.readAvailable();
    ended = child->peekExit();
    if (ended || wakeup.isRaised()) break;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) break;
    reader.wait(static_cast<int>(std::min<long long>(left, kPollIntervalMs)));
  }

  if (!ended) {
    stopChildGroup(child, wakeup.isRaised());
    return AntigravityInstallError(
        GoogleAntigravityError::installFailed(Failure::timedOut(wholeSeconds(timeoutSeconds))));
  }
  child->tryReap();
  reader.readAvailable();
  int status = ended->reapedElsewhere ? -1 : ended->status;
  if (status != 0) {
    return AntigravityInstallError(
        GoogleAntigravityError::installFailed(Failure::scriptFailed(err.output.lastNonEmptyLine(), status)));
  }
  std::string captured = out.output.data();
  if (!isValidUTF8(captured)) captured.clear();
  return captured;
}

}  // namespace

Result<std::string, AntigravityInstallError> executeVerifiedInstallScript(
    const VerifiedInstallScript& script, double timeoutSeconds, bool discoverAfterInstall,
    const ProcessCreatedHandler& onProcessCreated, std::stop_token stopToken, const FileManager& fileManager) {
  if (AccountHasher::sha256Hex(script.data) != script.sha256Hex) {
    return AntigravityInstallError(
        GoogleAntigravityError::invalidInstallScript(GoogleAntigravityError::ScriptProblem::integrityMismatch()));
  }
  auto output = runInstallScript(script, timeoutSeconds, onProcessCreated, std::move(stopToken), fileManager);
  if (!output || !discoverAfterInstall) return output;
  // Only the fixed search list counts after an install: a configured path is not trusted here.
  auto found = discoverAgyExecutable(std::nullopt, fileManager);
  if (!found) return AntigravityInstallError(GoogleAntigravityError::cliNotInstalledAfterScript());
  return *found;
}

Result<std::string, AntigravityInstallError> installOfficialAgyCLI(const ProcessCreatedHandler& onProcessCreated,
                                                                   std::stop_token stopToken) {
  auto script = fetchAndVerifyInstallScript(officialInstallScriptURL(), maxInstallScriptBytes, stopToken);
  if (!script) return script.error();
  return executeVerifiedInstallScript(*script, installTimeoutSeconds, true, onProcessCreated, std::move(stopToken));
}

}  // namespace GoogleAntigravityManager
}  // namespace brelt
