/*
 * Draws quota tiles and the layouts made of them: a grid, a list, captioned group rows and the
 * plain rows without figures. The three tile layouts split the height of the given rectangle
 * evenly, build a QuotaTileModel for each tile, paint it with drawTile and register a link over
 * the same rectangle. The plain rows take their height from their text instead. tileNaturalHeight
 * adds up the same paddings, lines and gaps that drawTile steps through, so a change to the
 * vertical layout of one has to be made in the other.
 */
#include "widget/host/QuotaTilePainter.h"

#include <QFontMetricsF>
#include <algorithm>

#include "app/menubar/qt/QtString.h"
#include "app/menubar/qt/ReadableColor.h"
#include "widget/RefreshUsageIntent.h"
#include "widget/SmallWidget.h"
#include "widget/host/WidgetHeaderPainter.h"

namespace brelt {

namespace {

/// `text` in one line when it fits `width`, else in two, broken at the last space that lets the
/// first line fit (the second is elided only when it is still too long).
std::vector<std::string> linesWithin(const std::string& text, const WidgetFont& f, double width) {
  if (WidgetCanvas::width(text, f) <= width) return {text};
  // Tries the spaces from right to left: "Weekly usage limit" is tested as "Weekly usage", then as
  // "Weekly". Only the first part is measured. The space > 0 test keeps space - 1 from wrapping
  // round to npos, which would start the search again from the end.
  for (auto space = text.rfind(' '); space != std::string::npos && space > 0; space = text.rfind(' ', space - 1)) {
    if (WidgetCanvas::width(text.substr(0, space), f) <= width) return {text.substr(0, space), text.substr(space + 1)};
  }
  // With no usable break the text stays in one piece, wider than the column.
  return {text};
}

void drawTile(WidgetCanvas& c, QRectF r, const QuotaTileModel& t) {
  const auto& m = t.metrics;
  const QColor tileFill = c.color(WidgetColor::primary, 0.05);
  c.fillRounded(r, m.cornerRadius, tileFill);
  const QRectF in = r.adjusted(m.paddingHorizontal, m.paddingVertical, -m.paddingHorizontal, -m.paddingVertical);
  double y = in.top();
  const double lineH = std::max(WidgetCanvas::lineHeight(m.captionFont), WidgetCanvas::lineHeight(t.valueFont));
  // Without full colour, 14 units are kept for the warning mark that drawValue may put before the
  // text, whether or not it appears. A value 30 wide gets 31 units in full colour and 44
  // otherwise, never more than the inner width.
  const double valueW = std::min(in.width(), WidgetCanvas::width(t.valueText, t.valueFont) + (c.fullColor() ? 1 : 14));
  drawValue(c, QRectF(in.right() - valueW, y, valueW, lineH), t.valueText, t.status, t.valueFont);
  double captionRight = in.right() - valueW - 2;
  if (t.paceBadge) {
    const WidgetFont bf = sysFont(t.paceBadge->fontSize, WidgetFontWeight::semibold);
    const std::string label = t.paceBadge->text(c.language());
    const double bw = WidgetCanvas::width(label, bf) + 10;
    // The badge gives way to the caption. A badge 30 wide needs more than 50 units: at 50 it is
    // left out, at 51 it is drawn and the caption keeps 16.
    if (bw + 20 < captionRight - in.left()) {
      captionRight -= bw + 5;
      drawBadge(c, captionRight + 5, y + lineH / 2, label, bf, 5, 1,
                c.color(t.paceBadge->color(), t.paceBadge->fillOpacity()), c.color(t.paceBadge->color()),
                ReadableColor::composite(tileFill, c.surface()));
    }
  }
  // A value that fills the whole line puts captionRight left of the inner edge, so the width is
  // held at zero.
  c.text(QRectF(in.left(), y, std::max(0.0, captionRight - in.left()), lineH), t.label, m.captionFont,
         c.color(WidgetColor::primary));
  y += lineH;
  if (t.bar) {
    y += m.stackSpacing;
    c.bar(QRectF(in.left(), y, in.width(), m.barHeight), *t.bar);
    y += m.barHeight;
  }
  if (t.detail && m.detailFontSize) {
    y += m.stackSpacing;
    const WidgetFont df = sysFont(*m.detailFontSize);
    const double dh = WidgetCanvas::lineHeight(df);
    if (t.detail->note) {
      const QFont q = WidgetCanvas::font(df);
      c.p().setFont(q);
      c.p().setPen(c.color(t.detail->noteColor));
      // The note wraps by words within two line heights, and y moves on by both even if it fills
      // only one, as tileNaturalHeight counts it.
      c.p().drawText(QRectF(in.left(), y, in.width(), 2 * dh), Qt::TextWordWrap, qs(*t.detail->note));
      y += 2 * dh;
    } else {
      const double sourceW = t.detail->sourceText ? WidgetCanvas::width(*t.detail->sourceText, df) + 1 : 0;
      // The source text is measured first and keeps its full width; the usage candidates are
      // chosen for what remains, less a gap of 4.
      const double room = in.width() - sourceW - 4;
      const auto& options = t.detail->usageCandidates;
      const std::size_t pick =
          firstFittingIndex(options.size(), room, [&](std::size_t i) { return WidgetCanvas::width(options[i], df); });
      if (!options.empty()) c.text(QRectF(in.left(), y, room, dh), options[pick], df, c.color(WidgetColor::secondary));
      if (t.detail->sourceText) {
        c.text(QRectF(in.right() - sourceW, y, sourceW, dh), *t.detail->sourceText, df, c.color(WidgetColor::secondary),
               Qt::AlignRight);
      }
      y += dh;
    }
  }
  if (!t.footerForms.empty()) {
    const WidgetFont ff = sysFont(m.resetTextSize);
    const WidgetFont cf = sysFont(m.resetTextSize, WidgetFontWeight::semibold);
    const double fh = WidgetCanvas::lineHeight(ff);
    // With trailing space the footer sits on the tile's bottom edge, however tall the tile is;
    // otherwise it follows the last part drawn.
    const double fy = m.hasTrailingSpace ? in.bottom() - fh : y + m.stackSpacing;
    const auto& forms = t.footerForms;
    // The countdown and the text are drawn in one rectangle from opposite ends, so their widths
    // are added with a gap of 8 to keep them apart: 40 and 60 need 108. The non-empty check above
    // is what makes forms[pick] valid.
    const std::size_t pick = firstFittingIndex(forms.size(), in.width(), [&](std::size_t i) {
      return (forms[i].countdown ? WidgetCanvas::width(*forms[i].countdown, cf) + 8 : 0) +
             WidgetCanvas::width(forms[i].text, ff);
    });
    const ResetFooterForm& form = forms[pick];
    if (form.countdown) {
      c.text(QRectF(in.left(), fy, in.width(), fh), *form.countdown, cf, c.color(WidgetColor::primary, 0.85));
      c.text(QRectF(in.left(), fy, in.width(), fh), form.text, ff, c.color(WidgetColor::secondary), Qt::AlignRight);
    } else {
      c.text(QRectF(in.left(), fy, in.width(), fh), form.text, ff, c.color(WidgetColor::secondary));
    }
  }
}

void drawTileItem(WidgetCanvas& c, QRectF r, const WidgetTileItem& tile, UsageValueBasis basis, QuotaTileStyle style) {
  drawTile(c, r, QuotaTileModel::make(tile.label, tile.window, c.date(), basis, style, c.language(), c.zone()));
  c.link(r, tile.linkURL);
}

}  // namespace

double tileNaturalHeight(const QuotaTileModel& t) {
  const auto& m = t.metrics;
  double h =
      2 * m.paddingVertical + std::max(WidgetCanvas::lineHeight(m.captionFont), WidgetCanvas::lineHeight(t.valueFont));
  if (t.bar) h += m.stackSpacing + m.barHeight;
  if (t.detail && m.detailFontSize) {
    h += m.stackSpacing + WidgetCanvas::lineHeight(sysFont(*m.detailFontSize)) * (t.detail->note ? 2 : 1);
  }
  // A tile without a footer may still reserve a blank line of its own size. drawTile paints
  // nothing there; the line only counts towards the height.
  if (!t.footerForms.empty())
    h += m.stackSpacing + WidgetCanvas::lineHeight(sysFont(m.resetTextSize));
  else if (t.blankLineSize)
    h += m.stackSpacing + WidgetCanvas::lineHeight(sysFont(*t.blankLineSize));
  return h;
}

void drawValue(WidgetCanvas& c, QRectF r, const std::string& text, const EffectiveWindowStatus& status,
               const WidgetFont& f, Qt::Alignment align) {
  // The mark widens the text after the caller has chosen r, so a caller has to leave room for it
  // when colours are not full.
  const bool warning = windowValueShowsWarning(status, c.fullColor());
  const std::string shown = warning ? "⚠ " + text : text;
  c.text(r, shown, f, c.color(windowValueColor(status)), align);
}

void drawTileGrid(WidgetCanvas& c, QRectF r, const std::vector<WidgetTileItem>& tiles, UsageValueBasis basis,
                  QuotaTileStyle style, double spacing) {
  const auto rows = tileRows(tiles);
  // Must precede the division below: with no rows, the unsigned size() - 1 would wrap and the
  // height would be divided by zero.
  if (rows.empty()) return;
  // Three rows in a height of 100 with spacing 5 are (100 - 10) / 3 = 30 high and start at 0, 35
  // and 70.
  const double rowH = (r.height() - spacing * static_cast<double>(rows.size() - 1)) / static_cast<double>(rows.size());
  const double halfW = (r.width() - spacing) / 2;
  double y = r.top();
  for (const auto& row : rows) {
    // Only a tile that is alone in the whole grid gets the full width; one left over in a longer
    // list stays in line with the column above it.
    const double w = row.size() == 2 || tiles.size() > 1 ? halfW : r.width();
    drawTileItem(c, QRectF(r.left(), y, w, rowH), row[0], basis, style);
    if (row.size() == 2) drawTileItem(c, QRectF(r.left() + halfW + spacing, y, halfW, rowH), row[1], basis, style);
    y += rowH + spacing;
  }
}

void drawTileList(WidgetCanvas& c, QRectF r, const std::vector<WidgetTileItem>& tiles, UsageValueBasis basis,
                  QuotaTileStyle style, double spacing) {
  if (tiles.empty()) return;
  const double h = (r.height() - spacing * static_cast<double>(tiles.size() - 1)) / static_cast<double>(tiles.size());
  double y = r.top();
  for (const auto& tile : tiles) {
    drawTileItem(c, QRectF(r.left(), y, r.width(), h), tile, basis, style);
    y += h + spacing;
  }
}

void drawGroupedRows(WidgetCanvas& c, QRectF r, const std::vector<WidgetLimitGroup>& groups, UsageValueBasis basis,
                     QuotaTileStyle style, GroupedLimitRows::Placement placement, double spacing) {
  const auto rows = GroupedLimitRows::rows(groups, placement, c.language());
  if (rows.empty()) return;
  const auto metrics = QuotaTileMetrics::of(style);
  const double rowH = (r.height() - spacing * static_cast<double>(rows.size() - 1)) / static_cast<double>(rows.size());
  double y = r.top();
  for (const auto& row : rows) {
    // Starts as the whole row. setLeft and setTop move one edge and leave the opposite one in
    // place, so the caption's space is taken from the tiles: a row 40 high with a caption of 12
    // leaves them 25.
    QRectF tilesRect(r.left(), y, r.width(), rowH);
    const double captionH = WidgetCanvas::lineHeight(metrics.groupTitleFont);
    switch (placement) {
      case GroupedLimitRows::Placement::leading:
        c.text(QRectF(r.left(), y, metrics.groupCaptionWidth, rowH), row.caption, metrics.groupTitleFont,
               c.color(WidgetColor::secondary));
        tilesRect.setLeft(r.left() + metrics.groupCaptionWidth + spacing);
        break;
      case GroupedLimitRows::Placement::above:
        c.text(QRectF(r.left(), y, r.width(), captionH), row.caption, metrics.groupTitleFont,
               c.color(WidgetColor::secondary));
        tilesRect.setTop(y + captionH + 3);
        break;
    }
    // Sized for at most two tiles to a row, and a lone tile keeps its half. At width 200 and
    // spacing 6 each is 97 wide and the second starts at 103; a third would start at 206, past the
    // edge.
    const double tileW = (tilesRect.width() - spacing) / 2;
    for (std::size_t i = 0; i < row.tiles.size(); ++i) {
      const auto& w = row.tiles[i];
      const QRectF tr(tilesRect.left() + static_cast<double>(i) * (tileW + spacing), tilesRect.top(), tileW,
                      tilesRect.height());
      // These tiles carry no ready link as a WidgetTileItem does, so drawTile is called directly
      // and the link is made from the tile's row.
      drawTile(c, tr, QuotaTileModel::make(w.label, w.window, c.date(), basis, style, c.language(), c.zone()));
      c.link(tr, widgetLinkURL(w.row));
    }
    y += rowH + spacing;
  }
}

void drawEmptyRows(WidgetCanvas& c, QRectF r, const std::vector<WidgetEmptyRowView>& rows, double spacing) {
  const WidgetFont titleFont = WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::medium);
  const WidgetFont noteFont = WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::semibold);
  const double lineH = WidgetCanvas::lineHeight(titleFont);
  double y = r.top();
  for (const auto& row : rows) {
    // The note may take at most half the inner width. In a row 132 wide the inner width is 120, so
    // a long note gets 60 and the title 56 after the gap of 4.
    const double noteW = std::min((r.width() - 12) / 2, WidgetCanvas::width(row.trailing, noteFont) + 1);
    const double titleW = r.width() - 12 - noteW - 4;
    // A title too long for a narrow column takes a second line rather than being cut.
    const auto lines = linesWithin(row.title, titleFont, titleW);
    // The 10 is the padding of 5 above and below that in takes off again. Rows grow with their
    // title, and the height of r is not consulted.
    const double h = lineH * double(lines.size()) + 10;
    const QRectF rr(r.left(), y, r.width(), h);
    c.fillRounded(rr, 6, c.color(WidgetColor::primary, 0.04));
    const QRectF in = rr.adjusted(6, 5, -6, -5);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      c.text(QRectF(in.left(), in.top() + lineH * double(i), titleW, lineH), lines[i], titleFont,
             c.color(WidgetColor::secondary));
    }
    c.text(QRectF(in.right() - noteW, in.top(), noteW, lineH), row.trailing, noteFont, c.color(row.trailingColor),
           Qt::AlignRight);
    c.link(rr, row.linkURL);
    y += h + spacing;
  }
}

}  // namespace brelt
