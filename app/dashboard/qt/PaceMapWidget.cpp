#include "app/dashboard/qt/PaceMapWidget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include "app/dashboard/DashboardPage.h"
#include "app/dashboard/qt/PaceScatterChartPainter.h"

namespace brelt {

PaceMapWidget::PaceMapWidget(PaceScatterChart chart, bool dark, std::function<void(std::optional<std::string>)> changed)
    : chart_(std::move(chart)), dark_(dark), changed_(std::move(changed)) {
  setMouseTracking(true);
  setFixedHeight(int(DashboardPaceSection::kChartHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(120);
  // As with the heatmap grid: a chart built with a point selected was built under the pointer.
  under_ = chart_.hoveredMetricID;
}

void PaceMapWidget::setChart(PaceScatterChart chart) {
  chart.hoveredMetricID = chart_.hoveredMetricID;
  chart_ = std::move(chart);
  std::optional<PaceMapDrawing> before;
  if (drawing_ && drawnSize_ == size()) before = std::move(drawing_);
  drawing_.reset();
  const auto area = before ? PaceScatterChart::changedArea(*before, drawing()) : std::nullopt;
  if (!area) {
    update();
    return;
  }
  // Only the points that moved are drawn again (with what lies under and over them): the plot
  // around them stays as it was drawn. The margin holds antialiased edges and glyphs reaching past
  // their advance.
  constexpr double kMargin = 3;
  QRegion region;
  for (const PaceMapBox& box : *area) {
    region += QRectF(QPointF(box.left - kMargin, box.top - kMargin), QPointF(box.right + kMargin, box.bottom + kMargin))
                  .toAlignedRect();
  }
  if (!region.isEmpty()) update(region);
}

void PaceMapWidget::setHoveredMetricID(const std::optional<std::string>& id) {
  if (chart_.hoveredMetricID == id) return;
  chart_.hoveredMetricID = id;
  under_ = id;
  drawing_.reset();
  update();
}

void PaceMapWidget::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaceScatterChartPainter::paint(p, drawing(), dark_, QRectF(event->rect()));
}

void PaceMapWidget::mouseMoveEvent(QMouseEvent* event) {
  moveTo(PaceScatterChart::pointAt(drawing(), event->position().x(), event->position().y(),
                                   &PaceScatterChartPainter::textSize));
}

void PaceMapWidget::leaveEvent(QEvent*) { moveTo(std::nullopt); }

const PaceMapDrawing& PaceMapWidget::drawing() {
  if (!drawing_ || drawnSize_ != size()) {
    drawing_ = chart_.drawing(width(), height(), &PaceScatterChartPainter::textSize);
    drawnSize_ = size();
  }
  return *drawing_;
}

void PaceMapWidget::moveTo(std::optional<std::string> id) {
  if (id == under_) return;
  if (under_) chart_.pointerLeft(*under_);
  under_ = std::move(id);
  if (under_) chart_.pointerEntered(*under_);
  drawing_.reset();
  update();
  if (changed_) changed_(chart_.hoveredMetricID);
}

}  // namespace brelt
