#include "providers/ProcessCodexTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/ContainerLocator.h"
#include "base/ProcessSecurity.h"

namespace brelt {

namespace {

// glibc 2.36's <sys/pidfd.h> lacks C linkage for C++ and <sys/wait.h> lacks P_PIDFD: the kernel's
// calls and value are used directly.
constexpr idtype_t kWaitForPidfd = static_cast<idtype_t>(3);

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }
void sendSignal(int pidfd, int number) { (void)::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0U); }

constexpr std::size_t kReadChunk = 65'536;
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

std::vector<std::string> environmentEntries() {
  const auto home = ContainerLocator::homeDirectoryURL();
  const auto environment = ProcessSecurity::sanitizedEnvironment(ProcessSecurity::processEnvironment(), {},
                                                                 ProcessSecurity::defaultToolPaths(home.string()));
  std::vector<std::string> entries;
  entries.reserve(environment.size());
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  return entries;
}

/// posix_spawn with the three pipe ends as the child's standard streams and nothing else open,
/// default signal handling and an empty signal mask. The child's pid, or the spawn error.
std::optional<pid_t> spawnAppServer(const std::string& path, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  bool prepared = posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO) == 0 &&
                  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  prepared = prepared && posix_spawnattr_setsigmask(&attributes, &empty) == 0 &&
             posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
             posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

  std::optional<pid_t> result;
  if (prepared) {
    auto entries = environmentEntries();
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argument0 = path;
    std::string argument1 = "app-server";
    char* argv[] = {argument0.data(), argument1.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data()) == 0) result = pid;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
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
  pid_t pid = -1;
  /// Refers to exactly this child until the last holder lets go, so signals never reach a
  /// process that reused its pid.
  int pidfd = -1;
  /// Readable once a stop was asked for.
  int wakeFd = -1;

  ~Child() {
    closeQuietly(pidfd);
    closeQuietly(wakeFd);
  }

  [[nodiscard]] bool hasExited() const {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  void signal(int number) const { sendSignal(pidfd, number); }
  void requestStop() const {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  }
};

/// The thread of one child: its output, its exit, and the forced kill after a stop.
struct ChildWatcher {
  std::shared_ptr<ProcessCodexTransport::Child> child;
  std::weak_ptr<ProcessCodexTransport> transport;
  int out = -1;
  int err = -1;
  CodexTransport::LineHandler onLine;
  CodexTransport::TerminationHandler onTermination;
  std::string chunk = std::string(kReadChunk, '\0');

  ChildWatcher() = default;
  ChildWatcher(const ChildWatcher&) = delete;
  ChildWatcher& operator=(const ChildWatcher&) = delete;
  ~ChildWatcher() {
    closeQuietly(out);
    closeQuietly(err);
  }

  void run() {
    using SteadyClock = std::chrono::steady_clock;
    std::optional<SteadyClock::time_point> killAt;
    bool stopping = false;
    for (;;) {
      // A negative descriptor is skipped by poll: the stop signal (which stays readable) once
      // seen, and the pipes once closed.
      pollfd fds[4] = {
          {child->pidfd, POLLIN, 0}, {stopping ? -1 : child->wakeFd, POLLIN, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
      int timeout = -1;
      if (killAt) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*killAt - SteadyClock::now()).count();
        timeout = left > 0 ? static_cast<int>(left) + 1 : 0;
      }
      int ready = ::poll(fds, 4, timeout);
      if (ready < 0 && errno != EINTR) break;  // cannot watch any more: wait for the exit below

      if (!stopping && (fds[1].revents & POLLIN) != 0) {
        stopping = true;
        closeQuietly(out);
        closeQuietly(err);
        killAt = SteadyClock::now() +
                 std::chrono::milliseconds(static_cast<int>(ProcessCodexTransport::kKillDelaySeconds * 1000));
      }
      if (out >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) readOutput();
      if (err >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0) discardErrors();
      if ((fds[0].revents & POLLIN) != 0) break;
      if (killAt && SteadyClock::now() >= *killAt) {
        if (!child->hasExited()) child->signal(SIGKILL);
        killAt.reset();
      }
    }
    finish();
  }

  /// One read of standard output; false at end of file or on an error (the pipe is then closed).
  bool readOutput() {
    ssize_t n = ::read(out, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
      closeQuietly(out);
      return false;
    }
    deliver(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    return true;
  }

  void discardErrors() {
    ssize_t n = ::read(err, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) closeQuietly(err);
  }

  void deliver(std::string_view bytes) {
    std::vector<std::string> lines;
    if (auto strong = transport.lock()) lines = strong->splitLines(*child, bytes);
    for (auto& line : lines) onLine(std::move(line));
  }

  void finish() {
    // Lines the child wrote just before it ended still count.
    std::size_t drained = 0;
    while (out >= 0 && drained < kMaxDrainAfterExit) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      if (!readOutput()) break;
      drained += kReadChunk;
    }
    closeQuietly(out);
    closeQuietly(err);

    siginfo_t info{};
    int status = 0;
    while (::waitid(kWaitForPidfd, static_cast<id_t>(child->pidfd), &info, WEXITED) != 0 && errno == EINTR) {
    }
    status = info.si_status;

    if (auto strong = transport.lock()) strong->detachExitedChild(*child);
    onTermination(status);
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

  auto child = std::make_shared<Child>();
  child->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  auto pid = child->wakeFd >= 0 ? spawnAppServer(executablePath, in[0], out[1], err[1]) : std::nullopt;
  if (!pid) {
    closeAll();
    return CodexError(CodexClientError::launchFailed());
  }
  child->pid = *pid;
  // The child stays a zombie until this process reaps it by pid, so the pidfd names it even when
  // it has already ended.
  child->pidfd = openPidfd(*pid);
  if (child->pidfd < 0) {
    ::kill(*pid, SIGKILL);
    while (::waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    closeAll();
    return CodexError(CodexClientError::launchFailed());
  }
  closeQuietly(in[0]);
  closeQuietly(out[1]);
  closeQuietly(err[1]);
  setNonBlocking(in[1]);
  setNonBlocking(out[0]);
  setNonBlocking(err[0]);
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
  watcher->out = std::exchange(out[0], -1);
  watcher->err = std::exchange(err[0], -1);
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
    child->signal(SIGKILL);
    siginfo_t info{};
    while (::waitid(kWaitForPidfd, static_cast<id_t>(child->pidfd), &info, WEXITED) != 0 && errno == EINTR) {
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
      return CodexError(CodexWriteError{EAGAIN});
    }
    return CodexError(CodexWriteError{n < 0 ? errno : EIO});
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
  // read ends and sends SIGKILL if the child is still there after the delay.
  input.reset();
  const bool running = !child->hasExited();
  child->requestStop();
  if (running) child->signal(SIGTERM);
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
