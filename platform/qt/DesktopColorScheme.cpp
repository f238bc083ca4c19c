#include "platform/qt/DesktopColorScheme.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace brelt {

namespace {

/// The portal's value, unwrapped from the variants it comes in (Read wraps it once more than the
/// signal does); none unless it is an unsigned or a non-negative integer.
std::optional<std::uint32_t> appearanceValue(QVariant value) {
  for (int depth = 0;
       depth < 4 && value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  if (value.metaType() == QMetaType::fromType<uint>()) return value.toUInt();
  if (value.metaType() == QMetaType::fromType<int>() && value.toInt() >= 0) return std::uint32_t(value.toInt());
  return std::nullopt;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  last_ = scheme();
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  if (!bus_.isConnected()) return;
  // The slot's argument type must be known by name before QtDBus matches the signal to it.
  qRegisterMetaType<QDBusVariant>();
  bus_.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
               QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
               SLOT(settingChanged(QString, QString, QDBusVariant)));
  // A portal that starts later (or again) is asked afresh.
  portalWatcher_ = new QDBusServiceWatcher(
      QString::fromLatin1(kPortalService), bus_,
      QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
  connect(portalWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { readSetting(); });
  connect(portalWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    ++reads_;
    update(std::nullopt);
  });
  readSetting();
}

ColorScheme DesktopColorScheme::scheme() const {
  // A palette is dark when its text is lighter than its window.
  const QPalette palette = QGuiApplication::palette();
  return systemColorScheme(
      setting_, palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF()
                    ? ColorScheme::dark
                    : ColorScheme::light);
}

bool DesktopColorScheme::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) update(setting_);
  return QObject::eventFilter(watched, event);
}

void DesktopColorScheme::readSetting() {
  const int read = ++reads_;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                     QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
  call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, read](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    if (read != reads_) return;
    const QDBusMessage reply = finished->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    update(appearanceValue(reply.arguments().constFirst()));
  });
}

void DesktopColorScheme::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
  if (nameSpace != QLatin1String(kNamespace) || key != QLatin1String(kKey)) return;
  ++reads_;  // newer than any answer still on its way
  update(appearanceValue(QVariant::fromValue(value)));
}

void DesktopColorScheme::update(std::optional<std::uint32_t> setting) {
  setting_ = setting;
  const ColorScheme now = scheme();
  if (now == last_) return;
  last_ = now;
  if (onChanged) onChanged();
}

}  // namespace brelt
