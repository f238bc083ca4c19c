#pragma once

#include <QFont>
#include <QImage>
#include <memory>
#include <vector>

#include "app/menubar/MenuBarLabelImage.h"
#include "app/menubar/MenuBarTrayItem.h"

namespace brelt {

/// Draws menu-bar label images with QPainter. Only draws: every position and colour comes from
/// `MenuBarLabelImage::Image::plan`.
class MenuBarLabelPainter {
 public:
  /// The figure font: 12 points, medium weight, digits of equal width.
  [[nodiscard]] static QFont figureFont();
  /// Widths in the figure font, for `MenuBarLabelImage::image`.
  [[nodiscard]] static MenuBarLabelImage::TextMeasure textMeasure();
  [[nodiscard]] static MenuBarLabelImage::FontMetrics fontMetrics();

  /// The cached label image for these inputs, measured in the figure font.
  [[nodiscard]] static std::shared_ptr<const MenuBarLabelImage::Image> labelImage(
      const std::vector<MenuBarLabelImage::Segment>& segments, MenuBarLabelImage::Layout layout, bool showsWarning);

  /// The image drawn for a light or dark menu bar on a transparent background, at the given number
  /// of pixels per point.
  [[nodiscard]] static QImage render(const MenuBarLabelImage::Image& image, bool dark, double devicePixelRatio = 1);

  /// The tray icon of `pixelSize` × `pixelSize` pixels for a dark or light panel, on a transparent
  /// background (`MenuBarTrayItem::iconPlan`).
  [[nodiscard]] static QImage renderTrayIcon(int pixelSize, bool darkPanel, bool showsWarning);
};

}  // namespace brelt
