#pragma once

#include <QWidget>

#include "app/menubar/MenuBarColor.h"

namespace brelt {

/// The thin capsule bar under a window's percent, as wide as its place and 5 points high.
class QuotaProgressBarWidget : public QWidget {
 public:
  QuotaProgressBarWidget(double percent, MenuBarColor tint, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double percent_;
  MenuBarColor tint_;
};

}  // namespace brelt
