/*
 * Checks Omblet's drawing and its host window from the outside. Snapshots of several kinds are
 * rendered to images, whose size and amount of drawn content are compared with what each family
 * should give. A second test reads the click areas that painting returns, and a third drives a
 * real window with a counting snapshot source to see when it reads again. All of them need the Qt
 * application, which is set up once before the first test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>

#include "../WidgetTestValues.h"
#include "support/TempDir.h"
#include "support/qt/QtTestApplication.h"
#include "widget/host/OmbletWindow.h"
#include "widget/host/WidgetPainter.h"

namespace brelt {
namespace omblet_render_test {
namespace {

using namespace brelt::testing;

class OmbletRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtTestApplication(); }
};

/// Counts pixels that differ from the corner (the background), to tell that something was drawn.
int drawnPixels(const QImage& image) {
  // The reference colour comes from the middle of the top edge, at (85, 2) for a 170 pixel wide
  // widget, so nothing may be drawn at that spot.
  const QRgb background = image.pixel(image.width() / 2, 2);
  int count = 0;
  // Looks at every third pixel in both directions, so the result counts samples. A 170 by 170
  // image has 57 by 57, or 3249, and the tests ask for more than 50 that differ.
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) count += image.pixel(x, y) != background ? 1 : 0;
  }
  return count;
}

TEST_F(OmbletRenderTest, EveryFamilyDrawsEverySnapshotKind) {
  struct Case {
    const char* name;
    WidgetSnapshotV1 snapshot;
  };
  auto dark = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en);
  dark.appLanguageID = "en";
  // The snapshot asks for dark while the loop below passes the light scheme, so this case covers
  // the two disagreeing.
  dark.appAppearanceID = "dark";
  dark.usageValueBasisID = "used";
  auto oneSection = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::ko);
  oneSection.providers.resize(1);
  auto expired = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en);
  // Five snapshots, four families and two rendering modes make 40 drawings. The last case is a
  // default snapshot, which must still draw something.
  const std::vector<Case> cases{
      {"sample", WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::ko)},
      {"placeholder", WidgetSnapshotV1::placeholder(kNow, ResolvedAppLanguage::en)},
      {"dark used", dark},
      {"one section", oneSection},
      {"no sections", WidgetSnapshotV1{}},
  };
  for (const auto& c : cases) {
    for (WidgetFamily family :
         {WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large, WidgetFamily::extraLarge}) {
      for (WidgetRenderingMode mode : {WidgetRenderingMode::fullColor, WidgetRenderingMode::accented}) {
        SCOPED_TRACE(std::string(c.name) + " family " + std::to_string(static_cast<int>(family)));
        const QImage image = renderWidgetImage({kNow, c.snapshot}, family, mode, ColorScheme::light, utcZone(), 1);
        // At scale 1 the image has to match the family's size in pixels; a different scale in the
        // call above would break the comparison.
        const auto [width, height] = widgetFamilySize(family);
        EXPECT_EQ(image.width(), static_cast<int>(width));
        EXPECT_EQ(image.height(), static_cast<int>(height));
        EXPECT_GT(drawnPixels(image), 50);
      }
    }
  }
  // A moment long after every reset: every window awaits a refresh.
  EXPECT_GT(drawnPixels(renderWidgetImage({kNow.addingTimeInterval(30 * 86400), expired}, WidgetFamily::extraLarge,
                                          WidgetRenderingMode::fullColor, ColorScheme::dark, utcZone(), 1)),
            50);
}

TEST_F(OmbletRenderTest, ClicksReachTheRefreshButtonAndTheDeepLinks) {
  // The pixels are not looked at here. The image only gives the painter a surface of the large
  // family's size, and the test reads the areas that paintWidget returns.
  QImage image(364, 382, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  const auto result = paintWidget(painter, QRectF(0, 0, 364, 382),
                                  {kNow, WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en)},
                                  WidgetFamily::large, WidgetRenderingMode::fullColor, ColorScheme::light, utcZone());
  painter.end();
  // Stops here if there is no button, because the next line reads through the optional.
  ASSERT_TRUE(result.refreshButton);
  EXPECT_NEAR(result.refreshButton->width(), 22, 1e-9);
  ASSERT_FALSE(result.links.empty());
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // link begins with the prefix.
  for (const auto& link : result.links) EXPECT_EQ(link.url.rfind("brelt://service/", 0), 0u) << link.url;
  // A point in the outer margin belongs to no link.
  EXPECT_EQ(result.linkAt(QPointF(1, 1)), std::nullopt);

  QImage small(170, 170, QImage::Format_ARGB32_Premultiplied);
  QPainter smallPainter(&small);
  const auto smallResult = paintWidget(
      smallPainter, QRectF(0, 0, 170, 170), {kNow, WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en)},
      WidgetFamily::small, WidgetRenderingMode::fullColor, ColorScheme::light, utcZone());
  smallPainter.end();
  EXPECT_EQ(smallResult.linkAt(QPointF(80, 150)), "brelt://dashboard");
  EXPECT_NEAR(smallResult.refreshButton->width(), 18, 1e-9);
}

TEST_F(OmbletRenderTest, HostReloadsAndStepsThroughTheTimeline) {
  ScopedHome home;
  int reads = 0;
  // The clock, the counter and the snapshot are captured by reference, so they are declared before
  // the window and outlive it.
  Date now = kNow;
  auto snapshot = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en);
  OrvumTimelineProvider provider(
      [&](Date) {
        ++reads;
        return snapshot;
      },
      [&] { return now; }, ResolvedAppLanguage::en);
  OmbletWindow::Options options;
  options.family = WidgetFamily::medium;
  std::vector<std::string> opened;
  RefreshUsageIntent::Environment intent;
  intent.openURL = [&](const std::string& url) { opened.push_back(url); };
  OmbletWindow window(options, std::move(provider), intent, [&] { return now; });
  // Constructing the window already reads the snapshot once, before it is shown or reloaded; the
  // counts below build on that.
  EXPECT_EQ(reads, 1);
  EXPECT_GT(window.timeline().entries.size(), 1u);
  EXPECT_EQ(window.width(), 364);

  // The application's reload datagram makes the host read again.
  WidgetReloadSignal::post(kOrvumWidgetKind);
  // The signal arrives through the event loop, so events have to be processed before the count can
  // change. The loop ends at the first new read or after 50 rounds of at most 20 milliseconds, so
  // a lost signal fails the test instead of hanging it.
  for (int i = 0; i < 50 && reads == 1; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(reads, 2);
  // A direct reload reads at once: no events are processed between this call and the check.
  window.reload();
  EXPECT_EQ(reads, 3);
}

}  // namespace
}  // namespace omblet_render_test
}  // namespace brelt
