#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace brelt::testing {

/// A D-Bus session bus of the test's own: a dbus-daemon child that reads a configuration written
/// into a temporary folder, not the machine's. It listens on a socket in that folder and can
/// activate only the services the test gives it (none by default), so whatever the machine has
/// installed (a notification daemon, a portal, a tray host) stays out of the test.
///
///   SessionBusDaemon bus;                                   // or bus({{"org.xfce.Xfconf", {xfconfd}}})
///   ASSERT_TRUE(bus.running()) << bus.error();
///   ScopedEnvironmentVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address());
///   // start the program that should use the bus (it inherits the variable)
///
/// The daemon runs in a process group of its own; the destructor ends that group, and with it any
/// service the bus activated. Programs the test starts itself are the test's to end.
class SessionBusDaemon {
 public:
  /// A service the bus starts when someone asks for its name: `command` is the program and its
  /// arguments (an absolute path, as dbus-daemon does not search PATH).
  struct Service {
    std::string name;
    std::vector<std::string> command;
  };

  explicit SessionBusDaemon(const std::vector<Service>& services = {});
  ~SessionBusDaemon();
  SessionBusDaemon(const SessionBusDaemon&) = delete;
  SessionBusDaemon& operator=(const SessionBusDaemon&) = delete;

  [[nodiscard]] bool running() const { return !address_.empty(); }
  /// The bus's address ("unix:path=…,guid=…"); empty when the daemon did not start.
  [[nodiscard]] const std::string& address() const { return address_; }
  /// Why the daemon did not start, with what to install when it is missing; empty while it runs.
  [[nodiscard]] const std::string& error() const { return error_; }
  /// The folder of the configuration, the socket, the service files and the log.
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_.path(); }
  [[nodiscard]] std::filesystem::path serviceFolder() const { return folder_ / "services"; }
  /// What the daemon and the services it activated wrote to their standard output and error.
  [[nodiscard]] std::string log() const;

  /// Makes one more service activatable (the bus reads its service folder again when asked for a
  /// name it does not know). False when the name or the command cannot be written as a service.
  bool addService(const Service& service);

  /// The configuration the daemon is started with: a session bus on `socket`, the EXTERNAL
  /// authentication, everything allowed, and `serviceFolder` as its only service folder.
  static std::string configuration(const std::filesystem::path& socket, const std::filesystem::path& serviceFolder);

 private:
  TempDir folder_;
  std::string address_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace brelt::testing
