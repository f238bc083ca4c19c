#include "platform/qt/DBusNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>
#include <coroutine>
#include <utility>

#include "desktop/AppIcon.h"

namespace brelt {

namespace {

constexpr int kCallTimeoutMs = 2000;

/// `co_await answerOf(call)`: the reply, once the bus has given it (or the call timed out), on the
/// thread that awaits. The GUI thread goes on meanwhile.
[[nodiscard]] auto answerOf(QDBusPendingCall call) {
  struct Awaiter {
    QDBusPendingCall call;
    [[nodiscard]] bool await_ready() const { return call.isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter) const {
      auto* watcher = new QDBusPendingCallWatcher(call);
      QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, waiter] {
        watcher->deleteLater();
        waiter.resume();
      });
    }
    [[nodiscard]] QDBusMessage await_resume() const { return call.reply(); }
  };
  return Awaiter{std::move(call)};
}

/// Reads only its own copy of the connection: the centre may be gone by the time the bus answers.
Task<NotificationAuthorizationStatus> serviceStatus(QDBusConnection bus) {
  if (!bus.isConnected()) co_return NotificationAuthorizationStatus::denied;
  QDBusMessage hasOwner = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "NameHasOwner");
  hasOwner << QString::fromLatin1(DBusNotificationCenter::kService);
  const QDBusMessage running = co_await answerOf(bus.asyncCall(hasOwner, kCallTimeoutMs));
  if (running.type() == QDBusMessage::ReplyMessage && running.arguments().value(0).toBool()) {
    co_return NotificationAuthorizationStatus::authorized;
  }
  const QDBusMessage listActivatable = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                      "org.freedesktop.DBus", "ListActivatableNames");
  const QDBusMessage activatable = co_await answerOf(bus.asyncCall(listActivatable, kCallTimeoutMs));
  if (activatable.type() == QDBusMessage::ReplyMessage &&
      activatable.arguments().value(0).toStringList().contains(DBusNotificationCenter::kService)) {
    co_return NotificationAuthorizationStatus::authorized;
  }
  co_return NotificationAuthorizationStatus::denied;
}

}  // namespace

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  // Connecting by the service's name makes the bus deliver only signals sent by its owner.
  bus_.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(onNotificationClosed(uint, uint)));
  askCapabilities();
}

Task<NotificationAuthorizationStatus> DBusNotificationCenter::authorizationStatus() { return serviceStatus(bus_); }

QString DBusNotificationCenter::bodyText(const std::string& body, bool serviceReadsMarkup) {
  const QString text = QString::fromStdString(body);
  return serviceReadsMarkup ? text.toHtmlEscaped() : text;
}

void DBusNotificationCenter::askCapabilities() {
  if (capabilities_ || askingCapabilities_ || !bus_.isConnected()) return;
  // Asked without blocking: the service may be slow to start, and the GUI thread must not wait.
  askingCapabilities_ = true;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    askingCapabilities_ = false;
    const QDBusPendingReply<QStringList> reply = *watcher;
    if (!reply.isError()) capabilities_ = reply.value();
  });
}

bool DBusNotificationCenter::serviceReadsMarkup() {
  askCapabilities();
  // Until the service has answered, escaping is the safe reading.
  return !capabilities_ || capabilities_->contains("body-markup");
}

void DBusNotificationCenter::add(LocalNotificationRequest request) {
  auto delegate = delegate_.lock();
  if (!delegate) {
    post(request, request.playsDefaultSound);
    return;
  }
  // The delegate decides how a notification shows; its answer may come later or on another thread.
  QPointer<DBusNotificationCenter> self(this);
  delegate->willPresent(request, [self, request](NotificationPresentationOptions options) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, request, options] {
          if (!self) return;
          if (!options.banner && !options.list) return;  // the delegate keeps it quiet
          self->post(request, request.playsDefaultSound && options.sound);
        },
        Qt::QueuedConnection);
  });
}

void DBusNotificationCenter::post(const LocalNotificationRequest& request, bool playsSound) {
  if (!bus_.isConnected()) return;
  const auto known = idsByIdentifier_.find(request.identifier);
  const uint replacesID = known == idsByIdentifier_.end() ? 0 : known->second;

  QVariantMap hints;
  hints.insert("category", "im");
  hints.insert("x-brelt-thread", QString::fromStdString(request.threadIdentifier));
  if (playsSound) {
    hints.insert("sound-name", "message-new-instant");
  } else {
    hints.insert("suppress-sound", true);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  const QString openTitle =
      request.openActionTitle.empty() ? QStringLiteral("Open") : QString::fromStdString(request.openActionTitle);
  call << QStringLiteral("Brelt") << replacesID << QString::fromLatin1(AppIcon::kThemeName)
       << QString::fromStdString(request.title) << bodyText(request.body, serviceReadsMarkup())
       << QStringList{kDefaultActionKey, openTitle} << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) return;  // a refused delivery is not reported
    const uint id = reply.value();
    if (const auto old = idsByIdentifier_.find(request.identifier);
        old != idsByIdentifier_.end() && old->second != id) {
      requestsByID_.erase(old->second);
    }
    idsByIdentifier_[request.identifier] = id;
    requestsByID_[id] = request;
  });
}

void DBusNotificationCenter::onActionInvoked(uint id, const QString& actionKey) {
  const auto found = requestsByID_.find(id);
  if (found == requestsByID_.end()) return;  // not one of ours
  auto delegate = delegate_.lock();
  if (!delegate) return;
  delegate->didReceive(NotificationResponse{found->second, actionKey.toStdString()}, [] {});
}

void DBusNotificationCenter::onNotificationClosed(uint id, uint /*reason*/) {
  const auto found = requestsByID_.find(id);
  if (found == requestsByID_.end()) return;
  // A click may be reported just before the close: the click has been handled by now.
  idsByIdentifier_.erase(found->second.identifier);
  requestsByID_.erase(found);
}

}  // namespace brelt
