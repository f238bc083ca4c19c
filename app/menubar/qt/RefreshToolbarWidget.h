#pragma once

#include <QWidget>
#include <functional>

#include "app/menubar/SharedPickers.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace brelt {

/// A detail page's refresh items for its toolbar: the secondary caption, then a button that runs
/// the page's refresh, showing a small spinner (and refusing presses) while a refresh runs.
class RefreshToolbarWidget : public QWidget {
 public:
  RefreshToolbarWidget(const RefreshToolbarItems& items, std::function<void()> action, QWidget* parent = nullptr);

  /// Shows new texts and states; the action stays.
  void setItems(const RefreshToolbarItems& items);

  [[nodiscard]] QLabel* titleLabel() const { return title_; }
  [[nodiscard]] QToolButton* button() const { return button_; }
  [[nodiscard]] QProgressBar* spinner() const { return spinner_; }

 private:
  QLabel* title_;
  QToolButton* button_;
  QProgressBar* spinner_;
  std::function<void()> action_;
};

}  // namespace brelt
