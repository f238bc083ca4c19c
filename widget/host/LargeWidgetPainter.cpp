/*
 * Paints the large widget as a header strip above a vertical stack of provider sections. It works
 * in two passes: sectionNaturalHeight estimates what each section needs, AdaptiveWidgetVStack
 * turns those heights and the flex weights into frames, and drawLargeSection paints each section
 * into its frame. Both functions switch over the same content kinds, so a change to how one kind
 * is drawn usually needs a matching change to how it is measured.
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

double sectionNaturalHeight(const ProviderWidgetSectionView& view, UsageValueBasis basis, Date date,
                            ResolvedAppLanguage language, const TimeZone& zone) {
  const auto& m = view.metrics;
  double h = 2 * m.paddingVertical + WidgetCanvas::lineHeight(view.metrics.titleFont) + m.stackSpacing;
  // The model is built only to be measured, so its id is a throwaway.
  auto tileH = [&](const DisplayWindowSnapshot& w) {
    return tileNaturalHeight(QuotaTileModel::make("x", w, date, basis, view.tileStyle, language, zone));
  };
  switch (view.content) {
    case CardContentKind::groupedRows:
      // The first window stands for the whole group's height; a group without windows adds only
      // the spacing.
      for (const auto& g : view.groups)
        h += (g.windows.empty() ? 0 : tileH(g.windows.front().window)) + m.groupedSpacing;
      break;
    case CardContentKind::focusTiles:
      for (const auto& t : view.tiles) h += tileH(t.window) + 10;
      break;
    case CardContentKind::tileGrid:
      // The left tile stands for its pair, and five tiles count as three rows. A gap is added
      // after each row, the last one included, so three rows at a spacing of 6 add 18.
      for (const auto& row : tileRows(view.tiles)) h += tileH(row.front().window) + m.gridSpacing;
      break;
    case CardContentKind::googleMessage:
      h += 20;
      break;
    case CardContentKind::placeholder:
      h += static_cast<double>(view.emptyRows.size()) * 24;
      break;
  }
  return h;
}

void drawLargeSection(WidgetCanvas& c, QRectF r, const ProviderWidgetSectionView& view, ProviderColorStyle style,
                      UsageValueBasis basis) {
  const auto& m = view.metrics;
  c.cardBackground(r, view.header.section.provider, style);
  const QRectF in = r.adjusted(m.paddingHorizontal, m.paddingVertical, -m.paddingHorizontal, -m.paddingVertical);
  const double headerH = WidgetCanvas::lineHeight(m.titleFont);
  drawCardHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), view.header);
  // A frame shorter than the header and its gap leaves a body of zero height, not a negative one.
  const QRectF body(in.left(), in.top() + headerH + m.stackSpacing, in.width(),
                    std::max(0.0, in.height() - headerH - m.stackSpacing));
  switch (view.content) {
    case CardContentKind::groupedRows:
      drawGroupedRows(c, body, view.groups, basis, view.tileStyle, m.groupedPlacement, m.groupedSpacing);
      break;
    case CardContentKind::focusTiles:
      drawTileList(c, body, view.tiles, basis, QuotaTileStyle::largeFocus, 10);
      break;
    case CardContentKind::tileGrid:
      drawTileGrid(c, body, view.tiles, basis, view.tileStyle, m.gridSpacing);
      break;
    case CardContentKind::googleMessage:
      c.text(QRectF(body.left(), body.top() + 4, body.width(), 14), view.messageText,
             WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::regular), c.color(WidgetColor::secondary));
      c.link(body, view.messageURL);
      break;
    case CardContentKind::placeholder:
      drawEmptyRows(c, body, view.emptyRows, 4);
      break;
  }
}

}  // namespace

void drawLarge(WidgetCanvas& c, QRectF bounds, const OrvumWidgetEntry& entry) {
  const auto layout = LargeWidgetLayout::make(entry, c.zone());
  const QRectF in = bounds.adjusted(12, 11, -12, -11);
  const double headerH = 22;
  drawWidgetHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), layout.header.basis,
                   layout.header.updatedSummary, true);
  const QRectF body(in.left(), in.top() + headerH + layout.outerSpacing, in.width(),
                    in.height() - headerH - layout.outerSpacing);
  const auto basis = entry.snapshot.usageValueBasis();
  std::vector<AdaptiveWidgetVStack::Child> children;
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    const auto& view = layout.sections[i];
    // The argument is ignored because the height follows from the content alone. The callback
    // holds references to the layout, the entry and the canvas, so it must not be kept beyond this
    // function.
    children.push_back({[&view, basis, &c, &entry](double) {
                          return sectionNaturalHeight(view, basis, entry.date, c.language(), c.zone());
                        },
                        layout.flexWeights[i]});
  }
  const AdaptiveWidgetVStack stack{layout.sectionSpacing};
  const auto frames = stack.placeSubviews({body.left(), body.top(), body.width(), body.height()}, children);
  // Frames are matched to sections by index, in the order in which the children were added.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    drawLargeSection(c, QRectF(frames[i].x, frames[i].y, frames[i].width, frames[i].height), layout.sections[i],
                     entry.snapshot.providerColorStyle(), basis);
  }
}

}  // namespace brelt
