/*
 * Fills a rounded capsule with one day's texts and colour swatches. `setDetail` has two paths: if
 * the new detail has the same shape and theme as the shown one, it writes into the existing labels
 * and swatches; otherwise it empties the layout and builds them anew. The quick path relies on the
 * order of `texts_` (day, value or no-data text, then the shares) and on `swatches_` following the
 * breakdown, so both paths must keep that order.
 */
#include "app/dashboard/qt/HeatmapDetailCapsule.h"

#include <QHBoxLayout>
#include <QPainter>
#include <vector>

#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/dashboard/qt/DashboardLabel.h"
#include "app/dashboard/qt/DashboardRows.h"
#include "app/dashboard/qt/DashboardSwatch.h"

namespace brelt {

HeatmapDetailCapsule::HeatmapDetailCapsule(bool dark) : dark_(dark) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(9, 4, 9, 4);
  l->setSpacing(8);
}

void HeatmapDetailCapsule::setDetail(const std::optional<DashboardHeatmapDetail>& detail, bool dark) {
  // The value's colour is compared because a label gets its colour only when it is built; the
  // shares' colours may differ, since swatches can be recoloured.
  const auto sameKind = [&](const DashboardHeatmapDetail& a, const DashboardHeatmapDetail& b) {
    return a.valueText.has_value() == b.valueText.has_value() && a.valueColor == b.valueColor &&
           a.breakdown.size() == b.breakdown.size();
  };
  // The counts guard the indexing below. A detail without a value builds only 2 texts, so if it
  // still carries 2 shares, 2 is not 4 and it is built again.
  if (detail && shown_ && dark == dark_ && sameKind(*detail, *shown_) &&
      texts_.size() == 2 + detail->breakdown.size() && swatches_.size() == detail->breakdown.size()) {
    std::vector<std::string> texts{detail->dayText, detail->valueText.value_or(detail->noDataText)};
    for (const auto& share : detail->breakdown) texts.push_back(share.text);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      DashboardLabel::showFigure(*texts_[i], QString::fromStdString(texts[i]));
    }
    for (std::size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->setColor(detail->breakdown[i].color);
    shown_ = detail;
    return;
  }
  dark_ = dark;
  shown_ = detail;
  // The pointers are dropped before their widgets are deleted, so none is left dangling, even when
  // there is no new detail.
  texts_.clear();
  swatches_.clear();
  auto* l = static_cast<QHBoxLayout*>(layout());
  while (QLayoutItem* item = l->takeAt(0)) {
    // `takeAt` hands over the layout item but not its widget, so each is disposed of separately;
    // the widget goes once control is back in the event loop.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  setVisible(detail.has_value());
  if (!detail) return;
  texts_.push_back(
      DashboardLabel::make(detail->dayText, kCaption2, TextWeight::semibold, DashboardColor::primary(), dark));
  std::vector<QWidget*> parts{texts_.back()};
  if (!detail->valueText) {
    texts_.push_back(
        DashboardLabel::make(detail->noDataText, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark));
    parts.push_back(texts_.back());
  } else {
    texts_.push_back(DashboardLabel::make(*detail->valueText, kCaption2, TextWeight::bold, detail->valueColor, dark));
    parts.push_back(texts_.back());
    for (const auto& share : detail->breakdown) {
      swatches_.push_back(new DashboardSwatch(share.color, 6, DashboardSwatch::kCircle, dark));
      texts_.push_back(
          DashboardLabel::make(share.text, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark));
      // The layout gets the row, while `texts_` and `swatches_` keep its inner parts for updates
      // in place.
      parts.push_back(DashboardRows::row({swatches_.back(), texts_.back()}, 3));
    }
  }
  for (QLabel* text : texts_) DashboardLabel::keepTextSize(*text);
  for (QWidget* part : parts) {
    l->addWidget(part);
    part->show();  // children added to a capsule already on screen are not shown by themselves
  }
}

void HeatmapDetailCapsule::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(DashboardChartPainter::resolve(DashboardColor::primary(0.06), dark_));
  // A radius of half the height makes both ends semicircles at whatever height the texts need.
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

}  // namespace brelt
