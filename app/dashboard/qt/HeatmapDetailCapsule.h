#pragma once

#include <QWidget>
#include <optional>

#include "app/dashboard/DashboardPage.h"

namespace brelt {

/// The capsule beside the heatmap's title that tells about the pointed-at day.
class HeatmapDetailCapsule : public QWidget {
 public:
  explicit HeatmapDetailCapsule(bool dark);

  /// Shows `detail`, or hides the capsule when there is none.
  void setDetail(const std::optional<DashboardHeatmapDetail>& detail, bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_;
};

}  // namespace brelt
