#pragma once

#include <QPainter>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

#include "base/TimeZone.h"
#include "snapshot/AppAppearance.h"
#include "widget/WidgetFamilyLayout.h"
#include "widget/WidgetTimeline.h"

namespace brelt {

/// A clickable area of the drawn widget and the deep link it opens.
struct WidgetHitRegion {
  QRectF rect;
  std::string url;
};

/// What a click may reach after a paint: the links (innermost last) and the refresh button.
struct WidgetPaintResult {
  std::vector<WidgetHitRegion> links;
  std::optional<QRectF> refreshButton;
  std::optional<std::string> refreshHelp;
  /// The link of a click that hits nothing else (the small widget's own link).
  std::optional<std::string> widgetURL;

  /// The link under `point`: the innermost region, else the widget's own link.
  [[nodiscard]] std::optional<std::string> linkAt(QPointF point) const;
};

/// Draws one timeline entry in a family: a thin painter over the view-models, every text, colour
/// and size decided by them.
[[nodiscard]] WidgetPaintResult paintWidget(QPainter& painter, QRectF bounds, const OrvumWidgetEntry& entry,
                                            WidgetFamily family, WidgetRenderingMode mode, ColorScheme systemScheme,
                                            const TimeZone& timeZone);

}  // namespace brelt
