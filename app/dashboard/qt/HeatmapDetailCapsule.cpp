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
  auto* l = static_cast<QHBoxLayout*>(layout());
  while (QLayoutItem* item = l->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  setVisible(detail.has_value());
  if (!detail) return;
  std::vector<QWidget*> parts{
      DashboardLabel::make(detail->dayText, kCaption2, TextWeight::semibold, DashboardColor::primary(), dark)};
  if (!detail->valueText) {
    parts.push_back(
        DashboardLabel::make(detail->noDataText, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark));
  } else {
    parts.push_back(DashboardLabel::make(*detail->valueText, kCaption2, TextWeight::bold, detail->valueColor, dark));
    for (const auto& share : detail->breakdown) {
      parts.push_back(DashboardRows::row(
          {new DashboardSwatch(share.color, 6, DashboardSwatch::kCircle, dark),
           DashboardLabel::make(share.text, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark)},
          3));
    }
  }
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
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

}  // namespace brelt
