#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/windows/MenuBarStatusLabel.h"
#include "app/entry/AppWiring.h"
#include "app/entry/MenuBarBinding.h"
#include "app/windows/qt/MenuBarStatusLabelView.h"
#include "snapshot/AppAppearance.h"

class QSystemTrayIcon;
class QWidget;

namespace brelt {

class MenuBarPopoverWidget;

/// The menu-bar item of the program: the status label in the system tray (or, where the desktop
/// has no tray, in a small always-on-top status strip) and the popover that a click on it opens.
/// The label is built again after every change of the controller or of the menu-bar settings,
/// for the time of that change; it has no timer of its own. The popover is a frameless popup placed
/// beside the label; it follows the controller while it is shown. Main thread only; holds the
/// controller only through the wiring, so it keeps working (showing its last values) once the
/// controller is gone.
class MenuBarExtra final : public QObject {
 public:
  /// `wiring` must carry its executor, clock and user defaults. `onPopoverShown` runs each time
  /// the popover has come on screen (the application wires what it needs then).
  MenuBarExtra(AppWiring wiring, std::function<void()> onPopoverShown, QObject* parent = nullptr);
  ~MenuBarExtra() override;

  MenuBarExtra(const MenuBarExtra&) = delete;
  MenuBarExtra& operator=(const MenuBarExtra&) = delete;

  /// Opens the popover beside the label, or closes it when it is open.
  void togglePopover();
  void showPopover();
  void hidePopover();
  [[nodiscard]] bool isPopoverVisible() const;

  /// Builds the label again from the controller and the kept menu-bar settings and draws it for
  /// the current time. The tray gets a new image only when it differs from the one it shows.
  void updateLabel();

  /// The label as last built and drawn.
  [[nodiscard]] const MenuBarStatusLabel& label() const { return label_; }
  [[nodiscard]] const MenuBarStatusLabelView& labelView() const { return labelView_; }
  /// The image the tray shows.
  [[nodiscard]] QIcon icon() const { return icon_; }

  /// The tray item, or none where the desktop has no tray.
  [[nodiscard]] QSystemTrayIcon* trayIcon() const { return tray_; }
  /// The status strip standing in for the tray, or none when the tray is used.
  [[nodiscard]] QWidget* statusStrip() const;
  /// The popup window and the popover in it; none until the popover was first opened.
  [[nodiscard]] QWidget* popupWindow() const;
  [[nodiscard]] MenuBarPopoverWidget* popover() const { return popover_; }

  /// Where a popup of `size` goes for a label occupying `anchor` on a screen whose free area is
  /// `screen`: centred under the label, above it when there is no room below, and always inside
  /// the screen.
  [[nodiscard]] static QPoint popupPosition(const QRect& anchor, const QSize& size, const QRect& screen);

 private:
  class PopupWindow;
  class StatusStrip;

  void controllerChanged(bool defaultsChanged);
  void createPopup();
  void buildPopover();
  void placePopup();
  void applyAppearance();
  [[nodiscard]] bool labelIsDark() const;
  [[nodiscard]] double labelPixelRatio() const;
  [[nodiscard]] QRect anchorRect() const;

  AppWiring wiring_;
  std::function<void()> onPopoverShown_;
  AppAppearance appearance_ = AppAppearance::system;
  /// Read again only when the glue announces a write to the user defaults.
  MenuBarSettings settings_;
  MenuBarStatusLabel label_;
  MenuBarStatusLabelView labelView_;
  QIcon icon_;

  QSystemTrayIcon* tray_ = nullptr;
  std::unique_ptr<StatusStrip> strip_;
  std::unique_ptr<PopupWindow> popup_;
  MenuBarPopoverWidget* popover_ = nullptr;
  /// The appearance the popover was built in.
  AppAppearance popoverAppearance_ = AppAppearance::system;
  /// The popup closed itself (a click outside it); the same click may be the one on the label.
  std::optional<std::chrono::steady_clock::time_point> popupClosedAt_;
  bool hidingPopup_ = false;
};

}  // namespace brelt
