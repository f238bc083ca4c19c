#include "app/entry/BreltApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>

#include "app/dashboard/qt/DashboardPageWidget.h"
#include "app/entry/DashboardBinding.h"
#include "app/entry/DetailWindowBinding.h"
#include "app/entry/DiagnosticsBinding.h"
#include "app/entry/GeneralSettingsBinding.h"
#include "app/entry/MenuBarExtra.h"
#include "app/entry/ProviderPageBinding.h"
#include "app/menubar/qt/ReadableControlsStyle.h"
#include "app/windows/qt/DiagnosticsPageWidget.h"

namespace brelt {

namespace {

Q_LOGGING_CATEGORY(appTrace, "brelt.app", QtInfoMsg)

std::string tracedPageName(const DetailSidebarSelection& page) {
  switch (page.kind) {
    case DetailSidebarSelection::Case::dashboard:
      return "dashboard";
    case DetailSidebarSelection::Case::settings:
      return "settings";
    case DetailSidebarSelection::Case::diagnostics:
      return "diagnostics";
    case DetailSidebarSelection::Case::provider:
      return std::string(rawValue(page.provider));
  }
  return {};
}

}  // namespace

BreltApp::BreltApp(AppStateServices services, QObject* parent, QDBusConnection bus)
    : QObject(parent), services_(std::move(services)), bus_(std::move(bus)) {
  wiring_.executor = services_.executor;
  wiring_.clock = services_.clock;
  wiring_.userDefaults = services_.userDefaults;
  wiring_.notificationCenter = services_.notificationCenter;
  wiring_.terminate = [] { QCoreApplication::quit(); };
}

BreltApp::~BreltApp() {
  // The tray item and the window's pages observe the controller: let them go first.
  delete menuBarExtra_;
  if (detailWindow_) {
    detailWindow_->removeEventFilter(this);
    delete detailWindow_.data();
  }
}

const std::shared_ptr<AppState>& BreltApp::appState() {
  if (!appState_) {
    appState_ = AppState::make(services_);
    wiring_.appState = appState_;
  }
  return appState_;
}

void BreltApp::buildScenes(bool showDetailWindow) {
  ReadableControlsStyle::install();
  // The tray label is the first to read the controller, which makes it.
  (void)appState();
  menuBarExtra_ = new MenuBarExtra(
      wiring_, [this] { wireDelegateIfNeeded(); }, this, bus_);
  // Under "System" the window takes the desktop's light or dark state as the popover does, and
  // again each time the desktop changes it.
  menuBarExtra_->onDesktopSchemeChanged = [this] {
    if (detailWindow_ && appState_) detailWindow_->setInput(detailWindowInput(*appState_, windowAppearanceOf()));
  };
  traceRefreshes();
  makeDetailWindow();
  if (showDetailWindow) openWindow();
}

void BreltApp::makeDetailWindow() {
  detailWindow_ = brelt::makeDetailWindow(wiring_, detailWindowPages(), windowAppearanceOf());
  // A closed window is freed, so that it stops following the controller; the page it showed is
  // the controller's selection, which the next one shows again.
  detailWindow_->setAttribute(Qt::WA_DeleteOnClose);
  detailWindow_->installEventFilter(this);
}

std::function<AppAppearance(AppAppearance)> BreltApp::windowAppearanceOf() const {
  const QPointer<MenuBarExtra> extra(menuBarExtra_);
  return [extra](AppAppearance chosen) { return extra ? extra->windowAppearance(chosen) : chosen; };
}

DetailWindowPages BreltApp::detailWindowPages() const {
  // Each page is made when its row is selected and freed when another one is.
  const AppWiring& wiring = wiring_;
  DetailWindowPages pages;
  pages.dashboard = [wiring]() -> QWidget* { return makeDashboardPage(wiring); };
  pages.settings = [wiring]() -> QWidget* { return makeGeneralSettingsPage(wiring); };
  pages.diagnostics = [wiring]() -> QWidget* { return makeDiagnosticsPage(wiring); };
  pages.provider = [wiring](AIProvider provider) -> QWidget* { return makeProviderPage(wiring, provider); };
  return pages;
}

void BreltApp::traceRefreshes() {
  if (!appTrace().isDebugEnabled()) return;
  const std::weak_ptr<AppState> weak = appState();
  refreshTrace_ = appState_->refreshingProviders.subscribe([this, weak] {
    // Told before the value changes: read it on the next turn.
    QTimer::singleShot(0, this, [weak] {
      auto state = weak.lock();
      if (!state || state->refreshingProviders.get().empty()) return;
      QStringList names;
      for (AIProvider provider : state->refreshingProviders.get()) names << QString::fromLatin1(rawValue(provider));
      qCDebug(appTrace).noquote() << "refreshing" << names.join(QLatin1Char(' '));
    });
  });
}

void BreltApp::openWindow() {
  if (appState_)
    qCDebug(appTrace).noquote() << "window opens on"
                                << QString::fromStdString(tracedPageName(appState_->selectedDetailTab.get()));
  if (!detailWindow_) makeDetailWindow();
  bringForward(*detailWindow_);
}

void BreltApp::activateIgnoringOtherApps() {
  if (!detailWindow_ || !detailWindow_->isVisible()) return;
  bringForward(*detailWindow_);
}

void BreltApp::bringForward(QWidget& window) {
  // A minimized window is shown, raised and activated in the task bar only: restore it first.
  if (window.windowState().testFlag(Qt::WindowMinimized)) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  }
  window.show();
  window.raise();
  window.activateWindow();
}

void BreltApp::openURLInWindow(const std::string& url) {
  qCDebug(appTrace).noquote() << "link" << QString::fromStdString(url);
  wireDelegateIfNeeded();
  appState()->handleDeepLink(url);
}

bool BreltApp::eventFilter(QObject* watched, QEvent* event) {
  // The type first: the window's own destruction passes through here too.
  if (event->type() == QEvent::Show && watched == detailWindow_.data()) {
    wireDelegateIfNeeded();
    QTimer::singleShot(0, this, [this] { activateIgnoringOtherApps(); });
  }
  return QObject::eventFilter(watched, event);
}

void BreltApp::wireDelegateIfNeeded() {
  if (hasWiredDelegate_) return;
  hasWiredDelegate_ = true;

  // The open-window action holds only the application's window opener.
  QPointer<BreltApp> opener(this);
  const auto openWindowAction = [opener] {
    if (opener) opener->openWindow();
  };
  const std::weak_ptr<AppState> weak = appState();
  appState_->registerOpenDetailWindow(openWindowAction);

  Executor& executor = *services_.executor;
  appDelegate_.onReopen = [openWindowAction, opener, weak, &executor] {
    executor.post([openWindowAction, opener, weak] {
      openWindowAction();
      if (opener) opener->activateIgnoringOtherApps();
      auto state = weak.lock();
      if (!state) return;
      // The window keeps the page selected last.
      state->selectedScopeHint.set(std::nullopt);
      state->refreshEnvironmentStatus();
      if (opener) opener->activateIgnoringOtherApps();
      openWindowAction();
    });
  };
  appDelegate_.onTermination = [weak] {
    if (auto state = weak.lock()) state->shutdown();
  };
  appDelegate_.onOpenURLs = [weak, &executor](const std::vector<std::string>& urls) {
    executor.post([weak, urls] {
      for (const std::string& url : urls) {
        qCDebug(appTrace).noquote() << "link" << QString::fromStdString(url);
        if (auto state = weak.lock()) state->handleDeepLink(url);
      }
    });
  };
}

}  // namespace brelt
