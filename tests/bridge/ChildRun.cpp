/*
 * Runs a program for a test, feeds its standard input and gathers both output streams, exit
 * status, run time and peak memory. The constructor spawns the child, sendInput hands the write
 * end of the input pipe to a thread, and finish() drains the outputs before it reaps the process.
 * Writing on a separate thread keeps a large input and a large output from blocking each other.
 * Descriptors and pid_ become -1 once handed over or released, which tells later calls and the
 * destructor what is left to do. Call sendInput before finish(), and finish() once.
 */
#include "ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/ProgramEndWatcher.h"

extern char** environ;

namespace brelt::testing {

namespace {

// Uses a clock that changes to the wall time do not move; 5 s and 250000000 ns give 5.25.
double monotonicSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Keyed by the text before '=', so later entries win: an inherited "LANG=C" and an extra "LANG=de"
// leave only "LANG=de".
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> byName;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    byName[text.substr(0, text.find('='))] = text;
  }
  for (const auto& text : extra) byName[text.substr(0, text.find('='))] = text;
  std::vector<std::string> out;
  for (auto& [name, text] : byName) out.push_back(text);
  return out;
}

// Owns both its copy of the input and fd, since it runs on a thread that may outlive the caller's
// string. Closing fd at the end is what gives the reader end of file.
void writeAll(int fd, std::string input) {
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Typically EPIPE from a reader that has gone; the rest of the input is dropped.
      break;
    }
  }
  ::close(fd);
}

}  // namespace

StartedChild::StartedChild(const std::string& executable, const std::vector<std::string>& arguments,
                           const ChildRunOptions& options)
    : timeoutSeconds_(options.timeoutSeconds) {
  // The program may stop reading its input early; that must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  // Stays at -1 when the caller supplies inputFd, which makes the close below and sendInput skip
  // the pipe.
  int input[2] = {-1, -1};
  int output[2];
  int error[2];
  // O_CLOEXEC keeps the pipe ends out of children; a child holding its own input's write end would
  // never see end of file. The dup2 copies on 0, 1 and 2 do not carry the flag.
  if ((!options.inputFd && ::pipe2(input, O_CLOEXEC) != 0) || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(error, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, options.inputFd ? *options.inputFd : input[0], 0);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, error[1], 2);

  std::vector<std::string> argv;
  argv.push_back(options.argumentZero.value_or(executable));
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argvPointers;
  // Pointers are taken only once argv is complete, because growing the vector could move the
  // strings.
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> environment = mergedEnvironment(options.environment);
  std::vector<char*> environmentPointers;
  for (auto& e : environment) environmentPointers.push_back(e.data());
  environmentPointers.push_back(nullptr);

  startedAt_ = monotonicSeconds();
  const int spawned =
      ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data());
  ::posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends; with its own copies of the write ends open, finish()
  // would never reach end of file.
  if (input[0] >= 0) ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  inputFd_ = input[1];
  outputFd_ = output[0];
  errorFd_ = error[0];
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(spawned));
  program_end_watcher::addProcess(pid_, SIGKILL);
}

StartedChild::~StartedChild() {
  for (int fd : {inputFd_, outputFd_, errorFd_}) {
    if (fd >= 0) ::close(fd);
  }
  // Still positive only if finish() has not reaped the child.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Dropped before waitpid: until it is reaped, the pid cannot be reused for another process.
    program_end_watcher::dropProcess(pid_);
    ::waitpid(pid_, nullptr, 0);
  }
  if (writer_.joinable()) writer_.join();
}

void StartedChild::sendInput(std::string_view input) {
  if (inputFd_ < 0) return;
  writer_ = std::thread(writeAll, inputFd_, std::string(input));
  inputFd_ = -1;
}

void StartedChild::sendSignal(int signal) {
  // After finish() pid_ is -1, and kill with -1 would signal every process it may reach.
  if (pid_ > 0) ::kill(pid_, signal);
}

ChildRunResult StartedChild::finish() {
  ChildRunResult result;
  // No input was sent, so the child gets end of file instead of waiting for it.
  if (inputFd_ >= 0) {
    ::close(inputFd_);
    inputFd_ = -1;
  }

  const double deadline = startedAt_ + timeoutSeconds_;
  bool killed = false;
  pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}};
  std::string* sinks[2] = {&result.standardOutput, &result.standardError};
  int open = 2;
  while (open > 0) {
    const double left = deadline - monotonicSeconds();
    if (left <= 0 && !killed) {
      ::kill(pid_, SIGKILL);
      killed = true;
    }
    // Adding 1 rounds up: with 0.0004 s left the product truncates to 0, and poll waits 1 ms
    // instead of spinning. After the kill, each wait is up to a second.
    const int ready = ::poll(fds, 2, killed ? 1000 : static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && killed) break;  // a grandchild still holds the output
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, including a hangup without data, which then returns 0 and
      // closes the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  outputFd_ = errorFd_ = -1;
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }

  int status = 0;
  rusage usage{};
  program_end_watcher::dropProcess(pid_);
  pid_t r;
  do {
    // wait4 rather than waitpid, because it also reports the resource usage of this one child.
    r = ::wait4(pid_, &status, 0, &usage);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  result.seconds = monotonicSeconds() - startedAt_;
  if (writer_.joinable()) writer_.join();
  result.maxResidentKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  // A run killed at its timeout gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

ChildRunResult runChild(const std::string& executable, const std::vector<std::string>& arguments,
                        std::string_view input, const ChildRunOptions& options) {
  StartedChild child(executable, arguments, options);
  child.sendInput(input);
  return child.finish();
}

}  // namespace brelt::testing
