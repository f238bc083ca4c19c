#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

#include "platform/Workspace.h"

namespace brelt {

/// The desktop session through systemd-logind and the desktop's default handlers. Sleep and wake
/// come from logind's PrepareForSleep signal on the system bus (none where logind does not run);
/// addresses and files open with the person's default applications; bringing the application
/// forward is left to the window that `onActivate` names. Lives on the GUI thread, which is the
/// controller's executor thread, so handlers run there.
class DesktopWorkspace final : public QObject, public ObservingWorkspace {
  Q_OBJECT

 public:
  explicit DesktopWorkspace(QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);

  /// Raises the application's window; set by the application.
  std::function<void()> onActivate;

  void activateApplication() override;
  bool openURL(const std::string& url) override;
  bool openFile(const Path& file) override;

 private Q_SLOTS:
  void onPrepareForSleep(bool starting);

 private:
  QDBusConnection systemBus_;
};

}  // namespace brelt
