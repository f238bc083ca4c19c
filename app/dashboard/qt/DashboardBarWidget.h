#pragma once

#include <QWidget>
#include <functional>

class QPainter;
class QRectF;

namespace brelt {

/// A bar `barHeight` high over the width it is given, with a point above and below it.
class DashboardBarWidget : public QWidget {
 public:
  DashboardBarWidget(double barHeight, std::function<void(QPainter&, const QRectF&)> paint);
  /// Draws the bar anew with `paint`.
  void setPaint(std::function<void(QPainter&, const QRectF&)> paint);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double barHeight_;
  std::function<void(QPainter&, const QRectF&)> paint_;
};

}  // namespace brelt
