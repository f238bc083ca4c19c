/*
 * Writes a bus configuration and service files into a temporary folder, spawns dbus-daemon on them
 * and waits for the address it prints on a pipe. The constructor takes these steps in order; a
 * step that fails sets error_ and returns with address_ empty, which is what running() tests. Once
 * spawned, the daemon's process group stays listed with the program-end watcher until the
 * destructor signals it, drops the entry and reaps the daemon. The folder is a member, so it is
 * removed only after that.
 */
#include "support/SessionBusDaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/ProgramEndWatcher.h"

extern char** environ;

namespace brelt::testing {
namespace {

constexpr int kAddressFd = 3;
// Limits each wait for one byte, not the whole start: the read loop polls again for every
// character.
constexpr int kStartMilliseconds = 10000;
constexpr char kInstall[] = "dbus-daemon (Debian package dbus-daemon; scripts/setup.sh installs it)";

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The name becomes both a file name and a line of the service file, so slashes and line breaks
// must not pass. "org.xfce.Xfconf" is accepted, "xfconf" is not, for want of a dot.
bool isBusName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.' || name.find('.') == std::string::npos) return false;
  for (const char c : name) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

/// The service file's Exec line, every word in single quotes (dbus-daemon splits it as a shell
/// would); empty when a word cannot be quoted that way.
std::string execLine(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& word : command) {
    // A single quote would end the quoting early, and a line break would end the Exec line.
    if (word.find_first_of("'\n\r") != std::string::npos) return {};
    if (!line.empty()) line += ' ';
    // An empty word still adds its two quotes and stays an argument, so the result is empty only
    // for a refused word or an empty command.
    line += '\'' + word + '\'';
  }
  return line;
}

/// This process's environment with the session bus pointing at the new bus, for the daemon and so
/// for the services it starts.
std::vector<std::string> daemonEnvironment(const std::string& ownAddress) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    // 25 is the length of the name with its equals sign. The inherited entry is left out so that
    // the list holds one address, the new one.
    if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) entries.emplace_back(*e);
  }
  entries.push_back("DBUS_SESSION_BUS_ADDRESS=" + ownAddress);
  return entries;
}

}  // namespace

std::string SessionBusDaemon::configuration(const std::filesystem::path& socket,
                                            const std::filesystem::path& serviceFolder) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" +
         xmlEscaped(socket.string()) +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <servicedir>" +
         xmlEscaped(serviceFolder.string()) +
         "</servicedir>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

SessionBusDaemon::SessionBusDaemon(const std::vector<Service>& services) {
  const std::filesystem::path socket = folder_ / "bus";
  // The path needs room for its terminating null too, so a length equal to the array's is already
  // too long: with Linux's 108 bytes, 107 characters fit.
  if (socket.string().size() >= sizeof(sockaddr_un::sun_path)) {
    error_ = "the temporary folder's path is too long for a socket: " + socket.string();
    return;
  }
  std::filesystem::create_directory(serviceFolder());
  for (const Service& service : services) {
    if (!addService(service)) {
      error_ = "cannot write a service file for " + service.name;
      return;
    }
  }
  const std::filesystem::path config = folder_ / "bus.conf";
  writeFile(config, configuration(socket, serviceFolder()));

  int pipeFds[2];
  // Both ends close on exec; the copy that dup2 makes at kAddressFd does not inherit the flag, so
  // that one reaches the daemon.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const std::string logPath = (folder_ / "bus.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kAddressFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group with the child's own pid as its id, which is why -pid_ addresses the
  // daemon and its services below.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<std::string> arguments = {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                                        "--print-address=" + std::to_string(kAddressFd)};
  std::vector<std::string> environment = daemonEnvironment("unix:path=" + socket.string());
  // argv and envp point into the strings above, which must stay unchanged until the spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    // A failed spawn leaves the pid unspecified; -1 makes the destructor return early.
    pid_ = -1;
    ::close(pipeFds[0]);
    error_ = std::string("cannot start dbus-daemon (") + std::strerror(spawned) + "): install " + kInstall;
    return;
  }
  program_end_watcher::addProcess(-pid_, SIGTERM);

  // The parent's write end is closed by now, so a daemon that exits without printing gives an end
  // of file here instead of a full time-out.
  std::string line;
  pollfd fd{pipeFds[0], POLLIN, 0};
  char c = 0;
  while (::poll(&fd, 1, kStartMilliseconds) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipeFds[0]);
  // pid_ stays set on this path, so the destructor still ends a daemon that runs but printed
  // nothing.
  if (line.empty()) {
    error_ = "dbus-daemon printed no address: " + log();
    return;
  }
  address_ = line;
}

SessionBusDaemon::~SessionBusDaemon() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);  // the daemon's own group: the daemon and the services it started
  program_end_watcher::dropProcess(-pid_);
  int status = 0;
  // Waits without a time limit; an interrupting signal only restarts the wait.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string SessionBusDaemon::log() const { return readFile(folder_ / "bus.log"); }

bool SessionBusDaemon::addService(const Service& service) {
  const std::string exec = execLine(service.command);
  // The test for an empty exec must come before front(): an empty command gives an empty exec, and
  // front() on an empty vector is undefined.
  if (!isBusName(service.name) || exec.empty() || service.command.front().empty() ||
      service.command.front()[0] != '/') {
    return false;
  }
  std::ofstream out(serviceFolder() / (service.name + ".service"), std::ios::trunc);
  out << "[D-BUS Service]\nName=" << service.name << "\nExec=" << exec << "\n";
  // Closing flushes the buffer, so a failed write shows in the stream's state before it is
  // returned.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace brelt::testing
