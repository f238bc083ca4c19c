#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"

namespace brelt {

/// Local notifications through the desktop's notification service
/// (org.freedesktop.Notifications on the session bus). A request replaces the shown notification
/// of the same identifier; a click on one is handed to the delegate with its request. Clicks are
/// taken only from the service itself. Lives on the GUI thread.
class DBusNotificationCenter final : public QObject, public NotificationCenter {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";
  /// The action a click on the notification's body invokes.
  static constexpr const char* kDefaultActionKey = "default";

  explicit DBusNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  /// Authorised while a notification service runs (or can be started) on the bus; denied otherwise.
  /// Asks the bus without blocking: the answer comes on a later turn of the event loop.
  [[nodiscard]] Task<NotificationAuthorizationStatus> authorizationStatus() override;
  void add(LocalNotificationRequest request) override;
  void setDelegate(std::weak_ptr<NotificationCenterDelegate> delegate) override { delegate_ = std::move(delegate); }

  /// The body as sent: escaped as markup when the service reads markup, else unchanged.
  [[nodiscard]] static QString bodyText(const std::string& body, bool serviceReadsMarkup);

 private:
  void post(const LocalNotificationRequest& request, bool playsSound);
  void askCapabilities();
  [[nodiscard]] bool serviceReadsMarkup();

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  std::weak_ptr<NotificationCenterDelegate> delegate_;
  std::optional<QStringList> capabilities_;
  bool askingCapabilities_ = false;
  /// The service's id of the notification shown for each request identifier, and back.
  std::map<std::string, uint> idsByIdentifier_;
  std::map<uint, LocalNotificationRequest> requestsByID_;
};

}  // namespace brelt
