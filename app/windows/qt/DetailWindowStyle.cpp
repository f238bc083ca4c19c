/*
 * Draws and colours the widgets of the detail window without image files or style sheets. A symbol
 * name is looked up as a shape, a glyph and a fill, and these are painted into an icon in the
 * colour the caller gives. Light and dark are whole palettes put on a window, with a dynamic
 * property recording which one was forced. Links keep their address and title as properties on the
 * label, so that their text can be written again when the palette changes.
 */
#include "app/windows/qt/DetailWindowStyle.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <cmath>
#include <numbers>

#include "app/menubar/qt/PlainTextLabel.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt::DetailWindowStyle {

namespace {

// Holds "light" or "dark" on a window with a forced appearance and is absent otherwise. It is the
// only record currentWindowAppearance reads.
constexpr const char* kAppearanceProperty = "breltWindowAppearance";

enum class Shape { circle, triangle, octagon, shield, square };

struct SymbolLook {
  Shape shape = Shape::circle;
  QString glyph;
  // A filled look gets a white glyph on the colour; an unfilled one gets its outline and glyph in
  // the colour.
  bool filled = true;
};

SymbolLook lookOf(const std::string& symbol) {
  const QString s = qs(symbol);
  if (s == "checkmark.circle.fill") return {Shape::circle, QStringLiteral("✓")};
  // Numbered circles take the digits before the first dot as their glyph: "12.circle.fill" gives
  // "12". The suffix test comes first and ensures there is a character for at(0) to read.
  if (s.endsWith(QStringLiteral(".circle.fill")) && s.at(0).isDigit()) return {Shape::circle, s.section('.', 0, 0)};
  if (s == "info.circle.fill") return {Shape::circle, QStringLiteral("i")};
  if (s == "pause.circle.fill") return {Shape::circle, QStringLiteral("‖")};
  if (s == "questionmark.circle") return {Shape::circle, QStringLiteral("?"), false};
  if (s == "exclamationmark.triangle.fill") return {Shape::triangle, QStringLiteral("!")};
  if (s == "xmark.octagon.fill") return {Shape::octagon, QStringLiteral("×")};
  if (s == "exclamationmark.shield.fill") return {Shape::shield, QStringLiteral("!")};
  if (s == "arrow.triangle.2.circlepath.circle.fill") return {Shape::circle, QStringLiteral("↻")};
  if (s == "clock.badge.checkmark") return {Shape::circle, QStringLiteral("◷"), false};
  if (s == "chart.bar.xaxis") return {Shape::square, QStringLiteral("▮"), false};
  if (s == "gearshape") return {Shape::circle, QStringLiteral("⚙"), false};
  if (s == "wrench.and.screwdriver") return {Shape::square, QStringLiteral("⚒"), false};
  if (s == "xmark") return {Shape::square, QStringLiteral("×"), false};
  // An unknown name still gives something visible, a filled circle with no glyph.
  return {Shape::circle, QString()};
}

// Builds the outline inside the given rectangle. All measures are shares of that rectangle, so the
// shapes scale with the icon.
QPainterPath shapePath(Shape shape, const QRectF& r) {
  QPainterPath path;
  switch (shape) {
    case Shape::circle:
      path.addEllipse(r);
      break;
    case Shape::square:
      path.addRoundedRect(r, r.width() * 0.2, r.width() * 0.2);
      break;
    case Shape::triangle:
      path.addPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
      path.closeSubpath();
      break;
    case Shape::octagon: {
      QPolygonF polygon;
      for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees rather than 0 makes the sides, not the corners, face up, down,
        // left and right: the corners at 22.5 and 337.5 degrees share one x and form the upright
        // right side.
        const double a = (22.5 + 45.0 * i) * std::numbers::pi / 180.0;
        polygon << QPointF(r.center().x() + r.width() / 2 * std::cos(a), r.center().y() + r.height() / 2 * std::sin(a));
      }
      path.addPolygon(polygon);
      path.closeSubpath();
      break;
    }
    case Shape::shield: {
      path.moveTo(r.center().x(), r.top());
      path.lineTo(r.right(), r.top() + r.height() * 0.2);
      // Each lower side is a curve from the shoulder, a fifth of the way down, to the point at the
      // bottom centre. Its control point lies on the outer edge a fifth above the bottom, which
      // makes the side bulge.
      path.quadTo(r.right(), r.bottom() - r.height() * 0.2, r.center().x(), r.bottom());
      path.quadTo(r.left(), r.bottom() - r.height() * 0.2, r.left(), r.top() + r.height() * 0.2);
      path.closeSubpath();
      break;
    }
  }
  return path;
}

QPalette darkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xee, 0xee, 0xee);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
  // Dark enough that the light text of a default (highlighted) button and a selected row reads on it.
  p.setColor(QPalette::Highlight, QColor(0x00, 0x50, 0xb0));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
  // Setting a role without a group sets it for all groups, so the disabled colours must come after
  // the general ones or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x6e, 0x73));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x6e, 0x73));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x73));
  return p;
}

QPalette lightPalette() {
  QPalette p;
  const QColor window(0xf2, 0xf2, 0xf4), text(0x1d, 0x1d, 0x1f);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfd));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
  p.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

/// Writes a label's link again in its palette's link colour whenever the palette changes.
class LinkColourKeeper final : public QObject {
 public:
  using QObject::QObject;

  // Builds the link from the label's stored properties and its present palette. Escaping keeps a
  // quote or "&" in the address or title from breaking the markup. The three values go into a
  // single arg call, which replaces all markers in one pass: an address containing "%20" is not
  // taken for the marker %2, as it would be with chained calls.
  static void write(QLabel* label) {
    const QString html = QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
                             .arg(label->property(kLinkURLProperty).toString().toHtmlEscaped(),
                                  label->palette().color(QPalette::Link).name(),
                                  label->property(kLinkTitleProperty).toString().toHtmlEscaped());
    // Setting the text only when it differs spares the label a new layout on palette changes that
    // leave the link colour alone.
    if (label->text() != html) label->setText(html);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) {
      if (auto* label = qobject_cast<QLabel*>(watched)) write(label);
    }
    // The event is only watched, never consumed, so the label still handles its own palette
    // change.
    return false;
  }

  static constexpr const char* kLinkURLProperty = "breltLinkURL";
  static constexpr const char* kLinkTitleProperty = "breltLinkTitle";
};

}  // namespace

void setLink(QLabel* label, const QString& url, const QString& title) {
  if (label == nullptr) return;
  // A missing address property marks the first call on this label. Later calls skip this block, so
  // one label gets one filter, which it owns as its parent.
  if (!label->property(LinkColourKeeper::kLinkURLProperty).isValid()) {
    label->setTextFormat(Qt::RichText);
    label->installEventFilter(new LinkColourKeeper(label));
  }
  // Both properties must be stored before write, which reads them from the label.
  label->setProperty(LinkColourKeeper::kLinkURLProperty, url);
  label->setProperty(LinkColourKeeper::kLinkTitleProperty, title);
  LinkColourKeeper::write(label);
}

QColor tintColor(PageTint tint, const QPalette& palette) {
  QColor text = palette.color(QPalette::WindowText);
  switch (tint) {
    case PageTint::primary:
      return text;
    case PageTint::secondary:
      // The greys are the text colour made partly transparent, so they suit a light and a dark
      // background alike.
      text.setAlphaF(0.62F);
      return text;
    case PageTint::tertiary:
      text.setAlphaF(0.38F);
      return text;
    case PageTint::green:
      return QColor(52, 199, 89);
    case PageTint::orange:
      return QColor(255, 149, 0);
    case PageTint::red:
      return QColor(255, 59, 48);
    case PageTint::blue:
      return QColor(0, 122, 255);
  }
  return text;
}

// Scales to 85 percent of the base font, 10 points becoming 8.5, and uses the base's size for the
// fixed-width font too. The base needs a size in points, as Qt reports -1 for a font sized in
// pixels.
QFont captionFont(const QFont& base, bool monospaced) {
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : base;
  font.setPointSizeF(base.pointSizeF() * 0.85);
  return font;
}

QIcon symbolIcon(const std::string& symbol, const QColor& color, int size) {
  const qreal ratio = 2;
  // Twice the pixels at a device ratio of 2 keeps the icon sharp on dense screens while drawing
  // goes on in logical units: size 16 gives 32 by 32 pixels addressed as 16 by 16.
  QPixmap pixmap(int(size * ratio), int(size * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const SymbolLook look = lookOf(symbol);
  // One unit of margin on each side leaves room for the outline's pen and the smoothed edges.
  const QRectF rect(1, 1, size - 2, size - 2);
  const QPainterPath path = shapePath(look.shape, rect);
  if (look.filled) {
    p.fillPath(path, color);
    p.setPen(Qt::white);
  } else {
    p.setPen(QPen(color, 1.2));
    p.drawPath(path);
    p.setPen(color);
  }
  QFont font = p.font();
  // The glyph takes 62 percent of the size, cut to whole pixels, and at least 6: size 16 gives 9,
  // while size 8 would give 4 and is raised to 6.
  font.setPixelSize(std::max(6, int(size * 0.62)));
  font.setBold(true);
  p.setFont(font);
  QRectF glyphRect = rect;
  // A triangle is widest at its foot, so the glyph is centred in the area below the top fifth of
  // the size.
  if (look.shape == Shape::triangle) glyphRect.adjust(0, size * 0.2, 0, 0);
  p.drawText(glyphRect, Qt::AlignCenter, look.glyph);
  // Painting must end before the pixmap is copied into the icon.
  p.end();
  return QIcon(pixmap);
}

QLabel* symbolLabel(const std::string& symbol, const QColor& color, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(symbolIcon(symbol, color, size).pixmap(size, size));
  label->setFixedSize(size, size);
  label->setAccessibleName(qs(symbol));
  return label;
}

// Reads the property, not the palette, so a palette set by other means does not count. The window
// must not be null.
std::optional<WindowAppearanceName> currentWindowAppearance(const QWidget* window) {
  const QString value = window->property(kAppearanceProperty).toString();
  if (value == QStringLiteral("light")) return WindowAppearanceName::light;
  if (value == QStringLiteral("dark")) return WindowAppearanceName::dark;
  return std::nullopt;
}

void applyWindowAppearance(QWidget* window, AppAppearance appearance) {
  if (window == nullptr) return;
  // Runs on each call, before the early return for an unchanged appearance.
  ReadableColor::keepSecondaryTextReadable(window);
  const auto target = WindowAppearanceApplier::targetAppearance(appearance);
  if (!WindowAppearanceApplier::needsChange(currentWindowAppearance(window), target)) return;
  if (!target) {
    // An invalid variant removes the property, so the window counts as following the system again.
    window->setProperty(kAppearanceProperty, QVariant());
    window->setPalette(QApplication::palette());
    // setPalette marks the window as having a palette of its own. Clearing the mark lets later
    // changes of the application's palette reach it.
    window->setAttribute(Qt::WA_SetPalette, false);
    return;
  }
  switch (*target) {
    case WindowAppearanceName::light:
      // The property is set before the palette because setPalette sends its change event at once,
      // and a handler asking for the current appearance then gets the new one.
      window->setProperty(kAppearanceProperty, QStringLiteral("light"));
      window->setPalette(lightPalette());
      break;
    case WindowAppearanceName::dark:
      window->setProperty(kAppearanceProperty, QStringLiteral("dark"));
      window->setPalette(darkPalette());
      break;
  }
}

RoundedPanel::RoundedPanel(PageTint tint, double opacity, double cornerRadius, QWidget* parent)
    : QWidget(parent), tint_(tint), opacity_(opacity), cornerRadius_(cornerRadius) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
  QColor color = tintColor(tint_, palette());
  // The opacity multiplies the tint's own alpha: a secondary tint of 0.62 at opacity 0.5 is
  // painted at 0.31. The colour is worked out at each paint, so the panel follows its palette.
  color.setAlphaF(float(color.alphaF() * opacity_));
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

QVBoxLayout* beginSheet(QDialog* sheet, const std::string& title, double width) {
  sheet->setModal(true);
  sheet->setWindowTitle(qs(title));
  sheet->setFixedWidth(int(width));

  // The layout installs itself on the sheet, which must not have one yet. Callers add their
  // content below the heading.
  auto* layout = new QVBoxLayout(sheet);
  layout->setSpacing(14);
  layout->setContentsMargins(18, 18, 18, 18);

  auto* heading = plainTextLabel(qs(title), sheet);
  QFont headingFont = heading->font();
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
  headingFont.setBold(true);
  heading->setFont(headingFont);
  heading->setWordWrap(true);
  layout->addWidget(heading);
  return layout;
}

}  // namespace brelt::DetailWindowStyle
