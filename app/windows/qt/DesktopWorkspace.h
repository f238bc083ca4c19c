#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>

#include "platform/Workspace.h"

namespace brelt {

/// The desktop session through systemd-logind and the desktop's default handlers. Sleep and wake
/// come from logind's PrepareForSleep signal on the system bus (none where logind does not run);
/// addresses and files open with the person's default applications; bringing the application
/// forward is left to the window that `onActivate` names. Lives on the GUI thread, which is the
/// controller's executor thread, so handlers run there.
class DesktopWorkspace final : public QObject, public Workspace {
  Q_OBJECT

 public:
  explicit DesktopWorkspace(QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);

  /// Raises the application's window; set by the application.
  std::function<void()> onActivate;

  [[nodiscard]] ObserverToken addWillSleepObserver(Handler handler) override;
  [[nodiscard]] ObserverToken addDidWakeObserver(Handler handler) override;
  void removeObserver(ObserverToken token) override;
  void activateApplication() override;
  bool openURL(const std::string& url) override;
  bool openFile(const Path& file) override;

 private Q_SLOTS:
  void onPrepareForSleep(bool starting);

 private:
  static void callAll(const std::map<ObserverToken, Handler>& handlers);

  QDBusConnection systemBus_;
  ObserverToken nextToken_ = 1;
  std::map<ObserverToken, Handler> sleepHandlers_;
  std::map<ObserverToken, Handler> wakeHandlers_;
};

}  // namespace brelt
