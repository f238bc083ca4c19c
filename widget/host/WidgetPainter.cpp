/*
 * Runs one paint from start to finish: it settles the colour scheme, fills the background, lets
 * the family's painter draw, and returns the clickable areas gathered on the canvas.
 */
#include "widget/host/WidgetPainter.h"

#include "widget/host/WidgetCanvas.h"
#include "widget/host/WidgetFamilyPainters.h"

namespace brelt {

std::optional<std::string> WidgetPaintResult::linkAt(QPointF point) const {
  // Searched from the back because inner regions are added after the ones around them: a point in
  // both a card and a row inside it gets the row's link.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if (it->rect.contains(point)) return it->url;
  }
  return widgetURL;
}

WidgetPaintResult paintWidget(QPainter& painter, QRectF bounds, const OrvumWidgetEntry& entry, WidgetFamily family,
                              WidgetRenderingMode mode, ColorScheme systemScheme, const TimeZone& timeZone) {
  const auto root = WidgetRootAppearance::make(entry.snapshot, mode);
  const ColorScheme scheme = root.forcedScheme.value_or(systemScheme);
  // Paired with restore() below, so the hints, pen, brush and font set while drawing do not leak
  // to the caller.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  WidgetCanvas c(painter, scheme, mode == WidgetRenderingMode::fullColor, entry.snapshot.language(), timeZone,
                 entry.date);
  // The theme background, or the system's tertiary fill of its own appearance.
  const QColor background = root.themeBackground
                                ? WidgetCanvas::rgb(*root.themeBackground)
                                : WidgetCanvas::rgba(widgetSystemBackground(scheme == ColorScheme::dark));
  c.fillRounded(bounds, 20, background);
  // Must precede the family painter, whose texts take their contrast from this colour.
  c.setBackground(background);
  switch (family) {
    case WidgetFamily::small:
      drawSmall(c, bounds, entry);
      break;
    case WidgetFamily::medium:
      drawMedium(c, bounds, entry);
      break;
    case WidgetFamily::large:
      drawLarge(c, bounds, entry);
      break;
    case WidgetFamily::extraLarge:
      drawExtraLarge(c, bounds, entry);
      break;
  }
  painter.restore();
  return std::move(c.result());
}

}  // namespace brelt
