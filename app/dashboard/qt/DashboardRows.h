#pragma once

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/dashboard/DashboardPage.h"
#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/dashboard/qt/DashboardTextStyle.h"

namespace brelt {

/// One segment of a dashboard picker, drawn flat in its palette's button colours, which are the
/// readable chosen-segment colours for the chosen one. Not styled with a style
/// sheet, which would fix its palette and keep it light in a dark window.
class DashboardSegmentButton final : public QPushButton {
 public:
  explicit DashboardSegmentButton(const QString& text, QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  /// Gives the chosen segment its own button colours, from the palette of what it sits in; the
  /// others take that palette's.
  void colourSegment();
};

/// The rows the page's cards are laid out in.
struct DashboardRows {
  /// The widgets side by side, `spacing` apart; a null item stands for a stretch.
  [[nodiscard]] static QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent = nullptr);
  /// A chart's legend: a swatch and a text for each item.
  [[nodiscard]] static QWidget* legend(const std::vector<DashboardLegendItem>& items, bool dark);

  /// A segmented picker: one checkable button per item.
  template <class Value>
  [[nodiscard]] static QWidget* segmented(const std::vector<DashboardPickerItem<Value>>& items, Value selected,
                                          const std::string& name, std::function<void(Value)> pick) {
    auto* w = new QWidget;
    w->setAccessibleName(qs(name));
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* group = new QButtonGroup(w);
    for (const auto& item : items) {
      auto* button = new DashboardSegmentButton(qs(item.text));
      button->setCheckable(true);
      button->setChecked(item.value == selected);
      button->setFont(dashboardFont(kCaption, TextWeight::regular));
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      group->addButton(button);
      l->addWidget(button);
      const Value value = item.value;
      QObject::connect(button, &QPushButton::clicked, w, [pick, value] { pick(value); });
    }
    return w;
  }

  /// Checks the segment of `picker` (made by `segmented`) that stands for `selected`.
  template <class Value>
  static void selectSegment(QWidget* picker, const std::vector<DashboardPickerItem<Value>>& items, Value selected) {
    const QList<QPushButton*> buttons = picker->findChildren<QPushButton*>();
    for (qsizetype i = 0; i < buttons.size() && std::size_t(i) < items.size(); ++i) {
      buttons[i]->setChecked(items[std::size_t(i)].value == selected);
    }
  }
};

}  // namespace brelt
