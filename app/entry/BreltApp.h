#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/controller/AppState.h"
#include "app/controller/AppStateServices.h"
#include "app/entry/AppDelegate.h"
#include "app/entry/AppWiring.h"
#include "app/windows/qt/DetailWindowView.h"

namespace brelt {

class MenuBarExtra;

/// The application: owns the one controller of the process and its two scenes, the detail window
/// and the tray item with its popover, and adapts the application's life-cycle events to the
/// controller through `AppDelegate`. Holds no logic beyond this wiring: every change of state goes
/// through the controller. Main thread only.
class BreltApp final : public QObject {
 public:
  /// `services` are handed to the controller when it is made; `services.userDefaults` must be set
  /// (the tray label reads the same defaults the controller and the pages write).
  /// The tray and the desktop's appearance setting are looked for on `bus`.
  explicit BreltApp(AppStateServices services, QObject* parent = nullptr,
                    QDBusConnection bus = QDBusConnection::sessionBus());
  ~BreltApp() override;
  BreltApp(const BreltApp&) = delete;
  BreltApp& operator=(const BreltApp&) = delete;

  /// The controller, made on the first read and kept for the life of the application.
  [[nodiscard]] const std::shared_ptr<AppState>& appState();
  [[nodiscard]] AppDelegate& appDelegate() { return appDelegate_; }

  /// Builds the scenes: the tray item (which makes the controller), then the detail window, shown
  /// when `showDetailWindow` is set as at an ordinary launch.
  void buildScenes(bool showDetailWindow);

  /// The open-window action: shows the detail window (made again if it was closed and freed, and
  /// restored if it was minimized) and brings it to the front.
  void openWindow();
  /// A URL opened into the detail window (a link at launch or handed over by a later launch).
  void openURLInWindow(const std::string& url);

  /// Takes effect once, the first time the detail window or the popover is shown.
  void wireDelegateIfNeeded();
  [[nodiscard]] bool hasWiredDelegate() const { return hasWiredDelegate_; }

  /// Brings the application's windows forward, whatever else is active.
  void activateIgnoringOtherApps();

  [[nodiscard]] DetailWindowView* detailWindow() const { return detailWindow_; }
  [[nodiscard]] MenuBarExtra* menuBarExtra() const { return menuBarExtra_; }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void makeDetailWindow();
  static void bringForward(QWidget& window);
  [[nodiscard]] DetailWindowPages detailWindowPages() const;
  /// The detail window's appearance for the chosen one: the desktop's state under "System", as the
  /// tray item knows it.
  [[nodiscard]] std::function<AppAppearance(AppAppearance)> windowAppearanceOf() const;

  /// Lines of the "brelt.app" logging category (off unless QT_LOGGING_RULES turns its debug lines
  /// on): the pages the window opens on, the links handed to the controller and the refreshes that
  /// start, for whoever drives the program from outside, such as a tray or a link opener.
  void traceRefreshes();

  AppStateServices services_;
  QDBusConnection bus_;
  AppDelegate appDelegate_;
  std::shared_ptr<AppState> appState_;
  AppWiring wiring_;
  QPointer<DetailWindowView> detailWindow_;
  MenuBarExtra* menuBarExtra_ = nullptr;
  bool hasWiredDelegate_ = false;
  ChangeHandlers::Subscription refreshTrace_;
};

}  // namespace brelt
