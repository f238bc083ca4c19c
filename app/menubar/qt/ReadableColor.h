#pragma once

#include <QColor>
#include <QPalette>
#include <functional>

class QWidget;

/// Text colours that stay readable on the background they are drawn on, in light and dark palettes.
namespace brelt::ReadableColor {

/// The contrast a text needs against its background (normal-size text).
inline constexpr double kMinimumContrast = 4.5;
/// The contrast aimed at for a text over translucent fills: a little above the minimum, since the
/// painter blends the fills in eight bits and what is drawn can be a shade off the computed colour.
inline constexpr double kContrastOverFills = kMinimumContrast + 0.2;

/// Relative luminance of an opaque colour (0 black … 1 white), from its linearised sRGB channels.
[[nodiscard]] double relativeLuminance(const QColor& color);
/// The contrast ratio of two colours, 1 … 21; a translucent `foreground` is first laid over `background`.
[[nodiscard]] double contrastRatio(const QColor& foreground, const QColor& background);
/// `foreground` laid over the opaque `background`.
[[nodiscard]] QColor composite(const QColor& foreground, const QColor& background);

/// `wanted` as drawn on `background`, darkened or lightened just enough to reach `minimum` contrast:
/// a tint keeps its hue, a grey stays grey. Opaque.
[[nodiscard]] QColor readableOn(const QColor& wanted, const QColor& background, double minimum = kMinimumContrast);

/// The faded text colour of secondary texts (captions, help, details) on the palette's window:
/// the text colour blended towards the window, no further than readable there and on the faint
/// panels laid over it.
[[nodiscard]] QColor secondaryText(const QPalette& palette);

/// The colours of the chosen segment of a segmented picker drawn with `palette`: a fill set off
/// from the other segments' (the button colour) by at least `kSegmentContrast`, and a text readable
/// on it.
struct SegmentColours {
  QColor fill;
  QColor text;
};
inline constexpr double kSegmentContrast = 3.0;
[[nodiscard]] SegmentColours selectedSegment(const QPalette& palette);

/// The outline of a check box's box: set off from the window and from the box's fill by at least
/// `kSegmentContrast`, so that an unchecked box reads as a box in light and dark.
[[nodiscard]] QColor indicatorOutline(const QPalette& palette);

/// Keeps `role` of `widget`'s palette readable on `background` whenever the palette changes (the
/// window turning light or dark): `wanted` gives the colour aimed at for the palette then, which is
/// darkened or lightened as `readableOn` does.
void keepReadable(QWidget* widget, QPalette::ColorRole role, QPalette::ColorRole background,
                  std::function<QColor(const QPalette&)> wanted);

/// Keeps the placeholder role of `window`'s palette, which the secondary texts use, readable: it is
/// set from the window's text and background now and again whenever the window's palette changes
/// (a forced appearance, or the system switching between light and dark).
void keepSecondaryTextReadable(QWidget* window);

}  // namespace brelt::ReadableColor
