/*
 * Paints a short text centred on a rounded patch of the badge's own colour. The font set in the
 * constructor serves both sizeHint, which measures the text and adds the padding, and paintEvent,
 * which draws it; under the fixed size policy the two have to agree or the text could be cut.
 */
#include "app/menubar/qt/ScopeBadgeWidget.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt {

ScopeBadgeWidget::ScopeBadgeWidget(ScopeBadge badge, QWidget* parent) : QWidget(parent), badge_(std::move(badge)) {
  setFont(MenuBarPalette::font(MenuBarPalette::TextStyle::caption2, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Read from badge_, since the parameter has been moved from; a text that is only painted would
  // be unknown to screen readers.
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
  const QColor fill = MenuBarPalette::color(badge_.color, palette(), ScopeBadge::kBackgroundOpacity);
  p.fillPath(shape, fill);
  // The badge's colour, darkened or lightened as far as its own fill needs to stay readable.
  const QColor behind = ReadableColor::composite(fill, MenuBarPalette::backgroundBehind(this));
  // Contrast is measured against an opaque colour, hence the fill laid over what is behind the
  // badge first.
  p.setPen(ReadableColor::readableOn(MenuBarPalette::color(badge_.color, palette()), behind));
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, MenuBarPalette::qstring(badge_.text));
}

}  // namespace brelt
