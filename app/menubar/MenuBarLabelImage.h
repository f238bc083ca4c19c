#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/AIProvider.h"
#include "snapshot/MenuBarContent.h"
#include "snapshot/ProviderColors.h"

namespace brelt {

/// The menu-bar label: an icon (gauge glyph or warning triangle) followed by one provider-coloured
/// dot and figure text per segment, 18 points high. Everything here is plain geometry in points, in
/// image coordinates with the origin at the lower left and y pointing up; a painter only draws it.
namespace MenuBarLabelImage {

enum class Layout { full, compact };

struct Segment {
  AIProvider provider = AIProvider::openai;
  /// Already in the chosen value basis.
  MenuBarFigures figures{};
  /// The dot is a ring instead of a filled disc (the Claude·GPT model group).
  bool outlined = false;
  friend bool operator==(const Segment&, const Segment&) = default;
};

/// The fixed spacing of one layout.
struct Geometry {
  double lead = 0;       ///< between the 16-point icon and the first dot
  double firstDotX = 0;  ///< 16 + lead
  double dotY = 0;       ///< lower edge of a dot
  double dotDiameter = 0;
  double textOffset = 0;  ///< from a dot's left edge to its text
  double gap = 0;         ///< from the end of a text to the next dot
};
[[nodiscard]] Geometry geometry(Layout layout);

inline constexpr double kHeight = 18;
inline constexpr double kIconSize = 16;
/// The figure font: monospaced digits, medium weight.
inline constexpr double kFontSize = 12;

/// Colour with alpha, sRGB.
struct Color {
  RGBColor rgb{};
  double alpha = 1;
  friend bool operator==(const Color&, const Color&) = default;
};

/// "–" (en dash) when absent; otherwise the value rounded half away from zero as a plain integer.
/// A value that is not finite or does not fit a 64-bit integer shows as absent.
[[nodiscard]] std::string figureText(const std::optional<double>& figure);

/// One run of a segment's figure text; the slash of the full layout is fainter.
struct FigureRun {
  std::string text;
  double alpha = 1;
  friend bool operator==(const FigureRun&, const FigureRun&) = default;
};
/// full: five-hour, "/" at alpha 0.45, weekly; compact: the binding figure alone.
[[nodiscard]] std::vector<FigureRun> attributedFigures(const MenuBarFigures& figures, Layout layout);
/// The runs joined, as measured and drawn.
[[nodiscard]] std::string joinedText(const std::vector<FigureRun>& runs);

/// Measures the width of a text in the figure font.
using TextMeasure = std::function<double(std::string_view)>;

/// 16 without segments; else ceil(16 + lead + Σ(ceil(textWidth) + textOffset) + gap·(n − 1)).
[[nodiscard]] double imageWidth(Layout layout, const std::vector<double>& textWidths);

/// The font's vertical metrics, in points; the descender is negative.
struct FontMetrics {
  double capHeight = 0;
  double descender = 0;
};

/// Drawing instructions for one appearance.
struct DotItem {
  double x = 0, y = 0, diameter = 0;  ///< the dot rectangle
  /// Filled discs are filled in `color`, then stroked with `stroke`; rings are stroked only.
  bool outlined = false;
  Color color{};
  Color stroke{};
  double strokeWidth = 0;
  double strokeInset = 0;  ///< the stroked ellipse is the dot rectangle inset by this on every side
  friend bool operator==(const DotItem&, const DotItem&) = default;
};
struct TextItem {
  double x = 0, baselineY = 0;
  std::vector<FigureRun> runs;
  RGBColor color{};  ///< the runs' alpha applies on top
  friend bool operator==(const TextItem&, const TextItem&) = default;
};
struct ArcItem {
  double cx = 0, cy = 0, radius = 0;
  double startDegrees = 0, endDegrees = 0;  ///< clockwise from start down to end
  double lineWidth = 0;
  Color color{};
  friend bool operator==(const ArcItem&, const ArcItem&) = default;
};
struct DiscItem {
  double cx = 0, cy = 0, radius = 0;
  Color color{};
  friend bool operator==(const DiscItem&, const DiscItem&) = default;
};
/// The needle outline: start on the hub at 142°, straight to the tip, half circle round the tip,
/// straight back, half circle round the hub; filled non-zero.
struct NeedleItem {
  double cx = 0, cy = 0, hubRadius = 0;
  double tipX = 0, tipY = 0, tipRadius = 0;
  double startDegrees = 142;  ///< the outline's side directions are this and this − 180
  Color color{};
  friend bool operator==(const NeedleItem&, const NeedleItem&) = default;
};
struct GaugeGlyph {
  std::vector<ArcItem> arcs;  ///< red, track, green: stroked in order with round caps
  NeedleItem needle{};
  std::vector<DiscItem> discs;  ///< hub, hub centre, three provider dots
  friend bool operator==(const GaugeGlyph&, const GaugeGlyph&) = default;
};
/// A filled warning triangle with an exclamation mark, 13 points, centred in the icon rectangle.
struct WarningSymbol {
  double cx = 0, cy = 0, size = 0;
  Color color{};
  /// The exclamation mark's colour; none cuts it out of the triangle (what lies below shows).
  std::optional<Color> markColor{};
  friend bool operator==(const WarningSymbol&, const WarningSymbol&) = default;
};

struct DrawingPlan {
  double width = 0, height = kHeight;
  std::optional<GaugeGlyph> gauge;
  std::optional<WarningSymbol> warning;
  std::vector<DotItem> dots;
  std::vector<TextItem> texts;
  friend bool operator==(const DrawingPlan&, const DrawingPlan&) = default;
};

/// The gauge glyph for an icon rectangle (x, y, width).
[[nodiscard]] GaugeGlyph gaugeGlyph(bool dark, RGBColor textColor, double x, double y, double width);

/// A label image: the measured size and what it shows. The appearance is read only when it is drawn,
/// so one image serves a light and a dark menu bar.
class Image {
 public:
  Image(std::vector<Segment> segments, Layout layout, bool showsWarning, std::vector<double> textWidths);

  [[nodiscard]] double width() const { return width_; }
  [[nodiscard]] double height() const { return kHeight; }
  [[nodiscard]] const std::vector<Segment>& segments() const { return segments_; }
  [[nodiscard]] Layout layout() const { return layout_; }
  [[nodiscard]] bool showsWarning() const { return showsWarning_; }

  /// Every position is absolute, in the image's points.
  [[nodiscard]] DrawingPlan plan(bool dark, const FontMetrics& font) const;

 private:
  std::vector<Segment> segments_;
  Layout layout_;
  bool showsWarning_;
  std::vector<double> textWidths_;
  double width_;
};

/// The label image for these inputs. A call with the same segments, layout and flag as the previous
/// call returns the very same image; any difference creates (and caches) a new one. Thread-safe.
[[nodiscard]] std::shared_ptr<const Image> image(const std::vector<Segment>& segments, Layout layout, bool showsWarning,
                                                 const TextMeasure& measure);

}  // namespace MenuBarLabelImage
}  // namespace brelt
