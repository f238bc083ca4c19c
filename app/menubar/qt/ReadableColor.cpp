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

QColor panelOver(const QPalette& palette);

/// The link colour of `palette`, readable on its window and the faint panels over it.
QColor linkText(const QPalette& palette, QPalette::ColorRole role) {
  const QColor window = palette.color(QPalette::Window);
  const QColor link = palette.color(role);
  const QColor onWindow = readableOn(link, window);
  return readableOn(onWindow, panelOver(palette));
}

/// Sets the placeholder and link roles whenever the window's palette changes. The set role itself causes one
/// more palette change, which finds the colour already right.
class SecondaryTextKeeper final : public QObject {
 public:
  using QObject::QObject;

  static void update(QWidget* window) {
    QPalette palette = window->palette();
    bool changed = false;
    const auto set = [&](QPalette::ColorGroup group, QPalette::ColorRole role, const QColor& colour) {
      if (palette.color(group, role) == colour) return;
      palette.setColor(group, role, colour);
      changed = true;
    };
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      QPalette base = palette;
      base.setCurrentColorGroup(group);
      set(group, QPalette::PlaceholderText, secondaryText(base));
      // Links keep their hue but not a shade that vanishes on the window (the default link blue
      // of a palette that is dark otherwise).
      set(group, QPalette::Link, linkText(base, QPalette::Link));
      set(group, QPalette::LinkVisited, linkText(base, QPalette::LinkVisited));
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

namespace {

/// The faint panels and group boxes over the window: the text colour at up to 0.08.
QColor panelOver(const QPalette& palette) {
  QColor panel = palette.color(QPalette::WindowText);
  panel.setAlphaF(0.08F);
  return composite(panel, palette.color(QPalette::Window));
}

}  // namespace

QColor secondaryText(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::WindowText);
  // Readable also on the faint panels and group boxes over the window.
  return readableOn(mix(window, text, 0.62), panelOver(palette));
}

SegmentColours selectedSegment(const QPalette& palette) {
  const QColor button = palette.color(QPalette::Button);
  QColor fill = readableOn(palette.color(QPalette::Highlight), button, kSegmentContrast + 0.2);
  QColor text = palette.color(QPalette::HighlightedText);
  if (contrastRatio(text, fill) < kContrastOverFills) {
    // The highlighted text stays where a shade of the fill carries it and still stands apart from
    // the other segments; otherwise the text gives way.
    const QColor shade = readableOn(fill, text, kContrastOverFills + 0.3);
    if (contrastRatio(shade, button) >= kSegmentContrast + 0.2) {
      fill = shade;
    } else {
      text = readableOn(text, fill, kContrastOverFills + 0.3);
    }
  }
  return {fill, text};
}

QColor indicatorOutline(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor wanted = mix(window, palette.color(QPalette::WindowText), 0.5);
  return readableOn(readableOn(wanted, window, kSegmentContrast + 0.2), palette.color(QPalette::Base),
                    kSegmentContrast + 0.2);
}

namespace {

/// Sets one role of a widget's palette from its own palette whenever that changes; the set role
/// causes one more change, which finds the colour already right.
class RoleKeeper final : public QObject {
 public:
  RoleKeeper(QWidget* widget, QPalette::ColorRole role, QPalette::ColorRole background,
             std::function<QColor(const QPalette&)> wanted)
      : QObject(widget), role_(role), background_(background), wanted_(std::move(wanted)) {}

  void update(QWidget* widget) const {
    QPalette palette = widget->palette();
    bool changed = false;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      QPalette current = palette;
      current.setCurrentColorGroup(group);
      const QColor colour = readableOn(wanted_(current), current.color(background_), kContrastOverFills);
      if (palette.color(group, role_) != colour) {
        palette.setColor(group, role_, colour);
        changed = true;
      }
    }
    if (changed) widget->setPalette(palette);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) update(widget);
    }
    return false;
  }

 private:
  QPalette::ColorRole role_;
  QPalette::ColorRole background_;
  std::function<QColor(const QPalette&)> wanted_;
};

}  // namespace

void keepReadable(QWidget* widget, QPalette::ColorRole role, QPalette::ColorRole background,
                  std::function<QColor(const QPalette&)> wanted) {
  if (widget == nullptr) return;
  auto* keeper = new RoleKeeper(widget, role, background, std::move(wanted));
  widget->installEventFilter(keeper);
  keeper->update(widget);
}

void keepSecondaryTextReadable(QWidget* window) {
  if (window == nullptr || window->property("breltSecondaryTextKept").toBool()) return;
  window->setProperty("breltSecondaryTextKept", true);
  window->installEventFilter(new SecondaryTextKeeper(window));
  SecondaryTextKeeper::update(window);
}

}  // namespace brelt::ReadableColor
