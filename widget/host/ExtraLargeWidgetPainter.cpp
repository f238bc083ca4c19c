/*
 * Paints the extra large widget as a header strip above equally wide provider columns. The layout
 * has already settled the texts and the kind of body; the code here measures, picks the candidates
 * that fit and places them. Each column is filled from the top down with a running y, from the
 * name line to the account line, and the body gets the height that remains. Columns are matched to
 * the snapshot's providers by index, so both must keep the same order.
 */
#include <QFontMetricsF>
#include <algorithm>
#include <vector>

#include "app/menubar/qt/QtString.h"
#include "app/menubar/qt/ReadableColor.h"
#include "widget/RefreshUsageIntent.h"
#include "widget/SmallWidget.h"
#include "widget/host/QuotaTilePainter.h"
#include "widget/host/WidgetFamilyPainters.h"
#include "widget/host/WidgetHeaderPainter.h"

namespace brelt {

namespace {

void drawExtraLargeColumn(WidgetCanvas& c, QRectF r, const ExtraLargeProviderColumn& column,
                          const ProviderSnapshotSection& section, ProviderColorStyle style, UsageValueBasis basis) {
  const auto& m = column.metrics;
  c.cardBackground(r, section.provider, style);
  const QRectF in = r.adjusted(m.paddingHorizontal, 10, -m.paddingHorizontal, -10);
  const double nameH = WidgetCanvas::lineHeight(m.nameFont);
  const WidgetFont planFont = sysFont(m.planFontSize, WidgetFontWeight::medium);
  const auto& options = column.nameCandidates;
  // The sum has to mirror the drawing below: dot, gap of 5, name, gap of 4 and the badge. The 12
  // added to the plan label is twice the 6 passed to drawBadge, so a change to one needs the
  // other. The result is used as an index, so there must be at least one candidate.
  const auto& k = options[firstFittingIndex(options.size(), in.width(), [&](std::size_t i) {
    return m.dotSize + 5 + WidgetCanvas::width(options[i].name, m.nameFont) + 4 +
           (options[i].planLabel ? WidgetCanvas::width(*options[i].planLabel, planFont) + 12 : 0);
  })];
  c.dot(QPointF(in.left() + m.dotSize / 2, in.top() + nameH / 2), m.dotSize, section.provider);
  // The name's rectangle runs on to the right edge, under the badge; only the fit test above keeps
  // the two texts apart.
  c.text(QRectF(in.left() + m.dotSize + 5, in.top(), in.width() - m.dotSize - 5, nameH), k.name, m.nameFont,
         c.color(WidgetColor::primary));
  if (k.planLabel) {
    const double w = WidgetCanvas::width(*k.planLabel, planFont) + 12;
    drawBadge(c, in.right() - w, in.top() + nameH / 2, *k.planLabel, planFont, 6, 1.5,
              c.color(WidgetColor::secondary, 0.16), c.color(WidgetColor::secondary));
  }
  double y = in.top() + nameH + 3;
  const WidgetFont aliasFont = sysFont(9.5, WidgetFontWeight::medium);
  const double lineH = WidgetCanvas::lineHeight(aliasFont);
  double x = in.left();
  // Capped at half the width so a long alias leaves room for the badge and the trailing text: in
  // 160 points, an alias of 100 gets 80.
  const double aliasW = std::min(in.width() / 2, WidgetCanvas::width(column.accountAlias, aliasFont) + 1);
  c.text(QRectF(x, y, aliasW, lineH), column.accountAlias, aliasFont, c.color(WidgetColor::secondary));
  x += aliasW + 5;
  if (column.scopeBadge) {
    // The value drawBadge returns is taken as the badge's width, so x ends 5 past its right edge.
    x += drawBadge(c, x, y + lineH / 2, *column.scopeBadge, sysFont(8.5, WidgetFontWeight::semibold), 4.5, 0.5,
                   c.color(WidgetColor::primary, 0.08), c.color(WidgetColor::secondary)) +
         5;
  }
  if (column.trailing) {
    // The first of the forms that fits: the full one, then the shorter ones.
    std::vector<HeaderTrailingMeta> forms{*column.trailing};
    forms.insert(forms.end(), column.shorterTrailing.begin(), column.shorterTrailing.end());
    auto fontOf = [](const HeaderTrailingMeta& t) {
      return t.isNotice ? sysFont(9, WidgetFontWeight::semibold) : sysFont(9.5);
    };
    // x may already lie near or past the right edge; the clamp keeps the width from going
    // negative.
    const double w = std::max(0.0, in.right() - x - 4);
    // Each form is measured in its own font, since a notice and a time differ in size and weight.
    // The list starts with the full form, so it is never empty here.
    const auto& t = forms[firstFittingIndex(
        forms.size(), w, [&](std::size_t i) { return WidgetCanvas::width(forms[i].text, fontOf(forms[i])); })];
    c.text(QRectF(in.right() - w, y, w, lineH), t.text, fontOf(t), c.color(t.color), Qt::AlignRight);
  }
  y += lineH + 8;
  const QRectF body(in.left(), y, in.width(), std::max(0.0, in.bottom() - y));
  using Body = ExtraLargeProviderColumn::Body;
  switch (column.body) {
    case Body::groupedRows:
      drawGroupedRows(c, body, column.groups, basis, m.groupedStyle, GroupedLimitRows::Placement::above, 8);
      break;
    // The title takes its line height plus 4 off the top, and the tiles get the rest.
    case Body::singleGroup: {
      const WidgetFont tf = sysFont(m.singleGroupTitleSize, WidgetFontWeight::semibold);
      const double th = WidgetCanvas::lineHeight(tf);
      c.text(QRectF(body.left(), body.top(), body.width(), th), column.singleGroupTitle, tf,
             c.color(WidgetColor::secondary));
      drawTileList(c, body.adjusted(0, th + 4, 0, 0), column.tiles, basis, m.tileListStyle, m.tileListSpacing);
      break;
    }
    case Body::tileRows:
      drawTileGrid(c, body, column.tiles, basis, QuotaTileStyle::regular, 8);
      break;
    case Body::tileList:
      drawTileList(c, body, column.tiles, basis, m.tileListStyle, m.tileListSpacing);
      break;
    case Body::googleMessage:
      c.text(QRectF(body.left(), body.top(), body.width(), 14), column.messageText,
             WidgetFont::named(WidgetTextStyle::caption, WidgetFontWeight::regular), c.color(WidgetColor::secondary));
      // The link covers the whole body, not just the line of text.
      c.link(body, widgetServiceURL(AIProvider::google));
      break;
    case Body::emptyRows:
      drawEmptyRows(c, body, column.emptyRows, 5);
      break;
  }
}

}  // namespace

void drawExtraLarge(WidgetCanvas& c, QRectF bounds, const OrvumWidgetEntry& entry) {
  const auto layout = ExtraLargeWidgetLayout::make(entry, c.zone());
  const QRectF in = bounds.adjusted(14, 12, -14, -12);
  const double headerH = 22;
  drawWidgetHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), layout.header.basis,
                   layout.header.updatedSummary, true);
  const QRectF body(in.left(), in.top() + headerH + 9, in.width(), in.height() - headerH - 9);
  // Must come before the width is worked out, which divides by the number of columns.
  if (layout.columns.empty()) return;
  const auto n = static_cast<double>(layout.columns.size());
  // n columns have n - 1 gaps of 10: a body of 620 with three columns gives (620 - 20) / 3 = 200,
  // placed at offsets 0, 210 and 420.
  const double w = (body.width() - 10 * (n - 1)) / n;
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    drawExtraLargeColumn(c, QRectF(body.left() + static_cast<double>(i) * (w + 10), body.top(), w, body.height()),
                         layout.columns[i], entry.snapshot.providers[i], entry.snapshot.providerColorStyle(),
                         entry.snapshot.usageValueBasis());
  }
}

}  // namespace brelt
