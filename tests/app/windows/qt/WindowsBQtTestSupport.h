#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "support/qt/QtTestApplication.h"

namespace brelt::testing {

/// The program's one widget application, on the offscreen platform.
inline void ensureApplication() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  (void)qtTestApplication();
}

/// Runs pending events, including the deletion of replaced content.
inline void flush() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

/// Lays the widget out at its preferred size and draws it; the number of pixels that differ from
/// the top-left one tells whether anything was drawn.
inline int drawnPixels(QWidget& widget, QSize size = {}) {
  widget.resize(size.isValid() ? size : widget.sizeHint().expandedTo(QSize(200, 40)));
  widget.show();
  flush();
  const QImage image = widget.grab().toImage();
  const QRgb background = image.pixel(0, 0);
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != background ? 1 : 0;
  }
  return count;
}

}  // namespace brelt::testing
