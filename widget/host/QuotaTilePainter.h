#pragma once

#include <QRectF>
#include <string>
#include <vector>

#include "widget/WidgetFamilyLayout.h"
#include "widget/host/WidgetCanvas.h"

namespace brelt {

// The quota tiles and the rows made of them.

/// The height a tile takes with its texts at their natural size.
[[nodiscard]] double tileNaturalHeight(const QuotaTileModel& t);
/// A window's value in its status colour, with the warning mark where colours are not shown.
void drawValue(WidgetCanvas& c, QRectF r, const std::string& text, const EffectiveWindowStatus& status,
               const WidgetFont& f, Qt::Alignment align = Qt::AlignRight);
/// Tiles two to a row; a lone tile in a row of a multi-tile list keeps half the width.
void drawTileGrid(WidgetCanvas& c, QRectF r, const std::vector<WidgetTileItem>& tiles, UsageValueBasis basis,
                  QuotaTileStyle style, double spacing);
/// One full-width tile per line.
void drawTileList(WidgetCanvas& c, QRectF r, const std::vector<WidgetTileItem>& tiles, UsageValueBasis basis,
                  QuotaTileStyle style, double spacing);
/// A row of tiles per limit group, its caption beside or above them.
void drawGroupedRows(WidgetCanvas& c, QRectF r, const std::vector<WidgetLimitGroup>& groups, UsageValueBasis basis,
                     QuotaTileStyle style, GroupedLimitRows::Placement placement, double spacing);
/// The rows a card shows when it has no figures.
void drawEmptyRows(WidgetCanvas& c, QRectF r, const std::vector<WidgetEmptyRowView>& rows, double spacing);

}  // namespace brelt
