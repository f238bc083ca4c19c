/*
 * Runs a DBusNotificationCenter against a fake notification service on a private session bus. The
 * fixture opens three connections to that bus: the client under test, the server that owns the
 * service name, and a stranger that owns nothing. Calls travel from the client to the fake, which
 * records them, and signals go back through sendSignal to the delegate. Everything shares one
 * thread, so the tests must keep turning the event loop for either side to make progress.
 */
#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>
#include <vector>

#include "platform/qt/DBusNotificationCenter.h"
#include "support/qt/PrivateSessionBus.h"
#include "support/qt/QtTestApplication.h"

namespace brelt::testing {

/// Stands in for the desktop's notification service on the private bus.
class FakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // The arguments of one Notify call that the tests compare; the application name and timeout are
  // dropped.
  struct Call {
    uint replacesID;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    QString icon;
  };
  std::vector<Call> calls;
  // Lacks "body-markup" by default. A test that wants escaped text adds it before the centre is
  // created.
  QStringList capabilities{"body", "actions"};
  // Incremented before use, so the first new notification gets 42, the number the tests write out.
  uint nextID = 41;

 public Q_SLOTS:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& /*appName*/, uint replacesID, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int /*timeout*/) {
    calls.push_back({replacesID, summary, body, actions, hints, icon});
    // A replacement keeps its number and does not advance the counter: after 42 is replaced, the
    // next new notification gets 43.
    return replacesID != 0 ? replacesID : ++nextID;
  }
};

namespace {

// Turns a nested event loop and checks the condition every 2 ms. Running out of time is not
// reported, so callers must assert the result themselves. With a condition that is never true it
// is simply a wait of the given length.
void runLoopUntil(const std::function<bool()>& done, int ms = 3000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

class RecordingDelegate final : public NotificationCenterDelegate {
 public:
  // Read anew for each notification, so a test can change the answer between two calls of add.
  NotificationPresentationOptions answer{true, true, true};
  std::vector<NotificationResponse> clicks;
  void willPresent(const LocalNotificationRequest&,
                   std::function<void(NotificationPresentationOptions)> completion) override {
    completion(answer);
  }
  void didReceive(NotificationResponse response, std::function<void()> completion) override {
    clicks.push_back(std::move(response));
    completion();
  }
};

// Leaves the action title unset, which is how the test sees the default "Open". The provider in
// userInfo is what the click test expects to get back.
LocalNotificationRequest request(std::string identifier, std::string body) {
  LocalNotificationRequest r;
  r.identifier = std::move(identifier);
  r.threadIdentifier = "refresh";
  r.title = "Brelt";
  r.body = std::move(body);
  r.playsDefaultSound = true;
  r.userInfo = json::Value::object();
  r.userInfo["provider"] = "anthropic";
  return r;
}

// The connection used decides the sender: the bus itself marks each message with it, so the same
// signal can be sent as the service or as a stranger.
void sendSignal(QDBusConnection& from, const QString& name, const QVariantList& arguments) {
  QDBusMessage signal =
      QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name);
  signal.setArguments(arguments);
  from.send(signal);
}

class DBusNotificationCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtTestApplication();
    ASSERT_FALSE(bus_.address().isEmpty()) << bus_.error();
    client_ = QDBusConnection::connectToBus(bus_.address(), "client");
    server_ = QDBusConnection::connectToBus(bus_.address(), "server");
    stranger_ = QDBusConnection::connectToBus(bus_.address(), "stranger");
    ASSERT_TRUE(client_.isConnected() && server_.isConnected() && stranger_.isConnected());
  }
  void TearDown() override {
    // Qt keeps connections by name for the whole process, and connectToBus returns an existing one
    // for a known name. Without this the next test would be handed connections to the previous
    // test's bus.
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("server");
    QDBusConnection::disconnectFromBus("stranger");
  }
  bool startService() {
    // The object comes first, so that it can already answer once the service name appears on the
    // bus.
    return server_.registerObject("/org/freedesktop/Notifications", &service_, QDBusConnection::ExportAllSlots) &&
           server_.registerService("org.freedesktop.Notifications");
  }

  PrivateSessionBus bus_;
  // No connection has this name, so these start out unconnected until SetUp replaces them.
  QDBusConnection client_{"none"};
  QDBusConnection server_{"none"};
  QDBusConnection stranger_{"none"};
  FakeNotificationService service_;
};

// Turns the awaited result into a variable the event loop can poll. The reference must stay valid
// until the task has finished.
Task<void> capture(Task<NotificationAuthorizationStatus> task, std::optional<NotificationAuthorizationStatus>& out) {
  out = co_await task;
}

/// The bus answers on later turns of the event loop (or, when its reader thread was quicker than
/// the caller, at once); the caller's thread never waits on it.
NotificationAuthorizationStatus statusOf(DBusNotificationCenter& centre) {
  std::optional<NotificationAuthorizationStatus> status;
  const auto run = capture(centre.authorizationStatus(), status);
  run.start();
  runLoopUntil([&] { return status.has_value(); });
  // A timeout yields notDetermined, which neither expectation accepts, so a missing answer fails
  // the test.
  return status.value_or(NotificationAuthorizationStatus::notDetermined);
}

}  // namespace

TEST_F(DBusNotificationCenterTest, AuthorisedOnlyWhileAServiceRuns) {
  DBusNotificationCenter centre(client_);
  // The same centre is asked before and after the service starts, so an answer remembered from the
  // first time would fail.
  EXPECT_EQ(statusOf(centre), NotificationAuthorizationStatus::denied);
  ASSERT_TRUE(startService());
  EXPECT_EQ(statusOf(centre), NotificationAuthorizationStatus::authorized);
}

TEST_F(DBusNotificationCenterTest, PostsReplacesAndEscapesForMarkupServices) {
  ASSERT_TRUE(startService());
  service_.capabilities << "body-markup";
  DBusNotificationCenter centre(client_);
  auto delegate = std::make_shared<RecordingDelegate>();
  centre.setDelegate(delegate);
  runLoopUntil([] { return false; }, 100);  // the service tells what it reads

  centre.add(request("underuse-a", "5h <b>left</b> & more"));
  runLoopUntil([&] { return service_.calls.size() == 1; });
  ASSERT_EQ(service_.calls.size(), 1u);
  EXPECT_EQ(service_.calls[0].replacesID, 0u);
  EXPECT_EQ(service_.calls[0].summary, "Brelt");
  EXPECT_EQ(service_.calls[0].icon, "brelt");  // the installed application icon
  EXPECT_EQ(service_.calls[0].body, "5h &lt;b&gt;left&lt;/b&gt; &amp; more");
  EXPECT_EQ(service_.calls[0].actions.value(0), "default");
  EXPECT_EQ(service_.calls[0].actions.value(1), "Open");  // no title given
  EXPECT_EQ(service_.calls[0].hints.value("sound-name").toString(), "message-new-instant");

  // The same identifier again replaces the shown notification; a new one does not.
  runLoopUntil([] { return false; }, 100);
  // The wait before this lets the reply with number 42 reach the centre, which needs it to name
  // the notification being replaced.
  centre.add(request("underuse-a", "again"));
  auto korean = request("overuse-b", "other");
  korean.openActionTitle = "열기";
  centre.add(korean);
  runLoopUntil([&] { return service_.calls.size() == 3; });
  ASSERT_EQ(service_.calls.size(), 3u);
  EXPECT_EQ(service_.calls[1].replacesID, 42u);
  EXPECT_EQ(service_.calls[2].replacesID, 0u);
  EXPECT_EQ(service_.calls[2].actions, (QStringList{"default", "열기"}));  // the action in the person's language

  // A delegate that wants neither banner nor list keeps the notification from showing.
  delegate->answer = {};
  centre.add(request("quiet", "x"));
  // A call that must not happen cannot be waited for, so the loop turns for a fixed 200 ms and the
  // count must still be 3.
  runLoopUntil([] { return false; }, 200);
  EXPECT_EQ(service_.calls.size(), 3u);
}

TEST_F(DBusNotificationCenterTest, ClicksComeOnlyFromTheServiceAndOnlyForOurNotifications) {
  ASSERT_TRUE(startService());
  DBusNotificationCenter centre(client_);
  auto delegate = std::make_shared<RecordingDelegate>();
  centre.setDelegate(delegate);
  centre.add(request("sync-failure-anthropic", "failed"));
  runLoopUntil([&] { return service_.calls.size() == 1; });
  // The fake has recorded the call, but its reply may still be on the way. The centre must know
  // number 42 before the signals below refer to it.
  runLoopUntil([] { return false; }, 100);

  // Carries the right number, so only the sender can be the reason to ignore it. The next one has
  // the right sender and an unknown number.
  sendSignal(stranger_, "ActionInvoked", {42u, QString("default")});  // not the service
  sendSignal(server_, "ActionInvoked", {7u, QString("default")});     // not ours
  sendSignal(server_, "ActionInvoked", {42u, QString("default")});
  runLoopUntil([&] { return !delegate->clicks.empty(); });
  // Gives a wrongly accepted signal time to show up as a second click.
  runLoopUntil([] { return false; }, 100);
  ASSERT_EQ(delegate->clicks.size(), 1u);
  EXPECT_EQ(delegate->clicks[0].request.identifier, "sync-failure-anthropic");
  EXPECT_EQ(delegate->clicks[0].request.userInfo["provider"], "anthropic");

  // Once closed, a late click on it is ignored.
  sendSignal(server_, "NotificationClosed", {42u, 2u});
  runLoopUntil([] { return false; }, 100);
  sendSignal(server_, "ActionInvoked", {42u, QString("default")});
  runLoopUntil([] { return false; }, 100);
  EXPECT_EQ(delegate->clicks.size(), 1u);
}

}  // namespace brelt::testing

#include "DBusNotificationCenterTest.moc"
