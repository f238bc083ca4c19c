#include "app/entry/MenuBarExtra.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "app/entry/MenuBarBinding.h"
#include "app/menubar/MenuBarTrayItem.h"
#include "app/menubar/qt/MenuBarLabelPainter.h"
#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/MenuBarPopoverWidget.h"
#include "app/windows/qt/DetailWindowStyle.h"
#include "platform/DisplaySession.h"
#include "platform/qt/DesktopColorScheme.h"
#include "platform/qt/StatusNotifierItem.h"

namespace brelt {

namespace {

/// A click on the label that closes the popup (Qt closes a popup on any press outside it) is
/// delivered to the label as well, right after; within this time it must not open it again.
constexpr auto kReopenGuard = std::chrono::milliseconds(300);
/// The gap between the label and the popup, and between the strip and the screen's edge.
constexpr int kGap = 4;
constexpr int kStripMargin = 8;
constexpr int kStripPaddingX = 8;
constexpr int kStripPaddingY = 3;
/// The height kept free for a top panel the program cannot see.
constexpr int kPanelAllowance = 32;

}  // namespace

/// The frameless popup holding the popover. Tells its owner when it closed itself.
class MenuBarExtra::PopupWindow final : public QWidget {
 public:
  PopupWindow() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }

  std::function<void()> onHidden;

 protected:
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    if (onHidden) onHidden();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
};

static QColor panelColor(const RGBColor& rgb) {
  return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

/// The stand-in for a tray: a small window on top of the others, at the top right of the main
/// screen, showing the label image on a panel of the desktop's light or dark state; a click opens
/// the popover. It never takes the keyboard focus. `unmanaged`: the window manager does not manage
/// it (an X11 override-redirect window), so it stays exactly where it put itself, above every
/// window, on every workspace: under XWayland, where sway and weston centre or cascade managed
/// windows and ignore their layer.
class MenuBarExtra::StatusStrip final : public QWidget {
 public:
  explicit StatusStrip(bool unmanaged)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                             (unmanaged ? Qt::BypassWindowManagerHint : Qt::WindowType(0))) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Brelt"));
    setCursor(Qt::PointingHandCursor);
  }

  std::function<void()> onClick;

  void setLabel(const MenuBarStatusLabelView& label, bool darkPanel, const QString& toolTip) {
    image_ = label.image;
    background_ = panelColor(MenuBarTrayItem::panelBackground(darkPanel));
    setToolTip(toolTip);
    setAccessibleName(label.accessibleText);
    const QSizeF points = image_.deviceIndependentSize();
    setFixedSize(int(std::ceil(points.width())) + 2 * kStripPaddingX,
                 int(std::ceil(points.height())) + 2 * kStripPaddingY);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.right() + 1 - kStripMargin - width(), area.top() + kStripMargin);
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    const QSizeF points = image_.deviceIndependentSize();
    p.drawImage(QPointF((width() - points.width()) / 2, (height() - points.height()) / 2), image_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
  }

 private:
  QImage image_;
  QColor background_;
};

MenuBarExtra::MenuBarExtra(AppWiring wiring, std::function<void()> onPopoverShown, QObject* parent, QDBusConnection bus)
    : QObject(parent), wiring_(std::move(wiring)), onPopoverShown_(std::move(onPopoverShown)) {
  const DisplaySession session = DisplaySession::read();
  stripUnmanaged_ = session.stripIsUnmanaged() && QGuiApplication::platformName() == QLatin1String("xcb");
  trayGivesScreenPlaces_ = session.trayGivesScreenPlaces();
  settings_ = MenuBarSettings::read(*wiring_.userDefaults);
  colorScheme_ = new DesktopColorScheme(bus, this);
  colorScheme_->onChanged = [this] {
    updateLabel();
    applyAppearance();
    if (onDesktopSchemeChanged) onDesktopSchemeChanged();
  };
  if (bus.isConnected()) {
    tray_ = new StatusNotifierItem(bus, QStringLiteral("brelt"), QStringLiteral("Brelt"), this);
    tray_->onActivate = [this](QPoint at) {
      trayClickedAt_ = at;
      togglePopover();
    };
    tray_->onContextMenu = [this](QPoint at) { showContextMenu(at); };
    tray_->onMenuEntry = [this](int command) { runTrayCommand(command); };
    tray_->onShownChanged = [this](bool shown) { trayShownChanged(shown); };
  }
  // With a bus, the strip waits for the tray's answer (on a later turn), so that it does not flash
  // up at start on a desktop with a tray.
  strip_ = std::make_unique<StatusStrip>(stripUnmanaged_);
  strip_->onClick = [this] { togglePopover(); };
  updateLabel();
  updateTrayMenu();
  applyAppearance();
  if (tray_ == nullptr) strip_->show();

  observeChanges(*this, wiring_, [this](bool defaultsChanged) { controllerChanged(defaultsChanged); });
}

MenuBarExtra::~MenuBarExtra() {
  if (tray_ != nullptr) {
    tray_->onActivate = nullptr;
    tray_->onContextMenu = nullptr;
    tray_->onMenuEntry = nullptr;
    tray_->onShownChanged = nullptr;
  }
  if (colorScheme_ != nullptr) colorScheme_->onChanged = nullptr;
  contextMenu_.reset();
  if (popup_) popup_->onHidden = nullptr;
  popup_.reset();
  if (strip_) strip_->onClick = nullptr;
  strip_.reset();
}

bool MenuBarExtra::usesTray() const { return tray_ != nullptr && tray_->isShown(); }

bool MenuBarExtra::panelIsDark() const { return colorScheme_->isDark(); }

void MenuBarExtra::trayShownChanged(bool shown) {
  if (shown) {
    if (strip_) strip_->onClick = nullptr;
    strip_.reset();
  } else {
    showStrip();
  }
  if (isPopoverVisible()) placePopup();
}

void MenuBarExtra::showStrip() {
  if (strip_) {
    strip_->show();
    return;
  }
  strip_ = std::make_unique<StatusStrip>(stripUnmanaged_);
  strip_->onClick = [this] { togglePopover(); };
  strip_->setLabel(labelView_, panelIsDark(), stripToolTip_);
  applyAppearance();
  strip_->show();
}

void MenuBarExtra::updateTrayMenu() {
  ResolvedAppLanguage language = menuLanguage_;
  if (auto state = wiring_.app()) language = state->language();
  if (menuSet_ && language == menuLanguage_) return;
  menuSet_ = true;
  menuLanguage_ = language;
  contextMenu_.reset();  // built again, in the new language, when next asked for
  if (tray_ == nullptr) return;
  std::vector<StatusNotifierItem::MenuEntry> entries;
  for (const MenuBarTrayItem::MenuItem& item : MenuBarTrayItem::menuItems(language)) {
    entries.push_back({int(item.command), QString::fromStdString(item.title), item.separatorBefore});
  }
  tray_->setMenu(std::move(entries));
}

void MenuBarExtra::runTrayCommand(int command) {
  const MenuBarPopoverActions actions = menuBarPopoverActions(wiring_);
  switch (MenuBarTrayItem::Command(command)) {
    case MenuBarTrayItem::Command::refreshAll:
      if (auto state = wiring_.app()) {
        const MenuBarPopoverInput input = menuBarPopoverInput(*state, settings_.displayMode);
        if (actions.refresh)
          actions.refresh(normalizedEnabledProviders(input.enabledProviderIDs), true, RefreshTrigger::manual);
      }
      return;
    case MenuBarTrayItem::Command::dashboard:
      hidePopover();
      MenuBarPopover::openDetail(MenuBarDetailPage::dashboard(), actions);
      return;
    case MenuBarTrayItem::Command::settings:
      hidePopover();
      MenuBarPopover::openDetail(MenuBarDetailPage::settings(), actions);
      return;
    case MenuBarTrayItem::Command::quit:
      MenuBarPopover::quit(actions);
      return;
  }
}

void MenuBarExtra::showContextMenu(QPoint at) {
  if (!contextMenu_) {
    contextMenu_ = std::make_unique<QMenu>();
    for (const MenuBarTrayItem::MenuItem& item : MenuBarTrayItem::menuItems(menuLanguage_)) {
      if (item.separatorBefore) contextMenu_->addSeparator();
      QAction* action = contextMenu_->addAction(DetailWindowStyle::literalTitle(item.title));
      const int command = int(item.command);
      connect(action, &QAction::triggered, this, [this, command] { runTrayCommand(command); });
    }
  }
  DetailWindowStyle::applyWindowAppearance(contextMenu_.get(), popupAppearance());
  contextMenu_->popup(at.isNull() ? QCursor::pos() : at);
}

QWidget* MenuBarExtra::statusStrip() const { return strip_.get(); }
QWidget* MenuBarExtra::popupWindow() const { return popup_.get(); }

bool MenuBarExtra::isPopoverVisible() const { return popup_ && popup_->isVisible(); }

void MenuBarExtra::togglePopover() {
  if (isPopoverVisible()) {
    hidePopover();
    return;
  }
  const auto closedAt = std::exchange(popupClosedAt_, std::nullopt);
  if (closedAt && std::chrono::steady_clock::now() - *closedAt < kReopenGuard) return;
  showPopover();
}

void MenuBarExtra::showPopover() {
  if (!popup_) {
    createPopup();
  } else if (auto state = wiring_.app()) {
    popover_->setInput(menuBarPopoverInput(*state, settings_.displayMode));
  }
  popupClosedAt_.reset();
  applyAppearance();
  placePopup();
  popup_->show();
  popup_->raise();
  popup_->activateWindow();
  if (onPopoverShown_) onPopoverShown_();
}

void MenuBarExtra::hidePopover() {
  if (!isPopoverVisible()) return;
  hidingPopup_ = true;
  popup_->hide();
  hidingPopup_ = false;
}

void MenuBarExtra::createPopup() {
  popup_ = std::make_unique<PopupWindow>();
  popup_->onHidden = [this] {
    if (!hidingPopup_) popupClosedAt_ = std::chrono::steady_clock::now();
  };
  applyAppearance();
  buildPopover();
}

void MenuBarExtra::buildPopover() {
  // The popover takes some of its colours when it is built: a new appearance needs a new one.
  if (popover_ != nullptr) {
    popup_->layout()->removeWidget(popover_);
    popover_->hide();
    popover_->deleteLater();  // one of its own controls may be what led here
  }
  MenuBarPopoverInput input;
  if (auto state = wiring_.app()) input = menuBarPopoverInput(*state, settings_.displayMode);
  MenuBarPopoverActions actions = menuBarPopoverActions(wiring_);
  // The detail window comes forward in place of the popover, as the panel of a menu-bar item
  // gives way to the window it opened. The popover lives inside this object's popup.
  actions.openDetailWindow = [this, open = std::move(actions.openDetailWindow)](MenuBarDetailPage selection,
                                                                                std::optional<UsageScope> scopeHint) {
    open(selection, scopeHint);
    hidePopover();
  };
  const AppWiring wiring = wiring_;
  popover_ = new MenuBarPopoverWidget(
      std::move(input), std::move(actions), [wiring] { return wiring.now(); }, popup_.get());
  popoverAppearance_ = appearance_;
  popoverDark_ = popupIsDark();
  popup_->layout()->addWidget(popover_);
  if (popup_->isVisible()) {
    popover_->show();
    placePopup();
  }
}

void MenuBarExtra::controllerChanged(bool defaultsChanged) {
  if (defaultsChanged) settings_ = MenuBarSettings::read(*wiring_.userDefaults);
  updateLabel();
  updateTrayMenu();
  applyAppearance();
  if (!isPopoverVisible()) return;
  if (auto state = wiring_.app()) popover_->setInput(menuBarPopoverInput(*state, settings_.displayMode));
  placePopup();
}

void MenuBarExtra::updateLabel() {
  if (auto state = wiring_.app()) {
    label_ = menuBarStatusLabel(*state, settings_);
    appearance_ = state->appAppearance();
  }
  // The panel-facing images follow the desktop, not the program's own appearance setting.
  const bool dark = panelIsDark();
  const Date now = wiring_.now();
  scheduleLabelWake(now);
  const MenuBarStatusLabel::Rendering rendering = label_.rendering(now);
  const double ratio = labelPixelRatio();
  // Most changes of the controller leave the label as it is drawn: it is drawn again only when
  // what it shows changed.
  const LabelDrawnFor drawing{rendering, dark, ratio};
  if (labelDrawnFor_ == drawing) return;
  MenuBarStatusLabelView view = MenuBarStatusLabelView::render(rendering, dark, ratio);
  // The strip's tooltip is the tray's: the same lines under the program's name.
  const MenuBarTrayItem::ToolTip tip = MenuBarTrayItem::toolTip(rendering.descriptions);
  QString stripToolTip = QString::fromStdString(tip.title);
  if (!tip.description.empty()) stripToolTip += QLatin1Char('\n') + QString::fromStdString(tip.description);
  const bool labelChanged = labelView_.image.isNull() || view.image != labelView_.image ||
                            view.accessibleText != labelView_.accessibleText || stripToolTip != stripToolTip_;
  labelView_ = std::move(view);
  stripToolTip_ = std::move(stripToolTip);
  if (labelChanged && strip_) strip_->setLabel(labelView_, dark, stripToolTip_);

  // Each new icon or tooltip costs the tray a round trip to the desktop; most changes of the
  // controller leave both as they were.
  const std::pair<bool, bool> drawnFor{dark, rendering.showsWarning};
  if (iconDrawnFor_ != drawnFor) {
    iconDrawnFor_ = drawnFor;
    std::vector<QImage> sizes;
    QIcon icon;
    for (int size : MenuBarTrayItem::kIconPixelSizes) {
      sizes.push_back(MenuBarLabelPainter::renderTrayIcon(size, dark, rendering.showsWarning));
      icon.addPixmap(QPixmap::fromImage(sizes.back()));
    }
    icon_ = icon;
    if (tray_ != nullptr) tray_->setIcon(sizes);
  }
  if (tray_ != nullptr) {
    const QString title = QString::fromStdString(tip.title);
    const QString description = QString::fromStdString(tip.description);
    if (tray_->toolTip().title != title || tray_->toolTip().description != description)
      tray_->setToolTip(title, description);
  }
  labelDrawnFor_ = drawing;
}

void MenuBarExtra::scheduleLabelWake(Date now) {
  if (labelWakeAt_ && *labelWakeAt_ <= now) labelWakeAt_.reset();  // its time has come
  const std::optional<Date> next = label_.nextChange(now);
  if (!next || (labelWakeAt_ && *labelWakeAt_ <= *next) || wiring_.executor == nullptr) return;
  labelWakeAt_ = next;
  wiring_.executor->postAt(*next, [self = QPointer<MenuBarExtra>(this), at = *next] {
    if (self == nullptr) return;
    if (self->labelWakeAt_ == at) self->labelWakeAt_.reset();
    self->updateLabel();
  });
}

AppAppearance MenuBarExtra::windowAppearance(AppAppearance chosen) const {
  if (chosen != AppAppearance::system) return chosen;
  // The desktop's state may be known only from its appearance setting, with an application
  // palette that does not follow it: the window then takes the desktop's state explicitly.
  const bool paletteDark = MenuBarPalette::isDark(QGuiApplication::palette());
  if (paletteDark == panelIsDark()) return AppAppearance::system;
  return panelIsDark() ? AppAppearance::dark : AppAppearance::light;
}

AppAppearance MenuBarExtra::popupAppearance() const { return windowAppearance(appearance_); }

bool MenuBarExtra::popupIsDark() const {
  switch (popupAppearance()) {
    case AppAppearance::system:
      return panelIsDark();
    case AppAppearance::light:
      return false;
    case AppAppearance::dark:
      return true;
  }
  return false;
}

void MenuBarExtra::applyAppearance() {
  QLocale locale(QStringLiteral("ko_KR"));
  if (auto state = wiring_.app()) {
    appearance_ = state->appAppearance();
    if (state->language() == ResolvedAppLanguage::en) locale = QLocale(QStringLiteral("en_US"));
  }
  if (popup_) {
    DetailWindowStyle::applyWindowAppearance(popup_.get(), popupAppearance());
    popup_->setLocale(locale);
  }
  if (strip_) {
    // The strip stands for a panel: it takes the desktop's state, as the label on it does.
    DetailWindowStyle::applyWindowAppearance(strip_.get(), AppAppearance::system);
    strip_->setLocale(locale);
  }
  if (popover_ != nullptr && (popoverAppearance_ != appearance_ || popoverDark_ != popupIsDark())) {
    buildPopover();
  }
}

double MenuBarExtra::labelPixelRatio() const {
  if (strip_) return strip_->devicePixelRatioF();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->devicePixelRatio() : 1;
}

std::optional<QRect> MenuBarExtra::anchorRect() const {
  std::optional<QRect> strip;
  if (strip_) strip = strip_->frameGeometry();
  return popupAnchor(strip, trayClickedAt_, trayGivesScreenPlaces_, QCursor::pos(),
                     [](QPoint at) { return QGuiApplication::screenAt(at) != nullptr; });
}

std::optional<QRect> MenuBarExtra::popupAnchor(std::optional<QRect> strip, std::optional<QPoint> trayClick,
                                               bool trayGivesScreenPlaces, QPoint pointer,
                                               const std::function<bool(QPoint)>& onScreen) {
  if (strip) return strip;
  // The tray says where it was clicked (most trays do, Plasma's also under Wayland); 0,0 says
  // nothing.
  if (trayClick && !trayClick->isNull() && onScreen && onScreen(*trayClick)) return QRect(*trayClick, QSize(1, 1));
  // On X11 the pointer is where the tray was clicked.
  if (trayGivesScreenPlaces) return QRect(pointer, QSize(1, 1));
  return std::nullopt;
}

QPoint MenuBarExtra::statedPopupPosition(const QSize& size, const QRect& screen, const QRect& available) {
  const int top = available.top() + (available.top() == screen.top() ? kPanelAllowance : 0) + kGap;
  const int x = std::max(available.left(), available.right() + 1 - kStripMargin - size.width());
  const int y = std::clamp(top, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  return {x, y};
}

void MenuBarExtra::placePopup() {
  popup_->adjustSize();
  const std::optional<QRect> anchor = anchorRect();
  const QScreen* screen = anchor ? QGuiApplication::screenAt(anchor->center()) : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    popup_->move(anchor ? anchor->bottomLeft() : QPoint());
    return;
  }
  const double ratio = screen->devicePixelRatio();
  const QRect available = wholePixelArea(screen->availableGeometry(), ratio);
  popup_->move(anchor ? popupPosition(*anchor, popup_->size(), available)
                      : statedPopupPosition(popup_->size(), wholePixelArea(screen->geometry(), ratio), available));
}

QRect MenuBarExtra::wholePixelArea(const QRect& area, double devicePixelRatio) {
  if (devicePixelRatio == std::floor(devicePixelRatio)) return area;
  return area.adjusted(0, 0, -1, -1);
}

QPoint MenuBarExtra::popupPosition(const QRect& anchor, const QSize& size, const QRect& screen) {
  int x = anchor.center().x() - size.width() / 2;
  int y = anchor.bottom() + 1 + kGap;
  const int screenBottom = screen.bottom() + 1;
  if (y + size.height() > screenBottom && anchor.top() - kGap - size.height() >= screen.top()) {
    y = anchor.top() - kGap - size.height();  // a label at the bottom of the screen
  }
  x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
  y = std::clamp(y, screen.top(), std::max(screen.top(), screenBottom - size.height()));
  return {x, y};
}

}  // namespace brelt
