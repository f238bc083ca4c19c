#pragma once

#include <QWidget>
#include <functional>

#include "app/menubar/SharedPickers.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace brelt {

/// A detail page's refresh items for its toolbar: the caption, then a button that runs the page's
/// refresh, showing a small spinner (and refusing presses) while a refresh runs. The caption is a
/// flat button of its own that runs the same refresh.
class RefreshToolbarWidget : public QWidget {
 public:
  RefreshToolbarWidget(const RefreshToolbarItems& items, std::function<void()> action, QWidget* parent = nullptr);

  /// Shows new texts and states; the action stays.
  void setItems(const RefreshToolbarItems& items);

  [[nodiscard]] QToolButton* titleButton() const { return title_; }
  [[nodiscard]] QToolButton* button() const { return button_; }
  [[nodiscard]] QProgressBar* spinner() const { return spinner_; }

 private:
  QToolButton* title_;
  QToolButton* button_;
  QProgressBar* spinner_;
  std::function<void()> action_;
};

}  // namespace brelt
