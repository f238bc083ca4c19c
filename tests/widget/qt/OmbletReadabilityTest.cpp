// Omblet's texts in light and dark, English and Korean, in every family: each must be readable on
// what is drawn behind it. The drawings are kept as PNGs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "../WidgetTestValues.h"
#include "app/menubar/qt/ReadableColor.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/RenderChecks.h"
#include "widget/host/OmbletWindow.h"
#include "widget/host/WidgetPainter.h"

namespace brelt {
namespace omblet_readability_test {
namespace {

using namespace brelt::testing;

/// A paint engine that draws nothing and notes each text: where it goes and in which colour.
class TextRecorder final : public QPaintEngine {
 public:
  struct Text {
    QRectF rect;
    QColor colour;
    QString text;
  };

  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& changed) override {
    if (changed.state() & QPaintEngine::DirtyPen) pen_ = changed.pen();
    if (changed.state() & QPaintEngine::DirtyTransform) transform_ = changed.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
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

class RecordingDevice final : public QPaintDevice {
 public:
  explicit RecordingDevice(QSize size) : size_(size) {}
  [[nodiscard]] QPaintEngine* paintEngine() const override { return &engine; }
  mutable TextRecorder engine;

 protected:
  [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return INT_MAX;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QSize size_;
};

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
        const QImage image =
            renderWidgetImage(entry, family, WidgetRenderingMode::fullColor, look.scheme, utcZone(), 1);
        image.save(QDir(renderFolder()).filePath(QString::fromStdString(shot) + ".png"));
        RecordingDevice device(image.size());
        {
          QPainter painter(&device);
          (void)paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(image.size())), entry, family,
                            WidgetRenderingMode::fullColor, look.scheme, utcZone());
        }
        ASSERT_FALSE(device.engine.texts.empty());
        for (const TextRecorder::Text& text : device.engine.texts) {
          if (text.text.trimmed().isEmpty()) continue;
          const QColor background = mostCommonColour(image, text.rect.toAlignedRect());
          const double ratio = ReadableColor::contrastRatio(text.colour, background);
          if (ratio < ReadableColor::kMinimumContrast) {
            ADD_FAILURE() << shot << ": \"" << text.text.toStdString() << "\" in " << text.colour.name().toStdString()
                          << " on " << background.name().toStdString() << ": contrast " << ratio;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace omblet_readability_test
}  // namespace brelt
