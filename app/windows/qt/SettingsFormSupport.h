#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/menubar/qt/QtString.h"

class QScrollArea;

namespace brelt::SettingsFormSupport {

using ::brelt::qs;

/// The system's orange and green as the pages use them for warnings and good states.
[[nodiscard]] inline QColor orange() { return QColor(255, 149, 0); }
[[nodiscard]] inline QColor green() { return QColor(52, 199, 89); }

/// A wrapping label in the caption size and the secondary colour (the palette's placeholder role,
/// which the windows keep readable on their background).
[[nodiscard]] QLabel* captionLabel(const std::string& text, QWidget* parent = nullptr);
/// A label in the secondary colour at the callout size.
[[nodiscard]] QLabel* secondaryLabel(const std::string& text, QWidget* parent = nullptr);
/// Draws the label's text in `tint`, darkened or lightened as far as needed to stay readable on
/// the background of the label's parent (or its own, without one).
void setTextTint(QLabel* label, const QColor& tint);
/// A short text on a capsule filled with `color` at `fillOpacity`, the text in `color` (as far as
/// it stays readable on the fill).
[[nodiscard]] QLabel* badgeLabel(const std::string& text, const QColor& color, double fillOpacity, bool semibold,
                                 QWidget* parent = nullptr);
/// Fills `page` with one frameless scroll area whose content takes the page's width, and returns
/// it; the caller sets its widget.
QScrollArea* scrollingPage(QWidget* page);
/// Replaces the widget's content holder: the old one is silenced, hidden and deleted later (it may
/// be the sender of the signal that caused the rebuild), a new empty one takes its place. Silenced
/// first, so that hiding a focused field does not send its half-typed value.
QWidget* replaceContent(QWidget* host, QWidget*& current);

/// What a section last drew, so that an update which changes nothing on screen keeps the widgets
/// (an open drop-down, a field being typed in) instead of building them anew. A changed palette
/// counts as a change: the colours are taken from it when the widgets are made.
template <class Shown>
class LastShown {
 public:
  /// True, and `shown` kept, when it differs from what `widget` last showed.
  [[nodiscard]] bool changes(const Shown& shown, const QWidget* widget) {
    const qint64 paletteKey = widget->palette().cacheKey();
    if (last_ && paletteKey == paletteKey_ && *last_ == shown) return false;
    last_ = shown;
    paletteKey_ = paletteKey;
    return true;
  }

  /// Forgets what was shown once a person uses one of `content`'s controls: a control changed by
  /// hand shows the stored value again on the next update, even when the write stored nothing.
  void forgetOnUse(QWidget* content) {
    onUse(content, [this] { last_.reset(); });
  }

 private:
  std::optional<Shown> last_;
  qint64 paletteKey_ = 0;
};
/// Takes a caller's widget out of a holder about to be deleted, so it survives a rebuild.
void rescue(QWidget* supplied, QWidget* keeper);
/// Calls `used` after a person has used any control of `content` (a button or check box clicked, a
/// choice picked, a field's editing finished).
void onUse(QWidget* content, std::function<void()> used);

}  // namespace brelt::SettingsFormSupport
