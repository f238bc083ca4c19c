#include "app/dashboard/qt/HeatmapGridWidget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "app/dashboard/qt/DashboardChartPainter.h"

namespace brelt {

HeatmapGridWidget::HeatmapGridWidget(ContributionHeatmapGrid grid, bool dark,
                                     std::function<void(std::optional<std::string>)> changed)
    : grid_(std::move(grid)), dark_(dark), changed_(std::move(changed)) {
  setMouseTracking(true);
  // Room on the right for a month name that runs on past the last column.
  setFixedSize(int(std::ceil(grid_.width())) + 24, int(std::ceil(grid_.height())));
  // Only the pointer selects a day: a grid built with one selected was built under the pointer,
  // on that day. Leaving it must clear the selection as leaving the old grid would have.
  under_ = hoveredCell();
}

void HeatmapGridWidget::setGrid(ContributionHeatmapGrid grid) {
  grid.hoveredDayKey = grid_.hoveredDayKey;
  const QRegion changed = changedRegion(grid_, grid);
  grid_ = std::move(grid);
  setFixedSize(int(std::ceil(grid_.width())) + 24, int(std::ceil(grid_.height())));
  under_ = hoveredCell();
  if (!changed.isEmpty()) update(changed);
}

QRegion HeatmapGridWidget::changedRegion(const ContributionHeatmapGrid& before,
                                         const ContributionHeatmapGrid& after) const {
  // The names and the places of the days come from the language, the sizes and the weeks; any
  // change there draws the whole grid again.
  const auto& was = before.heatmap.weeks;
  const auto& is = after.heatmap.weeks;
  if (before.language != after.language || before.cellSize != after.cellSize || before.cellGap != after.cellGap ||
      before.heatmap.monthMarkers != after.heatmap.monthMarkers || was.size() != is.size()) {
    return rect();
  }
  QRegion region;
  for (std::size_t week = 0; week < is.size(); ++week) {
    if (was[week].size() != is[week].size()) return rect();
    for (std::size_t day = 0; day < is[week].size(); ++day) {
      if (before.cellStyle(was[week][day]) == after.cellStyle(is[week][day])) continue;
      region += QRectF(after.columnX(week), after.rowY(day), after.cellSize, after.cellSize)
                    .adjusted(-2, -2, 2, 2)
                    .toAlignedRect();
    }
  }
  return region;
}

void HeatmapGridWidget::setHoveredDayKey(const std::optional<std::string>& key) {
  if (grid_.hoveredDayKey == key) return;
  grid_.hoveredDayKey = key;
  under_ = hoveredCell();
  update();
}

void HeatmapGridWidget::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  DashboardChartPainter::paintHeatmapGrid(p, grid_, dark_, QRectF(event->rect()));
}

void HeatmapGridWidget::mouseMoveEvent(QMouseEvent* event) {
  moveTo(grid_.cellAt(event->position().x(), event->position().y()));
}

void HeatmapGridWidget::leaveEvent(QEvent*) { moveTo(std::nullopt); }

void HeatmapGridWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const auto index = grid_.cellAt(event->position().x(), event->position().y());
  if (!index) return;
  if (const HeatmapDayCell* cell = grid_.cell(*index)) grid_.clicked(*cell);
  publish();
}

void HeatmapGridWidget::moveTo(std::optional<ContributionHeatmapGrid::CellIndex> index) {
  if (index == under_) return;
  if (under_) {
    if (const HeatmapDayCell* cell = grid_.cell(*under_)) grid_.pointerLeft(*cell);
  }
  under_ = index;
  if (under_) {
    if (const HeatmapDayCell* cell = grid_.cell(*under_)) grid_.pointerEntered(*cell);
  }
  publish();
}

void HeatmapGridWidget::publish() {
  update();
  if (changed_) changed_(grid_.hoveredDayKey);
}

std::optional<ContributionHeatmapGrid::CellIndex> HeatmapGridWidget::hoveredCell() const {
  if (!grid_.hoveredDayKey) return std::nullopt;
  for (std::size_t week = 0; week < grid_.heatmap.weeks.size(); ++week) {
    for (std::size_t day = 0; day < grid_.heatmap.weeks[week].size(); ++day) {
      if (grid_.heatmap.weeks[week][day].dayKey == *grid_.hoveredDayKey)
        return ContributionHeatmapGrid::CellIndex{week, day};
    }
  }
  return std::nullopt;
}

}  // namespace brelt
