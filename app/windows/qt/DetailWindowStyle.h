#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <optional>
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

/// Shows a link to `url` titled `title` in the rich-text `label`, in the label's link colour, and
/// again whenever the label's palette changes (rich text takes the link colour of the application,
/// not the label's, unless it is given).
void setLink(QLabel* label, const QString& url, const QString& title);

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
/// A panel drawn as a rounded rectangle filled with a tint of its palette at an opacity. Drawn
/// rather than styled: a style sheet would fix the palette of everything inside it, which then no
/// longer follows the window from light to dark.
class RoundedPanel : public QWidget {
 public:
  RoundedPanel(PageTint tint, double opacity, double cornerRadius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PageTint tint_;
  double opacity_;
  double cornerRadius_;
};

}  // namespace DetailWindowStyle
}  // namespace brelt
