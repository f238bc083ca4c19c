/*
 * Turns logind's sleep signal into calls of registered handlers and passes addresses and files to
 * the desktop. Sleep and wake arrive through one slot whose flag picks the handler map. Both maps
 * draw their tokens from one counter, so a token names a single handler across the two.
 */
#include "app/windows/qt/DesktopWorkspace.h"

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

Workspace::ObserverToken DesktopWorkspace::addWillSleepObserver(Handler handler) {
  const ObserverToken token = nextToken_++;
  sleepHandlers_.emplace(token, std::move(handler));
  return token;
}

Workspace::ObserverToken DesktopWorkspace::addDidWakeObserver(Handler handler) {
  const ObserverToken token = nextToken_++;
  wakeHandlers_.emplace(token, std::move(handler));
  return token;
}

// Erasing from both maps is right: with tokens 1 for sleep and 2 for wake, removing 2 leaves 1
// alone. An unknown token changes nothing.
void DesktopWorkspace::removeObserver(ObserverToken token) {
  sleepHandlers_.erase(token);
  wakeHandlers_.erase(token);
}

void DesktopWorkspace::activateApplication() {
  if (onActivate) onActivate();
}

bool DesktopWorkspace::openURL(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  // Text without a scheme and file addresses are refused; files go through openFile.
  if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.isLocalFile()) return false;
  return QDesktopServices::openUrl(parsed);
}

bool DesktopWorkspace::openFile(const Path& file) {
  if (!file.is_absolute()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void DesktopWorkspace::onPrepareForSleep(bool starting) { callAll(starting ? sleepHandlers_ : wakeHandlers_); }

void DesktopWorkspace::callAll(const std::map<ObserverToken, Handler>& handlers) {
  // A handler may remove observers: call a copy.
  const auto copy = handlers;
  // Handlers run in order of registration, since tokens rise and the map is sorted. One removed
  // during the round is still called in it.
  for (const auto& [token, handler] : copy) handler();
}

}  // namespace brelt
