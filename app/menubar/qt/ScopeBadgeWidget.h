#pragma once

#include <QWidget>

#include "app/menubar/SharedPickers.h"

namespace brelt {

/// The scope's name on a faint capsule of its colour.
class ScopeBadgeWidget : public QWidget {
 public:
  explicit ScopeBadgeWidget(ScopeBadge badge, QWidget* parent = nullptr);
  [[nodiscard]] const ScopeBadge& badge() const { return badge_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ScopeBadge badge_;
};

}  // namespace brelt
