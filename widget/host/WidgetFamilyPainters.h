#pragma once

#include <QRectF>

#include "widget/WidgetTimeline.h"
#include "widget/host/WidgetCanvas.h"

namespace brelt {

// One painter per widget family, each in a file of its own, drawing an entry into `bounds`.

void drawSmall(WidgetCanvas& c, QRectF bounds, const OrvumWidgetEntry& entry);
void drawMedium(WidgetCanvas& c, QRectF bounds, const OrvumWidgetEntry& entry);
void drawLarge(WidgetCanvas& c, QRectF bounds, const OrvumWidgetEntry& entry);
void drawExtraLarge(WidgetCanvas& c, QRectF bounds, const OrvumWidgetEntry& entry);

}  // namespace brelt
