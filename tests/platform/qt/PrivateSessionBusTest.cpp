#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdlib>
#include <filesystem>

#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"
#include "support/qt/PrivateSessionBus.h"
#include "support/qt/QtTestApplication.h"

extern char** environ;

namespace brelt::testing {
namespace private_session_bus_test {
namespace {

/// A notification service "installed" where a session bus started with the machine's own
/// configuration looks for services: the person's data folder and the system's data folders.
void installNotificationService(const std::filesystem::path& dataFolder) {
  std::filesystem::create_directories(dataFolder / "dbus-1/services");
  writeFile(dataFolder / "dbus-1/services/org.brelt.test.Installed.service",
            "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/true\n");
}

QStringList activatableNames(const QString& address, const QString& connectionName) {
  QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
  const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames"));
  QDBusConnection::disconnectFromBus(connectionName);
  return reply.arguments().value(0).toStringList();
}

/// The error StartServiceByName answers for `name` ("" when the bus started it).
QString startError(const QString& address, const QString& name) {
  QDBusConnection connection = QDBusConnection::connectToBus(address, "private-bus-start");
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "StartServiceByName");
  call << name << 0u;
  const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
  QDBusConnection::disconnectFromBus("private-bus-start");
  return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
}

/// A bus started the way the tests once started theirs: `dbus-daemon --session`, which reads the
/// machine's session configuration. Only to show what that configuration would activate.
class MachineConfiguredBus {
 public:
  MachineConfiguredBus() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char daemon[] = "dbus-daemon";
    char session[] = "--session";
    char nofork[] = "--nofork";
    char print[] = "--print-address=1";
    char* argv[] = {daemon, session, nofork, print, nullptr};
    if (::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string line;
    pollfd fd{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && ::poll(&fd, 1, 5000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(fds[0]);
    address_ = QString::fromStdString(line);
  }
  ~MachineConfiguredBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  MachineConfiguredBus(const MachineConfiguredBus&) = delete;
  MachineConfiguredBus& operator=(const MachineConfiguredBus&) = delete;
  [[nodiscard]] const QString& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  QString address_;
};

TEST(PrivateSessionBusTest, ActivatesNothingTheMachineOrThePersonHasInstalled) {
  qtTestApplication();
  ScopedHome home;
  TempDir systemData;
  installNotificationService(home.home() / ".local/share");
  installNotificationService(systemData.path());
  ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", systemData.path().string() + ":/usr/local/share:/usr/share");

  // The machine's own configuration would start a notification service for anyone who asks.
  MachineConfiguredBus machine;
  ASSERT_FALSE(machine.address().isEmpty());
  EXPECT_TRUE(activatableNames(machine.address(), "machine-bus").contains("org.freedesktop.Notifications"));

  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << bus.error();
  EXPECT_EQ(activatableNames(bus.address(), "private-bus"), QStringList{"org.freedesktop.DBus"});
  EXPECT_EQ(startError(bus.address(), "org.freedesktop.Notifications"), "org.freedesktop.DBus.Error.ServiceUnknown");
  EXPECT_EQ(startError(bus.address(), "org.xfce.Xfconf"), "org.freedesktop.DBus.Error.ServiceUnknown");
}

TEST(PrivateSessionBusTest, StartsTheTestsOwnServicesOnItself) {
  qtTestApplication();
  TempDir dir;
  const auto seen = dir / "seen";
  const std::vector<SessionBusDaemon::Service> services = {{"org.brelt.test.First", {"/bin/false"}}};
  PrivateSessionBus bus(services);
  ASSERT_FALSE(bus.address().isEmpty()) << bus.error();
  // Added while the bus runs: found when first asked for.
  ASSERT_TRUE(bus.daemon().addService(
      {"org.brelt.test.Later",
       {"/bin/sh", "-c", "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\"; exit 1", seen.string()}}));
  EXPECT_FALSE(bus.daemon().addService({"not a name", {"/bin/true"}}));
  EXPECT_FALSE(bus.daemon().addService({"org.brelt.test.Relative", {"true"}}));
  EXPECT_FALSE(bus.daemon().addService({"org.brelt.test.Quote", {"/bin/echo", "it's"}}));

  // Neither claims its name and both fail, so the bus reports the child's end: it did start them.
  EXPECT_EQ(startError(bus.address(), "org.brelt.test.First"), "org.freedesktop.DBus.Error.Spawn.ChildExited");
  EXPECT_EQ(startError(bus.address(), "org.brelt.test.Later"), "org.freedesktop.DBus.Error.Spawn.ChildExited");
  EXPECT_EQ(startError(bus.address(), "org.brelt.test.Relative"), "org.freedesktop.DBus.Error.ServiceUnknown");
  // What the bus starts finds the bus, not the desktop's.
  EXPECT_EQ(readFile(seen), bus.daemon().address());
}

/// What CTest hands every test (cmake/BreltLibrary.cmake): nothing of the session of whoever runs
/// the suite. Run the suite from inside a desktop session to see it hold.
TEST(TestSessionIsolationTest, NothingOfThePersonsSessionReachesATest) {
  qtTestApplication();
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/nonexistent/brelt-tests-have-no-session-bus");
  EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP", "SESSION_MANAGER",
                           "QT_QPA_PLATFORMTHEME", "QT_IM_MODULE", "PGHOST", "PGPORT", "PGUSER", "PGSERVICE",
                           "PGSERVICEFILE", "PGPASSFILE", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
    EXPECT_EQ(std::getenv(name), nullptr) << name;
  }
  EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen") << "the folder's own setting stays";
  EXPECT_STREQ(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share");
  EXPECT_STREQ(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg");
  // The homes lie below a file, so not even root can make them: a test that forgets its own
  // temporary home cannot write into anybody's folders.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    const char* home = std::getenv(name);
    ASSERT_NE(home, nullptr) << name;
    std::error_code error;
    EXPECT_FALSE(std::filesystem::create_directories(home, error)) << name;
    EXPECT_FALSE(std::filesystem::exists(home)) << name;
  }
  EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
  EXPECT_STREQ(std::getenv("TZ"), "UTC");
}

}  // namespace
}  // namespace private_session_bus_test
}  // namespace brelt::testing
