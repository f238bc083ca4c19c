// Omblet's texts in light and dark, English and Korean, in every family: each must be readable on
// what is drawn behind it. The drawings are kept as PNGs when BRELT_RENDER_DIR is set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <tuple>

#include "../WidgetTestValues.h"
#include "app/menubar/qt/ReadableColor.h"
#include "snapshot/ProviderStatusCode.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/RenderChecks.h"
#include "widget/SmallWidget.h"
#include "widget/WidgetTileItem.h"
#include "widget/host/OmbletWindow.h"
#include "widget/host/WidgetPainter.h"

namespace brelt {
namespace omblet_readability_test {
namespace {

using namespace brelt::testing;

/// A paint engine that draws nothing and notes each text: where it goes and in which colour.
class TextRecorder final : public QPaintEngine {
 public:
  // One drawn piece of text. The rectangle is in device coordinates, with the painter's transform
  // already applied, so it can be laid over an image of the same drawing.
  struct Text {
    QRectF rect;
    QColor colour;
    QString text;
  };

  // Claiming all features makes QPainter pass its transform on to the engine instead of working it
  // out beforehand, which is why updateState has to follow it.
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  // QPainter reports only what changed since the last call, so the pen and transform are kept
  // between calls. Reading them without looking at the flags would take values that were not part
  // of the change.
  void updateState(const QPaintEngineState& changed) override {
    if (changed.state() & QPaintEngine::DirtyPen) pen_ = changed.pen();
    if (changed.state() & QPaintEngine::DirtyTransform) transform_ = changed.transform();
  }
  // Pictures, paths and polygons are swallowed by the three empty overrides; what lies behind a
  // text is read from a separately rendered image instead.
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  // The point given is the left end of the baseline, so the top of the box is found by going up by
  // the ascent. With y 20, ascent 12 and descent 3, the box starts at 8 and is 15 high before the
  // transform is applied.
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QRectF local(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    texts.push_back({transform_.mapRect(local), pen_.color(), item.text()});
  }
  [[nodiscard]] Type type() const override { return QPaintEngine::User; }

  std::vector<Text> texts;

 private:
  QPen pen_;
  QTransform transform_;
};

// Lets a QPainter run against the recorder as if it were an image of the given size. The texts
// pile up for as long as the device lives, so each drawing needs a device of its own.
class RecordingDevice final : public QPaintDevice {
 public:
  explicit RecordingDevice(QSize size) : size_(size) {}
  [[nodiscard]] QPaintEngine* paintEngine() const override { return &engine; }
  // Mutable because paintEngine() is const in Qt's interface yet has to return a pointer through
  // which the engine can be changed.
  mutable TextRecorder engine;

 protected:
  // Answers what QPainter asks about size and resolution. The fixed 96 dots per inch decide how
  // many pixels a font given in points takes: 12 points become 16 pixels.
  [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        // Pixels times 25.4 over 96, in whole numbers: 170 pixels give 43180 / 960, rounded down
        // to 44 millimetres.
        return size_.width() * 254 / 960;
      case PdmHeightMM:
        return size_.height() * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        // Qt expects the ratio multiplied by this scale, so returning the scale itself means a
        // ratio of 1, in line with the case above.
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QSize size_;
};

// Draws each widget twice with the same arguments, once into an image and once into the recorder.
// The recorder tells where each text is and in which colour, the image tells what is behind it.
// Four looks, two snapshots and four families make 32 drawings.
TEST(OmbletReadabilityTest, EveryTextIsReadableOnWhatIsDrawnBehindIt) {
  brelt::testing::qtTestApplication();

  struct Look {
    const char* name;
    ResolvedAppLanguage language;
    ColorScheme scheme;
  };
  const Look looks[] = {{"light-en", ResolvedAppLanguage::en, ColorScheme::light},
                        {"dark-en", ResolvedAppLanguage::en, ColorScheme::dark},
                        {"light-ko", ResolvedAppLanguage::ko, ColorScheme::light},
                        {"dark-ko", ResolvedAppLanguage::ko, ColorScheme::dark}};
  const std::pair<const char*, WidgetFamily> families[] = {{"small", WidgetFamily::small},
                                                           {"medium", WidgetFamily::medium},
                                                           {"large", WidgetFamily::large},
                                                           {"extra-large", WidgetFamily::extraLarge}};
  for (const Look& look : looks) {
    for (const bool placeholder : {false, true}) {
      WidgetSnapshotV1 snapshot = placeholder ? WidgetSnapshotV1::placeholder(kNow, look.language)
                                              : WidgetSnapshotV1::previewSample(kNow, look.language);
      snapshot.appLanguageID = look.language == ResolvedAppLanguage::en ? "en" : "ko";
      for (const auto& [familyName, family] : families) {
        const std::string shot = std::string("omblet-") + look.name + "-" + familyName + (placeholder ? "-empty" : "");
        SCOPED_TRACE(shot);
        const OrvumWidgetEntry entry{kNow, snapshot};
        // The scale of 1 keeps image pixels and recorded coordinates the same; with another scale
        // the text boxes would point at the wrong part of the image.
        const QImage image =
            renderWidgetImage(entry, family, WidgetRenderingMode::fullColor, look.scheme, utcZone(), 1);
        keepDrawing(image, QString::fromStdString(shot));
        RecordingDevice device(image.size());
        {
          // The painter lives in its own block so that it has finished before the recorded texts
          // are read.
          QPainter painter(&device);
          (void)paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(image.size())), entry, family,
                            WidgetRenderingMode::fullColor, look.scheme, utcZone());
        }
        // Without this a drawing that recorded no text would pass, as the loop below would have
        // nothing to check.
        ASSERT_FALSE(device.engine.texts.empty());
        for (const TextRecorder::Text& text : device.engine.texts) {
          if (text.text.trimmed().isEmpty()) continue;
          // toAlignedRect widens the box to whole pixels, for example from 10.4–20.2 to 10–21, so
          // the edges of the text are included.
          const QColor background = mostCommonColour(image, text.rect.toAlignedRect());
          const double ratio = ReadableColor::contrastRatio(text.colour, background);
          // The failure is added without stopping, so one run lists each text that falls short
          // along with both colours and the ratio.
          if (ratio < ReadableColor::kMinimumContrast) {
            ADD_FAILURE() << shot << ": \"" << text.text.toStdString() << "\" in " << text.colour.name().toStdString()
                          << " on " << background.name().toStdString() << ": contrast " << ratio;
          }
        }
      }
    }
  }
}

// The header lines of the small and extra-large families say all they hold in either language:
// the title of the one AI a small widget shows, the basis badge, the time of the latest reading,
// the column titles and what stands beside them. Nothing there is cut short with an ellipsis.
TEST(OmbletReadabilityTest, HeadersAreDrawnWhole) {
  brelt::testing::qtTestApplication();
  // Members left out of a variant keep their defaults: "first-only" sets just the provider index,
  // so it is neither used, delayed nor drawn later.
  struct Variant {
    const char* name;
    std::optional<std::size_t> onlyProvider;  // the small family then shows that AI's title
    bool used = false;
    bool delayed = false;  // every AI's last check failed after its reading
    double laterBy = 0;    // the drawing is made this long after the readings
  };
  constexpr double day = 86400;
  const Variant variants[] = {
      {"sample", std::nullopt},
      {"used", std::nullopt, true},
      {"delayed-next-day", std::nullopt, true, true, day},
      {"first-only", 0},
      {"second-only-delayed", 1, false, true},
      {"third-only-delayed-next-day", 2, false, true, day},
      {"first-only-delayed-days-later", 0, true, true, 3 * day},
  };
  // Each family with the bottom of its header lines: the small widget's top bar; the extra-large
  // widget's top line and each column's title and account line.
  const std::tuple<const char*, WidgetFamily, double> families[] = {{"small", WidgetFamily::small, 32},
                                                                    {"extra-large", WidgetFamily::extraLarge, 92}};
  for (const auto language : {ResolvedAppLanguage::en, ResolvedAppLanguage::ko}) {
    for (const Variant& variant : variants) {
      WidgetSnapshotV1 snapshot = WidgetSnapshotV1::previewSample(kNow, language);
      snapshot.appLanguageID = language == ResolvedAppLanguage::en ? "en" : "ko";
      // Reduces the snapshot to one AI. The chosen section is copied into the braced list before
      // the vector is replaced, and at() throws if the sample has no such index.
      if (variant.onlyProvider) snapshot.providers = {snapshot.providers.at(*variant.onlyProvider)};
      if (variant.used) snapshot.usageValueBasisID = "used";
      if (variant.delayed) {
        for (auto& section : snapshot.providers) {
          // The failure is put a minute after the row's last reading, or a minute after kNow when
          // the row has none, so the failed check is the newer of the two.
          for (auto& row : section.rows) row.lastFailureAt = row.lastObservedAt.value_or(kNow).addingTimeInterval(60);
        }
      }
      for (const auto& [familyName, family, headerBottom] : families) {
        const std::string shot = std::string("omblet-header-") + (language == ResolvedAppLanguage::en ? "en-" : "ko-") +
                                 familyName + "-" + variant.name;
        SCOPED_TRACE(shot);
        // Only the entry's date moves; the snapshot keeps its readings. With 86400 the same
        // readings are seen from one day later.
        const OrvumWidgetEntry entry{kNow.addingTimeInterval(variant.laterBy), snapshot};
        const QImage image =
            renderWidgetImage(entry, family, WidgetRenderingMode::fullColor, ColorScheme::light, utcZone(), 1);
        keepDrawing(image, QString::fromStdString(shot));
        RecordingDevice device(image.size());
        {
          QPainter painter(&device);
          (void)paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(image.size())), entry, family,
                            WidgetRenderingMode::fullColor, ColorScheme::light, utcZone());
        }
        ASSERT_FALSE(device.engine.texts.empty());
        bool saysDelayed = false;
        for (const TextRecorder::Text& text : device.engine.texts) {
          // A text belongs to the header by where its top lies, so a line starting just above the
          // limit is checked whole even if it reaches below it.
          if (text.rect.top() >= headerBottom) continue;
          // U+2026 is the ellipsis character, the mark of a text that was shortened to fit.
          if (text.text.contains(QChar(0x2026))) {
            ADD_FAILURE() << "cut at y " << text.rect.top() << ": \"" << text.text.toStdString() << "\"";
          }
          saysDelayed = saysDelayed || text.text.contains(QString::fromStdString(delayedWord(language)));
        }
        // Checked both ways: the word has to appear in the header when the checks failed, and must
        // be absent otherwise.
        EXPECT_EQ(saysDelayed, variant.delayed);
      }
    }
  }
}

// The small widget's table says in its narrow value cells what each window holds, in either
// language: a number, a status (waiting for a refresh, a reset ahead, a check needed, nothing
// offered) or an amount, and the placeholder's texts before any reading. None is cut short.
TEST(OmbletReadabilityTest, SmallTableValuesAreDrawnWhole) {
  brelt::testing::qtTestApplication();
  struct Case {
    const char* name;
    std::function<void(DisplayWindowSnapshot&)> change;  // applied to every window; none keeps the sample
    bool placeholder = false;
  };
  // The changes steer each window into one status. "resets-soon" and "needs-check" both clear the
  // remaining value and the provider status, and differ only in having a reset 600 seconds ahead
  // or none at all.
  const Case cases[] = {
      {"sample", nullptr},
      {"placeholder", nullptr, true},
      {"awaiting-refresh", [](DisplayWindowSnapshot& w) { w.resetsAt = kNow.addingTimeInterval(-60); }},
      {"resets-soon",
       [](DisplayWindowSnapshot& w) {
         w.remaining.reset();
         w.providerStatus.reset();
         w.resetsAt = kNow.addingTimeInterval(600);
       }},
      {"needs-check",
       [](DisplayWindowSnapshot& w) {
         w.remaining.reset();
         w.providerStatus.reset();
         w.resetsAt.reset();
       }},
      {"not-offered",
       [](DisplayWindowSnapshot& w) {
         w.remaining.reset();
         w.providerStatus = std::string(ProviderStatusCode::unavailable);
       }},
  };
  // Below the top bar: the column titles and the rows.
  constexpr double tableTop = 32;
  for (const auto language : {ResolvedAppLanguage::en, ResolvedAppLanguage::ko}) {
    for (const Case& c : cases) {
      WidgetSnapshotV1 snapshot = c.placeholder ? WidgetSnapshotV1::placeholder(kNow, language)
                                                : WidgetSnapshotV1::previewSample(kNow, language);
      snapshot.appLanguageID = language == ResolvedAppLanguage::en ? "en" : "ko";
      // The unchanged cases hold an empty function, which tests false here; calling it would
      // throw.
      if (c.change) {
        for (auto& section : snapshot.providers) {
          for (auto& row : section.rows) {
            for (auto& window : row.windows) c.change(window);
          }
        }
      }
      const std::string shot =
          std::string("omblet-small-table-") + (language == ResolvedAppLanguage::en ? "en-" : "ko-") + c.name;
      SCOPED_TRACE(shot);
      const OrvumWidgetEntry entry{kNow, snapshot};
      // Stops the case when fewer than three lines come out, since the checks below are about the
      // table.
      ASSERT_GE(SmallUsageWidget{entry}.lines().size(), 3u) << "three AIs: the small widget shows its table";
      const QImage image = renderWidgetImage(entry, WidgetFamily::small, WidgetRenderingMode::fullColor,
                                             ColorScheme::light, utcZone(), 1);
      keepDrawing(image, QString::fromStdString(shot));
      RecordingDevice device(image.size());
      {
        QPainter painter(&device);
        (void)paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(image.size())), entry, WidgetFamily::small,
                          WidgetRenderingMode::fullColor, ColorScheme::light, utcZone());
      }
      std::size_t shown = 0;
      for (const TextRecorder::Text& text : device.engine.texts) {
        // The counterpart of the header test's limit for the small family: there, texts with a top
        // below 32 are checked, here those from 32 on, so no text falls between the two.
        if (text.rect.top() < tableTop || text.text.trimmed().isEmpty()) continue;
        ++shown;
        if (text.text.contains(QChar(0x2026))) {
          ADD_FAILURE() << "cut at " << text.rect.left() << "," << text.rect.top() << ": \"" << text.text.toStdString()
                        << "\"";
        }
      }
      // Guards against passing with nothing checked, for example if the rows were no longer drawn
      // below the top bar.
      EXPECT_GT(shown, 0u);
    }
  }
}

}  // namespace
}  // namespace omblet_readability_test
}  // namespace brelt
