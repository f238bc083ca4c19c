#pragma once

#include <QProxyStyle>

namespace brelt {

/// The application's style with the outlines of check boxes drawn readable: the base style draws an
/// unchecked box in a dark palette as a dark square with an outline darker still, which reads as a
/// black square rather than as a box to tick. The outline is drawn again over it in
/// `ReadableColor::indicatorOutline`. Everything else is the base style's.
class ReadableControlsStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

  /// Makes the application's style one of these over the style it has (once).
  static void install();
};

}  // namespace brelt
