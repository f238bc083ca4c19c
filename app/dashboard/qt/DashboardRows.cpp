#include "app/dashboard/qt/DashboardRows.h"

#include "app/dashboard/qt/DashboardLabel.h"
#include "app/dashboard/qt/DashboardSwatch.h"

namespace brelt {

QWidget* DashboardRows::row(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* item : widgets) {
    if (item == nullptr) {
      l->addStretch(1);
    } else {
      l->addWidget(item);
    }
  }
  return w;
}

QWidget* DashboardRows::legend(const std::vector<DashboardLegendItem>& items, bool dark) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  for (const auto& item : items) {
    l->addWidget(
        row({new DashboardSwatch(item.color, item.isDot ? 5 : 7, DashboardSwatch::kCircle, dark),
             DashboardLabel::make(item.text, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark)},
            4));
  }
  return w;
}

}  // namespace brelt
