#pragma once

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "base/TimeZone.h"
#include "snapshot/WidgetReloadSignal.h"
#include "widget/RefreshUsageIntent.h"
#include "widget/WidgetFamilyLayout.h"
#include "widget/WidgetTimeline.h"
#include "widget/host/OmbletSettings.h"
#include "widget/host/WidgetPainter.h"

namespace brelt {

/// The widget host's window: shows one family of the widget in a frameless window, steps through
/// the timeline at its entries' dates, asks for a new timeline at its reload date, on the
/// application's reload signal and when a snapshot folder changes, and hands clicks to the deep
/// links and the refresh intent.
class OmbletWindow : public QWidget {
 public:
  struct Options {
    WidgetFamily family = WidgetFamily::large;
    WidgetRenderingMode renderingMode = WidgetRenderingMode::fullColor;
    /// Folders whose changes make the host read the snapshot again (the file-watch fallback).
    std::vector<std::filesystem::path> watchedFolders;
    /// Where the chosen family and the window's place are remembered; none remembers nothing.
    std::optional<Path> settingsFile;
    /// The place to open at (the remembered one); none lets the window manager choose.
    std::optional<std::pair<int, int>> position;
    /// Whether the platform reports where the window is. Qt on Wayland does not (every window reads
    /// as being at 0,0): the remembered place is then kept as it is.
    bool platformReportsPlaces = true;
    /// The language of the context menu.
    ResolvedAppLanguage language = ResolvedAppLanguage::en;
    /// Called by the menu's close entry once the settings are saved; none closes the window.
    std::function<void()> onClose;
  };

  OmbletWindow(Options options, OrvumTimelineProvider provider, RefreshUsageIntent::Environment intent,
               std::function<Date()> now);

  /// Reads the snapshot again and shows the entry that stands now.
  void reload();
  [[nodiscard]] const OrvumWidgetTimeline& timeline() const { return timeline_; }

  [[nodiscard]] WidgetFamily family() const { return options_.family; }
  /// Shows `family` at its size and remembers it.
  void setFamily(WidgetFamily family);
  /// The context menu's entries for the family shown now.
  [[nodiscard]] std::vector<OmbletMenuItem> menuItems() const;
  /// Carries out one entry of the context menu.
  void choose(const OmbletMenuItem& item);
  /// Writes the family and the window's place to the settings file (when there is one).
  void saveSettings();
  /// The place kept in the settings: where the window is, once that is known to be a place the
  /// person chose (a drag) or one the window manager honoured (the remembered place, or any when
  /// none was remembered); else the remembered place. Never a place the platform cannot report.
  [[nodiscard]] std::optional<std::pair<int, int>> keptPlace() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void step();
  void schedule();
  void watchFolders();

  Options options_;
  /// The window's reported place is the one to keep. Not yet while a compositor that places
  /// windows itself (sway, weston) may have put it elsewhere than the remembered place.
  bool placeIsKept_ = false;
  OrvumTimelineProvider provider_;
  RefreshUsageIntent::Environment intent_;
  std::function<Date()> now_;
  TimeZone zone_;
  OrvumWidgetTimeline timeline_;
  std::size_t index_ = 0;
  WidgetPaintResult lastPaint_;
  QTimer wakeTimer_;
  QTimer debounce_;
  QTimer saveDelay_;
  QFileSystemWatcher watcher_;
  std::optional<WidgetReloadSignal::Observer> reloadObserver_;
  std::unique_ptr<QSocketNotifier> reloadNotifier_;
};

/// Draws one entry of a family into an image of the family's size at `scale`.
[[nodiscard]] QImage renderWidgetImage(const OrvumWidgetEntry& entry, WidgetFamily family, WidgetRenderingMode mode,
                                       ColorScheme systemScheme, const TimeZone& timeZone, double scale = 2);

}  // namespace brelt
