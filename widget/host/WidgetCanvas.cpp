/*
 * Turns palette colours, widget fonts and progress values into QPainter calls. Measuring and
 * drawing both build their font through font(), so a width measured by a painter matches the text
 * drawn later. The canvas remembers the surface that texts lie on: setBackground() sets it,
 * cardBackground() replaces it, and text() adjusts its ink against it. A card's background
 * therefore has to be drawn before its texts.
 */
#include "widget/host/WidgetCanvas.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/menubar/qt/QtString.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt {

// Opacity multiplies the alpha the palette colour already has: half-transparent at 0.16 ends up
// near 0.08. rgb() sets the alpha outright instead.
QColor WidgetCanvas::color(WidgetColor c, double opacity) const {
  QColor q = rgba(widgetPaletteColor(c, dark_, fullColor_));
  q.setAlphaF(q.alphaF() * opacity);
  return q;
}

QColor WidgetCanvas::rgb(const RGBColor& c, double opacity) {
  QColor q = QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
  q.setAlphaF(static_cast<float>(opacity));
  return q;
}

QFont WidgetCanvas::font(const WidgetFont& f) {
  QFont q(QStringLiteral("DejaVu Sans"));
  // Whole pixels, halves rounded up: a size of 8.5 becomes 9. The floor of 1 is there because Qt
  // accepts only pixel sizes above zero.
  q.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pointSize()))));
  switch (f.weight) {
    case WidgetFontWeight::regular:
      q.setWeight(QFont::Normal);
      break;
    case WidgetFontWeight::medium:
      q.setWeight(QFont::Medium);
      break;
    case WidgetFontWeight::semibold:
      q.setWeight(QFont::DemiBold);
      break;
    case WidgetFontWeight::bold:
      q.setWeight(QFont::Bold);
      break;
  }
  return q;
}

double WidgetCanvas::width(const std::string& text, const WidgetFont& f) {
  return QFontMetricsF(font(f)).horizontalAdvance(qs(text));
}

double WidgetCanvas::lineHeight(const WidgetFont& f) { return QFontMetricsF(font(f)).height(); }

void WidgetCanvas::text(QRectF r, const std::string& text, const WidgetFont& f, QColor c, Qt::Alignment align,
                        std::optional<QColor> under) {
  const QFont q = font(f);
  p_.setFont(q);
  // By default readable on the surface and on the faint rows laid over it (the primary colour at
  // up to 0.16).
  const QColor behind = under.value_or(ReadableColor::composite(color(WidgetColor::primary, 0.16), surface_));
  // A fully transparent ink is left alone; adjusting it for contrast could make text visible that
  // is meant to be hidden.
  p_.setPen(c.alpha() == 0 ? c : ReadableColor::readableOn(c, behind, ReadableColor::kContrastOverFills));
  const QString elided = QFontMetricsF(q).elidedText(qs(text), Qt::ElideRight, r.width());
  p_.drawText(r, static_cast<int>(align | Qt::AlignVCenter), elided);
}

void WidgetCanvas::fillRounded(QRectF r, double radius, QColor c) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p_.fillPath(path, c);
}

void WidgetCanvas::dot(QPointF center, double size, AIProvider provider) {
  p_.setPen(Qt::NoPen);
  p_.setBrush(rgb(providerDotColor(provider, dark_)));
  // `size` is a diameter, while this drawEllipse overload takes radii.
  p_.drawEllipse(center, size / 2, size / 2);
}

// Painted back to front: track, fill, marker. The marker comes last so the fill cannot cover it,
// and it sticks out by 1 above and below, making it 7 high on a bar of 5.
void WidgetCanvas::bar(QRectF r, const WidgetProgressBar& b) {
  capsule(r, color(WidgetColor::primary, 0.1));
  const double fill = b.fillWidth(r.width());
  if (fill > 0) capsule(QRectF(r.left(), r.top(), fill, r.height()), color(b.tint, 0.9));
  if (auto offset = b.markerOffset(r.width())) {
    fillRounded(QRectF(r.left() + *offset, r.top() - 1, 2, r.height() + 2), 1, color(WidgetColor::primary, 0.75));
  }
}

void WidgetCanvas::cardBackground(QRectF r, AIProvider provider, ProviderColorStyle style) {
  ProviderSectionBackground background{provider, style, ProviderSectionBackground::kWidgetCornerRadius,
                                       dark_ ? ColorScheme::dark : ColorScheme::light};
  const auto fill = background.fill();
  const QColor fillColor =
      fill.color.isPrimary ? color(WidgetColor::primary, fill.opacity) : rgb(fill.color.rgb, fill.opacity);
  fillRounded(r, background.cornerRadius, fillColor);
  // Composited over the widget's background, not the previous surface, so the tints of successive
  // cards do not add up.
  surface_ = ReadableColor::composite(fillColor, background_);
  if (auto border = background.border()) {
    QPainterPath path;
    // QPainter centres a stroke on its path, so moving the path in by half the border width keeps
    // the whole border inside `r`.
    const double inset = border->width / 2;
    path.addRoundedRect(r.adjusted(inset, inset, -inset, -inset), background.cornerRadius, background.cornerRadius);
    QColor c = border->color.isPrimary ? color(WidgetColor::primary, border->opacity)
                                       : rgb(border->color.rgb, border->opacity);
    p_.strokePath(path, QPen(c, border->width));
  }
}

}  // namespace brelt
