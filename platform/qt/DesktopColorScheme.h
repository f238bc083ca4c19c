#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

#include "snapshot/AppAppearance.h"

class QDBusServiceWatcher;

namespace brelt {

/// The desktop's light or dark state, kept current: the freedesktop appearance setting
/// ("color-scheme" of "org.freedesktop.appearance", read from the settings portal and followed
/// through its change signal) where it states a preference, otherwise the application palette,
/// followed through its change event. Main thread only.
class DesktopColorScheme final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
  static constexpr const char* kNamespace = "org.freedesktop.appearance";
  static constexpr const char* kKey = "color-scheme";

  explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  [[nodiscard]] ColorScheme scheme() const;
  [[nodiscard]] bool isDark() const { return scheme() == ColorScheme::dark; }
  /// The portal's last value, if it answered.
  [[nodiscard]] std::optional<std::uint32_t> appearanceSetting() const { return setting_; }

  /// Runs after each change of `scheme()`.
  std::function<void()> onChanged;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  void readSetting();
  void update(std::optional<std::uint32_t> setting);

  QDBusConnection bus_;
  QDBusServiceWatcher* portalWatcher_ = nullptr;
  std::optional<std::uint32_t> setting_;
  ColorScheme last_ = ColorScheme::light;
  int reads_ = 0;
};

}  // namespace brelt
