#include "app/menubar/qt/ScopeBadgeWidget.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "app/menubar/qt/MenuBarPalette.h"

namespace brelt {

ScopeBadgeWidget::ScopeBadgeWidget(ScopeBadge badge, QWidget* parent) : QWidget(parent), badge_(std::move(badge)) {
  setFont(MenuBarPalette::font(MenuBarPalette::TextStyle::caption2, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(MenuBarPalette::qstring(badge_.text));
}

QSize ScopeBadgeWidget::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(MenuBarPalette::qstring(badge_.text)) + int(2 * ScopeBadge::kHorizontalPadding),
          metrics.height() + int(2 * ScopeBadge::kVerticalPadding)};
}

void ScopeBadgeWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), ScopeBadge::kCornerRadius, ScopeBadge::kCornerRadius);
  p.fillPath(shape, MenuBarPalette::color(badge_.color, palette(), ScopeBadge::kBackgroundOpacity));
  p.setPen(MenuBarPalette::color(badge_.color, palette()));
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, MenuBarPalette::qstring(badge_.text));
}

}  // namespace brelt
