#pragma once

#include <QWidget>

#include "app/dashboard/DashboardColor.h"

namespace brelt {

/// A dot, a square or a rounded square of one colour.
class DashboardSwatch : public QWidget {
 public:
  /// The corner radius that makes the swatch a dot.
  static constexpr double kCircle = -1;

  DashboardSwatch(DashboardColor color, double size, double cornerRadius, bool dark, QWidget* parent = nullptr);
  /// Another colour in place; the same one repaints nothing.
  void setColor(DashboardColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DashboardColor color_;
  double size_, radius_;
  bool dark_;
};

}  // namespace brelt
