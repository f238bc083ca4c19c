#include "providers/CLIUsageCommand.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/ContainerLocator.h"
#include "base/Text.h"
#include "providers/CLIUsageReport.h"
#include "providers/CLIUsageSafetyLatch.h"
#include "providers/ProcessRunner.h"

namespace brelt::CLIUsageCommand {
namespace {

constexpr std::string_view kLocale = "en_US.UTF-8";

std::error_code lastError() { return {errno, std::generic_category()}; }

/// The private working folder of one run: the system's temporary folder plus "brelt-cli-", this
/// process's id, "-" and a new UUID, mode 0700. The process id tells a later start whether the run
/// that made the folder can still be going on.
Result<std::filesystem::path, std::error_code> makePrivateDirectory() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return ec;
  auto directory = base / (std::string(runFolderPrefix) + std::to_string(getpid()) + "-" + makeUUIDString());
  if (mkdir(directory.c_str(), 0700) != 0) return lastError();
  // The umask may have taken bits away; the folder is the run's alone either way.
  if (chmod(directory.c_str(), 0700) != 0) {
    auto error = lastError();
    rmdir(directory.c_str());
    return error;
  }
  return directory;
}

void removeDirectory(const std::filesystem::path& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

/// Removes everything inside the folder open at `fd` and closes it. Links are removed, never
/// followed; every step goes through descriptors, so nothing outside the folder is reached.
void removeContents(int fd, int depth) {
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth >= 64) continue;
      const int inner = openat(dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) removeContents(inner, depth + 1);
      unlinkat(dirfd(folder), entry->d_name, AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(folder), entry->d_name, 0);
    }
  }
  closedir(folder);
}

/// The process id in a run folder's name: "brelt-cli-", decimal digits, "-" and a UUID.
std::optional<pid_t> runFolderOwner(std::string_view name) {
  if (!name.starts_with(runFolderPrefix)) return std::nullopt;
  name.remove_prefix(runFolderPrefix.size());
  const auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || !isUUIDString(name.substr(dash + 1))) return std::nullopt;
  return pid;
}

/// Moves a descriptor above 2, so that the child's dup2 onto 0, 1 or 2 can never be a no-op that
/// keeps close-on-exec (possible only when this process runs with a standard stream closed).
bool raiseAboveStandardStreams(int& fd) {
  if (fd > 2) return true;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  close(fd);
  fd = moved;
  return true;
}

struct OutputPipe {
  int readFD = -1;
  int writeFD = -1;
  void closeBoth() {
    if (readFD >= 0) close(readFD);
    if (writeFD >= 0) close(writeFD);
    readFD = writeFD = -1;
  }
};

/// Both ends close-on-exec, the read end non-blocking.
std::optional<OutputPipe> makeOutputPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  OutputPipe pipe{fds[0], fds[1]};
  if (!raiseAboveStandardStreams(pipe.readFD) || !raiseAboveStandardStreams(pipe.writeFD)) {
    pipe.closeBoth();
    return std::nullopt;
  }
  int flags = fcntl(pipe.readFD, F_GETFL);
  if (flags < 0 || fcntl(pipe.readFD, F_SETFL, flags | O_NONBLOCK) != 0) {
    pipe.closeBoth();
    return std::nullopt;
  }
  return pipe;
}

Environment childEnvironment(const Environment& environmentOverrides) {
  Environment overrides = environmentOverrides;
  overrides["LC_ALL"] = std::string(kLocale);
  overrides["LANG"] = std::string(kLocale);
  auto home = ContainerLocator::homeDirectoryURL().string();
  return ProcessSecurity::sanitizedEnvironment(ProcessSecurity::processEnvironment(), overrides,
                                               ProcessSecurity::defaultToolPaths(home));
}

Result<BridgeInboxEnvelope, Error> interpretUsageOutput(std::string_view output, BridgeProvider provider,
                                                        Date observedAt, CLIUsageSafetyLatch& latch) {
  auto parsed = CLIUsageReport::parseUsageOutput(output, provider, observedAt);
  switch (parsed.kind()) {
    case CLIUsageParseResult::Case::parsed:
      return *parsed.envelope();
    case CLIUsageParseResult::Case::invalidFormat:
      return Error::of(Failure::format);
    case CLIUsageParseResult::Case::spentTokens:
      latch.latch(provider);
      return Error::of(Failure::spentTokens);
  }
  return Error::of(Failure::format);
}

const Clock& wallClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace

std::string Error::description() const {
  switch (kind) {
    case Kind::failure:
      return std::string(rawValue(failure));
    case Kind::cancelled:
      return "cancelled";
    case Kind::fileSystem:
      return fileSystemError.message();
  }
  return {};
}

bool operator==(const Error& a, const Error& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Error::Kind::failure:
      return a.failure == b.failure;
    case Error::Kind::cancelled:
      return true;
    case Error::Kind::fileSystem:
      return a.fileSystemError == b.fileSystemError;
  }
  return false;
}

Result<std::string, Error> run(const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                               std::int64_t outputLimit, const Environment& environmentOverrides, bool requireZeroExit,
                               std::stop_token stopToken) {
  if (stopToken.stop_requested()) return Error::cancelled();
  if (!ProcessSecurity::isTrustedExecutable(executable)) return Error::of(Failure::launch);

  auto directory = makePrivateDirectory();
  if (!directory) return Error::fileSystem(directory.error());

  auto pipe = makeOutputPipe();
  if (!pipe) {
    removeDirectory(*directory);
    return Error::of(Failure::output);
  }

  ChildProcessOptions options;
  options.executable = executable;
  options.arguments = arguments;
  options.environment = childEnvironment(environmentOverrides);
  options.workingDirectory = directory->string();
  options.standardInput = ChildStdio::devNull();
  options.standardOutput = ChildStdio::from(pipe->writeFD);
  options.standardError = ChildStdio::devNull();
  options.ownProcessGroup = true;
  options.keepsDescendants = true;
  auto child = ChildProcess::spawn(options);
  if (!child) {
    pipe->closeBoth();
    removeDirectory(*directory);
    return Error::of(Failure::launch);
  }

  // Only the child holds the write end now, so the pipe ends when the child's group lets go of it.
  close(pipe->writeFD);
  pipe->writeFD = -1;

  ProcessRunner runner(*child, pipe->readFD, outputLimit, requireZeroExit, *directory);
  auto result = runner.start(timeout, std::move(stopToken));
  removeDirectory(*directory);
  return result;
}

void removeLeftoverRunFolders() {
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  const int baseFD = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFD < 0) return;
  DIR* folder = fdopendir(baseFD);
  if (folder == nullptr) {
    close(baseFD);
    return;
  }
  while (const dirent* entry = readdir(folder)) {
    const auto owner = runFolderOwner(entry->d_name);
    // A run of this process, or of a process that still exists, may still be using its folder.
    if (!owner || *owner == getpid()) continue;
    if (kill(*owner, 0) == 0 || errno != ESRCH) continue;
    // Only a real folder of this user: never a link, never another's.
    struct stat named {};
    if (fstatat(dirfd(folder), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(named.st_mode) || named.st_uid != geteuid()) continue;
    const int fd = openat(dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      close(fd);
      continue;
    }
    removeContents(fd, 0);
    unlinkat(dirfd(folder), entry->d_name, AT_REMOVEDIR);
  }
  closedir(folder);
}

std::vector<std::string> usageArguments(BridgeProvider provider) {
  switch (provider) {
    case BridgeProvider::claude:
      return {"--safe-mode",
              "--no-session-persistence",
              "--permission-mode",
              "dontAsk",
              "--tools",
              "",
              "--output-format",
              "json",
              "-p",
              "/usage"};
    case BridgeProvider::antigravity:
      return {"--output-format", "json", "--mode", "plan", "--sandbox", "--print-timeout", "30s", "--print", "/usage"};
  }
  return {};
}

Environment usageEnvironment(BridgeProvider provider) {
  switch (provider) {
    case BridgeProvider::claude:
      return {};
    case BridgeProvider::antigravity:
      return {{"AGY_CLI_DISABLE_AUTO_UPDATE", "true"}};
  }
  return {};
}

double defaultUsageTimeout(BridgeProvider provider) {
  switch (provider) {
    case BridgeProvider::claude:
      return claudeUsageTimeout;
    case BridgeProvider::antigravity:
      return antigravityUsageTimeout;
  }
  return claudeUsageTimeout;
}

Result<BridgeInboxEnvelope, Error> usage(BridgeProvider provider, const std::string& executablePath,
                                         std::optional<double> timeout, CLIUsageSafetyLatch& latch,
                                         std::stop_token stopToken) {
  return usage(provider, executablePath, timeout, latch, std::move(stopToken), wallClock());
}

Result<BridgeInboxEnvelope, Error> usage(BridgeProvider provider, const std::string& executablePath,
                                         std::optional<double> timeout, CLIUsageSafetyLatch& latch,
                                         std::stop_token stopToken, const Clock& clock) {
  // The latch is consulted once, before the first run; a retry does not ask again.
  if (latch.isLatched(provider)) return Error::of(Failure::spentTokens);

  const auto arguments = usageArguments(provider);
  const auto environment = usageEnvironment(provider);
  Date observedAt = clock.now();
  auto first = run(executablePath, arguments, timeout.value_or(defaultUsageTimeout(provider)), usageOutputLimit,
                   environment, true, stopToken);
  if (first) return interpretUsageOutput(*first, provider, observedAt, latch);

  // `agy` sometimes stalls on its first start; one more run usually answers.
  if (provider == BridgeProvider::antigravity && first.error().is(Failure::timeout)) {
    if (stopToken.stop_requested()) return Error::cancelled();
    Date retryObservedAt = clock.now();
    auto retry = run(executablePath, arguments, timeout.value_or(antigravityRetryTimeout), usageOutputLimit,
                     environment, true, stopToken);
    if (retry) return interpretUsageOutput(*retry, provider, retryObservedAt, latch);
    return retry.error();
  }
  return first.error();
}

}  // namespace brelt::CLIUsageCommand
