#include "widget/host/WidgetPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>

#include "app/menubar/qt/ReadableColor.h"
#include "widget/RefreshUsageIntent.h"
#include "widget/SmallWidget.h"

namespace brelt {

std::optional<std::string> WidgetPaintResult::linkAt(QPointF point) const {
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if (it->rect.contains(point)) return it->url;
  }
  return widgetURL;
}

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

/// The painting context of one entry: scheme, language and the regions collected so far.
class Canvas {
 public:
  Canvas(QPainter& painter, ColorScheme scheme, bool fullColor, ResolvedAppLanguage language, const TimeZone& timeZone,
         Date entryDate)
      : p_(painter), dark_(scheme == ColorScheme::dark), fullColor_(fullColor), language_(language), zone_(timeZone),
        date_(entryDate) {}

  QPainter& p() { return p_; }
  bool dark() const { return dark_; }
  ResolvedAppLanguage language() const { return language_; }
  const TimeZone& zone() const { return zone_; }
  Date date() const { return date_; }
  WidgetPaintResult& result() { return result_; }

  QColor color(WidgetColor c, double opacity = 1) const {
    QColor q;
    switch (c) {
      case WidgetColor::primary: q = dark_ ? QColor(255, 255, 255) : QColor(0, 0, 0); break;
      case WidgetColor::secondary: q = dark_ ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153); break;
      case WidgetColor::tertiary: q = dark_ ? QColor(235, 235, 245, 76) : QColor(60, 60, 67, 76); break;
      case WidgetColor::red: q = dark_ ? QColor(255, 69, 58) : QColor(255, 59, 48); break;
      case WidgetColor::orange: q = dark_ ? QColor(255, 159, 10) : QColor(255, 149, 0); break;
      case WidgetColor::green: q = dark_ ? QColor(48, 209, 88) : QColor(52, 199, 89); break;
      case WidgetColor::clear: q = QColor(0, 0, 0, 0); break;
    }
    // Without colours (accented rendering) every tint is drawn in the primary colour; the warning
    // mark then tells the states apart.
    if (!fullColor_ && (c == WidgetColor::red || c == WidgetColor::orange || c == WidgetColor::green)) {
      q = dark_ ? QColor(255, 255, 255) : QColor(0, 0, 0);
    }
    q.setAlphaF(q.alphaF() * opacity);
    return q;
  }

  static QColor rgb(const RGBColor& c, double opacity = 1) {
    QColor q = QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
    q.setAlphaF(static_cast<float>(opacity));
    return q;
  }

  static QFont font(const WidgetFont& f) {
    QFont q(QStringLiteral("DejaVu Sans"));
    q.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pointSize()))));
    switch (f.weight) {
      case WidgetFontWeight::regular: q.setWeight(QFont::Normal); break;
      case WidgetFontWeight::medium: q.setWeight(QFont::Medium); break;
      case WidgetFontWeight::semibold: q.setWeight(QFont::DemiBold); break;
      case WidgetFontWeight::bold: q.setWeight(QFont::Bold); break;
    }
    return q;
  }

  static double width(const std::string& text, const WidgetFont& f) {
    return QFontMetricsF(font(f)).horizontalAdvance(qs(text));
  }
  static double lineHeight(const WidgetFont& f) { return QFontMetricsF(font(f)).height(); }

  /// The widget's background; texts are drawn on it (or on the card last drawn over it).
  void setBackground(const QColor& background) { background_ = surface_ = background; }
  [[nodiscard]] const QColor& surface() const { return surface_; }

  /// One line of text in `r`, elided when it does not fit. Its colour is darkened or lightened as
  /// far as needed to stay readable on `under`, by default the surface it is drawn on.
  void text(QRectF r, const std::string& text, const WidgetFont& f, QColor c, Qt::Alignment align = Qt::AlignLeft,
            std::optional<QColor> under = std::nullopt) {
    const QFont q = font(f);
    p_.setFont(q);
    // By default readable on the surface and on the faint rows laid over it (the primary colour at
    // up to 0.16).
    const QColor behind = under.value_or(ReadableColor::composite(color(WidgetColor::primary, 0.16), surface_));
    p_.setPen(c.alpha() == 0 ? c : ReadableColor::readableOn(c, behind, ReadableColor::kContrastOverFills));
    const QString elided = QFontMetricsF(q).elidedText(qs(text), Qt::ElideRight, r.width());
    p_.drawText(r, static_cast<int>(align | Qt::AlignVCenter), elided);
  }

  void fillRounded(QRectF r, double radius, QColor c) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p_.fillPath(path, c);
  }
  void capsule(QRectF r, QColor c) { fillRounded(r, r.height() / 2, c); }
  void dot(QPointF center, double size, AIProvider provider) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(rgb(providerDotColor(provider, dark_)));
    p_.drawEllipse(center, size / 2, size / 2);
  }

  void bar(QRectF r, const WidgetProgressBar& b) {
    capsule(r, color(WidgetColor::primary, 0.1));
    const double fill = b.fillWidth(r.width());
    if (fill > 0) capsule(QRectF(r.left(), r.top(), fill, r.height()), color(b.tint, 0.9));
    if (auto offset = b.markerOffset(r.width())) {
      fillRounded(QRectF(r.left() + *offset, r.top() - 1, 2, r.height() + 2), 1, color(WidgetColor::primary, 0.75));
    }
  }

  void link(QRectF r, const std::string& url) { result_.links.push_back({r, url}); }

  /// The provider section background behind a card.
  void cardBackground(QRectF r, AIProvider provider, ProviderColorStyle style) {
    ProviderSectionBackground background{provider, style, ProviderSectionBackground::kWidgetCornerRadius,
                                         dark_ ? ColorScheme::dark : ColorScheme::light};
    const auto fill = background.fill();
    const QColor fillColor = fill.color.isPrimary ? color(WidgetColor::primary, fill.opacity) : rgb(fill.color.rgb, fill.opacity);
    fillRounded(r, background.cornerRadius, fillColor);
    surface_ = ReadableColor::composite(fillColor, background_);
    if (auto border = background.border()) {
      QPainterPath path;
      const double inset = border->width / 2;
      path.addRoundedRect(r.adjusted(inset, inset, -inset, -inset), background.cornerRadius, background.cornerRadius);
      QColor c = border->color.isPrimary ? color(WidgetColor::primary, border->opacity) : rgb(border->color.rgb, border->opacity);
      p_.strokePath(path, QPen(c, border->width));
    }
  }

  bool fullColor() const { return fullColor_; }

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

WidgetFont sysFont(double size, WidgetFontWeight weight = WidgetFontWeight::regular) {
  return WidgetFont::system(size, weight);
}

// ---- shared pieces -------------------------------------------------------------------------

/// The application's mark, drawn desaturated when the widget is shown without colours.
void drawAppMark(Canvas& c, QRectF r) {
  c.fillRounded(r, r.width() * 0.25, c.fullColor() ? QColor(40, 110, 240) : QColor(128, 128, 128));
  c.text(r, "B", sysFont(r.height() * 0.7, WidgetFontWeight::bold), QColor(255, 255, 255), Qt::AlignHCenter,
         c.fullColor() ? QColor(40, 110, 240) : QColor(128, 128, 128));
}

void drawRefreshButton(Canvas& c, QPointF center, double diameter) {
  const QRectF r(center.x() - diameter / 2, center.y() - diameter / 2, diameter, diameter);
  c.p().setPen(Qt::NoPen);
  c.p().setBrush(c.color(WidgetColor::primary, 0.1));
  c.p().drawEllipse(r);
  c.text(r, "↻", sysFont(diameter / 2, WidgetFontWeight::semibold), c.color(WidgetColor::primary), Qt::AlignHCenter);
  c.result().refreshButton = r;
  c.result().refreshHelp = refreshButtonHelp(c.language());
}

/// Draws a capsule label ending at or starting from `x`; returns its width. `behind` is what the
/// capsule is drawn on, the surface by default.
double drawBadge(Canvas& c, double x, double centerY, const std::string& text, const WidgetFont& f, double padH,
                 double padV, QColor fill, QColor ink, std::optional<QColor> behind = std::nullopt) {
  const double w = Canvas::width(text, f) + 2 * padH;
  const double h = Canvas::lineHeight(f) + 2 * padV;
  const QRectF r(x, centerY - h / 2, w, h);
  c.capsule(r, fill);
  c.text(r, text, f, ink, Qt::AlignHCenter, ReadableColor::composite(fill, behind.value_or(c.surface())));
  return w;
}

/// The header line of the medium (`large` false) or large and extra-large widgets.
void drawWidgetHeader(Canvas& c, QRectF r, UsageValueBasis basis, const std::optional<WidgetUpdatedSummary>& summary,
                      bool large) {
  const double mark = large ? LargeWidgetHeader::appMarkSize : MediumWidgetLayout::appMarkSize;
  const double spacing = large ? LargeWidgetHeader::spacing : 5;
  const double cy = r.center().y();
  double x = r.left();
  drawAppMark(c, QRectF(x, cy - mark / 2, mark, mark));
  x += mark + spacing;
  const WidgetFont title = large ? WidgetFont::named(WidgetTextStyle::subheadline, WidgetFontWeight::bold)
                                 : sysFont(13, WidgetFontWeight::bold);
  const double titleWidth = Canvas::width(kWidgetTitle, title);
  c.text(QRectF(x, r.top(), titleWidth + 1, r.height()), kWidgetTitle, title, c.color(WidgetColor::primary));
  x += titleWidth + spacing;
  if (showsBasisBadge(basis)) {
    const double size = large ? LargeWidgetHeader::badgeFontSize : MediumWidgetLayout::badgeFontSize;
    x += drawBadge(c, x, cy, basisBadgeText(c.language()), sysFont(size, WidgetFontWeight::semibold), 5, 1.5,
                   c.color(WidgetColor::primary, 0.1), c.color(WidgetColor::secondary)) + spacing;
  }
  const double diameter = large ? LargeWidgetHeader::refreshDiameter : MediumWidgetLayout::refreshDiameter;
  double right = r.right() - diameter;
  drawRefreshButton(c, QPointF(right + diameter / 2, cy), diameter);
  right -= spacing;
  const WidgetFont small = large ? WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::regular) : sysFont(9.5);
  auto placeRight = [&](const std::string& text, QColor ink) {
    const double w = std::min(Canvas::width(text, small) + 1, std::max(0.0, right - x - 4));
    c.text(QRectF(right - w, r.top(), w, r.height()), text, small, ink, Qt::AlignRight);
    right -= w + spacing;
  };
  if (large || !summary) placeRight(refreshAllText(c.language()), c.color(WidgetColor::secondary));
  if (summary) {
    if (large) placeRight("·", c.color(WidgetColor::tertiary));
    placeRight(summary->text, c.color(summary->isDelayed ? WidgetColor::orange : WidgetColor::secondary));
  }
}

// ---- quota tiles ---------------------------------------------------------------------------

double tileNaturalHeight(const QuotaTileModel& t) {
  const auto& m = t.metrics;
  double h = 2 * m.paddingVertical + std::max(Canvas::lineHeight(m.captionFont), Canvas::lineHeight(t.valueFont));
  if (t.bar) h += m.stackSpacing + m.barHeight;
  if (t.detail && m.detailFontSize) {
    h += m.stackSpacing + Canvas::lineHeight(sysFont(*m.detailFontSize)) * (t.detail->note ? 2 : 1);
  }
  if (!t.footerForms.empty()) h += m.stackSpacing + Canvas::lineHeight(sysFont(m.resetTextSize));
  else if (t.blankLineSize) h += m.stackSpacing + Canvas::lineHeight(sysFont(*t.blankLineSize));
  return h;
}

void drawValue(Canvas& c, QRectF r, const std::string& text, const EffectiveWindowStatus& status, const WidgetFont& f,
               Qt::Alignment align = Qt::AlignRight) {
  const bool warning = windowValueShowsWarning(status, c.fullColor());
  const std::string shown = warning ? "⚠ " + text : text;
  c.text(r, shown, f, c.color(windowValueColor(status)), align);
}

void drawTile(Canvas& c, QRectF r, const QuotaTileModel& t) {
  const auto& m = t.metrics;
  const QColor tileFill = c.color(WidgetColor::primary, 0.05);
  c.fillRounded(r, m.cornerRadius, tileFill);
  const QRectF in = r.adjusted(m.paddingHorizontal, m.paddingVertical, -m.paddingHorizontal, -m.paddingVertical);
  double y = in.top();
  const double lineH = std::max(Canvas::lineHeight(m.captionFont), Canvas::lineHeight(t.valueFont));
  const double valueW = std::min(in.width(), Canvas::width(t.valueText, t.valueFont) + (c.fullColor() ? 1 : 14));
  drawValue(c, QRectF(in.right() - valueW, y, valueW, lineH), t.valueText, t.status, t.valueFont);
  double captionRight = in.right() - valueW - 2;
  if (t.paceBadge) {
    const WidgetFont bf = sysFont(t.paceBadge->fontSize, WidgetFontWeight::semibold);
    const std::string label = t.paceBadge->text(c.language());
    const double bw = Canvas::width(label, bf) + 10;
    if (bw + 20 < captionRight - in.left()) {
      captionRight -= bw + 5;
      drawBadge(c, captionRight + 5, y + lineH / 2, label, bf, 5, 1, c.color(t.paceBadge->color(), t.paceBadge->fillOpacity()),
                c.color(t.paceBadge->color()), ReadableColor::composite(tileFill, c.surface()));
    }
  }
  c.text(QRectF(in.left(), y, std::max(0.0, captionRight - in.left()), lineH), t.label, m.captionFont,
         c.color(WidgetColor::primary));
  y += lineH;
  if (t.bar) {
    y += m.stackSpacing;
    c.bar(QRectF(in.left(), y, in.width(), m.barHeight), *t.bar);
    y += m.barHeight;
  }
  if (t.detail && m.detailFontSize) {
    y += m.stackSpacing;
    const WidgetFont df = sysFont(*m.detailFontSize);
    const double dh = Canvas::lineHeight(df);
    if (t.detail->note) {
      const QFont q = Canvas::font(df);
      c.p().setFont(q);
      c.p().setPen(c.color(t.detail->noteColor));
      c.p().drawText(QRectF(in.left(), y, in.width(), 2 * dh), Qt::TextWordWrap, qs(*t.detail->note));
      y += 2 * dh;
    } else {
      const double sourceW = t.detail->sourceText ? Canvas::width(*t.detail->sourceText, df) + 1 : 0;
      const double room = in.width() - sourceW - 4;
      const auto& options = t.detail->usageCandidates;
      const std::size_t pick =
          firstFittingIndex(options.size(), room, [&](std::size_t i) { return Canvas::width(options[i], df); });
      if (!options.empty()) c.text(QRectF(in.left(), y, room, dh), options[pick], df, c.color(WidgetColor::secondary));
      if (t.detail->sourceText) {
        c.text(QRectF(in.right() - sourceW, y, sourceW, dh), *t.detail->sourceText, df, c.color(WidgetColor::secondary),
               Qt::AlignRight);
      }
      y += dh;
    }
  }
  if (!t.footerForms.empty()) {
    const WidgetFont ff = sysFont(m.resetTextSize);
    const WidgetFont cf = sysFont(m.resetTextSize, WidgetFontWeight::semibold);
    const double fh = Canvas::lineHeight(ff);
    const double fy = m.hasTrailingSpace ? in.bottom() - fh : y + m.stackSpacing;
    const auto& forms = t.footerForms;
    const std::size_t pick = firstFittingIndex(forms.size(), in.width(), [&](std::size_t i) {
      return (forms[i].countdown ? Canvas::width(*forms[i].countdown, cf) + 8 : 0) + Canvas::width(forms[i].text, ff);
    });
    const ResetFooterForm& form = forms[pick];
    if (form.countdown) {
      c.text(QRectF(in.left(), fy, in.width(), fh), *form.countdown, cf, c.color(WidgetColor::primary, 0.85));
      c.text(QRectF(in.left(), fy, in.width(), fh), form.text, ff, c.color(WidgetColor::secondary), Qt::AlignRight);
    } else {
      c.text(QRectF(in.left(), fy, in.width(), fh), form.text, ff, c.color(WidgetColor::secondary));
    }
  }
}

void drawTileItem(Canvas& c, QRectF r, const WidgetTileItem& tile, UsageValueBasis basis, QuotaTileStyle style) {
  drawTile(c, r, QuotaTileModel::make(tile.label, tile.window, c.date(), basis, style, c.language(), c.zone()));
  c.link(r, tile.linkURL);
}

/// Tiles two to a row; a lone tile in a row of a multi-tile list keeps half the width.
void drawTileGrid(Canvas& c, QRectF r, const std::vector<WidgetTileItem>& tiles, UsageValueBasis basis,
                  QuotaTileStyle style, double spacing) {
  const auto rows = tileRows(tiles);
  if (rows.empty()) return;
  const double rowH = (r.height() - spacing * static_cast<double>(rows.size() - 1)) / static_cast<double>(rows.size());
  const double halfW = (r.width() - spacing) / 2;
  double y = r.top();
  for (const auto& row : rows) {
    const double w = row.size() == 2 || tiles.size() > 1 ? halfW : r.width();
    drawTileItem(c, QRectF(r.left(), y, w, rowH), row[0], basis, style);
    if (row.size() == 2) drawTileItem(c, QRectF(r.left() + halfW + spacing, y, halfW, rowH), row[1], basis, style);
    y += rowH + spacing;
  }
}

/// One full-width tile per line.
void drawTileList(Canvas& c, QRectF r, const std::vector<WidgetTileItem>& tiles, UsageValueBasis basis,
                  QuotaTileStyle style, double spacing) {
  if (tiles.empty()) return;
  const double h = (r.height() - spacing * static_cast<double>(tiles.size() - 1)) / static_cast<double>(tiles.size());
  double y = r.top();
  for (const auto& tile : tiles) {
    drawTileItem(c, QRectF(r.left(), y, r.width(), h), tile, basis, style);
    y += h + spacing;
  }
}

void drawGroupedRows(Canvas& c, QRectF r, const std::vector<WidgetLimitGroup>& groups, UsageValueBasis basis,
                     QuotaTileStyle style, GroupedLimitRows::Placement placement, double spacing) {
  const auto rows = GroupedLimitRows::rows(groups, placement, c.language());
  if (rows.empty()) return;
  const auto metrics = QuotaTileMetrics::of(style);
  const double rowH = (r.height() - spacing * static_cast<double>(rows.size() - 1)) / static_cast<double>(rows.size());
  double y = r.top();
  for (const auto& row : rows) {
    QRectF tilesRect(r.left(), y, r.width(), rowH);
    const double captionH = Canvas::lineHeight(metrics.groupTitleFont);
    switch (placement) {
      case GroupedLimitRows::Placement::leading:
        c.text(QRectF(r.left(), y, metrics.groupCaptionWidth, rowH), row.caption, metrics.groupTitleFont,
               c.color(WidgetColor::secondary));
        tilesRect.setLeft(r.left() + metrics.groupCaptionWidth + spacing);
        break;
      case GroupedLimitRows::Placement::above:
        c.text(QRectF(r.left(), y, r.width(), captionH), row.caption, metrics.groupTitleFont, c.color(WidgetColor::secondary));
        tilesRect.setTop(y + captionH + 3);
        break;
    }
    const double tileW = (tilesRect.width() - spacing) / 2;
    for (std::size_t i = 0; i < row.tiles.size(); ++i) {
      const auto& w = row.tiles[i];
      const QRectF tr(tilesRect.left() + static_cast<double>(i) * (tileW + spacing), tilesRect.top(), tileW, tilesRect.height());
      drawTile(c, tr, QuotaTileModel::make(w.label, w.window, c.date(), basis, style, c.language(), c.zone()));
      c.link(tr, widgetLinkURL(w.row));
    }
    y += rowH + spacing;
  }
}

/// `text` in one line when it fits `width`, else in two, broken at the last space that lets the
/// first line fit (the second is elided only when it is still too long).
std::vector<std::string> linesWithin(const std::string& text, const WidgetFont& f, double width) {
  if (Canvas::width(text, f) <= width) return {text};
  for (auto space = text.rfind(' '); space != std::string::npos && space > 0; space = text.rfind(' ', space - 1)) {
    if (Canvas::width(text.substr(0, space), f) <= width) return {text.substr(0, space), text.substr(space + 1)};
  }
  return {text};
}

void drawEmptyRows(Canvas& c, QRectF r, const std::vector<WidgetEmptyRowView>& rows, double spacing) {
  const WidgetFont titleFont = WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::medium);
  const WidgetFont noteFont = WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::semibold);
  const double lineH = Canvas::lineHeight(titleFont);
  double y = r.top();
  for (const auto& row : rows) {
    const double noteW = std::min((r.width() - 12) / 2, Canvas::width(row.trailing, noteFont) + 1);
    const double titleW = r.width() - 12 - noteW - 4;
    // A title too long for a narrow column takes a second line rather than being cut.
    const auto lines = linesWithin(row.title, titleFont, titleW);
    const double h = lineH * double(lines.size()) + 10;
    const QRectF rr(r.left(), y, r.width(), h);
    c.fillRounded(rr, 6, c.color(WidgetColor::primary, 0.04));
    const QRectF in = rr.adjusted(6, 5, -6, -5);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      c.text(QRectF(in.left(), in.top() + lineH * double(i), titleW, lineH), lines[i], titleFont,
             c.color(WidgetColor::secondary));
    }
    c.text(QRectF(in.right() - noteW, in.top(), noteW, lineH), row.trailing, noteFont, c.color(row.trailingColor),
           Qt::AlignRight);
    c.link(rr, row.linkURL);
    y += h + spacing;
  }
}

/// The card header: the first of the candidates whose row fits.
void drawCardHeader(Canvas& c, QRectF r, const ProviderCardHeader& header) {
  const auto candidates = header.candidates(c.language(), c.zone());
  const WidgetFont planFont = sysFont(header.planFontSize, WidgetFontWeight::medium);
  const WidgetFont aliasFont = WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::regular);
  const WidgetFont noticeFont = sysFont(9, WidgetFontWeight::semibold);
  const WidgetFont timeFont = sysFont(9);
  auto trailingFont = [&](const HeaderTrailingMeta& m) { return m.isNotice ? noticeFont : timeFont; };
  auto rowWidth = [&](const ProviderCardHeader::Candidate& k) {
    double w = header.dotSize + 5 + Canvas::width(k.name, header.titleFont);
    if (k.planLabel) w += 5 + Canvas::width(*k.planLabel, planFont) + (header.showsPlanCapsule ? 10 : 0);
    if (k.accountAlias) w += 5 + Canvas::width(*k.accountAlias, aliasFont);
    w += 4 + 5;
    if (k.trailing) w += Canvas::width(k.trailing->text, trailingFont(*k.trailing));
    return w;
  };
  const auto& k = candidates[firstFittingIndex(candidates.size(), r.width(), [&](std::size_t i) { return rowWidth(candidates[i]); })];
  const double cy = r.center().y();
  double x = r.left();
  c.dot(QPointF(x + header.dotSize / 2, cy), header.dotSize, header.section.provider);
  x += header.dotSize + 5;
  const double nameW = Canvas::width(k.name, header.titleFont) + 1;
  c.text(QRectF(x, r.top(), nameW, r.height()), k.name, header.titleFont, c.color(WidgetColor::primary));
  x += nameW + 5;
  if (k.planLabel) {
    const double padH = header.showsPlanCapsule ? 5 : 0;
    x += drawBadge(c, x, cy, *k.planLabel, planFont, padH, header.showsPlanCapsule ? 1 : 0,
                   header.showsPlanCapsule ? c.color(WidgetColor::secondary, 0.16) : c.color(WidgetColor::clear),
                   c.color(WidgetColor::secondary)) + 5;
  }
  if (k.accountAlias) {
    const double w = Canvas::width(*k.accountAlias, aliasFont) + 1;
    c.text(QRectF(x, r.top(), w, r.height()), *k.accountAlias, aliasFont, c.color(WidgetColor::secondary));
    x += w + 5;
  }
  if (k.trailing) {
    const double w = std::max(0.0, std::min(r.right() - x - 4, Canvas::width(k.trailing->text, trailingFont(*k.trailing)) + 1));
    c.text(QRectF(r.right() - w, r.top(), w, r.height()), k.trailing->text, trailingFont(*k.trailing),
           c.color(k.trailing->color), Qt::AlignRight);
  }
}

// ---- medium --------------------------------------------------------------------------------

void drawSingleMediumCard(Canvas& c, QRectF r, const SingleProviderMediumCard& card, ProviderColorStyle style,
                          UsageValueBasis basis, MenuBarAntigravityGroups) {
  c.cardBackground(r, card.header.section.provider, style);
  const QRectF in = r.adjusted(10, card.verticalPadding, -10, -card.verticalPadding);
  const double headerH = Canvas::lineHeight(card.header.titleFont);
  drawCardHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), card.header);
  const QRectF body(in.left(), in.top() + headerH + card.stackSpacing, in.width(), in.height() - headerH - card.stackSpacing);
  switch (card.content) {
    case CardContentKind::groupedRows:
      drawGroupedRows(c, body, card.groups, basis, card.tileStyle, GroupedLimitRows::Placement::leading, card.contentSpacing);
      break;
    case CardContentKind::tileGrid:
    case CardContentKind::focusTiles: drawTileGrid(c, body, card.tiles, basis, card.tileStyle, card.contentSpacing); break;
    case CardContentKind::googleMessage:
      c.text(QRectF(body.left(), body.top(), body.width(), Canvas::lineHeight(sysFont(10))), card.primaryText,
             WidgetFont::named(WidgetTextStyle::caption, WidgetFontWeight::regular), c.color(WidgetColor::secondary));
      c.link(body, card.linkURL);
      break;
    case CardContentKind::placeholder:
      c.text(body, card.primaryText, WidgetFont::named(WidgetTextStyle::callout, WidgetFontWeight::semibold),
             c.color(WidgetColor::secondary));
      c.text(body, card.secondaryText, WidgetFont::named(WidgetTextStyle::caption, WidgetFontWeight::regular),
             c.color(WidgetColor::secondary), Qt::AlignRight);
      c.link(body, card.linkURL);
      break;
  }
}

void drawMediumColumn(Canvas& c, QRectF r, const MediumProviderCard& card, AIProvider provider, ProviderColorStyle style) {
  c.cardBackground(r, provider, style);
  c.link(r, card.linkURL);
  const bool compact = card.isCompactColumn;
  const QRectF in = r.adjusted(compact ? 8 : 10, 7, compact ? -8 : -10, -7);
  const WidgetFont nameFont = sysFont(compact ? 12 : 12.5, WidgetFontWeight::bold);
  const WidgetFont planFont = sysFont(9, WidgetFontWeight::medium);
  const double dot = compact ? 6.5 : 7.5;
  const double headerH = Canvas::lineHeight(nameFont);
  const auto& options = card.headerCandidates;
  const auto& k = options[firstFittingIndex(options.size(), in.width(), [&](std::size_t i) {
    return dot + 4.5 + Canvas::width(options[i].name, nameFont) + 2 +
           (options[i].planLabel ? Canvas::width(*options[i].planLabel, planFont) + 10 : 0);
  })];
  c.dot(QPointF(in.left() + dot / 2, in.top() + headerH / 2), dot, provider);
  c.text(QRectF(in.left() + dot + 4.5, in.top(), in.width() - dot - 4.5, headerH), k.name, nameFont,
         c.color(WidgetColor::primary));
  if (card.showsWarningMark) {
    c.text(QRectF(in.left(), in.top(), in.width(), headerH), "!", sysFont(9, WidgetFontWeight::bold),
           c.color(WidgetColor::orange), Qt::AlignRight);
  } else if (k.planLabel) {
    const double w = Canvas::width(*k.planLabel, planFont) + 10;
    drawBadge(c, in.right() - w, in.top() + headerH / 2, *k.planLabel, planFont, 5, 1, c.color(WidgetColor::secondary, 0.16),
              c.color(WidgetColor::secondary));
  }
  double y = in.top() + headerH + (compact ? 7 : 8);
  if (card.rows.empty()) {
    c.text(QRectF(in.left(), y, in.width(), 14), card.emptyTitle,
           WidgetFont::named(WidgetTextStyle::caption, WidgetFontWeight::semibold), c.color(WidgetColor::secondary));
    c.text(QRectF(in.left(), y + 17, in.width(), 12), card.emptyDetail, sysFont(9), c.color(WidgetColor::secondary));
    return;
  }
  const bool two = card.rows.size() >= 2;
  for (const auto& row : card.rows) {
    const WidgetFont labelFont = sysFont(two ? (compact ? 9.5 : 10.5) : 10, WidgetFontWeight::medium);
    const double valueH = Canvas::lineHeight(row.valueFont);
    if (two) {
      const double valueW = Canvas::width(row.valueText, row.valueFont) + 1;
      drawValue(c, QRectF(in.right() - valueW, y, valueW, valueH), row.valueText, row.status, row.valueFont);
      c.text(QRectF(in.left(), y, in.width() - valueW - 2, valueH), row.label, labelFont, c.color(WidgetColor::secondary));
      y += valueH + 2.5;
    } else {
      drawValue(c, QRectF(in.left(), y, in.width(), valueH), row.valueText, row.status, row.valueFont, Qt::AlignLeft);
      y += valueH + 4;
    }
    if (row.bar) {
      const double h = two ? 4.5 : 5;
      c.bar(QRectF(in.left(), y, in.width(), h), *row.bar);
      y += h + (two ? 2.5 : 4);
    }
    if (!two) {
      c.text(QRectF(in.left(), y, in.width(), 13), row.label, labelFont, c.color(WidgetColor::secondary));
      y += 13 + 4;
    }
    if (row.footnote) {
      c.text(QRectF(in.left(), y, in.width(), 11), *row.footnote, sysFont(8.5), c.color(WidgetColor::secondary));
      y += 11;
    }
    y += compact ? 7 : 8;
  }
}

void drawMedium(Canvas& c, QRectF bounds, const OrvumWidgetEntry& entry) {
  const auto layout = MediumWidgetLayout::make(entry, c.zone());
  const QRectF in = bounds.adjusted(12, 10, -12, -10);
  const double headerH = 20;
  drawWidgetHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), entry.snapshot.usageValueBasis(), layout.summary, false);
  const QRectF body(in.left(), in.top() + headerH + 6, in.width(), in.height() - headerH - 6);
  const auto style = entry.snapshot.providerColorStyle();
  if (layout.singleCard) {
    drawSingleMediumCard(c, body, *layout.singleCard, style, entry.snapshot.usageValueBasis(),
                         entry.snapshot.antigravityDisplayGroups());
    return;
  }
  const auto n = static_cast<double>(layout.columns.size());
  if (layout.columns.empty()) return;
  const double w = (body.width() - layout.columnSpacing * (n - 1)) / n;
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    drawMediumColumn(c, QRectF(body.left() + static_cast<double>(i) * (w + layout.columnSpacing), body.top(), w, body.height()),
                     layout.columns[i], entry.snapshot.providers[i].provider, style);
  }
}

// ---- large ---------------------------------------------------------------------------------

double sectionNaturalHeight(const ProviderWidgetSectionView& view, UsageValueBasis basis, Date date,
                            ResolvedAppLanguage language, const TimeZone& zone) {
  const auto& m = view.metrics;
  double h = 2 * m.paddingVertical + Canvas::lineHeight(view.metrics.titleFont) + m.stackSpacing;
  auto tileH = [&](const DisplayWindowSnapshot& w) {
    return tileNaturalHeight(QuotaTileModel::make("x", w, date, basis, view.tileStyle, language, zone));
  };
  switch (view.content) {
    case CardContentKind::groupedRows:
      for (const auto& g : view.groups) h += (g.windows.empty() ? 0 : tileH(g.windows.front().window)) + m.groupedSpacing;
      break;
    case CardContentKind::focusTiles:
      for (const auto& t : view.tiles) h += tileH(t.window) + 10;
      break;
    case CardContentKind::tileGrid:
      for (const auto& row : tileRows(view.tiles)) h += tileH(row.front().window) + m.gridSpacing;
      break;
    case CardContentKind::googleMessage: h += 20; break;
    case CardContentKind::placeholder: h += static_cast<double>(view.emptyRows.size()) * 24; break;
  }
  return h;
}

void drawLargeSection(Canvas& c, QRectF r, const ProviderWidgetSectionView& view, ProviderColorStyle style,
                      UsageValueBasis basis) {
  const auto& m = view.metrics;
  c.cardBackground(r, view.header.section.provider, style);
  const QRectF in = r.adjusted(m.paddingHorizontal, m.paddingVertical, -m.paddingHorizontal, -m.paddingVertical);
  const double headerH = Canvas::lineHeight(m.titleFont);
  drawCardHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), view.header);
  const QRectF body(in.left(), in.top() + headerH + m.stackSpacing, in.width(),
                    std::max(0.0, in.height() - headerH - m.stackSpacing));
  switch (view.content) {
    case CardContentKind::groupedRows:
      drawGroupedRows(c, body, view.groups, basis, view.tileStyle, m.groupedPlacement, m.groupedSpacing);
      break;
    case CardContentKind::focusTiles: drawTileList(c, body, view.tiles, basis, QuotaTileStyle::largeFocus, 10); break;
    case CardContentKind::tileGrid: drawTileGrid(c, body, view.tiles, basis, view.tileStyle, m.gridSpacing); break;
    case CardContentKind::googleMessage:
      c.text(QRectF(body.left(), body.top() + 4, body.width(), 14), view.messageText,
             WidgetFont::named(WidgetTextStyle::caption2, WidgetFontWeight::regular), c.color(WidgetColor::secondary));
      c.link(body, view.messageURL);
      break;
    case CardContentKind::placeholder: drawEmptyRows(c, body, view.emptyRows, 4); break;
  }
}

void drawLarge(Canvas& c, QRectF bounds, const OrvumWidgetEntry& entry) {
  const auto layout = LargeWidgetLayout::make(entry, c.zone());
  const QRectF in = bounds.adjusted(12, 11, -12, -11);
  const double headerH = 22;
  drawWidgetHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), layout.header.basis, layout.header.updatedSummary, true);
  const QRectF body(in.left(), in.top() + headerH + layout.outerSpacing, in.width(),
                    in.height() - headerH - layout.outerSpacing);
  const auto basis = entry.snapshot.usageValueBasis();
  std::vector<AdaptiveWidgetVStack::Child> children;
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    const auto& view = layout.sections[i];
    children.push_back({[&view, basis, &c, &entry](double) {
                          return sectionNaturalHeight(view, basis, entry.date, c.language(), c.zone());
                        },
                        layout.flexWeights[i]});
  }
  const AdaptiveWidgetVStack stack{layout.sectionSpacing};
  const auto frames = stack.placeSubviews({body.left(), body.top(), body.width(), body.height()}, children);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    drawLargeSection(c, QRectF(frames[i].x, frames[i].y, frames[i].width, frames[i].height), layout.sections[i],
                     entry.snapshot.providerColorStyle(), basis);
  }
}

// ---- extra large ---------------------------------------------------------------------------

void drawExtraLargeColumn(Canvas& c, QRectF r, const ExtraLargeProviderColumn& column, const ProviderSnapshotSection& section,
                          ProviderColorStyle style, UsageValueBasis basis) {
  const auto& m = column.metrics;
  c.cardBackground(r, section.provider, style);
  const QRectF in = r.adjusted(m.paddingHorizontal, 10, -m.paddingHorizontal, -10);
  const double nameH = Canvas::lineHeight(m.nameFont);
  const WidgetFont planFont = sysFont(m.planFontSize, WidgetFontWeight::medium);
  const auto& options = column.nameCandidates;
  const auto& k = options[firstFittingIndex(options.size(), in.width(), [&](std::size_t i) {
    return m.dotSize + 5 + Canvas::width(options[i].name, m.nameFont) + 4 +
           (options[i].planLabel ? Canvas::width(*options[i].planLabel, planFont) + 12 : 0);
  })];
  c.dot(QPointF(in.left() + m.dotSize / 2, in.top() + nameH / 2), m.dotSize, section.provider);
  c.text(QRectF(in.left() + m.dotSize + 5, in.top(), in.width() - m.dotSize - 5, nameH), k.name, m.nameFont,
         c.color(WidgetColor::primary));
  if (k.planLabel) {
    const double w = Canvas::width(*k.planLabel, planFont) + 12;
    drawBadge(c, in.right() - w, in.top() + nameH / 2, *k.planLabel, planFont, 6, 1.5, c.color(WidgetColor::secondary, 0.16),
              c.color(WidgetColor::secondary));
  }
  double y = in.top() + nameH + 3;
  const WidgetFont aliasFont = sysFont(9.5, WidgetFontWeight::medium);
  const double lineH = Canvas::lineHeight(aliasFont);
  double x = in.left();
  const double aliasW = std::min(in.width() / 2, Canvas::width(column.accountAlias, aliasFont) + 1);
  c.text(QRectF(x, y, aliasW, lineH), column.accountAlias, aliasFont, c.color(WidgetColor::secondary));
  x += aliasW + 5;
  if (column.scopeBadge) {
    x += drawBadge(c, x, y + lineH / 2, *column.scopeBadge, sysFont(8.5, WidgetFontWeight::semibold), 4.5, 0.5,
                   c.color(WidgetColor::primary, 0.08), c.color(WidgetColor::secondary)) + 5;
  }
  if (column.trailing) {
    const WidgetFont tf = column.trailing->isNotice ? sysFont(9, WidgetFontWeight::semibold) : sysFont(9.5);
    const double w = std::max(0.0, in.right() - x - 4);
    c.text(QRectF(in.right() - w, y, w, lineH), column.trailing->text, tf, c.color(column.trailing->color), Qt::AlignRight);
  }
  y += lineH + 8;
  const QRectF body(in.left(), y, in.width(), std::max(0.0, in.bottom() - y));
  using Body = ExtraLargeProviderColumn::Body;
  switch (column.body) {
    case Body::groupedRows:
      drawGroupedRows(c, body, column.groups, basis, m.groupedStyle, GroupedLimitRows::Placement::above, 8);
      break;
    case Body::singleGroup: {
      const WidgetFont tf = sysFont(m.singleGroupTitleSize, WidgetFontWeight::semibold);
      const double th = Canvas::lineHeight(tf);
      c.text(QRectF(body.left(), body.top(), body.width(), th), column.singleGroupTitle, tf, c.color(WidgetColor::secondary));
      drawTileList(c, body.adjusted(0, th + 4, 0, 0), column.tiles, basis, m.tileListStyle, m.tileListSpacing);
      break;
    }
    case Body::tileRows: drawTileGrid(c, body, column.tiles, basis, QuotaTileStyle::regular, 8); break;
    case Body::tileList: drawTileList(c, body, column.tiles, basis, m.tileListStyle, m.tileListSpacing); break;
    case Body::googleMessage:
      c.text(QRectF(body.left(), body.top(), body.width(), 14), column.messageText,
             WidgetFont::named(WidgetTextStyle::caption, WidgetFontWeight::regular), c.color(WidgetColor::secondary));
      c.link(body, widgetServiceURL(AIProvider::google));
      break;
    case Body::emptyRows: drawEmptyRows(c, body, column.emptyRows, 5); break;
  }
}

void drawExtraLarge(Canvas& c, QRectF bounds, const OrvumWidgetEntry& entry) {
  const auto layout = ExtraLargeWidgetLayout::make(entry, c.zone());
  const QRectF in = bounds.adjusted(14, 12, -14, -12);
  const double headerH = 22;
  drawWidgetHeader(c, QRectF(in.left(), in.top(), in.width(), headerH), layout.header.basis, layout.header.updatedSummary, true);
  const QRectF body(in.left(), in.top() + headerH + 9, in.width(), in.height() - headerH - 9);
  if (layout.columns.empty()) return;
  const auto n = static_cast<double>(layout.columns.size());
  const double w = (body.width() - 10 * (n - 1)) / n;
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    drawExtraLargeColumn(c, QRectF(body.left() + static_cast<double>(i) * (w + 10), body.top(), w, body.height()),
                         layout.columns[i], entry.snapshot.providers[i], entry.snapshot.providerColorStyle(),
                         entry.snapshot.usageValueBasis());
  }
}

// ---- small ---------------------------------------------------------------------------------

void drawSmallTopBar(Canvas& c, QRectF r, const SmallUsageWidget& widget, const SmallLimitLine* line) {
  const SmallTopBar bar = SmallTopBar::make(widget, line, c.zone());
  const double cy = r.center().y();
  double x = r.left();
  if (line && bar.lineTitle) {
    c.dot(QPointF(x + 4, cy), 8, line->section.provider);
    x += 12;
    const WidgetFont tf = sysFont(13, WidgetFontWeight::bold);
    const double w = std::min(r.width() / 2, Canvas::width(*bar.lineTitle, tf) + 1);
    c.text(QRectF(x, r.top(), w, r.height()), *bar.lineTitle, tf, c.color(WidgetColor::primary));
    x += w + 2;
  } else {
    drawAppMark(c, QRectF(x, cy - 7.5, 15, 15));
    x += 19;
    if (bar.showsBasisBadge) {
      x += drawBadge(c, x, cy, basisBadgeText(c.language()), sysFont(8.5, WidgetFontWeight::semibold), 5, 1.5,
                     c.color(WidgetColor::primary, 0.1), c.color(WidgetColor::secondary)) + 2;
    } else {
      const WidgetFont tf = sysFont(11, WidgetFontWeight::bold);
      c.text(QRectF(x, r.top(), Canvas::width(kWidgetTitle, tf) + 1, r.height()), kWidgetTitle, tf, c.color(WidgetColor::primary));
      x += Canvas::width(kWidgetTitle, tf) + 3;
    }
  }
  const double d = SmallUsageWidget::refreshDiameter;
  drawRefreshButton(c, QPointF(r.right() - d / 2, cy), d);
  const QRectF trailing(x, r.top(), std::max(0.0, r.right() - d - 4 - x), r.height());
  if (bar.notice) {
    c.text(trailing, *bar.notice, sysFont(9, WidgetFontWeight::semibold), c.color(WidgetColor::orange), Qt::AlignRight);
  } else if (!bar.timeCandidates.empty()) {
    const auto& options = bar.timeCandidates;
    const WidgetFont lf = sysFont(9.5);
    const auto pick = firstFittingIndex(options.size(), trailing.width(), [&](std::size_t i) { return Canvas::width(options[i], lf); });
    c.text(trailing, options[pick], lf, c.color(bar.timeColor), Qt::AlignRight);
  }
}

void drawSmallValueCell(Canvas& c, QRectF r, const SmallValue& value, Qt::Alignment align) {
  if (value.status) {
    drawValue(c, r, value.text, *value.status, value.font, align);
  } else {
    c.text(r, value.text, value.font, c.color(value.color), align);
  }
}

void drawSmall(Canvas& c, QRectF bounds, const OrvumWidgetEntry& entry) {
  const SmallUsageWidget widget{entry};
  const auto lines = widget.lines();
  const auto basis = entry.snapshot.usageValueBasis();
  const QRectF in = bounds.adjusted(12, 12, -12, -12);
  c.result().widgetURL = widget.widgetLink();
  const double barH = 20;
  switch (SmallUsageWidget::layoutKind(lines.size())) {
    case SmallLayoutKind::empty: drawSmallTopBar(c, QRectF(in.left(), in.top(), in.width(), barH), widget, nullptr); return;
    case SmallLayoutKind::single: {
      drawSmallTopBar(c, QRectF(in.left(), in.top(), in.width(), barH), widget, &lines[0]);
      const auto blocks = smallSingleBlocks(lines[0], entry.date, basis, c.language(), c.zone());
      if (blocks.empty()) {
        const auto check = SmallNeedsCheck::make(lines[0].section.authNotice, c.language());
        c.text(QRectF(in.left(), in.top() + barH, in.width(), in.height() - barH), check.text,
               sysFont(12, WidgetFontWeight::semibold), c.color(check.color));
        return;
      }
      const double blockH = (in.height() - barH) / static_cast<double>(blocks.size());
      double y = in.top() + barH + 6;
      for (const auto& block : blocks) {
        const double valueH = Canvas::lineHeight(block.valueFont);
        const double valueW = Canvas::width(block.valueText, block.valueFont) + 1;
        drawValue(c, QRectF(in.right() - valueW, y, valueW, valueH), block.valueText, block.status, block.valueFont);
        c.text(QRectF(in.left(), y, in.width() - valueW - 2, valueH), block.label, sysFont(11, WidgetFontWeight::semibold),
               c.color(WidgetColor::primary));
        double by = y + valueH + 3;
        if (block.bar) {
          c.bar(QRectF(in.left(), by, in.width(), 5), *block.bar);
          by += 8;
        }
        if (block.resetText) c.text(QRectF(in.left(), by, in.width(), 12), *block.resetText, sysFont(9), c.color(WidgetColor::secondary));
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
          c.text(QRectF(in.left(), y, in.width(), 14), "!", sysFont(9, WidgetFontWeight::bold), c.color(WidgetColor::orange), Qt::AlignRight);
        }
        y += 18;
        if (!line.group) {
          const auto check = SmallNeedsCheck::make(line.section.authNotice, c.language());
          c.text(QRectF(in.left(), y, in.width(), 14), check.text, sysFont(10.5, WidgetFontWeight::semibold), c.color(check.color));
          y += 28;
          continue;
        }
        const double cellW = (in.width() - 8) / 2;
        double x = in.left();
        for (WidgetLimitPeriod period : {WidgetLimitPeriod::fiveHour, WidgetLimitPeriod::weekly}) {
          const auto item = line.window(period, entry.date);
          const auto value = SmallValue::make(item, entry.date, basis, 14.5, 9.5, c.language());
          const double valueW = Canvas::width(value.text, value.font) + 1;
          const WidgetFont pf = sysFont(9, WidgetFontWeight::medium);
          const std::vector<std::string> labels{periodTitle(period, c.language()), periodShortTitle(period, c.language())};
          const auto pick = firstFittingIndex(2, cellW - valueW - 1, [&](std::size_t i) { return Canvas::width(labels[i], pf); });
          c.text(QRectF(x, y, cellW - valueW, 18), labels[pick], pf, c.color(WidgetColor::secondary));
          drawSmallValueCell(c, QRectF(x + cellW - valueW, y, valueW, 18), value, Qt::AlignRight);
          if (auto bar = smallBar(item, entry.date, basis)) c.bar(QRectF(x, y + 20.5, cellW, 4), *bar);
          x += cellW + 8;
        }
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
      c.text(QRectF(in.right() - 2 * vw - 4, y, vw, 11), periodTitle(WidgetLimitPeriod::fiveHour, c.language()), hf,
             c.color(WidgetColor::secondary), Qt::AlignRight);
      c.text(QRectF(in.right() - vw, y, vw, 11), periodTitle(WidgetLimitPeriod::weekly, c.language()), hf,
             c.color(WidgetColor::secondary), Qt::AlignRight);
      y += 11 + metrics.rowSpacing;
      for (const auto& line : lines) {
        const double rowH = Canvas::lineHeight(sysFont(metrics.numericSize, WidgetFontWeight::bold));
        c.dot(QPointF(in.left() + 3, y + rowH / 2), 6, line.section.provider);
        c.text(QRectF(in.left() + 10, y, in.width() - 10 - 2 * vw - 8, rowH), line.title(),
               sysFont(metrics.titleSize, WidgetFontWeight::semibold), c.color(WidgetColor::primary));
        if (!line.group) {
          const auto check = SmallNeedsCheck::make(line.section.authNotice, c.language());
          c.text(QRectF(in.right() - 2 * vw - 4, y, 2 * vw + 4, rowH), check.text, sysFont(9, WidgetFontWeight::semibold),
                 c.color(check.color), Qt::AlignRight);
        } else {
          double x = in.right() - 2 * vw - 4;
          for (WidgetLimitPeriod period : {WidgetLimitPeriod::fiveHour, WidgetLimitPeriod::weekly}) {
            const auto item = line.window(period, entry.date);
            drawSmallValueCell(c, QRectF(x, y, vw, rowH),
                               SmallValue::make(item, entry.date, basis, metrics.numericSize, 8.5, c.language()), Qt::AlignRight);
            if (auto bar = smallBar(item, entry.date, basis)) c.bar(QRectF(x, y + rowH + 2, vw, 2.5), *bar);
            x += vw + 4;
          }
        }
        y += rowH + 4.5 + metrics.rowSpacing;
      }
      return;
    }
  }
}

}  // namespace

WidgetPaintResult paintWidget(QPainter& painter, QRectF bounds, const OrvumWidgetEntry& entry, WidgetFamily family,
                              WidgetRenderingMode mode, ColorScheme systemScheme, const TimeZone& timeZone) {
  const auto root = WidgetRootAppearance::make(entry.snapshot, mode);
  const ColorScheme scheme = root.forcedScheme.value_or(systemScheme);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  Canvas c(painter, scheme, mode == WidgetRenderingMode::fullColor, entry.snapshot.language(), timeZone, entry.date);
  // The theme background, or the system's tertiary fill of its own appearance.
  const QColor background = root.themeBackground ? Canvas::rgb(*root.themeBackground)
                                                 : (scheme == ColorScheme::dark ? QColor(44, 44, 46) : QColor(242, 242, 247));
  c.fillRounded(bounds, 20, background);
  c.setBackground(background);
  switch (family) {
    case WidgetFamily::small: drawSmall(c, bounds, entry); break;
    case WidgetFamily::medium: drawMedium(c, bounds, entry); break;
    case WidgetFamily::large: drawLarge(c, bounds, entry); break;
    case WidgetFamily::extraLarge: drawExtraLarge(c, bounds, entry); break;
  }
  painter.restore();
  return std::move(c.result());
}

}  // namespace brelt
