// Tessgate: the status-line command that Claude Code and the Antigravity CLI run on every
// status-line update. It turns the document on standard input into one inbox envelope for Brelt
// and then runs the person's original status-line command with the same input. It never writes
// to standard output itself, and to standard error only that a reading found no room (a full inbox
// or a full disk) and was not kept; any other failure is silent: what the CLI shows is what the
// original command prints. It runs on every update, so it reads its input once, starts no more
// than one child and keeps nothing in memory between runs.
//
// Exit status: 1 when a given path is not one of Brelt's own locations (nothing is read, written
// or run); the original command's exit code when it ended within 5 s, or 128 plus the signal
// number when a signal ended it (as a shell reports it: 143 for SIGTERM, 137 for SIGKILL); 0 when
// there is no provider, no trusted record of an original command, a refused command, a command that
// could not be started, or one still running after 5 s (then stopped with everything it started).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "base/BridgePathPolicy.h"
#include "base/ContainerLocator.h"
#include "base/Date.h"
#include "bridge/BridgeArguments.h"
#include "bridge/BridgeObservationWriter.h"
#include "bridge/OriginalCommandRunner.h"

namespace brelt {
namespace {

constexpr std::size_t kMaxInputBytes = 2'097'152;
constexpr std::size_t kReadChunkBytes = 65'536;
// A CLI writes its status-line document at once; one that keeps the pipe open must not keep the
// person's status line waiting.
constexpr int kInputDeadlineMilliseconds = 2'000;

int millisecondsUntil(const timespec& deadline) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long left = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1'000'000;
  return left <= 0 ? 0 : static_cast<int>(left);
}

// A CLI may start the program with a standard descriptor closed; the pipe or files opened later
// must not take its number, or the child would get them as its standard input or output.
void ensureStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);  // inherited on purpose: it stands in for fd
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

void setSignalDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// At most kMaxInputBytes, in chunks of at most kReadChunkBytes, for at most
// kInputDeadlineMilliseconds; whatever lies beyond stays unread.
// The chunk lives in zero-initialised static storage, so that only the pages a read fills are
// ever touched: a status-line document is a few kilobytes.
std::string readStandardInput() {
  static char chunk[kReadChunkBytes];
  std::string input;
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kInputDeadlineMilliseconds / 1000;
  while (input.size() < kMaxInputBytes) {
    pollfd watched{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&watched, 1, millisecondsUntil(deadline));
    if (ready == 0) break;  // the deadline passed: go on with what came
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const std::size_t wanted = std::min(kReadChunkBytes, kMaxInputBytes - input.size());
    const ssize_t n = ::read(STDIN_FILENO, chunk, wanted);
    if (n > 0) {
      input.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      continue;  // a non-blocking input that poll took for ready: wait again
    } else {
      break;
    }
  }
  return input;
}

Path temporaryDirectory() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] == '/' ? Path(folder) : Path("/tmp");
}

}  // namespace
}  // namespace brelt

int main(int argc, char** argv) {
  using namespace brelt;
  // A write to a pipe whose reader has gone fails with EPIPE instead of ending the program. The
  // default SIGCHLD action keeps the child waitable even when the CLI left it ignored.
  setSignalDisposition(SIGPIPE, SIG_IGN);
  setSignalDisposition(SIGCHLD, SIG_DFL);
  ensureStandardDescriptors();

  const std::span<const char* const> argumentList(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  const BridgeArguments arguments = BridgeArguments::parse(argumentList);

  // Only Brelt's own locations are accepted; anything else ends the run before input is read. The
  // CLI may run with another XDG_DATA_HOME than Brelt did: the folder of the state file that Brelt
  // wrote into the command is Brelt's when it is a folder of this user's named as Brelt's.
  Path appSupportDirectory = ContainerLocator::appSupportDirectoryURL();
  if (arguments.stateFileURL) {
    if (auto own = BridgePathPolicy::ownDataDirectory(*arguments.stateFileURL)) appSupportDirectory = *own;
  }
  const auto paths = BridgePathPolicy::resolveValidatedPaths(arguments.inboxDirectory, arguments.stateFileURL,
                                                             arguments.bridgeStateDirectory, appSupportDirectory,
                                                             temporaryDirectory(), /*allowTemporaryDirectory=*/false);
  if (!paths) return 1;

  auto input = std::make_shared<const std::string>(readStandardInput());
  // Nothing goes through a link (or another's folder) in place of Brelt's folder: no envelope, no
  // bridge state, no key. Brelt says so itself; the person's own status line still runs.
  if (ContainerLocator::checkAppSupportDirectory(appSupportDirectory)) {
    BridgeObservationWriter::writeObservation(*input, arguments, *paths, SystemClock().now());
  }

  std::optional<std::string> invocationPath;
  if (argc > 0 && argv[0] != nullptr) invocationPath = std::string(argv[0]);
  // The forwarding thread holds its own reference to the input and may still be blocked writing
  // to a child that does not read it; leaving main ends it with the process.
  return OriginalCommandRunner::runOriginalCommand(arguments, *paths, std::move(input), invocationPath);
}
