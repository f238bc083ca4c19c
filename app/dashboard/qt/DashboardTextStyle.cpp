/*
 * Turns the page's text weights into Qt fonts and colours into style sheet text.
 */
#include "app/dashboard/qt/DashboardTextStyle.h"

namespace brelt {

QFont dashboardFont(double pointSize, TextWeight weight) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(pointSize);
  switch (weight) {
    case TextWeight::regular:
      font.setWeight(QFont::Normal);
      break;
    case TextWeight::medium:
      font.setWeight(QFont::Medium);
      break;
    case TextWeight::semibold:
      font.setWeight(QFont::DemiBold);
      break;
    case TextWeight::bold:
      font.setWeight(QFont::Bold);
      break;
  }
  return font;
}

QString cssColor(const QColor& c) {
  // Alpha is written as a fraction with three decimals: red at alpha 128 of 255 becomes
  // `rgba(255,0,0,0.502)`.
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

}  // namespace brelt
