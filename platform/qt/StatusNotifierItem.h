#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <vector>

class QDBusServiceWatcher;

namespace brelt {

/// The values the tray protocol carries, with their D-Bus forms.
namespace StatusNotifierTypes {

/// One icon size: (iiay), the pixels as ARGB32 in network byte order.
struct IconPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};
using IconPixmapList = QList<IconPixmap>;

/// (sa(iiay)ss): icon name, icon pixmaps, title, description.
struct ToolTip {
  QString iconName;
  IconPixmapList pixmaps;
  QString title;
  QString description;
};

/// A menu item with its children: (ia{sv}av), each child a variant holding another such item.
struct MenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayout> children;
};

/// (ia{sv}): an item's properties.
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

/// (ias): the names of properties an item no longer has.
struct MenuItemPropertyNames {
  int id = 0;
  QStringList names;
};
using MenuItemPropertyNamesList = QList<MenuItemPropertyNames>;

/// (isvu): one event of a batch.
struct MenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

/// The image of one size in the protocol's byte order.
[[nodiscard]] IconPixmap iconPixmap(const QImage& image);
/// And back, for whoever reads it.
[[nodiscard]] QImage image(const IconPixmap& pixmap);

/// Registers the types with QtDBus (once; safe to call again).
void registerTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& value);
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& value);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& value);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& value);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemPropertyNames& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemPropertyNames& value);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& value);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& value);

}  // namespace StatusNotifierTypes

/// A tray item on the desktop's tray protocol (org.kde.StatusNotifierItem, the one the panels of
/// Plasma, GNOME's AppIndicator extension, XFCE and others read), with its context menu as a
/// com.canonical.dbusmenu menu. The item is offered to the tray's watcher
/// (org.kde.StatusNotifierWatcher) whenever one is on the bus: at start, and each time a watcher
/// appears later; it is shown while the watcher has taken it. Main thread only.
class StatusNotifierItem final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
  static constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";
  static constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

  struct MenuEntry {
    int id = 0;  ///< above 0
    QString title;
    bool separatorBefore = false;
  };

  /// `id` names the program to the tray ("brelt"); `title` is its readable name.
  StatusNotifierItem(QDBusConnection bus, QString id, QString title, QObject* parent = nullptr);
  ~StatusNotifierItem() override;

  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  /// Whether a tray's watcher has taken the item.
  [[nodiscard]] bool isShown() const { return shown_; }
  /// The bus name the item is offered under.
  [[nodiscard]] const QString& serviceName() const { return serviceName_; }

  /// The icon in each size the tray may pick from.
  void setIcon(const std::vector<QImage>& sizes);
  void setToolTip(const QString& title, const QString& description);
  void setMenu(std::vector<MenuEntry> entries);

  [[nodiscard]] const StatusNotifierTypes::IconPixmapList& iconPixmaps() const { return pixmaps_; }
  [[nodiscard]] const StatusNotifierTypes::ToolTip& toolTip() const { return toolTip_; }
  [[nodiscard]] const std::vector<MenuEntry>& menu() const { return menu_; }

  /// A primary click on the item, at a screen position (0, 0 when the tray does not say).
  std::function<void(QPoint)> onActivate;
  /// The tray asks the item to show its own menu (trays that do not read the exported menu).
  std::function<void(QPoint)> onContextMenu;
  /// A menu entry was chosen, by its id.
  std::function<void(int)> onMenuEntry;
  /// The item came to be shown or stopped being shown; also told the first answer about it (the
  /// watcher's, or that there is none).
  std::function<void(bool)> onShownChanged;

  // Called by the protocol objects.
  [[nodiscard]] StatusNotifierTypes::MenuLayout menuLayout(int parentId, bool withChildren, bool* found) const;
  [[nodiscard]] QVariantMap menuItemProperties(int id, bool* found) const;
  [[nodiscard]] QList<int> menuItemIds() const;
  [[nodiscard]] uint menuRevision() const { return menuRevision_; }
  void menuEvent(int id, const QString& eventId);
  void activate(QPoint at);
  void contextMenu(QPoint at);

 private:
  void offerToWatcher();
  void setShown(bool shown);

  QDBusConnection bus_;
  QString serviceName_;
  QString id_;
  QString title_;
  QObject* itemObject_ = nullptr;
  QObject* menuObject_ = nullptr;
  QObject* itemAdaptor_ = nullptr;
  QObject* menuAdaptor_ = nullptr;
  QDBusServiceWatcher* watcher_ = nullptr;
  StatusNotifierTypes::IconPixmapList pixmaps_;
  StatusNotifierTypes::ToolTip toolTip_;
  std::vector<MenuEntry> menu_;
  uint menuRevision_ = 1;
  bool shown_ = false;
  bool answered_ = false;
  /// Offers sent and not yet answered; only the last one's answer counts.
  int offers_ = 0;
};

}  // namespace brelt

Q_DECLARE_METATYPE(brelt::StatusNotifierTypes::IconPixmap)
Q_DECLARE_METATYPE(brelt::StatusNotifierTypes::ToolTip)
Q_DECLARE_METATYPE(brelt::StatusNotifierTypes::MenuLayout)
Q_DECLARE_METATYPE(brelt::StatusNotifierTypes::MenuItemProperties)
Q_DECLARE_METATYPE(brelt::StatusNotifierTypes::MenuItemPropertyNames)
Q_DECLARE_METATYPE(brelt::StatusNotifierTypes::MenuEvent)
