#include "app/entry/MenuBarExtra.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/MenuBarPopoverWidget.h"
#include "app/entry/MenuBarBinding.h"
#include "app/windows/qt/DetailWindowStyle.h"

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

/// The stand-in for a tray: a small window on top of the others, at the top right of the main
/// screen, showing the label image; a click opens the popover.
class MenuBarExtra::StatusStrip final : public QWidget {
 public:
  StatusStrip()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Brelt"));
    setCursor(Qt::PointingHandCursor);
  }

  std::function<void()> onClick;

  void setLabel(const MenuBarStatusLabelView& label) {
    image_ = label.image;
    setToolTip(label.accessibleText);
    setAccessibleName(label.accessibleText);
    const QSizeF points = image_.deviceIndependentSize();
    setFixedSize(int(std::ceil(points.width())) + 2 * kStripPaddingX, int(std::ceil(points.height())) + 2 * kStripPaddingY);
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
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    const QSizeF points = image_.deviceIndependentSize();
    p.drawImage(QPointF((width() - points.width()) / 2, (height() - points.height()) / 2), image_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
  }

 private:
  QImage image_;
};

MenuBarExtra::MenuBarExtra(AppWiring wiring, std::function<void()> onPopoverShown, QObject* parent)
    : QObject(parent), wiring_(std::move(wiring)), onPopoverShown_(std::move(onPopoverShown)) {
  settings_ = MenuBarSettings::read(*wiring_.userDefaults);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) togglePopover();
    });
  } else {
    strip_ = std::make_unique<StatusStrip>();
    strip_->onClick = [this] { togglePopover(); };
  }
  updateLabel();
  applyAppearance();
  if (tray_ != nullptr) tray_->show();
  if (strip_) strip_->show();

  observeChanges(*this, wiring_, [this](bool defaultsChanged) { controllerChanged(defaultsChanged); });
}

MenuBarExtra::~MenuBarExtra() {
  if (popup_) popup_->onHidden = nullptr;
  popup_.reset();
  if (strip_) strip_->onClick = nullptr;
  strip_.reset();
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
  popover_ = new MenuBarPopoverWidget(std::move(input), std::move(actions), [wiring] { return wiring.now(); }, popup_.get());
  popoverAppearance_ = appearance_;
  popup_->layout()->addWidget(popover_);
  if (popup_->isVisible()) {
    popover_->show();
    placePopup();
  }
}

void MenuBarExtra::controllerChanged(bool defaultsChanged) {
  if (defaultsChanged) settings_ = MenuBarSettings::read(*wiring_.userDefaults);
  updateLabel();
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
  MenuBarStatusLabelView view = MenuBarStatusLabelView::render(label_, wiring_.now(), labelIsDark(), labelPixelRatio());
  // Most changes of the controller leave the label as it was; each new icon costs the tray a
  // round trip to the desktop.
  const bool unchanged = !icon_.isNull() && view.image == labelView_.image && view.accessibleText == labelView_.accessibleText;
  labelView_ = std::move(view);
  if (unchanged) return;
  icon_ = QIcon(QPixmap::fromImage(labelView_.image));
  if (tray_ != nullptr) {
    tray_->setIcon(icon_);
    tray_->setToolTip(labelView_.accessibleText);
  }
  if (strip_) strip_->setLabel(labelView_);
}

void MenuBarExtra::applyAppearance() {
  QLocale locale(QStringLiteral("ko_KR"));
  if (auto state = wiring_.app()) {
    appearance_ = state->appAppearance();
    if (state->language() == ResolvedAppLanguage::en) locale = QLocale(QStringLiteral("en_US"));
  }
  for (QWidget* window : {static_cast<QWidget*>(popup_.get()), static_cast<QWidget*>(strip_.get())}) {
    if (window == nullptr) continue;
    DetailWindowStyle::applyWindowAppearance(window, appearance_);
    window->setLocale(locale);
  }
  if (popover_ != nullptr && popoverAppearance_ != appearance_) buildPopover();
}

bool MenuBarExtra::labelIsDark() const {
  switch (appearance_) {
    case AppAppearance::system: return MenuBarPalette::isDark(QGuiApplication::palette());
    case AppAppearance::light: return false;
    case AppAppearance::dark: return true;
  }
  return false;
}

double MenuBarExtra::labelPixelRatio() const {
  if (strip_) return strip_->devicePixelRatioF();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->devicePixelRatio() : 1;
}

QRect MenuBarExtra::anchorRect() const {
  if (strip_) return strip_->frameGeometry();
  if (tray_ != nullptr) {
    const QRect geometry = tray_->geometry();
    if (!geometry.isEmpty()) return geometry;
  }
  return QRect(QCursor::pos(), QSize(1, 1));
}

void MenuBarExtra::placePopup() {
  popup_->adjustSize();
  const QRect anchor = anchorRect();
  const QScreen* screen = QGuiApplication::screenAt(anchor.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    popup_->move(anchor.bottomLeft());
    return;
  }
  popup_->move(popupPosition(anchor, popup_->size(), screen->availableGeometry()));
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
