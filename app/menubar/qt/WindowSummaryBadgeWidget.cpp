/*
 * Builds a two-row, right-aligned badge from the texts of a WindowSummaryBadge. The constructor
 * that takes a window first turns it into such a badge and then delegates, so a single constructor
 * holds the layout. The labels are created once and no pointer to them is kept, so different
 * values need a new widget.
 */
#include "app/menubar/qt/WindowSummaryBadgeWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/menubar/qt/MenuBarPalette.h"

namespace brelt {

using MenuBarPalette::qstring;
using MenuBarPalette::styledLabel;
using MenuBarPalette::TextStyle;

WindowSummaryBadgeWidget::WindowSummaryBadgeWidget(const WindowSummaryBadge& badge, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);

  auto* first = new QHBoxLayout();
  first->setSpacing(5);
  // The stretch comes before the labels and takes up the spare width, which pushes them to the
  // right edge.
  first->addStretch(1);
  first->addWidget(
      styledLabel(qstring(badge.windowLabel), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, this));
  first->addWidget(
      styledLabel(qstring(badge.valueText), TextStyle::callout, QFont::DemiBold, badge.valueColor, this, true));
  column->addLayout(first);

  auto* second = new QHBoxLayout();
  second->setSpacing(6);
  second->addStretch(1);
  // Without a reset text no label is added, so the row closes up and leaves no gap.
  if (badge.resetText) {
    second->addWidget(
        styledLabel(qstring(*badge.resetText), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, this));
  }
  second->addWidget(
      styledLabel(qstring(badge.observedText), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, this));
  second->addWidget(
      styledLabel(qstring(badge.sourceText), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, this));
  column->addLayout(second);
}

WindowSummaryBadgeWidget::WindowSummaryBadgeWidget(const DisplayWindowSnapshot& window, Date now,
                                                   ResolvedAppLanguage language, QWidget* parent)
    : WindowSummaryBadgeWidget(WindowSummaryBadge::make(window, now, language, TimeZone::current()), parent) {}

}  // namespace brelt
