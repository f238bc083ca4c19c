/*
 * Reads this process's children and open descriptors from /proc and polls conditions against a
 * deadline, so that tests can check that nothing is left behind.
 */
#include "ProcessProbes.h"

#include <dirent.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace brelt::testing {

std::vector<pid_t> childProcesses() {
  std::vector<pid_t> pids;
  // Linux lists a child under the thread that created it, so each thread's file is read.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::istringstream in(readFile(task.path() / "children"));
    for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  }
  return pids;
}

std::size_t openDescriptorCount() {
  std::size_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  // Includes ".", ".." and the descriptor of this listing itself, so compare two counts rather
  // than trust one.
  return count;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace brelt::testing
