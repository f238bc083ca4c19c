#pragma once

#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/dashboard/PaceScatterChart.h"

namespace brelt {

/// The pace map; pointing at a point writes the page's selected metric.
class PaceMapWidget : public QWidget {
 public:
  PaceMapWidget(PaceScatterChart chart, bool dark, std::function<void(std::optional<std::string>)> changed);
  /// Shows new points in place, keeping the selected one.
  void setChart(PaceScatterChart chart);
  /// Shows the page's selected point; the pointer counts as having entered it.
  void setHoveredMetricID(const std::optional<std::string>& id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  /// The chart laid out for the current size; laid out again only when the size or the chart changes.
  const PaceMapDrawing& drawing();
  void moveTo(std::optional<std::string> id);

  PaceScatterChart chart_;
  bool dark_;
  std::function<void(std::optional<std::string>)> changed_;
  std::optional<std::string> under_;
  std::optional<PaceMapDrawing> drawing_;
  QSize drawnSize_;
};

}  // namespace brelt
