/*
 * Helpers for render tests: they save drawings, find a background colour, and wait until the
 * screen matches a fresh drawing of the widget.
 */
#include "support/qt/RenderChecks.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace brelt::testing {

void keepDrawing(const QImage& drawing, const QString& name) {
  // The environment is read once, at the first call; later changes to it have no effect.
  static const QString folder = [] {
    const char* chosen = std::getenv("BRELT_RENDER_DIR");
    if (chosen == nullptr || *chosen == '\0') return QString();
    std::filesystem::create_directories(chosen);
    std::cout << "drawings: " << chosen << std::endl;
    return QString::fromLocal8Bit(chosen);
  }();
  if (!folder.isEmpty()) drawing.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Clips the rectangle to the image first. With no pixels left the result is opaque black; a tie
// goes to whichever colour the hash yields first.
QColor mostCommonColour(const QImage& image, const QRect& rect) {
  QHash<QRgb, int> counts;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  }
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  }
  return QColor::fromRgb(best);
}

QImage onScreen(QWidget& window) { return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage(); }

// The wait is bounded at 50 rounds, so a window that never matches its fresh drawing cannot hang
// the test.
void settleShownWindow(QWidget& window) {
  for (int i = 0; i < 50 && !(onScreen(window) == window.grab().toImage()); ++i) QApplication::processEvents();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace brelt::testing
