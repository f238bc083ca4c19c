/*
 * Turns symbolic colours and text styles into Qt colours and fonts for a given palette, and builds
 * labels whose colour stays readable. Whether a palette is dark is worked out from its own
 * colours, and that answer picks between two fixed tints. A styled label gets a helper object that
 * watches its events; it resolves the symbolic colour in the surrounding palette, blends the
 * tinted panels behind the label into one background and adjusts the colour against it.
 */
#include "app/menubar/qt/MenuBarPalette.h"

#include <QEvent>
#include <QLabel>
#include <vector>

#include "app/menubar/qt/PlainTextLabel.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt::MenuBarPalette {

// Compares text with background instead of using a fixed threshold: window lightness 0.1 with text
// 0.9 is dark, and equal values count as light.
bool isDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

ColorScheme colorScheme(const QPalette& palette) { return isDark(palette) ? ColorScheme::dark : ColorScheme::light; }

QColor color(MenuBarColor symbolic, const QPalette& palette, double opacity) {
  const bool dark = isDark(palette);
  QColor out;
  switch (symbolic) {
    case MenuBarColor::primary:
      out = palette.color(QPalette::WindowText);
      break;
    case MenuBarColor::secondary:
      // As a text colour (full opacity) readable on the window and its faint panels; as a fill
      // the text colour faded.
      if (opacity >= 1) return ReadableColor::secondaryText(palette);
      // The fade combines with the requested opacity at the end: with an opaque text colour, 0.55
      // at opacity 0.5 gives an alpha of about 0.275.
      out = palette.color(QPalette::WindowText);
      out.setAlphaF(0.55f);
      break;
    case MenuBarColor::red:
      out = dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
      break;
    case MenuBarColor::orange:
      out = dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
      break;
    case MenuBarColor::green:
      out = dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
      break;
    case MenuBarColor::blue:
      out = dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
      break;
    case MenuBarColor::teal:
      out = dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
      break;
    case MenuBarColor::purple:
      out = dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
      break;
  }
  // Multiplied rather than set, so that transparency already in the colour, from the palette or
  // the fade above, is kept.
  out.setAlphaF(float(out.alphaF() * opacity));
  return out;
}

QColor color(const AccentColor& accent, const QPalette& palette, double opacity) {
  // A primary accent has to follow the palette, so its `rgb` is ignored. Other accents look the
  // same in light and dark.
  if (accent.isPrimary) return color(MenuBarColor::primary, palette, opacity);
  return QColor::fromRgbF(float(accent.rgb.red), float(accent.rgb.green), float(accent.rgb.blue), float(opacity));
}

QFont font(TextStyle style, QFont::Weight weight, bool monospacedDigits) {
  QFont out;
  switch (style) {
    case TextStyle::caption2:
      out.setPixelSize(10);
      break;
    case TextStyle::caption:
      out.setPixelSize(11);
      break;
    case TextStyle::callout:
      out.setPixelSize(12);
      break;
    case TextStyle::subheadline:
      out.setPixelSize(11);
      break;
    case TextStyle::headline:
      out.setPixelSize(13);
      // A headline asked for in normal weight becomes semi-bold. Normal cannot be told apart from
      // an unspecified weight here, so a headline in normal weight is not available.
      if (weight == QFont::Normal) weight = QFont::DemiBold;
      break;
  }
  out.setWeight(weight);
  // DejaVu Sans gives every digit the same advance, so figures line up.
  if (monospacedDigits) out.setFamily(QStringLiteral("DejaVu Sans"));
  return out;
}

QString symbolGlyph(const std::string& symbolName) {
  if (symbolName == "arrow.clockwise") return QStringLiteral("\u21BB");
  if (symbolName == "percent") return QStringLiteral("%");
  if (symbolName == "number") return QStringLiteral("#");
  if (symbolName == "clock") return QStringLiteral("\u25F7");
  if (symbolName == "calendar") return QStringLiteral("\u25A6");
  if (symbolName == "gauge.medium") return QStringLiteral("\u25D4");
  // Unknown names get a bullet, so a caller always has something to show.
  return QStringLiteral("\u2022");
}

namespace {

/// Keeps a label's text colour: its symbolic colour in the palette around it, readable on the
/// background behind it. Setting the colour causes one more palette change, which finds it right.
class SymbolicTextColour final : public QObject {
 public:
  // Parented to the label, which therefore owns this object and outlives its use of `label_`. The
  // first update colours the label without waiting for an event.
  SymbolicTextColour(MenuBarColor symbolic, QLabel* label) : QObject(label), symbolic_(symbolic), label_(label) {
    label->installEventFilter(this);
    update();
  }

  // Returns false throughout, so the label still handles its own events. A new parent matters
  // because it can bring both another palette and other panels behind the text.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::PaletteChange:
      case QEvent::ParentChange:
      case QEvent::Show:
        update();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void update() {
    // The surrounding palette decides light or dark: the label's own has the text colour set here.
    const QWidget* around = label_->parentWidget() != nullptr ? label_->parentWidget() : label_;
    const QColor shown = ReadableColor::readableOn(color(symbolic_, around->palette()), backgroundBehind(label_),
                                                   ReadableColor::kContrastOverFills);
    if (label_->palette().color(QPalette::WindowText) == shown) return;
    // Works on a copy of the label's palette and replaces one role, leaving the others as they
    // were.
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, shown);
    label_->setPalette(palette);
  }

  MenuBarColor symbolic_;
  QLabel* label_;
};

}  // namespace

// Finds the opaque colour a widget appears on. `widget` must not be null, and if it is a tinted
// panel itself, its own fill is included.
QColor backgroundBehind(const QWidget* widget) {
  std::vector<const TintedPanel*> panels;  // innermost first
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (const auto* panel = dynamic_cast<const TintedPanel*>(w)) panels.push_back(panel);
    // A window can still have a parent widget, as a dialog does, but that parent is not behind it,
    // so the walk ends here.
    if (w->isWindow()) break;
  }
  QColor background = widget->window()->palette().color(QPalette::Window);
  // Blending goes from the outermost panel inwards, as the panels are painted. For a label in
  // panel A inside panel B, B is laid over the window colour first and A over that result.
  for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
    background = ReadableColor::composite((*it)->panelFill(), background);
  }
  return background;
}

QLabel* styledLabel(const QString& text, TextStyle style, QFont::Weight weight, MenuBarColor symbolic, QWidget* parent,
                    bool monospacedDigits) {
  auto* label = plainTextLabel(text, parent);
  label->setFont(font(style, weight, monospacedDigits));
  // Not leaked: the label is its parent and deletes it.
  new SymbolicTextColour(symbolic, label);
  return label;
}

}  // namespace brelt::MenuBarPalette
