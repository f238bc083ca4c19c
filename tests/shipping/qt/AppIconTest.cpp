/*
 * Checks the program's icon in two ways: the compiled-in copy is rendered at several sizes and
 * probed by pixel, and the theme lookup is tried before and after an icon is installed in a
 * temporary theme. The second test changes Qt's process-wide theme settings, so it saves them
 * first and puts them back at the end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>

#include "desktop/AppIcon.h"
#include "support/TempDir.h"
#include "support/qt/QtTestApplication.h"

namespace brelt {
namespace app_icon_test {
namespace {

namespace fs = std::filesystem;

class AppIconTest : public ::testing::Test {
 protected:
  // Runs once before the first test, since Qt needs an application object before pixmaps can be
  // used.
  static void SetUpTestSuite() { brelt::testing::qtTestApplication(); }
};

TEST_F(AppIconTest, CompiledInIconIsDrawnAtEverySizeTraysAndWindowsAskFor) {
  const QIcon icon = AppIcon::fallback();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 22, 24, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage();
    // QIcon may return a smaller pixmap than requested, and the pixel probes below need the full
    // size, so a mismatch is fatal.
    ASSERT_EQ(image.size(), QSize(size, size));
    // The rounded face fills the middle; the corners stay clear.
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Optional output for viewing: with the variable set, size 16 is saved as app-icon-16.png in
    // that folder.
    if (const char* dir = std::getenv("BRELT_RENDER_DIR")) {
      image.save(QDir(dir).filePath(QStringLiteral("app-icon-%1.png").arg(size)));
    }
  }
}

TEST_F(AppIconTest, TheDesktopThemesIconIsPreferredWhereInstalled) {
  EXPECT_EQ(QString::fromLatin1(AppIcon::kThemeName), QStringLiteral("brelt"));
  testing::TempDir dir;
  const auto saved = QIcon::themeSearchPaths();
  const auto savedName = QIcon::themeName();
  QIcon::setThemeSearchPaths({QString::fromStdString((dir.path() / "icons").string())});
  QIcon::setThemeName(QStringLiteral("hicolor"));
  // Not installed: the compiled-in copy.
  EXPECT_TRUE(AppIcon::icon().name().isEmpty());
  EXPECT_FALSE(AppIcon::icon().isNull());

  const fs::path apps = dir.path() / "icons" / "hicolor" / "scalable" / "apps";
  fs::create_directories(apps);
  // Qt needs index.theme to recognise a theme and its folders; the size range lets the one SVG
  // serve from 1 to 512.
  testing::writeFile(dir.path() / "icons" / "hicolor" / "index.theme",
                     "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=48\n"
                     "MinSize=1\nMaxSize=512\nType=Scalable\n");
  fs::copy_file(fs::path(BRELT_SOURCE_DIR) / "desktop" / "brelt.svg", apps / "brelt.svg");
  // Sets the same path again so that Qt drops what it cached while the theme was still empty.
  QIcon::setThemeSearchPaths({QString::fromStdString((dir.path() / "icons").string())});
  EXPECT_EQ(AppIcon::icon().name(), QStringLiteral("brelt"));

  QIcon::setThemeSearchPaths(saved);
  QIcon::setThemeName(savedName);
}

}  // namespace
}  // namespace app_icon_test
}  // namespace brelt
