#pragma once

#include <QImage>
#include <QString>

#include "app/windows/MenuBarStatusLabel.h"

namespace brelt {

/// The menu-bar label as the tray shows it: the label image in its own colours (not a template)
/// and its spoken text.
struct MenuBarStatusLabelView {
  QImage image;
  QString accessibleText;

  /// Draws a label's `rendering` (`MenuBarStatusLabel::rendering`) for a light or dark menu bar.
  [[nodiscard]] static MenuBarStatusLabelView render(const MenuBarStatusLabel::Rendering& rendering, bool dark,
                                                     double devicePixelRatio = 1);
};

}  // namespace brelt
