#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <string>

#include "app/menubar/MenuBarColor.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/ProviderColors.h"

namespace brelt::MenuBarPalette {

/// Whether the palette draws light text on a dark window.
[[nodiscard]] bool isDark(const QPalette& palette);
[[nodiscard]] ColorScheme colorScheme(const QPalette& palette);
/// A symbolic colour in the palette of the moment: primary is the text colour, secondary the text
/// colour faded; the tints are the platform's system colours.
[[nodiscard]] QColor color(MenuBarColor symbolic, const QPalette& palette, double opacity = 1);
[[nodiscard]] QColor color(const AccentColor& accent, const QPalette& palette, double opacity = 1);

/// The text styles the menu-bar views use, by name.
enum class TextStyle { caption2, caption, callout, subheadline, headline };
[[nodiscard]] QFont font(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);

[[nodiscard]] inline QString qstring(const std::string& s) { return QString::fromStdString(s); }

/// A text stand-in for a named symbol image ("arrow.clockwise", "percent", …).
[[nodiscard]] QString symbolGlyph(const std::string& symbolName);

}  // namespace brelt::MenuBarPalette

class QLabel;
class QWidget;

namespace brelt::MenuBarPalette {

/// A widget that paints a translucent fill behind its children (a card, a tinted section).
class TintedPanel {
 public:
  virtual ~TintedPanel() = default;
  /// The fill in the widget's palette of the moment.
  [[nodiscard]] virtual QColor panelFill() const = 0;
};

/// The opaque colour behind `widget`: its window's background under the fills of the tinted
/// panels it sits in.
[[nodiscard]] QColor backgroundBehind(const QWidget* widget);

/// A label in a text style and a symbolic colour; it shows its text as it is, never as markup.
/// The colour is resolved in the palette of the moment and made readable on what lies behind the
/// label, again whenever the palette changes (light and dark).
[[nodiscard]] QLabel* styledLabel(const QString& text, TextStyle style, QFont::Weight weight, MenuBarColor color,
                                  QWidget* parent, bool monospacedDigits = false);

}  // namespace brelt::MenuBarPalette
