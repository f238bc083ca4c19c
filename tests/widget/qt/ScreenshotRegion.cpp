// Tells what a rectangle of a screenshot holds: the share of its pixels in the desktop's colour (in
// percent, rounded down) and how many colours it holds.
//   widget_screenshot_region IMAGE.png X Y WIDTH HEIGHT DESKTOP-RGB-HEX
#include <QImage>
#include <QString>
#include <cstdio>
#include <set>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s IMAGE X Y WIDTH HEIGHT DESKTOP-RGB-HEX\n", argv[0]);
    return 2;
  }
  const QImage image(QString::fromLocal8Bit(argv[1]));
  if (image.isNull()) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  const QRect wanted(QString(argv[2]).toInt(), QString(argv[3]).toInt(), QString(argv[4]).toInt(),
                     QString(argv[5]).toInt());
  const QRect region = wanted & image.rect();
  const QRgb desktop = QString(argv[6]).toUInt(nullptr, 16) & 0xFFFFFF;
  if (region.isEmpty()) {
    std::printf("100 0\n");
    return 0;
  }
  long long inDesktopColour = 0;
  std::set<QRgb> colours;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) {
      const QRgb rgb = image.pixel(x, y) & 0xFFFFFF;
      inDesktopColour += rgb == desktop ? 1 : 0;
      colours.insert(rgb);
    }
  }
  // Outside the image counts as the desktop: a window shown elsewhere is not drawn where it says.
  const long long all = static_cast<long long>(wanted.width()) * wanted.height();
  const long long outside = all - static_cast<long long>(region.width()) * region.height();
  std::printf("%lld %zu\n", (inDesktopColour + outside) * 100 / all, colours.size());
  return 0;
}
