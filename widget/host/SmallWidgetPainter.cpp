/*
 * Draws the small widget's content: a top bar, then one of four layouts picked from the number of
 * limit lines alone. The view-models supply texts, colours and bar values, while this code
 * measures and places them on the canvas. Control runs from drawSmall through the top bar into a
 * case of the switch, which moves a y cursor down by block or line. Texts that may be too wide
 * come as several forms, and firstFittingIndex picks one by measured width.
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

// Lays the bar out from both ends: x grows from the left past the title or mark, the refresh
// button is pinned to the right edge, and the notice or time gets what is left between them. A
// null `line` leads to the application's mark instead of a limit's title.
void drawSmallTopBar(WidgetCanvas& c, QRectF r, const SmallUsageWidget& widget, const SmallLimitLine* line) {
  const SmallTopBar bar = SmallTopBar::make(widget, line, c.zone());
  const double cy = r.center().y();
  double x = r.left();
  if (line && bar.lineTitle) {
    c.dot(QPointF(x + 4, cy), 8, line->section.provider);
    x += 12;
    const WidgetFont tf = sysFont(13, WidgetFontWeight::bold);
    // The title may take at most half the bar, so the time beside it keeps some room. The extra 1
    // leaves slack, since text() elides whatever is wider than its rectangle.
    const double w = std::min(r.width() / 2, WidgetCanvas::width(*bar.lineTitle, tf) + 1);
    c.text(QRectF(x, r.top(), w, r.height()), *bar.lineTitle, tf, c.color(WidgetColor::primary));
    x += w + 2;
  } else {
    drawAppMark(c, QRectF(x, cy - 7.5, 15, 15));
    x += 19;
    // The badge stands in for the widget title, so only one of the two uses up width here.
    if (bar.showsBasisBadge) {
      x += drawBadge(c, x, cy, basisBadgeText(c.language()), sysFont(8.5, WidgetFontWeight::semibold), 5, 1.5,
                     c.color(WidgetColor::primary, 0.1), c.color(WidgetColor::secondary)) +
           2;
    } else {
      const WidgetFont tf = sysFont(11, WidgetFontWeight::bold);
      c.text(QRectF(x, r.top(), WidgetCanvas::width(kWidgetTitle, tf) + 1, r.height()), kWidgetTitle, tf,
             c.color(WidgetColor::primary));
      x += WidgetCanvas::width(kWidgetTitle, tf) + 3;
    }
  }
  const double d = SmallUsageWidget::refreshDiameter;
  drawRefreshButton(c, QPointF(r.right() - d / 2, cy), d);
  // With r.right() at 150, d at 20 and x at 90, the width is 150 - 20 - 4 - 90 = 36. The clamp
  // keeps it from going negative when the left part has used up the bar.
  const QRectF trailing(x, r.top(), std::max(0.0, r.right() - d - 4 - x), r.height());
  if (bar.notice) {
    c.text(trailing, *bar.notice, sysFont(9, WidgetFontWeight::semibold), c.color(WidgetColor::orange), Qt::AlignRight);
  } else if (!bar.timeCandidates.empty()) {
    const auto& options = bar.timeCandidates;
    const WidgetFont lf = sysFont(9.5);
    // The result indexes `options` directly, which is why the branch requires a non-empty list. A
    // notice takes precedence, and then the time is not drawn at all.
    const auto pick = firstFittingIndex(options.size(), trailing.width(),
                                        [&](std::size_t i) { return WidgetCanvas::width(options[i], lf); });
    c.text(trailing, options[pick], lf, c.color(bar.timeColor), Qt::AlignRight);
  }
}

void drawSmallValueCell(WidgetCanvas& c, QRectF r, const SmallValue& value, Qt::Alignment align) {
  // The first form that fits the cell whole: the text, else its shorter forms.
  std::vector<std::string> forms{value.text};
  // The full text goes first because the search takes forms in order. It also means `forms` holds
  // at least one entry, so the index below has something to point at.
  forms.insert(forms.end(), value.shorter.begin(), value.shorter.end());
  const bool warning = windowValueShowsWarning(value.status, c.fullColor());
  const auto& text = forms[firstFittingIndex(forms.size(), r.width(), [&](std::size_t i) {
    // The warning sign counts towards the width, so a form that would fit only without its sign is
    // passed over for a shorter one.
    return WidgetCanvas::width(warning ? "⚠ " + forms[i] : forms[i], value.font);
  })];
  if (value.status) {
    drawValue(c, r, text, *value.status, value.font, align);
  } else {
    c.text(r, text, value.font, c.color(value.color), align);
  }
}

}  // namespace

void drawSmall(WidgetCanvas& c, QRectF bounds, const OrvumWidgetEntry& entry) {
  const SmallUsageWidget widget{entry};
  const auto lines = widget.lines();
  const auto basis = entry.snapshot.usageValueBasis();
  // A margin of 12 on each side: bounds of 170 by 170 leave 146 by 146 for the content.
  const QRectF in = bounds.adjusted(12, 12, -12, -12);
  // Set ahead of the switch because the cases return early; linkAt() falls back on this link when
  // no region is hit.
  c.result().widgetURL = widget.widgetLink();
  const double barH = 20;
  switch (SmallUsageWidget::layoutKind(lines.size())) {
    case SmallLayoutKind::empty:
      drawSmallTopBar(c, QRectF(in.left(), in.top(), in.width(), barH), widget, nullptr);
      return;
    case SmallLayoutKind::single: {
      // Only this layout hands its line to the top bar, so the bar can carry the limit's dot and
      // title. The others pass null, as no single line stands for the whole widget.
      drawSmallTopBar(c, QRectF(in.left(), in.top(), in.width(), barH), widget, &lines[0]);
      const auto blocks = smallSingleBlocks(lines[0], entry.date, basis, c.language(), c.zone());
      if (blocks.empty()) {
        const auto check = SmallNeedsCheck::make(lines[0].section.authNotice, c.language());
        c.text(QRectF(in.left(), in.top() + barH, in.width(), in.height() - barH), check.text,
               sysFont(12, WidgetFontWeight::semibold), c.color(check.color));
        return;
      }
      // Each block gets an equal share of the height below the bar; the empty case has returned
      // above, so the divisor is not zero. With 146 of inner height and two blocks, the share is
      // (146 - 20) / 2 = 63, and the blocks start 26 and 89 below the inner top.
      const double blockH = (in.height() - barH) / static_cast<double>(blocks.size());
      double y = in.top() + barH + 6;
      for (const auto& block : blocks) {
        const double valueH = WidgetCanvas::lineHeight(block.valueFont);
        // The value is measured first and the label gets the rest of the row, so a long label is
        // elided before the value loses any width.
        const double valueW = WidgetCanvas::width(block.valueText, block.valueFont) + 1;
        drawValue(c, QRectF(in.right() - valueW, y, valueW, valueH), block.valueText, block.status, block.valueFont);
        c.text(QRectF(in.left(), y, in.width() - valueW - 2, valueH), block.label,
               sysFont(11, WidgetFontWeight::semibold), c.color(WidgetColor::primary));
        // A second cursor for the parts under the value. Without a bar the reset text moves up by
        // 8, while the next block stays in place because y advances by the fixed share.
        double by = y + valueH + 3;
        if (block.bar) {
          c.bar(QRectF(in.left(), by, in.width(), 5), *block.bar);
          by += 8;
        }
        if (block.resetText)
          c.text(QRectF(in.left(), by, in.width(), 12), *block.resetText, sysFont(9), c.color(WidgetColor::secondary));
        y += blockH;
      }
      return;
    }
    case SmallLayoutKind::pair: {
      drawSmallTopBar(c, QRectF(in.left(), in.top(), in.width(), barH), widget, nullptr);
      double y = in.top() + barH + 6;
      for (const auto& line : lines) {
        c.dot(QPointF(in.left() + 3.5, y + 7), 7, line.section.provider);
        c.text(QRectF(in.left() + 11, y, in.width() - 11, 14), line.title(), sysFont(11.5, WidgetFontWeight::bold),
               c.color(WidgetColor::primary));
        if (line.section.authNotice || line.section.isRefreshDelayed()) {
          c.text(QRectF(in.left(), y, in.width(), 14), "!", sysFont(9, WidgetFontWeight::bold),
                 c.color(WidgetColor::orange), Qt::AlignRight);
        }
        y += 18;
        // A line without a group has no windows to show, so the check text replaces both cells and
        // the loop moves on before window() is called.
        if (!line.group) {
          const auto check = SmallNeedsCheck::make(line.section.authNotice, c.language());
          c.text(QRectF(in.left(), y, in.width(), 14), check.text, sysFont(10.5, WidgetFontWeight::semibold),
                 c.color(check.color));
          y += 28;
          continue;
        }
        // Two equal cells with a gap of 8: an inner width of 146 gives 69 each, the second
        // starting 77 to the right of the first.
        const double cellW = (in.width() - 8) / 2;
        double x = in.left();
        for (WidgetLimitPeriod period : {WidgetLimitPeriod::fiveHour, WidgetLimitPeriod::weekly}) {
          const auto item = line.window(period, entry.date);
          const auto value = SmallValue::make(item, entry.date, basis, 14.5, 9.5, c.language());
          const double valueW = WidgetCanvas::width(value.text, value.font) + 1;
          const WidgetFont pf = sysFont(9, WidgetFontWeight::medium);
          const std::vector<std::string> labels{periodTitle(period, c.language()),
                                                periodShortTitle(period, c.language())};
          // The label competes for what the value leaves over. With a cell of 69 and a value of
          // 30, a label may measure up to 38 and is drawn in 39. The count 2 must match the size
          // of `labels`.
          const auto pick = firstFittingIndex(2, cellW - valueW - 1,
                                              [&](std::size_t i) { return WidgetCanvas::width(labels[i], pf); });
          c.text(QRectF(x, y, cellW - valueW, 18), labels[pick], pf, c.color(WidgetColor::secondary));
          drawSmallValueCell(c, QRectF(x + cellW - valueW, y, valueW, 18), value, Qt::AlignRight);
          if (auto bar = smallBar(item, entry.date, basis)) c.bar(QRectF(x, y + 20.5, cellW, 4), *bar);
          x += cellW + 8;
        }
        // 24.5 is the end of the bar (20.5 + 4) and 9 the gap to the next line. The step is the
        // same when a bar is absent, so the spacing does not depend on the data.
        y += 24.5 + 9;
      }
      return;
    }
    case SmallLayoutKind::table: {
      drawSmallTopBar(c, QRectF(in.left(), in.top(), in.width(), barH), widget, nullptr);
      const auto metrics = SmallTableMetrics::forLines(lines.size());
      const double vw = SmallUsageWidget::tableValueWidth;
      double y = in.top() + barH + 5;
      const WidgetFont hf = sysFont(8.5, WidgetFontWeight::medium);
      // Both headings are placed from the right edge, using the same column positions as the cells
      // below. With vw at 40 and the right edge at 158, the columns start at 74 and 118; a change
      // here must be made in the rows too.
      c.text(QRectF(in.right() - 2 * vw - 4, y, vw, 11), periodTitle(WidgetLimitPeriod::fiveHour, c.language()), hf,
             c.color(WidgetColor::secondary), Qt::AlignRight);
      c.text(QRectF(in.right() - vw, y, vw, 11), periodTitle(WidgetLimitPeriod::weekly, c.language()), hf,
             c.color(WidgetColor::secondary), Qt::AlignRight);
      y += 11 + metrics.rowSpacing;
      for (const auto& line : lines) {
        // The bold numeric font sets the row height for the title, dot and values alike, so they
        // share one vertical centre.
        const double rowH = WidgetCanvas::lineHeight(sysFont(metrics.numericSize, WidgetFontWeight::bold));
        c.dot(QPointF(in.left() + 3, y + rowH / 2), 6, line.section.provider);
        // Starts 10 in, past the dot, and ends 4 before the first value column, where a longer
        // title is elided.
        c.text(QRectF(in.left() + 10, y, in.width() - 10 - 2 * vw - 8, rowH), line.title(),
               sysFont(metrics.titleSize, WidgetFontWeight::semibold), c.color(WidgetColor::primary));
        if (!line.group) {
          const auto check = SmallNeedsCheck::make(line.section.authNotice, c.language());
          // Spans both value columns and the gap between them, since there are no separate values
          // to align.
          c.text(QRectF(in.right() - 2 * vw - 4, y, 2 * vw + 4, rowH), check.text,
                 sysFont(9, WidgetFontWeight::semibold), c.color(check.color), Qt::AlignRight);
        } else {
          double x = in.right() - 2 * vw - 4;
          for (WidgetLimitPeriod period : {WidgetLimitPeriod::fiveHour, WidgetLimitPeriod::weekly}) {
            const auto item = line.window(period, entry.date);
            drawSmallValueCell(c, QRectF(x, y, vw, rowH),
                               SmallValue::make(item, entry.date, basis, metrics.numericSize, 8.5, c.language()),
                               Qt::AlignRight);
            if (auto bar = smallBar(item, entry.date, basis)) c.bar(QRectF(x, y + rowH + 2, vw, 2.5), *bar);
            x += vw + 4;
          }
        }
        // 4.5 is the room for the bar, 2 of gap plus 2.5 of height, and is kept for rows without
        // one so that the row pitch stays even.
        y += rowH + 4.5 + metrics.rowSpacing;
      }
      return;
    }
  }
}

}  // namespace brelt
