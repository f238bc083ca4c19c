/*
 * Helpers for tests about executables and processes: they write small shell scripts into temporary
 * folders, poll for conditions and sort processes by what /proc says. The process queries share
 * one path, a scan of the numbered folders in /proc whose stat files are parsed into records and
 * then filtered by group, parent and state. Each query takes a new snapshot, so a process may
 * change or vanish before the caller uses its pid.
 */
#include "ProcessTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace brelt::testing {
namespace {

struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
};

// Gives nothing for a process that vanished or a text that does not parse, so the scan simply
// passes over it.
std::optional<ProcStat> readStat(const std::filesystem::path& folder) {
  // Plain reads: the process may vanish while its file is read (ESRCH), which a stream would throw.
  int fd = ::open((folder / "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string text(buffer, static_cast<std::size_t>(n));
  // "pid (comm) state ppid pgrp ...": the command may hold spaces and parentheses.
  auto close = text.rfind(')');
  if (text.empty() || close == std::string::npos) return std::nullopt;
  ProcStat stat;
  stat.pid = static_cast<pid_t>(std::atol(text.c_str()));
  // For "42 (a) b) S 1 42" the last parenthesis stands before S, so this reads state S, parent 1
  // and group 42.
  std::istringstream rest(text.substr(close + 1));
  rest >> stat.state >> stat.parent >> stat.group;
  if (!rest) return std::nullopt;
  return stat;
}

std::vector<ProcStat> allProcesses() {
  std::vector<ProcStat> out;
  std::error_code ec;
  // With the error_code forms a failure does not throw; the scan ends with what it has so far.
  for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto stat = readStat(it->path())) out.push_back(*stat);
  }
  return out;
}

}  // namespace

std::string ExecutableLookupFixture::executable(const std::string& relative, std::filesystem::perms mode) {
  const auto path = dir.path() / relative;
  std::filesystem::create_directories(path.parent_path());
  writeFile(path, "#!/bin/sh\nexit 0\n");
  // Set after the contents are written, so that a mode without write permission can be asked for.
  std::filesystem::permissions(path, mode);
  return path.string();
}

std::vector<std::string> ExecutableLookupFixture::places(int count, const std::string& tool) const {
  std::vector<std::string> list;
  // Numbered from 1: a count of 2 gives place1 and place2, and zero gives an empty list.
  for (int i = 1; i <= count; ++i) list.push_back((dir.path() / ("place" + std::to_string(i)) / tool).string());
  return list;
}

std::string StandInFolder::script(const std::string& name, const std::string& body, std::filesystem::perms mode) {
  auto path = scripts_.path() / name;
  writeFile(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, mode);
  return path.string();
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (true) {
    // Tested before the clock, so the condition runs at least once, even for zero seconds.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<pid_t> liveProcessesInGroup(pid_t group) {
  std::vector<pid_t> out;
  for (const auto& p : allProcesses()) {
    // Z is a zombie waiting to be reaped and X a dead process; neither counts as live.
    if (p.group == group && p.state != 'Z' && p.state != 'X') out.push_back(p.pid);
  }
  return out;
}

std::vector<pid_t> liveChildren() {
  std::vector<pid_t> out;
  for (const auto& p : allProcesses()) {
    if (p.parent == getpid() && p.state != 'Z' && p.state != 'X') out.push_back(p.pid);
  }
  return out;
}

std::vector<pid_t> zombieChildren() {
  std::vector<pid_t> out;
  for (const auto& p : allProcesses()) {
    if (p.parent == getpid() && p.state == 'Z') out.push_back(p.pid);
  }
  return out;
}

std::optional<pid_t> readPid(const std::filesystem::path& file) {
  auto text = readFile(file);
  // Without its final newline the text may be half written: "12" could still become "1234". Text
  // that is no number turns into 0 below and is refused as well.
  if (text.empty() || text.back() != '\n') return std::nullopt;
  long pid = std::atol(text.c_str());
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace brelt::testing
