#include "widget/host/OmbletWindow.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyleHints>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <thread>

#include "widget/host/DesktopWidgetHints.h"

namespace brelt {

namespace {

ColorScheme systemColorScheme() {
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace

QImage renderWidgetImage(const OrvumWidgetEntry& entry, WidgetFamily family, WidgetRenderingMode mode,
                         ColorScheme systemScheme, const TimeZone& timeZone, double scale) {
  const auto [width, height] = widgetFamilySize(family);
  QImage image(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(scale, scale);
  (void)paintWidget(painter, QRectF(0, 0, width, height), entry, family, mode, systemScheme, timeZone);
  painter.end();
  return image;
}

OmbletWindow::OmbletWindow(Options options, OrvumTimelineProvider provider, RefreshUsageIntent::Environment intent,
                           std::function<Date()> now)
    : options_(std::move(options)),
      provider_(std::move(provider)),
      intent_(std::move(intent)),
      now_(std::move(now)),
      zone_(TimeZone::current()) {
  // A desktop widget: below the other windows; the window states asked once it is shown keep it
  // out of the task bar. An ordinary window, not a tool window: weston's X window manager shows a
  // utility-type window as an unmanaged surface and mostly never shows its content (only the frame's
  // shadow), and a window manager may hide utility windows while their application is inactive.
  // It never takes the keyboard focus, neither when it comes up nor when clicked: it has nothing to
  // type into, and the person's focus stays in the window they work in.
  setWindowFlags(Qt::FramelessWindowHint | Qt::Window | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  setWindowTitle(QStringLiteral("Brelt"));  // the widget's display name
  const auto [width, height] = widgetFamilySize(options_.family);
  setFixedSize(static_cast<int>(width), static_cast<int>(height));
  if (options_.position) move(options_.position->first, options_.position->second);
  placeIsKept_ = !options_.position;

  // A drag moves the window in many small steps: its place is written once it has rested.
  saveDelay_.setSingleShot(true);
  saveDelay_.setInterval(500);
  QObject::connect(&saveDelay_, &QTimer::timeout, this, [this] { saveSettings(); });

  wakeTimer_.setSingleShot(true);
  QObject::connect(&wakeTimer_, &QTimer::timeout, this, [this] { step(); });
  debounce_.setSingleShot(true);
  debounce_.setInterval(250);
  QObject::connect(&debounce_, &QTimer::timeout, this, [this] { reload(); });

  reloadObserver_ = WidgetReloadSignal::observe(kOrvumWidgetKind);
  if (reloadObserver_) {
    reloadNotifier_ = std::make_unique<QSocketNotifier>(reloadObserver_->fd(), QSocketNotifier::Read, this);
    QObject::connect(reloadNotifier_.get(), &QSocketNotifier::activated, this, [this] {
      if (reloadObserver_->drain()) reload();
    });
  }
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { debounce_.start(); });
  QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { debounce_.start(); });
  reload();
}

void OmbletWindow::watchFolders() {
  for (const auto& folder : options_.watchedFolders) {
    const QString path = QString::fromStdString(folder.native());
    if (!watcher_.directories().contains(path) && std::filesystem::is_directory(folder)) watcher_.addPath(path);
  }
}

void OmbletWindow::reload() {
  timeline_ = provider_.getTimeline({});
  watchFolders();
  index_ = OrvumTimelineCursor::currentIndex(timeline_, now_());
  schedule();
  update();
}

void OmbletWindow::step() {
  const Date now = now_();
  if (OrvumTimelineCursor::isReloadDue(timeline_, now)) {
    reload();
    return;
  }
  index_ = OrvumTimelineCursor::currentIndex(timeline_, now);
  schedule();
  update();
}

void OmbletWindow::schedule() {
  const Date now = now_();
  const double seconds = OrvumTimelineCursor::nextWake(timeline_, now).timeIntervalSince(now);
  // At least a quarter second, so that a clock that steps back cannot make the host spin.
  const double clamped = std::clamp(std::isfinite(seconds) ? seconds : 900.0, 0.25, 86400.0);
  wakeTimer_.start(static_cast<int>(std::ceil(clamped * 1000)));
}

void OmbletWindow::paintEvent(QPaintEvent*) {
  if (timeline_.entries.empty()) return;
  QPainter painter(this);
  lastPaint_ = paintWidget(painter, QRectF(rect()), timeline_.entries[index_], options_.family, options_.renderingMode,
                           systemColorScheme(), zone_);
}

void OmbletWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPointF point = event->position();
  if (lastPaint_.refreshButton && lastPaint_.refreshButton->contains(point)) {
    // The intent runs off the main thread and does not wait for Brelt.
    std::thread([environment = intent_] { RefreshUsageIntent::perform(environment); }).detach();
    return;
  }
  if (auto url = lastPaint_.linkAt(point)) {
    if (intent_.openURL) intent_.openURL(*url);
    return;
  }
  // Where the person drags it is theirs, wherever the window manager had put it.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) placeIsKept_ = true;
}

void OmbletWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  if (lastPaint_.refreshButton && lastPaint_.refreshButton->contains(point) && lastPaint_.refreshHelp) {
    QToolTip::showText(event->globalPosition().toPoint(), QString::fromStdString(*lastPaint_.refreshHelp), this);
  }
}

void OmbletWindow::setFamily(WidgetFamily family) {
  options_.family = family;
  const auto [width, height] = widgetFamilySize(family);
  setFixedSize(static_cast<int>(width), static_cast<int>(height));
  lastPaint_ = {};
  update();
  saveSettings();
}

std::vector<OmbletMenuItem> OmbletWindow::menuItems() const { return ombletMenu(options_.family, options_.language); }

void OmbletWindow::choose(const OmbletMenuItem& item) {
  switch (item.kind) {
    case OmbletMenuItem::Kind::family:
      if (item.family) setFamily(*item.family);
      return;
    case OmbletMenuItem::Kind::close:
      if (options_.onClose) {
        saveDelay_.stop();
        saveSettings();
        options_.onClose();
      } else {
        close();
      }
      return;
  }
}

void OmbletWindow::saveSettings() {
  if (!options_.settingsFile) return;
  OmbletSettings settings;
  settings.family = options_.family;
  settings.position = keptPlace();
  // Nothing to tell the person about: the widget works on without remembering.
  (void)settings.save(*options_.settingsFile);
}

std::optional<std::pair<int, int>> OmbletWindow::keptPlace() const {
  if (!options_.platformReportsPlaces || !placeIsKept_) return options_.position;
  return std::make_pair(pos().x(), pos().y());
}

void OmbletWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const auto items = menuItems();
  for (const auto& item : items) {
    if (item.kind == OmbletMenuItem::Kind::close) menu.addSeparator();
    QAction* action = menu.addAction(QString::fromStdString(item.title));
    action->setCheckable(item.kind == OmbletMenuItem::Kind::family);
    action->setChecked(item.checked);
    QObject::connect(action, &QAction::triggered, this, [this, item] { choose(item); });
  }
  menu.exec(event->globalPos());
}

void OmbletWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Only a shown window is where the window manager put it. Shown at the remembered place, the
  // window manager honours places, and later moves count.
  if (!isVisible()) return;
  if (options_.position && pos() == QPoint(options_.position->first, options_.position->second)) placeIsKept_ = true;
  if (placeIsKept_) saveDelay_.start();
}

void OmbletWindow::closeEvent(QCloseEvent* event) {
  saveDelay_.stop();
  saveSettings();
  QWidget::closeEvent(event);
}

void OmbletWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyDesktopWidgetHints(*this);
}

}  // namespace brelt
