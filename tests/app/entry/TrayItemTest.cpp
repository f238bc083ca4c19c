#include <QtCore/qtestsupport_core.h>

#include <QAction>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QToolButton>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "EntryTestSupport.h"
#include "app/controller/ReadingFixtures.h"
#include "app/entry/BreltApp.h"
#include "app/entry/MenuBarExtra.h"
#include "app/menubar/MenuBarTrayItem.h"
#include "app/menubar/qt/MenuBarLabelPainter.h"
#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/MenuBarPopoverWidget.h"
#include "platform/qt/DesktopColorScheme.h"
#include "platform/qt/StatusNotifierItem.h"
#include "support/qt/PrivateSessionBus.h"

namespace brelt::testing {
namespace tray_item_test {
namespace {

using StatusNotifierTypes::IconPixmapList;
using StatusNotifierTypes::MenuLayout;

/// Waits for the other end of the bus (a separate process) to have answered.
bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

/// A tray's watcher: takes every item offered to it.
class StandInWatcher final : public QDBusVirtualObject {
 public:
  // Takes a connection handle and registers nothing yet; the tray exists for others from start()
  // on.
  explicit StandInWatcher(QDBusConnection bus) : bus_(std::move(bus)) {}
  ~StandInWatcher() override { stop(); }

  // Registers the object before the service name. The item looks for the name, so once that is
  // visible the object behind it has to be able to answer.
  bool start() {
    return bus_.registerVirtualObject(QString::fromLatin1(StatusNotifierItem::kWatcherPath), this) &&
           bus_.registerService(QString::fromLatin1(StatusNotifierItem::kWatcherService));
  }
  // Gives up the name first, which is what tells the item that the tray has gone. It runs again
  // from the destructor, so it has to bear being called twice or without a start().
  void stop() {
    bus_.unregisterService(QString::fromLatin1(StatusNotifierItem::kWatcherService));
    bus_.unregisterObject(QString::fromLatin1(StatusNotifierItem::kWatcherPath));
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(StatusNotifierItem::kWatcherInterface) ||
        message.member() != QLatin1String("RegisterStatusNotifierItem")) {
      // False tells Qt that the message was not handled here, and the caller gets an error in
      // place of a reply.
      return false;
    }
    offered.push_back(message.arguments().value(0).toString());
    // A virtual object has to send its own replies. Without this one, the registering side would
    // wait until its call timed out.
    connection.send(message.createReply());
    return true;
  }

  // Service names in the order they were offered. The list is kept across stop() and start(), so a
  // restarted tray shows as a second entry.
  std::vector<QString> offered;

 private:
  QDBusConnection bus_;
};

/// The desktop's settings portal, with one appearance setting.
class StandInPortal final : public QDBusVirtualObject {
 public:
  StandInPortal(QDBusConnection bus, uint colorScheme) : bus_(std::move(bus)), colorScheme_(colorScheme) {}
  ~StandInPortal() override {
    bus_.unregisterService(QString::fromLatin1(DesktopColorScheme::kPortalService));
    bus_.unregisterObject(QString::fromLatin1(DesktopColorScheme::kPortalPath));
  }

  // Object first and name second, as in the watcher: whoever sees the portal appear can read the
  // setting at once.
  bool start() {
    return bus_.registerVirtualObject(QString::fromLatin1(DesktopColorScheme::kPortalPath), this) &&
           bus_.registerService(QString::fromLatin1(DesktopColorScheme::kPortalService));
  }
  void change(uint colorScheme) {
    // Stored before the signal goes out, so a client that answers the signal with a Read gets the
    // same value.
    colorScheme_ = colorScheme;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(DesktopColorScheme::kPortalPath),
                                                     QString::fromLatin1(DesktopColorScheme::kSettingsInterface),
                                                     QStringLiteral("SettingChanged"));
    signal << QString::fromLatin1(DesktopColorScheme::kNamespace) << QString::fromLatin1(DesktopColorScheme::kKey)
           << QVariant::fromValue(QDBusVariant(colorScheme));
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("Read")) return false;
    const QVariantList arguments = message.arguments();
    if (arguments.value(0).toString() != QLatin1String(DesktopColorScheme::kNamespace) ||
        arguments.value(1).toString() != QLatin1String(DesktopColorScheme::kKey)) {
      // Answers other settings with an error and still returns true, because the message has been
      // dealt with.
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                               QStringLiteral("no such setting")));
      return true;
    }
    // Read answers the value wrapped in one variant more than the change signal carries it.
    connection.send(
        message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme_))))));
    return true;
  }

 private:
  QDBusConnection bus_;
  // In these tests 1 makes the panel dark and 2 makes it light.
  uint colorScheme_;
};

class TrayItemTest : public EntryTest {
 protected:
  // Opens the two ends of the private bus under different names, so the desktop and the item are
  // separate clients, as they are on a real desktop.
  void SetUp() override {
    // Without an address the private bus did not start, and the connections below could not be
    // made.
    ASSERT_FALSE(bus_.address().isEmpty()) << bus_.error();
    desktop_ = QDBusConnection::connectToBus(bus_.address(), QStringLiteral("tray-test-desktop"));
    app_ = QDBusConnection::connectToBus(bus_.address(), QStringLiteral("tray-test-app"));
    ASSERT_TRUE(desktop_.isConnected());
    ASSERT_TRUE(app_.isConnected());
    // Built but not started: each test decides when a tray appears.
    watcher_ = std::make_unique<StandInWatcher>(desktop_);
  }
  void TearDown() override {
    extra_.reset();
    watcher_.reset();
    portal_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-app"));
  }

  // Starts the controller with two Claude readings, 30 for the five-hour limit and 80 for the
  // weekly one, which the tooltip later shows as "5h 30% left, weekly 80% left". It returns
  // without waiting for the bus, so the caller can still look at the state before the tray has
  // answered.
  MenuBarExtra& startExtra() {
    AppState& state = startWired();
    storeReading(state.store(), AIProvider::anthropic, "five_hour", 300, 30, 3600, executor_.now());
    storeReading(state.store(), AIProvider::anthropic, "seven_day", 10080, 80, 86400, executor_.now());
    // The readings went straight into the store. Setting the snapshot publishes them, so the label
    // is built with figures from the start.
    state.snapshot.set(state.store().snapshot().lastSnapshot());
    state.registerOpenDetailWindow(showDetailWindow_);
    // The app-side connection is passed in, so the item appears on the private bus and not on that
    // of the user's desktop.
    extra_ = std::make_unique<MenuBarExtra>(
        wiring_, [] {}, nullptr, app_);
    return *extra_;
  }

  /// A call from the desktop's side to the item, answered while the event loop runs.
  QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(extra_->trayItem()->serviceName(), path, interface, method);
    message.setArguments(arguments);
    // The item answers on this same thread. A plain blocking call would stop the event loop that
    // has to produce the answer and would end in the 5-second timeout.
    return desktop_.call(message, QDBus::BlockWithGui, 5000);
  }
  // Reads one property through the standard Properties interface. Its Get wraps the value in a
  // variant, which is taken off here; on an error reply the test is marked failed and the result
  // is an invalid QVariant.
  QVariant itemProperty(const QString& name) {
    const QDBusMessage reply =
        call(QString::fromLatin1(StatusNotifierItem::kItemPath), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QString::fromLatin1(StatusNotifierItem::kItemInterface), name});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  QDBusMessage menuCall(const QString& method, const QVariantList& arguments) {
    return call(QString::fromLatin1(StatusNotifierItem::kMenuPath),
                QString::fromLatin1(StatusNotifierItem::kMenuInterface), method, arguments);
  }
  // Looks among the direct children only and returns -1 if no label is equal, an id that no test
  // expects to find.
  int menuId(const MenuLayout& layout, const QString& label) {
    for (const MenuLayout& child : layout.children) {
      if (child.properties.value(QStringLiteral("label")).toString() == label) return child.id;
    }
    return -1;
  }

  // Declared first, so it is destroyed last, after the connections and the objects that use it.
  PrivateSessionBus bus_;
  // QDBusConnection has no default constructor. A name nobody has connected gives a closed
  // connection, which SetUp() replaces.
  QDBusConnection desktop_{QStringLiteral("tray-test-unset")};
  QDBusConnection app_{QStringLiteral("tray-test-unset")};
  std::unique_ptr<StandInWatcher> watcher_;
  std::unique_ptr<StandInPortal> portal_;
  std::unique_ptr<MenuBarExtra> extra_;
};

// Follows one item from its registration to the choice of its menu entries, reading each value
// over the bus as a tray does.
TEST_F(TrayItemTest, TheItemRegistersWithTheWatcherAndAnswersTheTray) {
  ASSERT_TRUE(watcher_->start());
  MenuBarExtra& extra = startExtra();
  ASSERT_NE(extra.statusStrip(), nullptr);
  EXPECT_FALSE(extra.statusStrip()->isVisible()) << "no strip before the tray answered";
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));
  ASSERT_EQ(watcher_->offered.size(), 1u);
  // The item is offered by its service name, the same one that call() uses to reach it.
  EXPECT_EQ(watcher_->offered[0], extra.trayItem()->serviceName());
  EXPECT_EQ(extra.statusStrip(), nullptr) << "the tray takes the strip's place";

  EXPECT_EQ(itemProperty(QStringLiteral("Id")).toString(), QStringLiteral("brelt"));
  EXPECT_EQ(itemProperty(QStringLiteral("Title")).toString(), QStringLiteral("Brelt"));
  EXPECT_EQ(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
  EXPECT_FALSE(itemProperty(QStringLiteral("ItemIsMenu")).toBool());
  EXPECT_EQ(qdbus_cast<QDBusObjectPath>(itemProperty(QStringLiteral("Menu"))).path(), QStringLiteral("/MenuBar"));

  // One icon per slot size, each drawn for that size.
  const auto pixmaps = qdbus_cast<IconPixmapList>(itemProperty(QStringLiteral("IconPixmap")));
  std::vector<int> widths;
  for (const auto& pixmap : pixmaps) {
    widths.push_back(pixmap.width);
    EXPECT_EQ(pixmap.height, pixmap.width);
    const QImage image = StatusNotifierTypes::image(pixmap);
    // An ASSERT, because an image that could not be decoded would make the comparison below
    // meaningless.
    ASSERT_FALSE(image.isNull());
    // The expected picture is painted again for the same size and panel colour, without a warning.
    // It is converted because QImage treats pictures of different formats as unequal.
    EXPECT_EQ(image, MenuBarLabelPainter::renderTrayIcon(pixmap.width, extra.panelIsDark(), false)
                         .convertToFormat(QImage::Format_ARGB32))
        << "sent in the protocol's byte order, " << pixmap.width;
  }
  // Compares the whole list, so a size that is absent, sent twice or out of order fails too.
  EXPECT_EQ(widths, std::vector<int>(MenuBarTrayItem::kIconPixelSizes.begin(), MenuBarTrayItem::kIconPixelSizes.end()));

  // The figures are in the tooltip.
  const auto tip = qdbus_cast<StatusNotifierTypes::ToolTip>(itemProperty(QStringLiteral("ToolTip")));
  EXPECT_EQ(tip.title, QStringLiteral("Brelt"));
  EXPECT_TRUE(tip.description.contains(QStringLiteral("Claude 5h 30% left, weekly 80% left")))
      << tip.description.toStdString();
  // One line for each provider the popover lists, in its order, also for those without a reading.
  const std::vector<ProviderSnapshotSection>& sections = state_->snapshot().providers;
  // Three providers are expected, of which just Claude has readings.
  ASSERT_EQ(sections.size(), 3u);
  const QStringList lines = tip.description.split(QLatin1Char('\n'));
  // An ASSERT, because the loop below uses the section index as line index.
  ASSERT_EQ(lines.size(), qsizetype(sections.size())) << tip.description.toStdString();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const QString name = QString::fromStdString(shortName(sections[i].provider));
    // The Claude line has figures and was checked above.
    if (sections[i].provider == AIProvider::anthropic) continue;
    EXPECT_EQ(lines[qsizetype(i)], name + QStringLiteral(" 5h none, weekly none"));
  }

  // The context menu, as the tray reads it.
  const QDBusMessage layoutReply = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList()});
  ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << layoutReply.errorMessage().toStdString();
  EXPECT_EQ(layoutReply.signature(), QStringLiteral("u(ia{sv}av)"));
  // The reply has two parts, the revision number and then the layout, so the tree is argument 1.
  const auto layout = qdbus_cast<MenuLayout>(layoutReply.arguments().value(1));
  QStringList labels;
  int separators = 0;
  for (const MenuLayout& child : layout.children) {
    if (child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
      ++separators;
    } else {
      labels << child.properties.value(QStringLiteral("label")).toString();
    }
  }
  EXPECT_EQ(labels, (QStringList{QStringLiteral("Refresh All"), QStringLiteral("Dashboard"), QStringLiteral("Settings"),
                                 QStringLiteral("Quit")}));
  EXPECT_EQ(separators, 2);
  // An unknown parent has to give an error; an empty layout would look to the tray like an empty
  // menu.
  EXPECT_EQ(menuCall(QStringLiteral("GetLayout"), {999999, -1, QStringList()}).type(), QDBusMessage::ErrorMessage);

  // Choosing entries runs the popover's commands.
  const QDBusVariant noData(QVariant::fromValue(0));
  // The arguments are the entry's id, the kind of event, its data and a time. The reply just says
  // that the event was taken; the command is looked for after the pump.
  ASSERT_EQ(menuCall(QStringLiteral("Event"), {menuId(layout, QStringLiteral("Dashboard")), QStringLiteral("clicked"),
                                               QVariant::fromValue(noData), 0u})
                .type(),
            QDBusMessage::ReplyMessage);
  pump();
  EXPECT_EQ(detailWindowShown_, 1);
  EXPECT_EQ(state_->selectedDetailTab(), DetailSidebarSelection::dashboard());
  menuCall(QStringLiteral("Event"),
           {menuId(layout, QStringLiteral("Settings")), QStringLiteral("hovered"), QVariant::fromValue(noData), 0u});
  pump();
  EXPECT_EQ(detailWindowShown_, 1) << "only a click is a choice";
  menuCall(QStringLiteral("Event"),
           {menuId(layout, QStringLiteral("Quit")), QStringLiteral("clicked"), QVariant::fromValue(noData), 0u});
  pump();
  // The fixture counts the request to quit and keeps running, so the test can check it.
  EXPECT_EQ(terminateRequests_, 1);
}

TEST_F(TrayItemTest, ClicksOnTheItemOpenThePopoverAndItsOwnMenu) {
  ASSERT_TRUE(watcher_->start());
  MenuBarExtra& extra = startExtra();
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));

  // The arguments are a position, which a tray passes along with the click.
  ASSERT_EQ(call(QString::fromLatin1(StatusNotifierItem::kItemPath),
                 QString::fromLatin1(StatusNotifierItem::kItemInterface), QStringLiteral("Activate"), {300, 10})
                .type(),
            QDBusMessage::ReplyMessage);
  EXPECT_TRUE(extra.isPopoverVisible());
  extra.hidePopover();

  // Trays that do not read the exported menu ask the item to show one.
  call(QString::fromLatin1(StatusNotifierItem::kItemPath), QString::fromLatin1(StatusNotifierItem::kItemInterface),
       QStringLiteral("ContextMenu"), {300, 10});
  ASSERT_NE(extra.contextMenu(), nullptr);
  EXPECT_TRUE(extra.contextMenu()->isVisible());
  // Searches the item's own menu for an entry also found in the exported one, so both ways of
  // showing the menu lead to the same commands.
  QAction* refresh = nullptr;
  for (QAction* action : extra.contextMenu()->actions()) {
    if (action->text() == QStringLiteral("Refresh All")) refresh = action;
  }
  ASSERT_NE(refresh, nullptr);
  // Closes the popup, so that no open menu is left behind when the fixture is taken down.
  extra.contextMenu()->hide();
}

TEST_F(TrayItemTest, OnlyAChangedLabelReachesTheTray) {
  ASSERT_TRUE(watcher_->start());
  MenuBarExtra& extra = startExtra();
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));
  // Keeps one of the icon sizes and the tooltip for comparison, taken before anything changes.
  const QImage before = StatusNotifierTypes::image(extra.trayItem()->iconPixmaps()[1]);
  const QString tipBefore = extra.trayItem()->toolTip().description;
  // A banner changes the controller's state without touching the figures, so the tooltip has to
  // stay as it was.
  state_->statusBannerMessage.set("Something happened");
  pump();
  EXPECT_EQ(extra.trayItem()->toolTip().description, tipBefore);
  state_->setValueBasis(UsageValueBasis::used);
  pump();
  // The same reading seen from the other side: 30% left is 100 - 30 = 70% used.
  EXPECT_TRUE(extra.trayItem()->toolTip().description.contains(QStringLiteral("Claude 5h 70% used")))
      << extra.trayItem()->toolTip().description.toStdString();
  EXPECT_EQ(StatusNotifierTypes::image(extra.trayItem()->iconPixmaps()[1]), before)
      << "the figures are not in the icon";
}

TEST_F(TrayItemTest, TheTraysTooltipAndIconChangeAtAResetWithNoNewReading) {
  ASSERT_TRUE(watcher_->start());
  MenuBarExtra& extra = startExtra();
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));
  // The five-hour limit used up, resetting at a moment when no work of the controller is due.
  storeReading(state_->store(), AIProvider::anthropic, "five_hour", 300, 0, 97, executor_.now());
  storeReading(state_->store(), AIProvider::anthropic, "seven_day", 10080, 65, 86400, executor_.now());
  // Publishes the two new readings, which take the place of those from startExtra(): 0% left with
  // the reset 97 seconds away, and 65% left for the week.
  state_->snapshot.set(state_->store().snapshot().lastSnapshot());
  pump();
  // Read over the bus each time, so it shows what a tray would get and not just what the item
  // holds inside.
  const auto toolTip = [&] {
    return qdbus_cast<StatusNotifierTypes::ToolTip>(itemProperty(QStringLiteral("ToolTip"))).description;
  };
  // Paints the expected icon with or without the warning and compares it with the first size sent.
  // An empty list counts as false, which also keeps front() from being called on it.
  const auto iconShowsWarning = [&](bool warning) {
    const auto pixmaps = qdbus_cast<IconPixmapList>(itemProperty(QStringLiteral("IconPixmap")));
    return !pixmaps.isEmpty() &&
           StatusNotifierTypes::image(pixmaps.front()) ==
               MenuBarLabelPainter::renderTrayIcon(pixmaps.front().width, extra.panelIsDark(), warning)
                   .convertToFormat(QImage::Format_ARGB32);
  };
  EXPECT_TRUE(toolTip().contains(QStringLiteral("Claude 5h 0% left, weekly 65% left"))) << toolTip().toStdString();
  EXPECT_TRUE(iconShowsWarning(true));

  // 96 of the 97 seconds: the limit is still used up, one second before its reset.
  executor_.advance(96);
  pump();
  EXPECT_TRUE(toolTip().contains(QStringLiteral("Claude 5h 0% left"))) << "not before the reset";
  // The reset passes and no reading comes: what the tray reads changes at that moment.
  executor_.advance(1);
  // After 96 + 1 = 97 seconds the five-hour reading is out of date and shows as "none". The weekly
  // one resets after 86400 seconds and keeps its 65%.
  pump();
  EXPECT_TRUE(toolTip().contains(QStringLiteral("Claude 5h none, weekly 65% left"))) << toolTip().toStdString();
  EXPECT_TRUE(iconShowsWarning(false)) << "no limit is known to be used up any more";
  // Lets work that the moved clock may have started end before the test does.
  EXPECT_TRUE(settleRefreshes());
}

// Goes through the changes in order: no tray, a tray that appears, one that leaves and one that
// comes back. The strip and the tray item take turns, so there is never a moment where the checks
// expect both.
TEST_F(TrayItemTest, ATrayThatComesLaterTakesTheItemAndOneThatGoesGivesItBack) {
  MenuBarExtra& extra = startExtra();
  ASSERT_NE(extra.statusStrip(), nullptr);
  // The strip is made at once but shown only when the search for a watcher has ended without one.
  ASSERT_TRUE(eventually([&] { return extra.statusStrip()->isVisible(); })) << "once it is known there is no tray";
  EXPECT_FALSE(extra.usesTray());

  ASSERT_TRUE(watcher_->start());
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));
  EXPECT_EQ(extra.statusStrip(), nullptr);
  // An ASSERT on a single offer, so that the second one at the end can be told apart from it.
  ASSERT_EQ(watcher_->offered.size(), 1u);

  watcher_->stop();
  ASSERT_TRUE(eventually([&] { return !extra.usesTray(); }));
  ASSERT_NE(extra.statusStrip(), nullptr);
  EXPECT_TRUE(extra.statusStrip()->isVisible());
  // The strip's tooltip is the title, a line break and the tray's own description, so both places
  // give the same figures.
  EXPECT_EQ(extra.statusStrip()->toolTip(), QStringLiteral("Brelt\n") + extra.trayItem()->toolTip().description);

  // A restarted tray is offered the item again.
  ASSERT_TRUE(watcher_->start());
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));
  // The list still holds the offer from before the restart, so two means exactly one new one.
  EXPECT_EQ(watcher_->offered.size(), 2u);
}

/// What the menu object says about itself: each method of the menu's interface with the
/// signatures of its in and out arguments, in order.
std::map<QString, std::pair<QStringList, QStringList>> menuMethods(const QString& introspection) {
  std::map<QString, std::pair<QStringList, QStringList>> methods;
  QXmlStreamReader xml(introspection);
  // The description also lists other interfaces, such as the standard ones. Methods are collected
  // only while this is true.
  bool inMenu = false;
  QString method;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"interface") {
      // Set anew at the start of each interface, so leaving the menu's interface switches the
      // collecting off again.
      inMenu = xml.attributes().value(QLatin1String("name")) == QLatin1String(StatusNotifierItem::kMenuInterface);
    } else if (inMenu && xml.isStartElement() && xml.name() == u"method") {
      method = xml.attributes().value(QLatin1String("name")).toString();
      // Makes the entry right away, so a method without arguments is listed too.
      methods[method];
    } else if (inMenu && xml.isStartElement() && xml.name() == u"arg" && !method.isEmpty()) {
      const auto attributes = xml.attributes();
      // An argument that gives no direction counts as an input, which is the rule for methods in
      // D-Bus descriptions.
      auto& [in, out] = methods[method];
      (attributes.value(QLatin1String("direction")) == u"out" ? out : in)
          << attributes.value(QLatin1String("type")).toString();
    } else if (xml.isEndElement() && xml.name() == u"method") {
      // Signals have arg elements as well. With the name cleared, their arguments are not added to
      // the method that came before them.
      method.clear();
    }
  }
  return methods;
}

/// A run of `gdbus call` on the test's bus: a client of the bus of its own, which writes the
/// arguments from their text form as a tray would send them, independent of the item's types.
struct GdbusResult {
  // Stays -1 if the program did not end normally, which differs from each exit code a check
  // accepts as success.
  int exitCode = -1;
  QString output;
  QString error;
};

// Compares what the menu object says about itself with a fixed table, as a tray may rely on that
// description. Methods beyond the table are allowed; each one in it has to be there with the right
// types in the right order.
TEST_F(TrayItemTest, TheMenuOffersEveryMethodAHostCallsWithTheProtocolsSignatures) {
  ASSERT_TRUE(watcher_->start());
  MenuBarExtra& extra = startExtra();
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));
  const QDBusMessage reply =
      call(QString::fromLatin1(StatusNotifierItem::kMenuPath), QStringLiteral("org.freedesktop.DBus.Introspectable"),
           QStringLiteral("Introspect"), {});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const auto methods = menuMethods(reply.arguments().value(0).toString());
  using Arguments = std::pair<QStringList, QStringList>;
  // Each entry holds input types and then output types. GetLayout, for example, takes a parent id,
  // a depth and a list of names, and gives back a revision and the layout.
  const std::map<QString, Arguments> expected{
      {QStringLiteral("GetLayout"), {{"i", "i", "as"}, {"u", "(ia{sv}av)"}}},
      {QStringLiteral("GetGroupProperties"), {{"ai", "as"}, {"a(ia{sv})"}}},
      {QStringLiteral("GetProperty"), {{"i", "s"}, {"v"}}},
      {QStringLiteral("Event"), {{"i", "s", "v", "u"}, {}}},
      {QStringLiteral("EventGroup"), {{"a(isvu)"}, {"ai"}}},
      {QStringLiteral("AboutToShow"), {{"i"}, {"b"}}},
      {QStringLiteral("AboutToShowGroup"), {{"ai"}, {"ai", "ai"}}},
  };
  for (const auto& [name, arguments] : expected) {
    const auto found = methods.find(name);
    // An ASSERT, because the two checks after it read through the iterator.
    ASSERT_NE(found, methods.end()) << name.toStdString() << " is not on the bus";
    EXPECT_EQ(found->second.first, arguments.first) << name.toStdString() << " in";
    EXPECT_EQ(found->second.second, arguments.second) << name.toStdString() << " out";
  }
}

// Calls the menu from a separate program, so the types on the wire are made by other code than the
// item's. Each call checks the reply in gdbus's text form and then whether a command ran; the
// counts of shown windows add up from call to call.
TEST_F(TrayItemTest, EventGroupFromAnotherClientRunsTheKnownEntriesAndNamesTheUnknownIds) {
  ASSERT_TRUE(watcher_->start());
  MenuBarExtra& extra = startExtra();
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));
  bool found = false;
  // Asks the item directly for its menu. The ids are chosen at run time and have to be written
  // into the text of the calls.
  const MenuLayout layout = extra.trayItem()->menuLayout(0, true, &found);
  const int dashboard = menuId(layout, QStringLiteral("Dashboard"));
  const int settings = menuId(layout, QStringLiteral("Settings"));
  const int quit = menuId(layout, QStringLiteral("Quit"));

  auto gdbus = [&](const QString& method, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The --session option makes gdbus follow this variable, which sends it to the private bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("gdbus"),
                  QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                              extra.trayItem()->serviceName(), QStringLiteral("--object-path"),
                              QString::fromLatin1(StatusNotifierItem::kMenuPath), QStringLiteral("--method"),
                              QStringLiteral("com.canonical.dbusmenu.") + method} +
                      arguments);
    // The item answers on this thread: wait with the event loop running.
    EXPECT_TRUE(process.waitForStarted(5000)) << "gdbus did not start: install libglib2.0-bin";
    // waitForFinished() would block this thread, and the item could not answer the very call that
    // gdbus is waiting for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
    GdbusResult result{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                       QString::fromUtf8(process.readAllStandardError()).trimmed()};
    // The commands of the menu run on a later turn, so their effects are there when the lambda
    // returns.
    pump();
    return result;
  };

  // One known entry and one unknown id: the entry runs, the unknown id comes back.
  GdbusResult result =
      gdbus(QStringLiteral("EventGroup"),
            {QStringLiteral("[(%1, 'clicked', <int32 0>, uint32 0), (4242, 'clicked', <int32 0>, uint32 0)]")
                 .arg(dashboard)});
  EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
  // The reply is one list with the ids that were not found. The known entry is not named in it.
  EXPECT_EQ(result.output, QStringLiteral("([4242],)"));
  EXPECT_EQ(detailWindowShown_, 1);
  EXPECT_EQ(state_->selectedDetailTab(), DetailSidebarSelection::dashboard());

  // Only clicks are choices; hovering and opening are not.
  result = gdbus(
      QStringLiteral("EventGroup"),
      {QStringLiteral("[(%1, 'hovered', <int32 0>, uint32 0), (0, 'opened', <int32 0>, uint32 0)]").arg(settings)});
  EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
  // An empty list, written with its type. Both ids, the entry and the root 0, are known, so
  // nothing is reported even though nothing ran.
  EXPECT_EQ(result.output, QStringLiteral("(@ai [],)"));
  // Still 1, from the click on Dashboard above.
  EXPECT_EQ(detailWindowShown_, 1);

  // Nothing known at all: an error, and nothing runs.
  result = gdbus(QStringLiteral("EventGroup"), {QStringLiteral("[(4242, 'clicked', <int32 0>, uint32 0)]")});
  // A group in which no id is known is an error, while one with at least one known id is a success
  // that reports the rest.
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(result.error.contains(QStringLiteral("InvalidArgs"))) << result.error.toStdString();

  result =
      gdbus(QStringLiteral("EventGroup"), {QStringLiteral("[(%1, 'clicked', <int32 0>, uint32 0)]").arg(settings)});
  EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
  EXPECT_EQ(detailWindowShown_, 2);
  EXPECT_EQ(state_->selectedDetailTab(), DetailSidebarSelection::settings());

  // Before showing the menu a host asks whether it needs an update: never, as it is built ahead.
  result = gdbus(QStringLiteral("AboutToShowGroup"), {QStringLiteral("[0, %1, 4242]").arg(quit)});
  EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
  // Two lists come back: the entries that need an update, none here, and the unknown ids. The root
  // and Quit are known, so just 4242 is named.
  EXPECT_EQ(result.output, QStringLiteral("(@ai [], [4242])"));
  result = gdbus(QStringLiteral("AboutToShowGroup"), {QStringLiteral("[4242]")});
  // As with EventGroup, a group of nothing but unknown ids is an error.
  EXPECT_NE(result.exitCode, 0) << result.output.toStdString();
  result = gdbus(QStringLiteral("AboutToShow"), {QStringLiteral("0")});
  EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
  // False means that the menu can be shown as it was read.
  EXPECT_EQ(result.output, QStringLiteral("(false,)"));
  result = gdbus(QStringLiteral("AboutToShow"), {QStringLiteral("4242")});
  EXPECT_NE(result.exitCode, 0) << result.output.toStdString();

  result = gdbus(QStringLiteral("Event"),
                 {QString::number(quit), QStringLiteral("clicked"), QStringLiteral("<int32 0>"), QStringLiteral("0")});
  EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
  // Quit was named in AboutToShowGroup before, which must not count as choosing it. The one
  // request comes from this click.
  EXPECT_EQ(terminateRequests_, 1);
  result = gdbus(QStringLiteral("Event"),
                 {QStringLiteral("4242"), QStringLiteral("clicked"), QStringLiteral("<int32 0>"), QStringLiteral("0")});
  // For a single event there is nothing to report partly, so an unknown id is an error.
  EXPECT_NE(result.exitCode, 0) << result.output.toStdString();
}

TEST_F(TrayItemTest, GroupPropertiesAndSinglePropertiesReadTheMenuItems) {
  ASSERT_TRUE(watcher_->start());
  MenuBarExtra& extra = startExtra();
  ASSERT_TRUE(eventually([&] { return extra.usesTray(); }));
  bool found = false;
  const MenuLayout layout = extra.trayItem()->menuLayout(0, true, &found);
  const int refresh = menuId(layout, QStringLiteral("Refresh All"));
  const int quit = menuId(layout, QStringLiteral("Quit"));

  // Two known ids and an unknown one, asking for a single property.
  QDBusMessage reply =
      menuCall(QStringLiteral("GetGroupProperties"),
               {QVariant::fromValue(QList<int>{refresh, quit, 4242}), QStringList{QStringLiteral("label")}});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(reply.signature(), QStringLiteral("a(ia{sv})"));
  auto items = qdbus_cast<StatusNotifierTypes::MenuItemPropertiesList>(reply.arguments().value(0));
  ASSERT_EQ(items.size(), 2) << "the unknown id is left out";
  EXPECT_EQ(items[0].id, refresh);
  // Equal as a whole map, so properties that were not asked for have to be left out.
  EXPECT_EQ(items[0].properties, (QVariantMap{{QStringLiteral("label"), QStringLiteral("Refresh All")}}));
  EXPECT_EQ(items[1].properties.value(QStringLiteral("label")).toString(), QStringLiteral("Quit"));

  // No ids: every item, the root with them, with all their properties.
  reply = menuCall(QStringLiteral("GetGroupProperties"), {QVariant::fromValue(QList<int>{}), QStringList{}});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  items = qdbus_cast<StatusNotifierTypes::MenuItemPropertiesList>(reply.arguments().value(0));
  // The children and the root itself: four entries and two separators make six, and one more gives
  // seven.
  EXPECT_EQ(items.size(), layout.children.size() + 1);
  // The root comes first in the list, and it is the item that announces a submenu.
  EXPECT_EQ(items.value(0).properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));

  // One question for GetProperty with its expected answer. Both an unknown property and an unknown
  // id have to give an error, so a tray can tell them from an empty value.
  struct PropertyCase {
    int id;
    const char* name;
    QVariant value;  ///< invalid: an error is the answer
  };
  const std::vector<PropertyCase> cases{
      {quit, "label", QStringLiteral("Quit")},
      {quit, "enabled", true},
      {0, "children-display", QStringLiteral("submenu")},
      {quit, "no-such-property", {}},
      {4242, "label", {}},
  };
  for (const PropertyCase& property : cases) {
    reply = menuCall(QStringLiteral("GetProperty"), {property.id, QString::fromLatin1(property.name)});
    if (!property.value.isValid()) {
      EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << property.id << " " << property.name;
      continue;
    }
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << property.name << ": " << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.signature(), QStringLiteral("v"));
    // The reply carries the value inside a variant, so it is unwrapped before the comparison.
    EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant(), property.value) << property.name;
  }

  // A layout without children, for a host that reads one level at a time.
  reply = menuCall(QStringLiteral("GetLayout"), {0, 0, QStringList()});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  // Depth 0 asks for the root alone; its children have to be left out even though it has some.
  EXPECT_TRUE(qdbus_cast<MenuLayout>(reply.arguments().value(1)).children.isEmpty());
  // Starts at an entry and not at the root, and asks for one property. The reply has to begin with
  // that entry and carry its label and nothing else.
  reply = menuCall(QStringLiteral("GetLayout"), {quit, -1, QStringList{QStringLiteral("label")}});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const auto quitLayout = qdbus_cast<MenuLayout>(reply.arguments().value(1));
  EXPECT_EQ(quitLayout.id, quit);
  EXPECT_EQ(quitLayout.properties, (QVariantMap{{QStringLiteral("label"), QStringLiteral("Quit")}}));
}

/// The hub's centre pixel of the 22-pixel icon: the panel's text colour.
QColor hubColour(const MenuBarExtra& extra) {
  const QImage icon = extra.icon().pixmap(QSize(22, 22)).toImage();
  // Turns a height of 7.4 on a 16-unit grid into pixels, counted from the bottom while QImage
  // counts from the top: 7.4 * 22 / 16 is 10.175, cut to 10, and 22 - 10 + 1 gives row 13.
  return icon.pixelColor(11, 22 - int(7.4 * 22 / 16) + 1);
}

TEST_F(TrayItemTest, ThePanelColoursFollowTheDesktopsAppearanceSetting) {
  portal_ = std::make_unique<StandInPortal>(desktop_, 1);
  // The portal is on the bus before the item is made and says 1, so the item can find a dark
  // desktop from the beginning.
  ASSERT_TRUE(portal_->start());
  MenuBarExtra& extra = startExtra();
  // With a light palette, a dark panel can only come from the portal's answer.
  ASSERT_FALSE(MenuBarPalette::isDark(QGuiApplication::palette())) << "the palette alone would say light";
  ASSERT_TRUE(eventually([&] { return extra.panelIsDark(); }));
  EXPECT_GT(hubColour(extra).lightnessF(), 0.5) << "light figures on a dark panel";
  // The program's own setting does not turn the panel's images.
  state_->setAppearance(AppAppearance::light);
  pump();
  EXPECT_TRUE(extra.panelIsDark());
  // Back to "system", because the popover below is expected to follow the desktop, which it does
  // under that setting.
  state_->setAppearance(AppAppearance::system);
  pump();

  // The popover follows the desktop as well while the program's setting is "system".
  extra.showPopover();
  auto buttonTextIsLight = [&] {
    // Compares text with background and names no exact colours: text lighter than its window means
    // a dark scheme.
    const QPalette palette = extra.popover()->quitButton()->palette();
    return palette.color(QPalette::ButtonText).lightnessF() > palette.color(QPalette::Window).lightnessF();
  };
  EXPECT_TRUE(buttonTextIsLight());

  // Taken while the desktop is dark, to prove that the label is painted anew and not just marked
  // as changed.
  const QImage stripBefore = extra.labelView().image;
  portal_->change(2);
  ASSERT_TRUE(eventually([&] { return !extra.panelIsDark(); }));
  EXPECT_LT(hubColour(extra).lightnessF(), 0.5) << "dark figures on a light panel";
  EXPECT_NE(extra.labelView().image, stripBefore) << "the wide label is drawn again";
  EXPECT_FALSE(buttonTextIsLight()) << "the popover's colours were taken again";
  // The new colours have to be applied to the open popover; closing it on a change of the desktop
  // would fail here.
  EXPECT_TRUE(extra.popover()->isVisible());
}

// Runs the whole application object and not just the tray part, as the detail window belongs to
// it. The test changes the desktop's setting, then the program's own, and then opens the window a
// second time.
TEST_F(TrayItemTest, UnderSystemTheDetailWindowFollowsTheDesktopsAppearanceSetting) {
  portal_ = std::make_unique<StandInPortal>(desktop_, 1);
  ASSERT_TRUE(portal_->start());
  auto app = std::make_unique<BreltApp>(services(), nullptr, app_);
  // The fixture's helpers and its teardown work through state_, so it has to point to this
  // application's state.
  state_ = app->appState();
  app->buildScenes(/*showDetailWindow=*/false);
  // Waits for the start-up work to end, so that it cannot change the window while the colours are
  // being checked.
  ASSERT_TRUE(
      executor_.runUntil([this] { return AppStateTestPeer::startUpTaskFinished(*state_); }, std::chrono::seconds(20)));
  app->openWindow();
  pump();
  // Two conditions the test rests on: a light palette and the "system" setting. If either did not
  // hold, a dark window would prove nothing about the portal.
  ASSERT_FALSE(MenuBarPalette::isDark(QGuiApplication::palette())) << "the palette alone would say light";
  ASSERT_EQ(state_->appAppearance(), AppAppearance::system);
  // The window and what its pages draw with: a label of the page shown.
  const auto windowIsDark = [&] {
    // Asks for the window on each call, because it is made anew later and an old pointer would be
    // left hanging.
    QWidget* window = app->detailWindow();
    // Also checks a label inside, since a page could keep light colours while its window is
    // already dark.
    QWidget* page = window != nullptr ? window->findChild<QLabel*>() : nullptr;
    return window != nullptr && page != nullptr && MenuBarPalette::isDark(window->palette()) &&
           MenuBarPalette::isDark(page->palette());
  };
  const auto windowIsLight = [&] {
    QWidget* window = app->detailWindow();
    // Without a window the answer is false, so a closed window does not pass for a light one.
    return window != nullptr && !MenuBarPalette::isDark(window->palette());
  };
  EXPECT_TRUE(eventually(windowIsDark)) << "opened on a dark desktop";

  portal_->change(2);
  EXPECT_TRUE(eventually(windowIsLight)) << "the desktop turned light";
  portal_->change(1);
  EXPECT_TRUE(eventually(windowIsDark)) << "the desktop turned dark again";

  // The program's own choice stands above the desktop's, and "System" gives it back.
  state_->setAppearance(AppAppearance::light);
  // The desktop still says dark at this point, so a light window shows that the program's own
  // choice comes first.
  pump();
  EXPECT_TRUE(windowIsLight());
  state_->setAppearance(AppAppearance::system);
  pump();
  EXPECT_TRUE(windowIsDark());

  // A window made again (after a close) opens in the desktop's state at once.
  QPointer<QWidget> closed = app->detailWindow();
  // The QPointer turns null when the window is destroyed, which the ASSERT after it uses as proof.
  closed->close();
  // Carries out the deletion that closing put off. Otherwise the old window could still exist when
  // the next one is opened.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(closed.isNull());
  app->openWindow();
  pump();
  // Checked after a single pump and without eventually(): the window has to start out dark and not
  // turn dark some time later.
  EXPECT_TRUE(windowIsDark());
  // Ends the application while the bus connection it was given is still open.
  app.reset();
}

// No portal is started here, so the program's palette is the one source left for light or dark.
TEST_F(TrayItemTest, WithoutASettingThePaletteDecidesAndItsChangeRedraws) {
  MenuBarExtra& extra = startExtra();
  ASSERT_FALSE(extra.panelIsDark());
  const QImage light = extra.labelView().image;
  // The palette belongs to the whole process. It is kept here and put back below, so that later
  // tests start with the light one they check for.
  const QPalette original = QGuiApplication::palette();
  QPalette dark = original;
  // A background of 30 with text of 240 makes the palette dark.
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
  QApplication::setPalette(dark);
  pump();
  EXPECT_TRUE(extra.panelIsDark());
  EXPECT_NE(extra.labelView().image, light);
  EXPECT_GT(hubColour(extra).lightnessF(), 0.5);
  QApplication::setPalette(original);
  pump();
  EXPECT_FALSE(extra.panelIsDark());
  // The picture has to be equal to the first one again, which shows that nothing of the dark
  // palette was kept.
  EXPECT_EQ(extra.labelView().image, light);
}

}  // namespace
}  // namespace tray_item_test
}  // namespace brelt::testing
