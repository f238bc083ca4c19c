#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace brelt::testing {

/// Where render tests save their drawings for a person to look at: BRELT_RENDER_DIR, or
/// "brelt-page-renders" in the temporary directory (told once on standard output).
[[nodiscard]] QString renderFolder();

/// The colour most pixels of `rect` have, as an opaque colour: the background a text is drawn on.
[[nodiscard]] QColor mostCommonColour(const QImage& image, const QRect& rect);

}  // namespace brelt::testing
