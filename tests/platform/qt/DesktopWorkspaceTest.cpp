/*
 * Checks DesktopWorkspace on a private bus, where one connection plays logind and another a
 * stranger, and then checks which addresses and files it refuses to open. Sleep and wake arrive as
 * one signal with a flag, and the observers run while the test turns the event loop.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>

#include "platform/qt/DesktopWorkspace.h"
#include "support/qt/PrivateSessionBus.h"
#include "support/qt/QtTestApplication.h"

namespace brelt::testing {
namespace desktop_workspace_test {
namespace {

void runLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// True announces sleep and false announces waking, as logind sends them.
void prepareForSleep(QDBusConnection& from, bool starting) {
  QDBusMessage signal =
      QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
  signal << starting;
  from.send(signal);
}

TEST(DesktopWorkspaceTest, SleepAndWakeComeOnlyFromLogind) {
  qtTestApplication();
  PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << bus.error();
  QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "ws-client");
  QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), "ws-logind");
  QDBusConnection stranger = QDBusConnection::connectToBus(bus.address(), "ws-stranger");
  // Owning this name is all that sets this connection apart from the stranger.
  ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
  {
    // The inner scope destroys the workspace before its connection is closed below.
    DesktopWorkspace workspace(client);
    int sleeps = 0;
    int wakes = 0;
    const auto sleepToken = workspace.addWillSleepObserver([&] { ++sleeps; });
    (void)workspace.addDidWakeObserver([&] { ++wakes; });
    runLoopFor(50);

    prepareForSleep(stranger, true);  // anyone else's signal is not the system's
    prepareForSleep(logind, true);
    prepareForSleep(logind, false);
    runLoopFor(200);
    // Two sleep signals were sent, so a count of 2 would mean the stranger's was accepted.
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(wakes, 1);

    workspace.removeObserver(sleepToken);
    prepareForSleep(logind, true);
    runLoopFor(200);
    // Still 1 after another genuine sleep signal, because the observer was removed.
    EXPECT_EQ(sleeps, 1);
  }
  QDBusConnection::disconnectFromBus("ws-client");
  QDBusConnection::disconnectFromBus("ws-logind");
  QDBusConnection::disconnectFromBus("ws-stranger");
}

TEST(DesktopWorkspaceTest, RefusesWhatIsNotAnAddressOrAnAbsoluteFile) {
  qtTestApplication();
  // An unconnected bus is enough here, as none of these checks waits for a signal.
  DesktopWorkspace workspace(QDBusConnection("none"));
  for (const char* url : {"", "no scheme", "file:///etc/passwd", "https://exa mple.com"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(workspace.openURL(url));
  }
  EXPECT_FALSE(workspace.openFile("relative/launcher.command"));
  int activations = 0;
  workspace.onActivate = [&] { ++activations; };
  workspace.activateApplication();
  EXPECT_EQ(activations, 1);
}

}  // namespace
}  // namespace desktop_workspace_test
}  // namespace brelt::testing
