/*
 * Supplies the program's icon, preferring the desktop theme's and otherwise rendering the embedded
 * SVG once per listed size.
 */
#include "desktop/AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace brelt::AppIcon {

QIcon fallback() {
  QIcon icon;
  QSvgRenderer renderer(QStringLiteral(":/brelt/brelt.svg"));
  if (!renderer.isValid()) return icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    // A new QPixmap starts with undefined pixels, which would show through the SVG's transparent
    // parts.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon icon() { return QIcon::fromTheme(QString::fromLatin1(kThemeName), fallback()); }

}  // namespace brelt::AppIcon
