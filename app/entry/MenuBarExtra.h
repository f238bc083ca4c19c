#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/entry/AppWiring.h"
#include "app/entry/MenuBarBinding.h"
#include "app/windows/MenuBarStatusLabel.h"
#include "app/windows/qt/MenuBarStatusLabelView.h"
#include "base/AppLanguage.h"
#include "snapshot/AppAppearance.h"

class QMenu;
class QWidget;

namespace brelt {

class DesktopColorScheme;
class MenuBarPopoverWidget;
class StatusNotifierItem;

/// The menu-bar item of the program: a tray item (a square icon drawn for each slot size, the
/// figures in its tooltip, the popover's commands in its context menu) while the desktop has a
/// tray, else the wide status label in a small always-on-top status strip; and the popover that a
/// click on either opens. A tray that appears later (or goes away) is taken up (or given up) then.
/// The panel-facing images follow the desktop's light or dark state and are drawn again when it
/// changes. The label is built again after every change of the controller or of the menu-bar
/// settings, for the time of that change, and at each reset time of a window it shows, so that a
/// limit past its reset stops showing its old reading with no new one arriving. The popover is a
/// frameless popup placed beside the label; it follows the controller while it is shown. Main thread only; holds the
/// controller only through the wiring, so it keeps working (showing its last values) once the
/// controller is gone.
class MenuBarExtra final : public QObject {
 public:
  /// `wiring` must carry its executor, clock and user defaults. `onPopoverShown` runs each time
  /// the popover has come on screen (the application wires what it needs then).
  /// The tray and the desktop's appearance setting are looked for on `bus`.
  MenuBarExtra(AppWiring wiring, std::function<void()> onPopoverShown, QObject* parent = nullptr,
               QDBusConnection bus = QDBusConnection::sessionBus());
  ~MenuBarExtra() override;

  MenuBarExtra(const MenuBarExtra&) = delete;
  MenuBarExtra& operator=(const MenuBarExtra&) = delete;

  /// Opens the popover beside the label, or closes it when it is open.
  void togglePopover();
  void showPopover();
  void hidePopover();
  [[nodiscard]] bool isPopoverVisible() const;

  /// Builds the label again from the controller and the kept menu-bar settings and draws it for
  /// the current time. The tray gets a new icon or tooltip only when it differs from the one it
  /// shows. Wakes again by itself at the label's next reset time.
  void updateLabel();

  /// The label as last built and drawn.
  [[nodiscard]] const MenuBarStatusLabel& label() const { return label_; }
  [[nodiscard]] const MenuBarStatusLabelView& labelView() const { return labelView_; }
  /// The tray's icon, in every size it is offered.
  [[nodiscard]] QIcon icon() const { return icon_; }
  /// Whether the panel-facing images are drawn for a dark panel.
  [[nodiscard]] bool panelIsDark() const;
  /// The appearance a window of the program is given for the `chosen` one: "system" is made the
  /// desktop's light or dark explicitly where the desktop states it only through its appearance
  /// setting and the application palette does not follow it; otherwise `chosen` itself.
  [[nodiscard]] AppAppearance windowAppearance(AppAppearance chosen) const;
  /// Runs after each change of the desktop's light or dark state (the popover and the panel-facing
  /// images have already taken it).
  std::function<void()> onDesktopSchemeChanged;

  /// The tray item; none without a session bus. It is in use while `usesTray()`.
  [[nodiscard]] StatusNotifierItem* trayItem() const { return tray_; }
  [[nodiscard]] bool usesTray() const;
  /// The status strip standing in for the tray, or none while the tray is used.
  [[nodiscard]] QWidget* statusStrip() const;
  /// The context menu shown for trays that ask the item to show it itself; none until then.
  [[nodiscard]] QMenu* contextMenu() const { return contextMenu_.get(); }
  /// The popup window and the popover in it; none until the popover was first opened.
  [[nodiscard]] QWidget* popupWindow() const;
  [[nodiscard]] MenuBarPopoverWidget* popover() const { return popover_; }

  /// The part of a screen's free area `area` (in device-independent pixels) that a window placed
  /// inside it covers only device pixels of the screen at `devicePixelRatio`: at a fractional ratio
  /// Qt rounds the screen's size and a window's place and size each to the nearest pixel, so the
  /// last device-independent pixel of a row or column may lie half outside the screen.
  [[nodiscard]] static QRect wholePixelArea(const QRect& area, double devicePixelRatio);
  /// Where a popup of `size` goes for a label occupying `anchor` on a screen whose free area is
  /// `screen`: centred under the label, above it when there is no room below, and always inside
  /// the screen.
  [[nodiscard]] static QPoint popupPosition(const QRect& anchor, const QSize& size, const QRect& screen);
  /// What the popup is placed beside: the strip while it is shown; else the place where the tray
  /// was clicked whenever that falls on a screen (`onScreen`; Plasma's tray gives screen places
  /// under Wayland too); else the pointer where the tray gives places on the screen (X11). None
  /// when nothing says where the tray is (a Wayland tray that gave no place on any screen): the
  /// popup then opens at its stated place.
  [[nodiscard]] static std::optional<QRect> popupAnchor(std::optional<QRect> strip, std::optional<QPoint> trayClick,
                                                        bool trayGivesScreenPlaces, QPoint pointer,
                                                        const std::function<bool(QPoint)>& onScreen);
  /// The stated place of a popup of `size`: at the top right of the screen's free area `available`,
  /// under the panel there. When the desktop reserves nothing at the top of `screen` (a panel of a
  /// Wayland compositor is not known to an X11 program), it keeps a panel's height free.
  [[nodiscard]] static QPoint statedPopupPosition(const QSize& size, const QRect& screen, const QRect& available);

 private:
  class PopupWindow;
  class StatusStrip;

  void controllerChanged(bool defaultsChanged);
  /// Asks the executor to build the label again at `label_`'s next change after `now`, unless an
  /// earlier wake is already asked for.
  void scheduleLabelWake(Date now);
  void trayShownChanged(bool shown);
  void showStrip();
  void runTrayCommand(int command);
  void showContextMenu(QPoint at);
  void updateTrayMenu();
  [[nodiscard]] AppAppearance popupAppearance() const;
  [[nodiscard]] bool popupIsDark() const;
  void createPopup();
  void buildPopover();
  void placePopup();
  void applyAppearance();
  [[nodiscard]] double labelPixelRatio() const;
  [[nodiscard]] std::optional<QRect> anchorRect() const;

  AppWiring wiring_;
  std::function<void()> onPopoverShown_;
  AppAppearance appearance_ = AppAppearance::system;
  /// Read again only when the glue announces a write to the user defaults.
  MenuBarSettings settings_;
  MenuBarStatusLabel label_;
  MenuBarStatusLabelView labelView_;
  /// What the label (and the tray's icon and tooltip) was last drawn for.
  struct LabelDrawnFor {
    MenuBarStatusLabel::Rendering rendering;
    bool dark = false;
    double pixelRatio = 1;
    friend bool operator==(const LabelDrawnFor&, const LabelDrawnFor&) = default;
  };
  std::optional<LabelDrawnFor> labelDrawnFor_;
  /// The moment of the wake asked of the executor last and not yet come (an executor's timer
  /// cannot be withdrawn: a wake that comes when another is due builds the label all the same,
  /// which changes nothing when nothing is due).
  std::optional<Date> labelWakeAt_;
  /// The strip's tooltip: the tray's tooltip as one text.
  QString stripToolTip_;
  QIcon icon_;
  /// What the tray's icon was drawn for.
  std::optional<std::pair<bool, bool>> iconDrawnFor_;  // dark panel, warning
  ResolvedAppLanguage menuLanguage_ = ResolvedAppLanguage::ko;
  bool menuSet_ = false;

  /// Whether the strip is an unmanaged window and whether the tray's clicks are screen places;
  /// both follow the session (see DisplaySession).
  bool stripUnmanaged_ = false;
  bool trayGivesScreenPlaces_ = true;
  DesktopColorScheme* colorScheme_ = nullptr;
  StatusNotifierItem* tray_ = nullptr;
  std::unique_ptr<StatusStrip> strip_;
  std::unique_ptr<QMenu> contextMenu_;
  /// Where the tray last said it was clicked; the popup opens beside it.
  std::optional<QPoint> trayClickedAt_;
  std::unique_ptr<PopupWindow> popup_;
  MenuBarPopoverWidget* popover_ = nullptr;
  /// The appearance and scheme the popover was built in.
  AppAppearance popoverAppearance_ = AppAppearance::system;
  bool popoverDark_ = false;
  /// The popup closed itself (a click outside it); the same click may be the one on the label.
  std::optional<std::chrono::steady_clock::time_point> popupClosedAt_;
  bool hidingPopup_ = false;
};

}  // namespace brelt
