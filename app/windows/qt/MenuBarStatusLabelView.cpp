/*
 * Turns a finished label rendering into a bitmap and its spoken text: segments, layout and warning
 * state become a label image, which is then drawn for the given darkness and pixel ratio.
 */
#include "app/windows/qt/MenuBarStatusLabelView.h"

#include "app/menubar/qt/MenuBarLabelPainter.h"

namespace brelt {

MenuBarStatusLabelView MenuBarStatusLabelView::render(const MenuBarStatusLabel::Rendering& rendering, bool dark,
                                                      double devicePixelRatio) {
  const auto image = MenuBarLabelPainter::labelImage(rendering.segments, rendering.layout, rendering.showsWarning);
  return {MenuBarLabelPainter::render(*image, dark, devicePixelRatio),
          QString::fromStdString(rendering.accessibilityLabel)};
}

}  // namespace brelt
