#pragma once

#include <QRegion>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/dashboard/ContributionHeatmapGrid.h"

namespace brelt {

/// The heatmap grid; pointing at or clicking a day writes the page's selected day.
class HeatmapGridWidget : public QWidget {
 public:
  HeatmapGridWidget(ContributionHeatmapGrid grid, bool dark, std::function<void(std::optional<std::string>)> changed);
  /// Shows new days in place, keeping the selected one; only the days drawn otherwise are
  /// painted again.
  void setGrid(ContributionHeatmapGrid grid);
  /// Shows the page's selected day; the pointer counts as having entered it.
  void setHoveredDayKey(const std::optional<std::string>& key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void moveTo(std::optional<ContributionHeatmapGrid::CellIndex> index);
  void publish();
  [[nodiscard]] std::optional<ContributionHeatmapGrid::CellIndex> hoveredCell() const;
  /// Where the grid drawn for `before` and for `after` can differ: some days, or all of it.
  [[nodiscard]] QRegion changedRegion(const ContributionHeatmapGrid& before,
                                      const ContributionHeatmapGrid& after) const;

  ContributionHeatmapGrid grid_;
  bool dark_;
  std::function<void(std::optional<std::string>)> changed_;
  std::optional<ContributionHeatmapGrid::CellIndex> under_;
};

}  // namespace brelt
