#include "app/menubar/qt/PickerWheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace brelt::PickerWheelGuard {

namespace {

bool isPicker(const QWidget* widget) {
  return qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSlider*>(widget) != nullptr;
}

/// One filter for every guarded picker. An ignored event that a filter has taken goes on to the
/// parent widgets, so the scroll area around the picker scrolls.
class WheelFilter final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->hasFocus()) return false;
    event->ignore();
    return true;
  }
};

WheelFilter& filter() {
  static auto* const instance = new WheelFilter;  // lives as long as the program's widgets
  return *instance;
}

}  // namespace

void guard(QWidget* picker) {
  if (picker == nullptr) return;
  picker->setFocusPolicy(Qt::StrongFocus);
  picker->removeEventFilter(&filter());
  picker->installEventFilter(&filter());
}

void guardAll(QWidget* root) {
  if (root == nullptr) return;
  if (isPicker(root)) guard(root);
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (isPicker(child)) guard(child);
  }
}

}  // namespace brelt::PickerWheelGuard
