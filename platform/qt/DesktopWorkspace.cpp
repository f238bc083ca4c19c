/*
 * Turns logind's sleep signal into the base class's notifications and passes requests to open or
 * come forward on to Qt or to the application's handler.
 */
#include "platform/qt/DesktopWorkspace.h"

#include <QDesktopServices>
#include <QUrl>
#include <utility>

namespace brelt {

DesktopWorkspace::DesktopWorkspace(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), systemBus_(std::move(systemBus)) {
  // By service name, so that only logind's own signal counts.
  systemBus_.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                     "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));
}

void DesktopWorkspace::activateApplication() {
  if (onActivate) onActivate();
}

bool DesktopWorkspace::openURL(const std::string& url) {
  // Strict mode makes a malformed address invalid instead of repairing it. Addresses without a
  // scheme and file URLs are refused as well, so local files go through `openFile`.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.isLocalFile()) return false;
  return QDesktopServices::openUrl(parsed);
}

bool DesktopWorkspace::openFile(const Path& file) {
  // A relative path would hang on some process's working directory.
  if (!file.is_absolute()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void DesktopWorkspace::onPrepareForSleep(bool starting) {
  // logind sends true just before sleep and false after waking.
  if (starting) {
    notifyWillSleep();
  } else {
    notifyDidWake();
  }
}

}  // namespace brelt
