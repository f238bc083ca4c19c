#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

namespace brelt::testing {

/// Keeps a render test's drawing as "<name>.png" in BRELT_RENDER_DIR, for a person to look at;
/// without it, the drawing is only checked, not kept.
void keepDrawing(const QImage& drawing, const QString& name);

/// The colour most pixels of `rect` have, as an opaque colour: the background a text is drawn on.
[[nodiscard]] QColor mostCommonColour(const QImage& image, const QRect& rect);

/// What a shown window holds: its backing store as the screen has it, not a fresh drawing of it.
[[nodiscard]] QImage onScreen(QWidget& window);

/// Runs events until a newly shown window has been drawn in full and nothing more is pending, so
/// that what it draws later is the widget's own doing.
void settleShownWindow(QWidget& window);

}  // namespace brelt::testing
