#include "support/qt/RenderChecks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace brelt::testing {

QString renderFolder() {
  static const QString folder = [] {
    const char* chosen = std::getenv("BRELT_RENDER_DIR");
    const std::filesystem::path path = chosen != nullptr
                                           ? std::filesystem::path(chosen)
                                           : std::filesystem::temp_directory_path() / "brelt-page-renders";
    std::filesystem::create_directories(path);
    std::cout << "drawings: " << path.string() << std::endl;
    return QString::fromStdString(path.string());
  }();
  return folder;
}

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

void settleShownWindow(QWidget& window) {
  for (int i = 0; i < 50 && !(onScreen(window) == window.grab().toImage()); ++i) QApplication::processEvents();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace brelt::testing
