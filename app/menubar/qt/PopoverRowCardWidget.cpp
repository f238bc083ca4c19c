/*
 * Builds the popover's cards out of layouts, labels, a badge and progress bars. PopoverCardWidget
 * paints the rounded panel and turns a left click into the onTap callback; PopoverRowCardWidget
 * fills such a panel once, in its constructor, with a title line, then the hint if there is one,
 * then a block from windowRow for each window. The card data is read only while building, so
 * showing changed data takes a new widget.
 */
#include "app/menubar/qt/PopoverRowCardWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/QuotaProgressBarWidget.h"
#include "app/menubar/qt/ScopeBadgeWidget.h"

namespace brelt {

using MenuBarPalette::qstring;
using MenuBarPalette::styledLabel;
using MenuBarPalette::TextStyle;

namespace {

// Stacks up to three lines in a box of its own: label and reset text with the value at the far
// end, the bar if there is a percent, then the previous text with the observed and source texts at
// the far end.
QWidget* windowRow(const PopoverWindowProgressRow& row, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);

  auto* first = new QHBoxLayout();
  first->setSpacing(6);
  if (row.windowLabel) {
    first->addWidget(
        styledLabel(qstring(*row.windowLabel), TextStyle::caption, QFont::Medium, MenuBarColor::secondary, box));
  }
  if (row.resetText) {
    first->addWidget(
        styledLabel(qstring(*row.resetText), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, box));
  }
  // The stretch is added whether or not the optional texts are, so the value keeps to the far end
  // even when it stands alone.
  first->addStretch(1);
  first->addWidget(styledLabel(qstring(row.valueText), TextStyle::callout, QFont::DemiBold, row.valueColor, box, true));
  column->addLayout(first);

  if (row.barPercent) column->addWidget(new QuotaProgressBarWidget(*row.barPercent, row.valueColor, box));

  auto* last = new QHBoxLayout();
  last->setSpacing(6);
  if (row.previousText) {
    last->addWidget(
        styledLabel(qstring(*row.previousText), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, box));
  }
  last->addStretch(1);
  last->addWidget(
      styledLabel(qstring(row.observedText), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, box));
  last->addWidget(
      styledLabel(qstring(row.sourceText), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, box));
  column->addLayout(last);
  return box;
}

}  // namespace

PopoverCardWidget::PopoverCardWidget(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PopoverCardWidget::tap() {
  if (onTap_) onTap_();
}

QColor PopoverCardWidget::panelFill() const {
  // Mixed anew from the current palette at each call and also used by paintEvent, so the colour
  // reported and the one drawn agree.
  return MenuBarPalette::color(MenuBarColor::primary, palette(), PopoverRowCard::kBackgroundOpacity);
}

void PopoverCardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), PopoverRowCard::kCornerRadius, PopoverRowCard::kCornerRadius);
  p.fillPath(shape, panelFill());
}

void PopoverCardWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that took the press, even outside it; the position check
  // lets a user drag off the card to cancel.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
  QWidget::mouseReleaseEvent(event);
}

PopoverRowCardWidget::PopoverRowCardWidget(const PopoverRowCard& card, std::function<void()> onTap, QWidget* parent)
    : PopoverCardWidget(std::move(onTap), parent) {
  auto* column = new QVBoxLayout(this);
  const int padding = int(PopoverRowCard::kPadding);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(6);

  auto* title = new QHBoxLayout();
  title->setSpacing(6);
  title->addWidget(new ScopeBadgeWidget(card.badge, this));
  title->addWidget(styledLabel(qstring(card.title), TextStyle::callout, QFont::Medium, MenuBarColor::primary, this));
  title->addStretch(1);
  if (card.checkText) {
    title->addWidget(
        styledLabel(qstring(*card.checkText), TextStyle::callout, QFont::DemiBold, MenuBarColor::secondary, this));
  }
  column->addLayout(title);

  if (card.hint) {
    auto* hint = styledLabel(qstring(card.hint->text), TextStyle::caption2, QFont::Normal, card.hint->color, this);
    hint->setWordWrap(true);
    column->addWidget(hint);
  }
  for (const PopoverWindowProgressRow& row : card.windows) column->addWidget(windowRow(row, this));
}

}  // namespace brelt
