#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <optional>
#include <string>

#include "base/TimeZone.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/ProviderColors.h"
#include "widget/QuotaTile.h"
#include "widget/WidgetStyle.h"
#include "widget/WidgetTileItem.h"
#include "widget/host/WidgetPainter.h"

namespace brelt {

/// The painting context of one entry: scheme, language and the regions collected so far.
class WidgetCanvas {
 public:
  WidgetCanvas(QPainter& painter, ColorScheme scheme, bool fullColor, ResolvedAppLanguage language,
               const TimeZone& timeZone, Date entryDate)
      : p_(painter),
        dark_(scheme == ColorScheme::dark),
        fullColor_(fullColor),
        language_(language),
        zone_(timeZone),
        date_(entryDate) {}

  QPainter& p() { return p_; }
  bool dark() const { return dark_; }
  bool fullColor() const { return fullColor_; }
  ResolvedAppLanguage language() const { return language_; }
  const TimeZone& zone() const { return zone_; }
  Date date() const { return date_; }
  WidgetPaintResult& result() { return result_; }

  /// The scheme's colour for `c`, at `opacity`.
  [[nodiscard]] QColor color(WidgetColor c, double opacity = 1) const;
  [[nodiscard]] static QColor rgb(const RGBColor& c, double opacity = 1);
  [[nodiscard]] static QColor rgba(const WidgetRGBA& c) { return QColor(c.red, c.green, c.blue, c.alpha); }

  [[nodiscard]] static QFont font(const WidgetFont& f);
  [[nodiscard]] static double width(const std::string& text, const WidgetFont& f);
  [[nodiscard]] static double lineHeight(const WidgetFont& f);

  /// The widget's background; texts are drawn on it (or on the card last drawn over it).
  void setBackground(const QColor& background) { background_ = surface_ = background; }
  [[nodiscard]] const QColor& surface() const { return surface_; }

  /// One line of text in `r`, elided when it does not fit. Its colour is darkened or lightened as
  /// far as needed to stay readable on `under`, by default the surface it is drawn on.
  void text(QRectF r, const std::string& text, const WidgetFont& f, QColor c, Qt::Alignment align = Qt::AlignLeft,
            std::optional<QColor> under = std::nullopt);

  void fillRounded(QRectF r, double radius, QColor c);
  void capsule(QRectF r, QColor c) { fillRounded(r, r.height() / 2, c); }
  void dot(QPointF center, double size, AIProvider provider);
  void bar(QRectF r, const WidgetProgressBar& b);
  void link(QRectF r, const std::string& url) { result_.links.push_back({r, url}); }

  /// The provider section background behind a card.
  void cardBackground(QRectF r, AIProvider provider, ProviderColorStyle style);

 private:
  QPainter& p_;
  bool dark_;
  bool fullColor_;
  ResolvedAppLanguage language_;
  const TimeZone& zone_;
  Date date_;
  WidgetPaintResult result_;
  QColor background_{Qt::white};
  QColor surface_{Qt::white};
};

/// The system font at `size` points.
[[nodiscard]] inline WidgetFont sysFont(double size, WidgetFontWeight weight = WidgetFontWeight::regular) {
  return WidgetFont::system(size, weight);
}

}  // namespace brelt
