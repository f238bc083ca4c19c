#include "providers/ProcessCodexTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/ChildProcess.h"
#include "base/ContainerLocator.h"
#include "base/PipeReader.h"
#include "base/ProcessSecurity.h"

namespace brelt {

namespace {

// After the child's exit, what is still in its output pipe is read, up to this much (a grandchild
// that keeps the pipe open and writes on must not hold the watcher).
constexpr std::size_t kMaxDrainAfterExit = 1'048'576;
// How long `send` waits for room in a full pipe before it reports the write as failed.
constexpr int kSendWaitMilliseconds = 1000;

void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void ignoreSigpipeOnce() {
  // A write to the pipe of a child that has gone must come back as EPIPE, not end this process.
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

/// Starts "<path> app-server" under the sanitised environment with the three pipe ends as its
/// standard streams, in a process group of its own that keeps its descendants, so that stopping it
/// reaches everything it started.
Result<std::shared_ptr<ChildProcess>, int> spawnAppServer(const std::string& path, int in, int out, int err) {
  const auto home = ContainerLocator::homeDirectoryURL();
  ChildProcessOptions options;
  options.executable = path;
  options.arguments = {"app-server"};
  options.environment = ProcessSecurity::sanitizedEnvironment(ProcessSecurity::processEnvironment(), {},
                                                              ProcessSecurity::defaultToolPaths(home.string()));
  options.standardInput = ChildStdio::from(in);
  options.standardOutput = ChildStdio::from(out);
  options.standardError = ChildStdio::from(err);
  options.ownProcessGroup = true;
  options.keepsDescendants = true;
  return ChildProcess::spawn(options);
}

void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

/// Moves a descriptor above 2 (close-on-exec), as the launcher wants the child's stream sources.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

}  // namespace

/// A descriptor closed when its last holder lets go, so that a `send` in progress never writes
/// to a number that `stop()` closed and the system handed out again.
struct OwnedDescriptor {
  int fd = -1;
  explicit OwnedDescriptor(int f) : fd(f) {}
  ~OwnedDescriptor() { closeQuietly(fd); }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
};

struct ProcessCodexTransport::Child {
  std::shared_ptr<ChildProcess> process;
  /// Readable once a stop was asked for.
  int wakeFd = -1;

  ~Child() { closeQuietly(wakeFd); }

  [[nodiscard]] bool hasExited() const { return process->peekExit().has_value(); }
  void requestStop() const {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  }
  [[nodiscard]] bool stopRequested() const {
    pollfd p{wakeFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
};

/// The thread of one child: its output, its exit, and its stop (on this thread, so that the
/// SIGKILL after the grace never waits for another).
struct ChildWatcher {
  std::shared_ptr<ProcessCodexTransport::Child> child;
  std::weak_ptr<ProcessCodexTransport> transport;
  PipeReader reader;
  PipeReader::Pipe out = 0;
  CodexTransport::LineHandler onLine;
  CodexTransport::TerminationHandler onTermination;

  ChildWatcher() = default;
  ChildWatcher(const ChildWatcher&) = delete;
  ChildWatcher& operator=(const ChildWatcher&) = delete;

  /// Takes over the read ends of standard output (cut into lines) and standard error (dropped).
  void readFrom(int outFd, int errFd) {
    out = reader.add(outFd, [this](std::string_view bytes) { deliver(bytes); });
    reader.add(errFd);
    reader.watch(child->process->exitDescriptor());
    reader.watch(child->wakeFd);
  }

  void run() {
    // Without a process descriptor the exit is looked at every 0.1 s.
    const int timeout = child->process->exitDescriptor() >= 0 ? -1 : 100;
    for (;;) {
      if (child->stopRequested()) {
        reader.closeAll();
        child->process->stop(ProcessCodexTransport::kKillDelaySeconds);
        break;
      }
      if (child->hasExited()) break;
      reader.wait(timeout);
    }
    finish();
  }

  void deliver(std::string_view bytes) {
    std::vector<std::string> lines;
    if (auto strong = transport.lock()) lines = strong->splitLines(*child, bytes);
    for (auto& line : lines) onLine(std::move(line));
  }

  void finish() {
    // Lines the child wrote just before it ended still count.
    if (reader.isOpen(out)) reader.readAvailable(kMaxDrainAfterExit);
    reader.closeAll();

    while (!child->process->waitAndReap(3600)) {
    }
    const auto status = child->process->exitStatus();
    if (auto strong = transport.lock()) strong->detachExitedChild(*child);
    onTermination(status ? status->status : 0);
  }
};

std::shared_ptr<ProcessCodexTransport> ProcessCodexTransport::make() {
  return std::shared_ptr<ProcessCodexTransport>(new ProcessCodexTransport());
}

ProcessCodexTransport::~ProcessCodexTransport() { stop(); }

Result<Ok, CodexError> ProcessCodexTransport::start(const std::string& executablePath, LineHandler onLine,
                                                    TerminationHandler onTermination) {
  stop();
  if (!ProcessSecurity::isTrustedExecutable(executablePath)) return CodexError(CodexClientError::launchFailed());
  ignoreSigpipeOnce();

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* fds : {in, out, err}) {
      closeQuietly(fds[0]);
      closeQuietly(fds[1]);
    }
  };
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    closeAll();
    return CodexError(CodexClientError::launchFailed());
  }

  for (int* fds : {in, out, err}) {
    fds[0] = aboveStandardStreams(fds[0]);
    fds[1] = aboveStandardStreams(fds[1]);
  }
  auto child = std::make_shared<Child>();
  child->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  bool streamsReady = child->wakeFd >= 0;
  for (int* fds : {in, out, err}) streamsReady = streamsReady && fds[0] >= 0 && fds[1] >= 0;
  if (!streamsReady) {
    closeAll();
    return CodexError(CodexClientError::launchFailed());
  }
  auto spawned = spawnAppServer(executablePath, in[0], out[1], err[1]);
  if (!spawned) {
    closeAll();
    return CodexError(CodexClientError::launchFailed());
  }
  child->process = *spawned;
  closeQuietly(in[0]);
  closeQuietly(out[1]);
  closeQuietly(err[1]);
  setNonBlocking(in[1]);
  auto input = std::make_shared<OwnedDescriptor>(std::exchange(in[1], -1));

  {
    std::lock_guard guard(lock_);
    process_ = child;
    stdinHandle_ = std::move(input);
    buffer_.clear();
    discardingLine_ = false;
  }

  auto watcher = std::make_unique<ChildWatcher>();
  watcher->child = child;
  watcher->transport = weak_from_this();
  watcher->readFrom(std::exchange(out[0], -1), std::exchange(err[0], -1));
  watcher->onLine = std::move(onLine);
  watcher->onTermination = std::move(onTermination);
  try {
    std::thread([w = std::move(watcher)] { w->run(); }).detach();
  } catch (const std::system_error&) {
    // No thread to watch it: end and reap the child here. (The watcher's descriptors went with it.)
    {
      std::lock_guard guard(lock_);
      process_.reset();
      stdinHandle_.reset();
    }
    child->process->stop(0.0);
    while (!child->process->waitAndReap(3600)) {
    }
    return CodexError(CodexClientError::launchFailed());
  }
  return Ok{};
}

Result<Ok, CodexError> ProcessCodexTransport::send(std::string_view message) {
  std::shared_ptr<OwnedDescriptor> handle;
  {
    std::lock_guard guard(lock_);
    handle = stdinHandle_;
  }
  if (!handle) return CodexError(CodexClientError::transportClosed());

  std::string bytes(message);
  if (bytes.empty() || bytes.back() != '\n') bytes.push_back('\n');
  std::size_t written = 0;
  // A write that gives up may leave part of the line in the pipe, which the next message would
  // run into: the child is ended, and the next session starts a new one.
  auto giveUp = [&](int error) -> Result<Ok, CodexError> {
    bool current = false;
    {
      std::lock_guard guard(lock_);
      current = stdinHandle_ == handle;
    }
    handle.reset();
    if (current) stop();
    return CodexError(CodexWriteError{error});
  };
  while (written < bytes.size()) {
    ssize_t n = ::write(handle->fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A child that stopped reading must not block the caller for good.
      pollfd p{handle->fd, POLLOUT, 0};
      int ready = ::poll(&p, 1, kSendWaitMilliseconds);
      if (ready > 0 && (p.revents & POLLOUT) != 0) continue;
      return giveUp(EAGAIN);
    }
    return giveUp(n < 0 ? errno : EIO);
  }
  return Ok{};
}

void ProcessCodexTransport::stop() {
  std::shared_ptr<Child> child;
  std::shared_ptr<OwnedDescriptor> input;
  {
    std::lock_guard guard(lock_);
    child = std::move(process_);
    input = std::move(stdinHandle_);
    process_.reset();
    stdinHandle_.reset();
    buffer_.clear();
    discardingLine_ = false;
  }
  if (!child) return;
  // Standard input closes once no send is writing to it any more; the watcher closes the two
  // read ends, sends SIGTERM and, if the child is still there after the delay, SIGKILL.
  input.reset();
  child->requestStop();
}

bool ProcessCodexTransport::isRunning() const {
  std::lock_guard guard(lock_);
  return process_ != nullptr && !process_->hasExited();
}

std::vector<std::string> ProcessCodexTransport::splitLines(const Child& child, std::string_view chunk) {
  std::vector<std::string> lines;
  std::lock_guard guard(lock_);
  if (process_.get() != &child) return lines;
  if (discardingLine_) {
    // The rest of an over-long line: nothing of it is a message.
    auto feed = chunk.find('\n');
    if (feed == std::string_view::npos) return lines;
    chunk.remove_prefix(feed + 1);
    discardingLine_ = false;
  }
  if (buffer_.size() + chunk.size() > kMaxBufferedBytes) {
    buffer_.clear();
    discardingLine_ = true;
    auto feed = chunk.find('\n');
    if (feed == std::string_view::npos) return lines;
    chunk.remove_prefix(feed + 1);
    discardingLine_ = false;
  }
  // The kept bytes hold no line feed: only the new chunk needs scanning.
  std::size_t searchFrom = buffer_.size();
  buffer_.append(chunk);
  std::size_t lineStart = 0;
  for (std::size_t feed = buffer_.find('\n', searchFrom); feed != std::string::npos;
       feed = buffer_.find('\n', feed + 1)) {
    if (feed > lineStart) lines.emplace_back(buffer_, lineStart, feed - lineStart);
    lineStart = feed + 1;
  }
  buffer_.erase(0, lineStart);
  return lines;
}

void ProcessCodexTransport::detachExitedChild(const Child& child) {
  std::shared_ptr<OwnedDescriptor> input;
  {
    std::lock_guard guard(lock_);
    if (process_.get() != &child) return;
    process_.reset();
    input = std::move(stdinHandle_);
    stdinHandle_.reset();
  }
  // `input` closes here, outside the lock (unless a send still writes to it).
}

}  // namespace brelt
