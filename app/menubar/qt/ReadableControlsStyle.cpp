#include "app/menubar/qt/ReadableControlsStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

#include "app/menubar/qt/ReadableColor.h"

namespace brelt {

void ReadableControlsStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                          const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  if (element != PE_IndicatorCheckBox || option == nullptr) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(ReadableColor::indicatorOutline(option->palette), 1));
  painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

void ReadableControlsStyle::install() {
  if (dynamic_cast<ReadableControlsStyle*>(QApplication::style()) != nullptr) return;
  // The proxy takes the base style over; a style of the application's own name, made afresh,
  // leaves the one in use untouched until the switch.
  QApplication::setStyle(new ReadableControlsStyle(QApplication::style()->name()));
}

}  // namespace brelt
