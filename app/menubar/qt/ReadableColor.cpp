#include "app/menubar/qt/ReadableColor.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace brelt::ReadableColor {

namespace {

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor& from, const QColor& to, double amount) {
  const auto channel = [amount](int a, int b) { return int(std::lround(a + (b - a) * amount)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

/// Sets the placeholder role whenever the window's palette changes. The set role itself causes one
/// more palette change, which finds the colour already right.
class SecondaryTextKeeper final : public QObject {
 public:
  using QObject::QObject;

  static void update(QWidget* window) {
    QPalette palette = window->palette();
    bool changed = false;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      QPalette base = palette;
      base.setCurrentColorGroup(group);
      const QColor colour = secondaryText(base);
      if (palette.color(group, QPalette::PlaceholderText) != colour) {
        palette.setColor(group, QPalette::PlaceholderText, colour);
        changed = true;
      }
    }
    if (changed) window->setPalette(palette);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
      if (auto* window = qobject_cast<QWidget*>(watched)) update(window);
    }
    return false;
  }
};

}  // namespace

double relativeLuminance(const QColor& color) {
  const QColor c = color.toRgb();
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor composite(const QColor& foreground, const QColor& background) {
  const QColor f = foreground.toRgb();
  return mix(background.toRgb(), QColor(f.red(), f.green(), f.blue()), f.alphaF());
}

double contrastRatio(const QColor& foreground, const QColor& background) {
  const double a = relativeLuminance(composite(foreground, background));
  const double b = relativeLuminance(background);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, double minimum) {
  const QColor start = composite(wanted, background);
  if (contrastRatio(start, background) >= minimum) return start;
  // Towards black on a light background, towards white on a dark one; the far end always reaches
  // 4.5:1 from one side or the other.
  const QColor end = relativeLuminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
  QColor out = end;
  for (int step = 1; step <= 40; ++step) {
    const QColor candidate = mix(start, end, step / 40.0);
    if (contrastRatio(candidate, background) >= minimum) {
      out = candidate;
      break;
    }
  }
  return out;
}

QColor secondaryText(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
  // Readable also on the faint panels and group boxes over the window (the text colour at up to 0.08).
  QColor panel = text;
  panel.setAlphaF(0.08F);
  return readableOn(mix(window, text, 0.62), composite(panel, window));
}

void keepSecondaryTextReadable(QWidget* window) {
  if (window == nullptr || window->property("breltSecondaryTextKept").toBool()) return;
  window->setProperty("breltSecondaryTextKept", true);
  window->installEventFilter(new SecondaryTextKeeper(window));
  SecondaryTextKeeper::update(window);
}

}  // namespace brelt::ReadableColor
