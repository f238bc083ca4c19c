#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "app/menubar/MenuBarTrayItem.h"
#include "app/menubar/qt/MenuBarLabelPainter.h"
#include "support/qt/QtTestApplication.h"

namespace brelt {
namespace tray_icon_render_test {
namespace {

class TrayIconRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtTestApplication(); }
};

QColor panelColor(bool dark) {
  const RGBColor rgb = MenuBarTrayItem::panelBackground(dark);
  return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

/// The icon as a panel shows it: over the panel's colour.
QImage onPanel(const QImage& icon, bool darkPanel) {
  QImage out(icon.size(), QImage::Format_RGB32);
  out.fill(panelColor(darkPanel));
  QPainter p(&out);
  p.drawImage(0, 0, icon);
  return out;
}

double luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

/// The contrast ratio of two colours (1 to 21), as accessibility guidelines measure it.
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// How many pixels of the icon on the panel stand out from the panel by at least `ratio`.
int pixelsStandingOut(const QImage& composed, bool darkPanel, double ratio) {
  const QRgb background = panelColor(darkPanel).rgb();
  int count = 0;
  for (int y = 0; y < composed.height(); ++y) {
    for (int x = 0; x < composed.width(); ++x) count += contrast(composed.pixel(x, y), background) >= ratio ? 1 : 0;
  }
  return count;
}

/// The box of the pixels the icon covers (the faint track included).
QRect coveredBox(const QImage& icon) {
  QRect box;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      if (qAlpha(icon.pixel(x, y)) > 16) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

QString renderDirectory() {
  if (const char* dir = std::getenv("BRELT_RENDER_DIR")) return QString::fromLocal8Bit(dir);
  return QStringLiteral(BRELT_TEST_RENDER_DIR);
}

TEST_F(TrayIconRenderTest, TheIconIsDrawnForEachSlotAndStandsOutOnItsPanel) {
  const int sizes[] = {16, 22, 24, 32};
  const QString dir = renderDirectory();
  ASSERT_TRUE(QDir().mkpath(dir));
  // One sheet of every variant, four times enlarged, beside the files of each.
  constexpr int kZoom = 4, kCell = 40;
  QImage sheet(kCell * kZoom * 4, kCell * kZoom * 4, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  QPainter sheetPainter(&sheet);
  int row = 0;
  for (bool warning : {false, true}) {
    for (bool dark : {false, true}) {
      int column = 0;
      for (int size : sizes) {
        SCOPED_TRACE(::testing::Message() << size << (dark ? " dark" : " light") << (warning ? " warning" : " gauge"));
        const QImage icon = MenuBarLabelPainter::renderTrayIcon(size, dark, warning);
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel());
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the panel shows through the corners";

        // The glyph fills the slot rather than shrinking into it.
        const QRect box = coveredBox(icon);
        EXPECT_GE(box.width(), size * 3 / 4) << box.width();
        EXPECT_GE(box.height(), size * 3 / 4) << box.height();
        EXPECT_LE(std::abs((box.left() + box.right() + 1) - size), 3) << "centred across";

        // Its shape shows on its own panel, and its details (hub, needle, dots, the mark) stand
        // out clearly. (Drawn for the other panel it must still show: see below.)
        const QImage composed = onPanel(icon, dark);
        EXPECT_GE(pixelsStandingOut(composed, dark, 2.0), size * size / 10);
        const int strong = pixelsStandingOut(composed, dark, 3.0);
        EXPECT_GE(strong, size * size / 40) << strong;

        const QString name = QStringLiteral("tray-icon-%1-%2-%3.png")
                                 .arg(size)
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(warning ? QStringLiteral("warning") : QStringLiteral("gauge"));
        ASSERT_TRUE(composed.save(QDir(dir).filePath(name)));
        const QRect cell(column * kCell * kZoom, row * kCell * kZoom, kCell * kZoom, kCell * kZoom);
        sheetPainter.fillRect(cell, panelColor(dark));
        const int offset = (kCell - size) / 2 * kZoom;
        sheetPainter.drawImage(QRect(cell.left() + offset, cell.top() + offset, size * kZoom, size * kZoom), composed);
        ++column;
      }
      ++row;
    }
  }
  sheetPainter.end();
  const QString sheetPath = QDir(dir).filePath(QStringLiteral("tray-icons.png"));
  ASSERT_TRUE(sheet.save(sheetPath));
  std::cout << "tray icons: " << QDir(dir).filePath(QStringLiteral("tray-icon-*.png")).toStdString()
            << "\nall of them, enlarged: " << sheetPath.toStdString() << std::endl;
}

/// How far the dot stands out where it is drawn on `composed`: the strongest contrast against the
/// panel below the dot's centre, as wide as the dot and down to a pixel past its edge, where
/// nothing but the dot (and what outlines it) lies. Image rows run down; the plan's y runs up.
double dotContrast(const QImage& composed, const MenuBarLabelImage::DiscItem& dot, int size, bool panelDark) {
  const QRgb panel = panelColor(panelDark).rgb();
  const double centreX = dot.cx, centreY = size - dot.cy;
  double best = 1;
  for (int y = int(centreY); y <= int(centreY + dot.radius + 1); ++y) {
    for (int x = int(centreX - dot.radius); x <= int(centreX + dot.radius); ++x) {
      if (composed.rect().contains(x, y)) best = std::max(best, contrast(composed.pixel(x, y), panel));
    }
  }
  return best;
}

TEST_F(TrayIconRenderTest, EveryProviderDotShowsOnAPanelOfEitherState) {
  // A tray is not told its panel's colour (waybar without a colour-scheme portal, GNOME's top bar
  // that stays dark in the light look): drawn for the wrong panel, each provider's dot must still
  // stand out clearly, or as much as on the panel it was drawn for.
  for (int size : {16, 22, 24, 32, 48}) {
    for (bool drawnDark : {false, true}) {
      const MenuBarTrayItem::IconPlan plan = MenuBarTrayItem::iconPlan(size, drawnDark, false);
      ASSERT_TRUE(plan.gauge);
      const auto& discs = plan.gauge->discs;  // the provider dots are the last three
      ASSERT_GE(discs.size(), 3u);
      const QImage icon = MenuBarLabelPainter::renderTrayIcon(size, drawnDark, false);
      for (std::size_t i = discs.size() - 3; i < discs.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << size << (drawnDark ? " drawn dark" : " drawn light") << ", dot " << i);
        const double own = dotContrast(onPanel(icon, drawnDark), discs[i], size, drawnDark);
        const double other = dotContrast(onPanel(icon, !drawnDark), discs[i], size, !drawnDark);
        EXPECT_GE(other, std::min(3.0, own)) << "on its own panel " << own;
      }
    }
  }
}

}  // namespace
}  // namespace tray_icon_render_test
}  // namespace brelt
