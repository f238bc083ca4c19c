#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <string>

#include "app/windows/ProviderPageModel.h"
#include "app/windows/WindowAppearanceApplier.h"
#include "app/windows/qt/SettingsFormSupport.h"
#include "snapshot/ProviderColors.h"

class QDialog;
class QVBoxLayout;
class QWidget;

namespace brelt {

/// Small drawing helpers shared by the detail window, its pages and its sheets. A provider's
/// identity colour is `MenuBarPalette::color`.
namespace DetailWindowStyle {

using SettingsFormSupport::qs;
/// A text for a button, check box or group box title, where "&" would mark a shortcut key.
[[nodiscard]] inline QString literalTitle(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

/// A named tint on the widget's palette (primary and the grey styles follow the palette).
[[nodiscard]] QColor tintColor(PageTint tint, const QPalette& palette);

/// A drawn stand-in for a system symbol: the symbol's shape (circle, triangle, octagon, shield)
/// filled with `color` and a glyph for its meaning (check, number, "i", "!", "?", "×" …).
[[nodiscard]] QIcon symbolIcon(const std::string& symbol, const QColor& color, int size = 16);

/// A label showing `symbolIcon` at `size` points.
[[nodiscard]] QLabel* symbolLabel(const std::string& symbol, const QColor& color, int size, QWidget* parent = nullptr);

/// Application-wide settings the windows rely on, made before the application object: a widget
/// under a style sheet keeps following its window's palette (light, dark, the system's) instead of
/// keeping the colours it had when first shown.
void setApplicationAttributes();

/// Puts the chosen appearance onto a top-level window through its palette: `system` restores the
/// application's palette; a window that already has the target appearance is left untouched.
void applyWindowAppearance(QWidget* window, AppAppearance appearance);
/// The appearance last forced on the window; none when it follows the system.
[[nodiscard]] std::optional<WindowAppearanceName> currentWindowAppearance(const QWidget* window);

/// Makes `sheet` a modal sheet of fixed `width` with `title` as its window title and as a large
/// bold heading; returns its layout, the heading already in it.
QVBoxLayout* beginSheet(QDialog* sheet, const std::string& title, double width);
/// The caption size of `base`, in the fixed-width system font when `monospaced`.
[[nodiscard]] QFont captionFont(const QFont& base, bool monospaced);
/// A rounded panel (corner radius 8) filled with `color`, as a style sheet for a named widget.
[[nodiscard]] QString roundedFillStyle(const QString& objectName, const QColor& color);

}  // namespace DetailWindowStyle
}  // namespace brelt
