#include "support/ProgramEndWatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace brelt::testing::program_end_watcher {
namespace {

/// The watcher: one entry a line on its standard input ("+f <folder>", "-f <folder>",
/// "+p <pid> <signal>", "-p <pid>"); at the end of its input it does the program's last cleaning.
/// A zombie counts as ended: its parent, gone, can no longer reap it, and init does so in its own time.
constexpr char kScript[] = R"sh(
trap '' HUP INT QUIT TERM PIPE
cd /
declare -A folders=() processes=()
while IFS= read -r line; do
  case ${line:0:3} in
    '+f ') folders[${line:3}]=1 ;;
    '-f ') unset -v "folders[${line:3}]" ;;
    '+p ') set -- ${line:3}; processes[$1]=$2 ;;
    '-p ') unset -v "processes[${line:3}]" ;;
  esac
done
alive() {
  kill -0 -- "$1" 2>/dev/null || return 1
  [[ $1 == -* ]] && return 0
  local stat
  stat=$(< "/proc/$1/stat") 2>/dev/null || return 1
  [[ ${stat##*) } != Z* ]]
}
for target in "${!processes[@]}"; do kill -n "${processes[$target]}" -- "$target" 2>/dev/null; done
for ((i = 0; i < 100; ++i)); do
  left=0
  for target in "${!processes[@]}"; do alive "$target" && left=1; done
  ((left)) || break
  sleep 0.1
done
for target in "${!processes[@]}"; do kill -n 9 -- "$target" 2>/dev/null; done
for folder in "${!folders[@]}"; do
  chmod -R u+rwx -- "$folder" 2>/dev/null
  rm -rf -- "$folder"
done
)sh";

struct Watcher {
  std::mutex mutex;
  bool started = false;
  int socket = -1;  // -1 when the watcher could not be started
};

/// Never destroyed: folders of static objects are dropped after every other destructor has run.
Watcher& watcher() {
  static auto* const instance = new Watcher;
  return *instance;
}

/// Starts the watcher; its end of the socket, or -1.
int startWatcher() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  char shell[] = "/bin/bash";
  char command[] = "-c";
  // Run in the background of a shell that ends at once: the watcher is no child of this program,
  // whose children CTest kills with it at a time-out. Its input is given explicitly, as a
  // background command of a shell without job control reads /dev/null otherwise.
  std::string script = std::string("{\n") + kScript + "\n} <&0 &\n";
  char* argv[] = {shell, command, script.data(), nullptr};
  char path[] = "PATH=/usr/bin:/bin";
  char language[] = "LC_ALL=C";
  char* envp[] = {path, language, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, shell, &actions, &attributes, argv, envp);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return -1;
  }
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return fds[0];
}

/// Sends one entry; an entry that adds starts the watcher on first use.
void send(const std::string& line, bool adds) {
  Watcher& w = watcher();
  const std::lock_guard lock(w.mutex);
  if (!w.started) {
    if (!adds) return;
    w.started = true;
    w.socket = startWatcher();
  }
  if (w.socket < 0) return;
  const std::string entry = line + "\n";
  if (::send(w.socket, entry.data(), entry.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(entry.size())) {
    ::close(w.socket);
    w.socket = -1;
  }
}

/// A path the watcher can read back as one line.
bool fitsALine(const std::filesystem::path& folder) {
  const std::string& text = folder.native();
  return !text.empty() && text.find('\n') == std::string::npos;
}

}  // namespace

void addFolder(const std::filesystem::path& folder) {
  if (fitsALine(folder)) send("+f " + folder.string(), true);
}

void dropFolder(const std::filesystem::path& folder) {
  if (fitsALine(folder)) send("-f " + folder.string(), false);
}

void addProcess(pid_t pid, int signal) {
  if (pid != 0 && pid != -1) send("+p " + std::to_string(pid) + " " + std::to_string(signal), true);
}

void dropProcess(pid_t pid) {
  if (pid != 0 && pid != -1) send("-p " + std::to_string(pid), false);
}

}  // namespace brelt::testing::program_end_watcher
