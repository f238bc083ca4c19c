/*
 * Starts a dbus-daemon child, reads the address it prints through a pipe, and terminates and reaps
 * it in the destructor. If the pipe or the spawn fails, the constructor returns without setting an
 * address.
 */
#include "support/qt/PrivateSessionBus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <string>

extern char** environ;

namespace brelt::testing {

PrivateSessionBus::PrivateSessionBus() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on stdout survives exec, while both original pipe ends close themselves in the child.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  char daemon[] = "dbus-daemon";
  char session[] = "--session";
  char nofork[] = "--nofork";
  char print[] = "--print-address=1";
  char* argv[] = {daemon, session, nofork, print, nullptr};
  const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(pipeFds[0]);
    return;
  }
  std::string line;
  // Reading stops at the newline, at end of file, or after five seconds without a byte.
  pollfd fd{pipeFds[0], POLLIN, 0};
  char c = 0;
  while (::poll(&fd, 1, 5000) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipeFds[0]);
  address_ = QString::fromStdString(line);
}

PrivateSessionBus::~PrivateSessionBus() {
  // A pid of -1 would make kill signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace brelt::testing
