/*
 * Shows the application in the desktop's tray over D-Bus, as a StatusNotifierItem with a dbusmenu
 * menu. Two adaptors translate bus calls into calls on the item, which holds the icon, tooltip and
 * menu they read. Setters store the new state first and then emit a change signal, upon which the
 * tray reads again. The item offers itself to the tray's watcher at construction and again when
 * the watcher reappears, and reports through `onShownChanged` whether it was accepted. Clicks come
 * back through the adaptors to the application's handlers.
 */
#include "platform/qt/StatusNotifierItem.h"

#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <utility>

namespace brelt {

namespace StatusNotifierTypes {

// Writes the pixels row by row as four bytes in the order alpha, red, green, blue, whatever the
// machine's byte order: 0xFF102030 becomes FF 10 20 30. A 22 by 22 image takes 1936 bytes.
IconPixmap iconPixmap(const QImage& source) {
  const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
  IconPixmap out{argb.width(), argb.height(), {}};
  // Widened before multiplying, so that the product is not computed in int.
  out.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
  auto* target = reinterpret_cast<uchar*>(out.bytes.data());
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      qToBigEndian(line[x], target);
      target += 4;
    }
  }
  return out;
}

// The inverse of `iconPixmap`.
QImage image(const IconPixmap& pixmap) {
  // The loops below read exactly width times height times 4 bytes, so other lengths must be turned
  // away first; the result is then a null image.
  if (pixmap.width <= 0 || pixmap.height <= 0 || pixmap.bytes.size() != qsizetype(pixmap.width) * pixmap.height * 4) {
    return {};
  }
  QImage out(pixmap.width, pixmap.height, QImage::Format_ARGB32);
  const auto* source = reinterpret_cast<const uchar*>(pixmap.bytes.constData());
  for (int y = 0; y < pixmap.height; ++y) {
    auto* line = reinterpret_cast<quint32*>(out.scanLine(y));
    for (int x = 0; x < pixmap.width; ++x) {
      line[x] = qFromBigEndian<quint32>(source);
      source += 4;
    }
  }
  return out;
}

void registerTypes() {
  // The static initializer runs once per process, however many items are made. It has to run
  // before the adaptors are exported, because QtDBus needs these types to build their methods and
  // properties.
  static const bool registered = [] {
    qRegisterMetaType<QDBusVariant>();  // by name, for the menu's event slot
    qDBusRegisterMetaType<IconPixmap>();
    qDBusRegisterMetaType<IconPixmapList>();
    qDBusRegisterMetaType<ToolTip>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuItemPropertyNames>();
    qDBusRegisterMetaType<MenuItemPropertyNamesList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEventList>();
    // QtDBus finds a slot's parameter types by the names the slot is declared with: the lists'
    // short names must be known as well, or the methods that take them are left off the bus.
    qRegisterMetaType<IconPixmapList>("brelt::StatusNotifierTypes::IconPixmapList");
    qRegisterMetaType<MenuItemPropertiesList>("brelt::StatusNotifierTypes::MenuItemPropertiesList");
    qRegisterMetaType<MenuItemPropertyNamesList>("brelt::StatusNotifierTypes::MenuItemPropertyNamesList");
    qRegisterMetaType<MenuEventList>("brelt::StatusNotifierTypes::MenuEventList");
    return true;
  }();
  (void)registered;
}

// The order of the fields is the wire format. Here and in the pairs below, the reading operator
// must take them in the order in which the writing one puts them.
QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& value) {
  argument.beginStructure();
  argument << value.width << value.height << value.bytes;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& value) {
  argument.beginStructure();
  argument >> value.width >> value.height >> value.bytes;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& value) {
  argument.beginStructure();
  argument << value.iconName << value.pixmaps << value.title << value.description;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& value) {
  argument.beginStructure();
  argument >> value.iconName >> value.pixmaps >> value.title >> value.description;
  argument.endStructure();
  return argument;
}

// A menu node contains nodes of its own type, which a D-Bus signature cannot express. The children
// therefore travel as an array of variants, each holding one whole node, and this operator runs
// again for each child.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& value) {
  argument.beginStructure();
  argument << value.id << value.properties;
  argument.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const MenuLayout& child : value.children) argument << QDBusVariant(QVariant::fromValue(child));
  argument.endArray();
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& value) {
  argument.beginStructure();
  argument >> value.id >> value.properties;
  // The target may hold children from an earlier use; without this the new ones would be added to
  // them.
  value.children.clear();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    // Unpacks the variant through this same operator, so deeper levels are read by recursion.
    value.children.push_back(qdbus_cast<MenuLayout>(child.variant()));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& value) {
  argument.beginStructure();
  argument << value.id << value.properties;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& value) {
  argument.beginStructure();
  argument >> value.id >> value.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemPropertyNames& value) {
  argument.beginStructure();
  argument << value.id << value.names;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemPropertyNames& value) {
  argument.beginStructure();
  argument >> value.id >> value.names;
  argument.endStructure();
  return argument;
}

// Writes all four fields, though `Event` and `EventGroup` act only on the id and the event's name.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& value) {
  argument.beginStructure();
  argument << value.id << value.eventId << value.data << value.timestamp;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& value) {
  argument.beginStructure();
  argument >> value.id >> value.eventId >> value.data >> value.timestamp;
  argument.endStructure();
  return argument;
}

}  // namespace StatusNotifierTypes

/// org.kde.StatusNotifierItem on the item's object.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(int WindowId READ windowId)
  Q_PROPERTY(QString IconThemePath READ empty)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QString IconName READ empty)
  Q_PROPERTY(brelt::StatusNotifierTypes::IconPixmapList IconPixmap READ iconPixmap)
  Q_PROPERTY(QString OverlayIconName READ empty)
  Q_PROPERTY(brelt::StatusNotifierTypes::IconPixmapList OverlayIconPixmap READ none)
  Q_PROPERTY(QString AttentionIconName READ empty)
  Q_PROPERTY(brelt::StatusNotifierTypes::IconPixmapList AttentionIconPixmap READ none)
  Q_PROPERTY(QString AttentionMovieName READ empty)
  Q_PROPERTY(brelt::StatusNotifierTypes::ToolTip ToolTip READ toolTip)

 public:
  StatusNotifierItemAdaptor(QObject* object, StatusNotifierItem& item, QString id, QString title)
      : QDBusAbstractAdaptor(object), item_(item), id_(std::move(id)), title_(std::move(title)) {
    // The parent is a plain QObject without these signals, so there is nothing to relay;
    // `StatusNotifierItem` emits them on the adaptor itself.
    setAutoRelaySignals(false);
  }

  [[nodiscard]] QString category() const { return QStringLiteral("ApplicationStatus"); }
  [[nodiscard]] QString id() const { return id_; }
  [[nodiscard]] QString title() const { return title_; }
  // Constant: the item has no passive or attention state, which is why the attention properties
  // stay empty.
  [[nodiscard]] QString status() const { return QStringLiteral("Active"); }
  [[nodiscard]] int windowId() const { return 0; }
  // Serves the properties for icon names, the theme path and the movie. With no name given, the
  // tray has to take the icon from the pixmaps.
  [[nodiscard]] QString empty() const { return {}; }
  [[nodiscard]] QDBusObjectPath menu() const {
    return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::kMenuPath));
  }
  // Tells the tray that the item handles activation itself and is not merely a holder for its
  // menu.
  [[nodiscard]] bool itemIsMenu() const { return false; }
  [[nodiscard]] StatusNotifierTypes::IconPixmapList iconPixmap() const { return item_.iconPixmaps(); }
  [[nodiscard]] StatusNotifierTypes::IconPixmapList none() const { return {}; }
  [[nodiscard]] brelt::StatusNotifierTypes::ToolTip toolTip() const { return item_.toolTip(); }

 public Q_SLOTS:
  void Activate(int x, int y) { item_.activate(QPoint(x, y)); }
  // Both kinds of click lead to the same handler.
  void SecondaryActivate(int x, int y) { item_.activate(QPoint(x, y)); }
  void ContextMenu(int x, int y) { item_.contextMenu(QPoint(x, y)); }
  // Accepted and ignored, so that scrolling over the icon does not give the tray an unknown-method
  // error.
  void Scroll(int, const QString&) {}

 Q_SIGNALS:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  StatusNotifierItem& item_;
  QString id_;
  QString title_;
};

/// com.canonical.dbusmenu on the menu's object: one flat menu of entries and separators.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

 public:
  DBusMenuAdaptor(QObject* object, StatusNotifierItem& item, QDBusConnection bus)
      : QDBusAbstractAdaptor(object), item_(item), bus_(std::move(bus)) {
    // As for the item's adaptor, the signals are emitted here directly and not relayed from the
    // parent.
    setAutoRelaySignals(false);
  }

  [[nodiscard]] uint version() const { return 3; }
  [[nodiscard]] QString textDirection() const { return QStringLiteral("ltr"); }
  [[nodiscard]] QString status() const { return QStringLiteral("normal"); }
  [[nodiscard]] QStringList iconThemePath() const { return {}; }

 public Q_SLOTS:
  // The reply has two values: the returned revision and then `layout`. `message` is the incoming
  // call, filled in by QtDBus and not part of the method's bus signature.
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, const QDBusMessage& message,
                 brelt::StatusNotifierTypes::MenuLayout& layout) {
    bool found = false;
    // Only depth 0 makes a difference, as the menu has a single level: 1 and -1 (no limit) give
    // the same answer.
    layout = item_.menuLayout(parentId, recursionDepth != 0, &found);
    // The code runs on after this, but what it returns is not sent: the call has been marked as
    // answered by hand.
    if (!found) unknownId(message, parentId);
    filter(layout, propertyNames);
    return item_.menuRevision();
  }

  brelt::StatusNotifierTypes::MenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                                        const QStringList& propertyNames) {
    StatusNotifierTypes::MenuItemPropertiesList out;
    QList<int> wanted = ids;
    // An empty list asks for the whole menu, so the root, id 0, is added to the entries and
    // separators.
    if (wanted.isEmpty()) {
      wanted = item_.menuItemIds();
      wanted.prepend(0);
    }
    for (int id : wanted) {
      bool found = false;
      QVariantMap properties = item_.menuItemProperties(id, &found);
      // Unknown ids are left out silently here, unlike in `GetLayout` and `GetProperty`.
      if (!found) continue;
      out.push_back({id, filtered(std::move(properties), propertyNames)});
    }
    return out;
  }

  QDBusVariant GetProperty(int id, const QString& name, const QDBusMessage& message) {
    bool found = false;
    const QVariantMap properties = item_.menuItemProperties(id, &found);
    if (!found) {
      unknownId(message, id);
      // A placeholder that is never sent, since the error has already answered the call.
      return QDBusVariant(QVariant(0));
    }
    const auto property = properties.constFind(name);
    if (property == properties.constEnd()) {
      message.setDelayedReply(true);
      bus_.send(message.createErrorReply(QDBusError::InvalidArgs,
                                         QStringLiteral("menu item %1 has no property %2").arg(id).arg(name)));
      return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(*property);
  }

  void Event(int id, const QString& eventId, const QDBusVariant&, uint, const QDBusMessage& message) {
    // The root and separators pass this test too; `menuEvent` then ignores them.
    if (!isKnown(id)) {
      unknownId(message, id);
      return;
    }
    item_.menuEvent(id, eventId);
  }

  /// Events for several items in one call; answers the ids that are not in the menu, and an error
  /// when none of them is.
  QList<int> EventGroup(const brelt::StatusNotifierTypes::MenuEventList& events, const QDBusMessage& message) {
    QList<int> errors;
    // The unknown ids are gathered before any event is carried out, so a call that ends in an
    // error has had no effect. With entry 1 in the menu and 7 not, events for both run entry 1 and
    // answer [7].
    for (const StatusNotifierTypes::MenuEvent& event : events) {
      if (!isKnown(event.id)) errors.push_back(event.id);
    }
    // An empty call is no error and answers an empty list.
    if (!events.isEmpty() && errors.size() == events.size()) {
      unknownIds(message, errors);
      return {};
    }
    for (const StatusNotifierTypes::MenuEvent& event : events) {
      if (isKnown(event.id)) item_.menuEvent(event.id, event.eventId);
    }
    return errors;
  }

  /// The menu is built before it is asked for: it never needs an update.
  bool AboutToShow(int id, const QDBusMessage& message) {
    if (!isKnown(id)) unknownId(message, id);
    return false;
  }

  QList<int> AboutToShowGroup(const QList<int>& ids, const QDBusMessage& message, QList<int>& idErrors) {
    for (int id : ids) {
      if (!isKnown(id)) idErrors.push_back(id);
    }
    // The error replaces the reply only when no id is known; otherwise the unknown ones go out in
    // `idErrors`. The returned list, of items needing an update, is always empty.
    if (!ids.isEmpty() && idErrors.size() == ids.size()) unknownIds(message, idErrors);
    return {};
  }

 Q_SIGNALS:
  void ItemsPropertiesUpdated(const brelt::StatusNotifierTypes::MenuItemPropertiesList& updated,
                              const brelt::StatusNotifierTypes::MenuItemPropertyNamesList& removed);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  // Uses the same lookup that serves the properties, so whatever the tray can see in the layout
  // counts as known.
  [[nodiscard]] bool isKnown(int id) const {
    bool found = false;
    (void)item_.menuItemProperties(id, &found);
    return found;
  }

  /// Answers the call being handled with an error in place of its result.
  void unknownId(const QDBusMessage& message, int id) {
    // Keeps QtDBus from sending the slot's return value as well; the error sent next is then the
    // only reply.
    message.setDelayedReply(true);
    bus_.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu item %1").arg(id)));
  }
  void unknownIds(const QDBusMessage& message, const QList<int>& ids) {
    QStringList names;
    for (int id : ids) names << QString::number(id);
    message.setDelayedReply(true);
    bus_.send(
        message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu items %1").arg(names.join(u", "))));
  }

  static QVariantMap filtered(QVariantMap properties, const QStringList& names) {
    // By the protocol, an empty list of names asks for all properties.
    if (names.isEmpty()) return properties;
    for (auto it = properties.begin(); it != properties.end();) {
      // Erasing yields the following position, so the loop advances in just one of the two ways.
      it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    }
    return properties;
  }
  static void filter(StatusNotifierTypes::MenuLayout& layout, const QStringList& names) {
    layout.properties = filtered(std::move(layout.properties), names);
    // The children are filtered by the same names as their parent.
    for (StatusNotifierTypes::MenuLayout& child : layout.children) filter(child, names);
  }

  StatusNotifierItem& item_;
  // Needed for sending error replies by hand. It is a handle to the connection the item uses, not
  // a second connection.
  QDBusConnection bus_;
};

namespace {

/// Each item of the process gets a bus name of its own.
std::atomic<int> nextInstance{1};

}  // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, QString title, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), id_(std::move(id)), title_(std::move(title)) {
  StatusNotifierTypes::registerTypes();
  toolTip_.title = title_;
  // For process 4242 the first item is org.kde.StatusNotifierItem-4242-1 and the second ends in
  // -2.
  serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(nextInstance++);
  // Two plain objects, because item and menu are exported at different paths and each should show
  // only its own adaptor. As children of this item they are deleted with it.
  itemObject_ = new QObject(this);
  menuObject_ = new QObject(this);
  itemAdaptor_ = new StatusNotifierItemAdaptor(itemObject_, *this, id_, title_);
  menuAdaptor_ = new DBusMenuAdaptor(menuObject_, *this, bus_);
  // The adaptors exist by now, so the setters work without a bus too. No offer is made then, and
  // `onShownChanged` is not called.
  if (!bus_.isConnected()) return;
  // The objects come before the service name and the offer, so that a tray that answers at once
  // finds them in place.
  bus_.registerObject(QString::fromLatin1(kItemPath), itemObject_, QDBusConnection::ExportAdaptors);
  bus_.registerObject(QString::fromLatin1(kMenuPath), menuObject_, QDBusConnection::ExportAdaptors);
  bus_.registerService(serviceName_);
  // Follows the tray's watcher as it comes and goes, for example when the desktop's panel
  // restarts.
  watcher_ = new QDBusServiceWatcher(
      QString::fromLatin1(kWatcherService), bus_,
      QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
  connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this](const QString&) { offerToWatcher(); });
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString&) {
    ++offers_;  // an answer still on its way is out of date
    setShown(false);
  });
  // The service watcher reports changes only, so one that is already running needs this first
  // offer. Its answer comes through the event loop, which leaves the creator time to set
  // `onShownChanged`.
  offerToWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
  // Cleared first, so that nothing during the teardown reaches handlers whose owner may be going
  // away too.
  onActivate = nullptr;
  onContextMenu = nullptr;
  onMenuEntry = nullptr;
  onShownChanged = nullptr;
  if (!bus_.isConnected()) return;
  bus_.unregisterObject(QString::fromLatin1(kItemPath));
  bus_.unregisterObject(QString::fromLatin1(kMenuPath));
  bus_.unregisterService(serviceName_);
}

// Asks the watcher to take the item, without blocking. Each offer gets a number, and only the
// answer to the latest one counts: if the watcher restarts while offer 1 is pending, offer 3
// follows (the loss itself takes 2) and a late answer to 1 is dropped.
void StatusNotifierItem::offerToWatcher() {
  const int offer = ++offers_;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherInterface),
      QStringLiteral("RegisterStatusNotifierItem"));
  call << serviceName_;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, offer](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    if (offer != offers_) return;
    // An error, such as no watcher on the bus, means that the item is not shown.
    setShown(!finished->isError());
  });
}

// The first answer is always reported, even when it is "not shown" and `shown_` already says so;
// after that only changes are. An application can thus tell "refused" from "not known yet".
void StatusNotifierItem::setShown(bool shown) {
  if (answered_ && shown_ == shown) return;
  answered_ = true;
  shown_ = shown;
  if (onShownChanged) onShownChanged(shown);
}

// Replaces all sizes at once. The signal carries no data: the tray reads the IconPixmap property
// in response, so the pixmaps must be stored before it is emitted.
void StatusNotifierItem::setIcon(const std::vector<QImage>& sizes) {
  pixmaps_.clear();
  for (const QImage& size : sizes) pixmaps_.push_back(StatusNotifierTypes::iconPixmap(size));
  Q_EMIT static_cast<StatusNotifierItemAdaptor*>(itemAdaptor_)->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& description) {
  toolTip_.title = title;
  toolTip_.description = description;
  // Emitted last, as the tray answers by reading the property back.
  Q_EMIT static_cast<StatusNotifierItemAdaptor*>(itemAdaptor_)->NewToolTip();
}

void StatusNotifierItem::setMenu(std::vector<MenuEntry> entries) {
  menu_ = std::move(entries);
  // Raised before the signal, so that the number announced is the one `GetLayout` returns with the
  // new menu. Parent 0 says that the whole menu changed.
  ++menuRevision_;
  Q_EMIT static_cast<DBusMenuAdaptor*>(menuAdaptor_)->LayoutUpdated(menuRevision_, 0);
}

namespace {

/// Separators take ids of their own, after the entries' ids.
constexpr int kSeparatorIdBase = 1000;

}  // namespace

// Gives the ids in display order, each separator ahead of its entry. Entries 1, 2 and 3 with a
// separator before the last give 1, 2, 1002, 3. A separator asked for before the first entry is
// dropped, as it would divide nothing.
QList<int> StatusNotifierItem::menuItemIds() const {
  QList<int> ids;
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    if (menu_[i].separatorBefore && i > 0) ids.push_back(kSeparatorIdBase + int(i));
    ids.push_back(menu_[i].id);
  }
  return ids;
}

// The one lookup behind layouts, properties and the check for known ids. `found` must not be null:
// it is written on every path, as an empty map alone would not tell the caller why.
QVariantMap StatusNotifierItem::menuItemProperties(int id, bool* found) const {
  *found = true;
  if (id == 0) return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    if (menu_[i].id == id) {
      return {{QStringLiteral("label"), menu_[i].title},
              {QStringLiteral("enabled"), true},
              {QStringLiteral("visible"), true}};
    }
    // Must keep the same condition and formula as `menuItemIds`, or ids handed to the tray would
    // not be found again.
    if (menu_[i].separatorBefore && i > 0 && kSeparatorIdBase + int(i) == id) {
      return {{QStringLiteral("type"), QStringLiteral("separator")}, {QStringLiteral("visible"), true}};
    }
  }
  *found = false;
  return {};
}

// Children are listed only for the root and only when asked for. An unknown id gives an empty node
// with `found` false; an entry or separator gives a node without children.
StatusNotifierTypes::MenuLayout StatusNotifierItem::menuLayout(int parentId, bool withChildren, bool* found) const {
  StatusNotifierTypes::MenuLayout layout{parentId, menuItemProperties(parentId, found), {}};
  if (!*found || parentId != 0 || !withChildren) return layout;
  for (int id : menuItemIds()) {
    // Not looked at: these ids come from the menu itself.
    bool known = false;
    layout.children.push_back({id, menuItemProperties(id, &known), {}});
  }
  return layout;
}

// Acts on clicks alone; other events the tray reports, such as hovering or opening, are dropped,
// and so are clicks on the root or a separator.
void StatusNotifierItem::menuEvent(int id, const QString& eventId) {
  if (eventId != QLatin1String("clicked")) return;
  const bool isEntry = std::any_of(menu_.begin(), menu_.end(), [id](const MenuEntry& e) { return e.id == id; });
  if (!isEntry) return;
  // On the next turn, so that the tray has its answer before the entry's work (a quit, a window).
  QTimer::singleShot(0, this, [this, id] {
    // The handler is looked up when the timer fires, not when the click came. With this object as
    // the timer's context, a click still pending when the item is destroyed is dropped.
    if (onMenuEntry) onMenuEntry(id);
  });
}

// Unlike a menu click, this runs the handler within the tray's call, so a slow handler delays the
// reply.
void StatusNotifierItem::activate(QPoint at) {
  if (onActivate) onActivate(at);
}

void StatusNotifierItem::contextMenu(QPoint at) {
  if (onContextMenu) onContextMenu(at);
}

}  // namespace brelt

#include "StatusNotifierItem.moc"
