/*
 * Paints the medium widget in one of two forms below its header strip: a single card across the
 * full width when the layout supplies one, otherwise equally wide provider columns. The single
 * card hands its tiles and rows to shared painters and sets a link of its own only for a message
 * or a placeholder. A column links its whole area and draws its rows itself, moving a running y
 * downwards. Columns take their provider from the snapshot by index, so the layout must keep the
 * snapshot's order.
 */
#include <QFontMetricsF>
#include <algorithm>

#include "app/menubar/qt/QtString.h"
#include "app/menubar/qt/ReadableColor.h"
#include "widget/RefreshUsageIntent.h"
#include "widget/SmallWidget.h"
#include "widget/host/QuotaTilePainter.h"
#include "widget/host/WidgetFamilyPainters.h"
#include "widget/host/WidgetHeaderPainter.h"

namespace brelt {

namespace {

void drawSingleMediumCard(WidgetCanvas& c, QRectF r, const SingleProviderMediumCard& card, ProviderColorStyle style,
                          UsageValueBasis basis, MenuBarAntigravityGroups) {
  c.cardBackground(r, card.header.section.provider, style);
  const QRectF in = r.adjusted(10, card.verticalPadding, -10, -card.verticalPadding);
  const double headerH = WidgetCanvas::lineHeight(card.header.titleFont);
  drawCardHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), card.header);
  const QRectF body(in.left(), in.top() + headerH + card.stackSpacing, in.width(),
                    in.height() - headerH - card.stackSpacing);
  switch (card.content) {
    case CardContentKind::groupedRows:
      drawGroupedRows(c, body, card.groups, basis, card.tileStyle, GroupedLimitRows::Placement::leading,
                      card.contentSpacing);
      break;
    // Both kinds share the grid here; the medium card has no separate focus list.
    case CardContentKind::tileGrid:
    case CardContentKind::focusTiles:
      drawTileGrid(c, body, card.tiles, basis, card.tileStyle, card.contentSpacing);
      break;
    case CardContentKind::googleMessage:
      c.text(QRectF(body.left(), body.top(), body.width(), WidgetCanvas::lineHeight(sysFont(10))), card.primaryText,
             WidgetFont::named(WidgetTextStyle::caption, WidgetFontWeight::regular), c.color(WidgetColor::secondary));
      c.link(body, card.linkURL);
      break;
    case CardContentKind::placeholder:
      // Both texts get the same rectangle; the second is aligned right to stay clear of the first.
      c.text(body, card.primaryText, WidgetFont::named(WidgetTextStyle::callout, WidgetFontWeight::semibold),
             c.color(WidgetColor::secondary));
      c.text(body, card.secondaryText, WidgetFont::named(WidgetTextStyle::caption, WidgetFontWeight::regular),
             c.color(WidgetColor::secondary), Qt::AlignRight);
      c.link(body, card.linkURL);
      break;
  }
}

void drawMediumColumn(WidgetCanvas& c, QRectF r, const MediumProviderCard& card, AIProvider provider,
                      ProviderColorStyle style) {
  c.cardBackground(r, provider, style);
  c.link(r, card.linkURL);
  const bool compact = card.isCompactColumn;
  const QRectF in = r.adjusted(compact ? 8 : 10, 7, compact ? -8 : -10, -7);
  const WidgetFont nameFont = sysFont(compact ? 12 : 12.5, WidgetFontWeight::bold);
  const WidgetFont planFont = sysFont(9, WidgetFontWeight::medium);
  const double dot = compact ? 6.5 : 7.5;
  const double headerH = WidgetCanvas::lineHeight(nameFont);
  const auto& options = card.headerCandidates;
  // Mirrors the drawing below, where the 10 is twice the 5 passed to drawBadge. In a compact
  // column a name of 50 and a plan label of 30 need 6.5 + 4.5 + 50 + 2 + 40 = 103, so an inner
  // width of 100 moves on to the next candidate. There must be at least one.
  const auto& k = options[firstFittingIndex(options.size(), in.width(), [&](std::size_t i) {
    return dot + 4.5 + WidgetCanvas::width(options[i].name, nameFont) + 2 +
           (options[i].planLabel ? WidgetCanvas::width(*options[i].planLabel, planFont) + 10 : 0);
  })];
  c.dot(QPointF(in.left() + dot / 2, in.top() + headerH / 2), dot, provider);
  c.text(QRectF(in.left() + dot + 4.5, in.top(), in.width() - dot - 4.5, headerH), k.name, nameFont,
         c.color(WidgetColor::primary));
  // The mark and the plan badge share the right end of the line, so a warning replaces the badge
  // even when the chosen candidate has a plan label.
  if (card.showsWarningMark) {
    c.text(QRectF(in.left(), in.top(), in.width(), headerH), "!", sysFont(9, WidgetFontWeight::bold),
           c.color(WidgetColor::orange), Qt::AlignRight);
  } else if (k.planLabel) {
    const double w = WidgetCanvas::width(*k.planLabel, planFont) + 10;
    drawBadge(c, in.right() - w, in.top() + headerH / 2, *k.planLabel, planFont, 5, 1,
              c.color(WidgetColor::secondary, 0.16), c.color(WidgetColor::secondary));
  }
  double y = in.top() + headerH + (compact ? 7 : 8);
  if (card.rows.empty()) {
    c.text(QRectF(in.left(), y, in.width(), 14), card.emptyTitle,
           WidgetFont::named(WidgetTextStyle::caption, WidgetFontWeight::semibold), c.color(WidgetColor::secondary));
    c.text(QRectF(in.left(), y + 17, in.width(), 12), card.emptyDetail, sysFont(9), c.color(WidgetColor::secondary));
    return;
  }
  // With two or more rows, each puts its label and value on one line to save height; a lone row
  // stacks value, bar and label.
  const bool two = card.rows.size() >= 2;
  for (const auto& row : card.rows) {
    const WidgetFont labelFont = sysFont(two ? (compact ? 9.5 : 10.5) : 10, WidgetFontWeight::medium);
    const double valueH = WidgetCanvas::lineHeight(row.valueFont);
    if (two) {
      // The value is measured first and keeps its full width; the label gets what is left, less a
      // gap of 2.
      const double valueW = WidgetCanvas::width(row.valueText, row.valueFont) + 1;
      drawValue(c, QRectF(in.right() - valueW, y, valueW, valueH), row.valueText, row.status, row.valueFont);
      c.text(QRectF(in.left(), y, in.width() - valueW - 2, valueH), row.label, labelFont,
             c.color(WidgetColor::secondary));
      y += valueH + 2.5;
    } else {
      drawValue(c, QRectF(in.left(), y, in.width(), valueH), row.valueText, row.status, row.valueFont, Qt::AlignLeft);
      y += valueH + 4;
    }
    // A row without a bar takes no height for it, so the next parts move up. In a compact column
    // with several rows, a value height of 12 gives 12 + 2.5, then 4.5 + 2.5 for the bar and 7
    // below: 29 in all without a footnote.
    if (row.bar) {
      const double h = two ? 4.5 : 5;
      c.bar(QRectF(in.left(), y, in.width(), h), *row.bar);
      y += h + (two ? 2.5 : 4);
    }
    if (!two) {
      c.text(QRectF(in.left(), y, in.width(), 13), row.label, labelFont, c.color(WidgetColor::secondary));
      y += 13 + 4;
    }
    if (row.footnote) {
      c.text(QRectF(in.left(), y, in.width(), 11), *row.footnote, sysFont(8.5), c.color(WidgetColor::secondary));
      y += 11;
    }
    // y is not compared with the card's bottom edge, so the layout has to supply no more rows than
    // the card can hold.
    y += compact ? 7 : 8;
  }
}

}  // namespace

void drawMedium(WidgetCanvas& c, QRectF bounds, const OrvumWidgetEntry& entry) {
  const auto layout = MediumWidgetLayout::make(entry, c.zone());
  const QRectF in = bounds.adjusted(12, 10, -12, -10);
  const double headerH = 20;
  drawWidgetHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), entry.snapshot.usageValueBasis(),
                   layout.summary, false);
  const QRectF body(in.left(), in.top() + headerH + 6, in.width(), in.height() - headerH - 6);
  const auto style = entry.snapshot.providerColorStyle();
  // A single card takes the whole body, and the return keeps the columns from being painted over
  // it.
  if (layout.singleCard) {
    drawSingleMediumCard(c, body, *layout.singleCard, style, entry.snapshot.usageValueBasis(),
                         entry.snapshot.antigravityDisplayGroups());
    return;
  }
  const auto n = static_cast<double>(layout.columns.size());
  // Has to stay ahead of the division by n below.
  if (layout.columns.empty()) return;
  // The gaps come off before the split: a body of 328 with two columns and a spacing of 8 gives
  // 160 each, at offsets 0 and 168.
  const double w = (body.width() - layout.columnSpacing * (n - 1)) / n;
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    drawMediumColumn(
        c, QRectF(body.left() + static_cast<double>(i) * (w + layout.columnSpacing), body.top(), w, body.height()),
        layout.columns[i], entry.snapshot.providers[i].provider, style);
  }
}

}  // namespace brelt
