#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "app/dashboard/DashboardPage.h"

class QLabel;

namespace brelt {

class DashboardSwatch;

/// The capsule beside the heatmap's title that tells about the pointed-at day.
class HeatmapDetailCapsule : public QWidget {
 public:
  explicit HeatmapDetailCapsule(bool dark);

  /// Shows `detail`, or hides the capsule when there is none. Another day or other figures of the
  /// same kind change the texts in place.
  void setDetail(const std::optional<DashboardHeatmapDetail>& detail, bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_;
  /// What the parts show: the day, the value (or the no-data text) and each share's text.
  std::optional<DashboardHeatmapDetail> shown_;
  std::vector<QLabel*> texts_;
  std::vector<DashboardSwatch*> swatches_;
};

}  // namespace brelt
