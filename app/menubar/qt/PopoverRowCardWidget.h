#pragma once

#include <QWidget>
#include <functional>

#include "app/menubar/PopoverRowCard.h"
#include "app/menubar/qt/MenuBarPalette.h"

namespace brelt {

/// A rounded, faintly filled card that runs `onTap` when clicked; the popover's row cards and its
/// empty-group card.
class PopoverCardWidget : public QWidget, public MenuBarPalette::TintedPanel {
 public:
  explicit PopoverCardWidget(std::function<void()> onTap, QWidget* parent = nullptr);
  /// The same as a click.
  void tap();
  [[nodiscard]] QColor panelFill() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
};

/// One row (bucket) of a provider section: the scope badge and title, then one line group per
/// window, or a hint when the row has no windows.
class PopoverRowCardWidget : public PopoverCardWidget {
 public:
  PopoverRowCardWidget(const PopoverRowCard& card, std::function<void()> onTap, QWidget* parent = nullptr);
};

}  // namespace brelt
