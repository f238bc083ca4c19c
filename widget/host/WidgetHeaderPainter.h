#pragma once

#include <QColor>
#include <QRectF>
#include <optional>
#include <string>

#include "widget/WidgetFamilyLayout.h"
#include "widget/host/WidgetCanvas.h"

namespace brelt {

// The pieces every widget family draws: the application's mark, the refresh button, capsule
// badges and the header lines of the widget and of its provider cards.

/// The application's mark, drawn desaturated when the widget is shown without colours.
void drawAppMark(WidgetCanvas& c, QRectF r);
/// The refresh button centred on `center`; a click on it reaches the refresh action.
void drawRefreshButton(WidgetCanvas& c, QPointF center, double diameter);
/// Draws a capsule label ending at or starting from `x`; returns its width. `behind` is what the
/// capsule is drawn on, the surface by default.
double drawBadge(WidgetCanvas& c, double x, double centerY, const std::string& text, const WidgetFont& f, double padH,
                 double padV, QColor fill, QColor ink, std::optional<QColor> behind = std::nullopt);
/// The header line of the medium (`large` false) or large and extra-large widgets.
void drawWidgetHeader(WidgetCanvas& c, QRectF r, UsageValueBasis basis,
                      const std::optional<WidgetUpdatedSummary>& summary, bool large);
/// The card header: the first of the candidates whose row fits.
void drawCardHeader(WidgetCanvas& c, QRectF r, const ProviderCardHeader& header);

}  // namespace brelt
