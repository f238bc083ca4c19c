/*
 * Draws the marks, buttons, badges and header lines shared by the widget families. Each header
 * line is filled from the left by an x cursor, while the refresh button or trailing text is set
 * against the right edge. drawBadge() returns its width so that callers can advance their cursor,
 * and drawRefreshButton() also records its area and help text in the canvas's paint result.
 */
#include "widget/host/WidgetHeaderPainter.h"

#include <QFontMetricsF>
#include <algorithm>

#include "app/menubar/qt/QtString.h"
#include "app/menubar/qt/ReadableColor.h"
#include "widget/RefreshUsageIntent.h"
#include "widget/SmallWidget.h"

namespace brelt {

void drawAppMark(WidgetCanvas& c, QRectF r) {
  const QColor mark = WidgetCanvas::rgba(widgetAppMarkColor(c.fullColor()));
  c.fillRounded(r, r.width() * 0.25, mark);
  // The mark's own colour is passed as the ground, so the letter's contrast is judged against the
  // mark and not the surface around it.
  c.text(r, "B", sysFont(r.height() * 0.7, WidgetFontWeight::bold), QColor(255, 255, 255), Qt::AlignHCenter, mark);
}

void drawRefreshButton(WidgetCanvas& c, QPointF center, double diameter) {
  const QRectF r(center.x() - diameter / 2, center.y() - diameter / 2, diameter, diameter);
  c.p().setPen(Qt::NoPen);
  c.p().setBrush(c.color(WidgetColor::primary, 0.1));
  c.p().drawEllipse(r);
  c.text(r, "↻", sysFont(diameter / 2, WidgetFontWeight::semibold), c.color(WidgetColor::primary), Qt::AlignHCenter);
  // The hit area is the square around the circle, corners included. The result holds a single
  // button, so a second call would replace the first.
  c.result().refreshButton = r;
  c.result().refreshHelp = refreshButtonHelp(c.language());
}

double drawBadge(WidgetCanvas& c, double x, double centerY, const std::string& text, const WidgetFont& f, double padH,
                 double padV, QColor fill, QColor ink, std::optional<QColor> behind) {
  // Padding counts on both sides: a text of 30 with padH 5 gives a capsule of 40. The returned
  // width leaves out any gap after the badge, which callers add themselves.
  const double w = WidgetCanvas::width(text, f) + 2 * padH;
  const double h = WidgetCanvas::lineHeight(f) + 2 * padV;
  const QRectF r(x, centerY - h / 2, w, h);
  c.capsule(r, fill);
  // The fill may be translucent, so the ink is matched to the fill blended over what lies behind
  // it.
  c.text(r, text, f, ink, Qt::AlignHCenter, ReadableColor::composite(fill, behind.value_or(c.surface())));
  return w;
}

// Places the mark, title and optional badge from the left, then the refresh button and texts from
// the right. The left side must be finished first, because placeRight() reads the final x to know
// how much room remains.
void drawWidgetHeader(WidgetCanvas& c, QRectF r, UsageValueBasis basis,
                      const std::optional<WidgetUpdatedSummary>& summary, bool large) {
  const double mark = large ? LargeWidgetHeader::appMarkSize : MediumWidgetLayout::appMarkSize;
  const double spacing = large ? LargeWidgetHeader::spacing : 5;
  const double cy = r.center().y();
  double x = r.left();
  drawAppMark(c, QRectF(x, cy - mark / 2, mark, mark));
  x += mark + spacing;
  const WidgetFont title = large ? WidgetFont::named(WidgetTextStyle::subheadline, WidgetFontWeight::bold)
                                 : sysFont(13, WidgetFontWeight::bold);
  const double titleWidth = WidgetCanvas::width(kWidgetTitle, title);
  c.text(QRectF(x, r.top(), titleWidth + 1, r.height()), kWidgetTitle, title, c.color(WidgetColor::primary));
  x += titleWidth + spacing;
  if (showsBasisBadge(basis)) {
    const double size = large ? LargeWidgetHeader::badgeFontSize : MediumWidgetLayout::badgeFontSize;
    x += drawBadge(c, x, cy, basisBadgeText(c.language()), sysFont(size, WidgetFontWeight::semibold), 5, 1.5,
                   c.color(WidgetColor::primary, 0.1), c.color(WidgetColor::secondary)) +
         spacing;
  }
  const double diameter = large ? LargeWidgetHeader::refreshDiameter : MediumWidgetLayout::refreshDiameter;
  double right = r.right() - diameter;
  drawRefreshButton(c, QPointF(right + diameter / 2, cy), diameter);
  right -= spacing;
  const WidgetFont small =
      large ? WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::regular) : sysFont(9.5);
  // Sets a text against the `right` cursor and moves the cursor left past it, so the first call
  // ends up rightmost. With right at 200 and x at 150, a text of 60 is cut to 200 - 150 - 4 = 46;
  // with a spacing of 5 the cursor goes to 149, and a further text gets width 0.
  auto placeRight = [&](const std::string& text, QColor ink) {
    const double w = std::min(WidgetCanvas::width(text, small) + 1, std::max(0.0, right - x - 4));
    c.text(QRectF(right - w, r.top(), w, r.height()), text, small, ink, Qt::AlignRight);
    right -= w + spacing;
  };
  // In the large header the calls run from right to left, so it reads summary, dot, refresh text.
  // The medium header has room for one text: the summary if there is one, else the refresh text.
  if (large || !summary) placeRight(refreshAllText(c.language()), c.color(WidgetColor::secondary));
  if (summary) {
    if (large) placeRight("·", c.color(WidgetColor::tertiary));
    placeRight(summary->text, c.color(summary->isDelayed ? WidgetColor::orange : WidgetColor::secondary));
  }
}

// Measures each candidate as a complete row, picks one, then draws it with the same fonts and
// gaps.
void drawCardHeader(WidgetCanvas& c, QRectF r, const ProviderCardHeader& header) {
  const auto candidates = header.candidates(c.language(), c.zone());
  const WidgetFont planFont = sysFont(header.planFontSize, WidgetFontWeight::medium);
  const WidgetFont aliasFont = WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::regular);
  const WidgetFont noticeFont = sysFont(9, WidgetFontWeight::semibold);
  const WidgetFont timeFont = sysFont(9);
  auto trailingFont = [&](const HeaderTrailingMeta& m) { return m.isNotice ? noticeFont : timeFont; };
  // Has to mirror the drawing steps below. A gap or padding changed in one place only would make
  // the choice disagree with what is drawn.
  auto rowWidth = [&](const ProviderCardHeader::Candidate& k) {
    double w = header.dotSize + 5 + WidgetCanvas::width(k.name, header.titleFont);
    // The 10 is the capsule's padding of 5 on either side; without a capsule the label is drawn
    // with no padding.
    if (k.planLabel) w += 5 + WidgetCanvas::width(*k.planLabel, planFont) + (header.showsPlanCapsule ? 10 : 0);
    if (k.accountAlias) w += 5 + WidgetCanvas::width(*k.accountAlias, aliasFont);
    // The gap before the trailing text is counted even when there is none, so a row keeps some
    // space at its right end.
    w += 4 + 5;
    if (k.trailing) w += WidgetCanvas::width(k.trailing->text, trailingFont(*k.trailing));
    return w;
  };
  // `k` refers into `candidates`, which must hold at least one entry and stay unchanged while the
  // row is drawn.
  const auto& k = candidates[firstFittingIndex(candidates.size(), r.width(),
                                               [&](std::size_t i) { return rowWidth(candidates[i]); })];
  const double cy = r.center().y();
  double x = r.left();
  c.dot(QPointF(x + header.dotSize / 2, cy), header.dotSize, header.section.provider);
  x += header.dotSize + 5;
  const double nameW = WidgetCanvas::width(k.name, header.titleFont) + 1;
  c.text(QRectF(x, r.top(), nameW, r.height()), k.name, header.titleFont, c.color(WidgetColor::primary));
  x += nameW + 5;
  if (k.planLabel) {
    const double padH = header.showsPlanCapsule ? 5 : 0;
    // The plain label goes through drawBadge() too, with zero padding and the clear colour as
    // fill, so both styles advance x in the same way.
    x += drawBadge(c, x, cy, *k.planLabel, planFont, padH, header.showsPlanCapsule ? 1 : 0,
                   header.showsPlanCapsule ? c.color(WidgetColor::secondary, 0.16) : c.color(WidgetColor::clear),
                   c.color(WidgetColor::secondary)) +
         5;
  }
  if (k.accountAlias) {
    const double w = WidgetCanvas::width(*k.accountAlias, aliasFont) + 1;
    c.text(QRectF(x, r.top(), w, r.height()), *k.accountAlias, aliasFont, c.color(WidgetColor::secondary));
    x += w + 5;
  }
  if (k.trailing) {
    // Takes its measured width or the room left, whichever is smaller, keeping 4 clear of the left
    // part. If that part already fills the row, the width is 0 and not negative.
    const double w = std::max(
        0.0, std::min(r.right() - x - 4, WidgetCanvas::width(k.trailing->text, trailingFont(*k.trailing)) + 1));
    c.text(QRectF(r.right() - w, r.top(), w, r.height()), k.trailing->text, trailingFont(*k.trailing),
           c.color(k.trailing->color), Qt::AlignRight);
  }
}

}  // namespace brelt
