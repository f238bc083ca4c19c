/*
 * Checks that turning the wheel over a picker inside a scrolling page changes its value only when
 * the picker has the focus. A table supplies each kind of picker with a way to build it and to
 * read its value as text, and one test runs the same steps on all of them. Each round builds a
 * tall page, guards it, then turns the wheel once without focus and once with it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "app/menubar/qt/PickerWheelGuard.h"
#include "support/qt/QtTestApplication.h"

namespace brelt {
namespace picker_wheel_guard_test {
namespace {

// The value is read as text so that combo boxes, numbers and times can be compared by the same
// code.
struct PickerKind {
  const char* name;
  std::function<QWidget*(QWidget*)> make;
  std::function<QString(QWidget*)> value;
};

// The starting values leave room for a turn down, such as 50 within 0 to 100 or the first of three
// entries. A picker already at its limit would keep its value even when focused and fail the last
// check.
std::vector<PickerKind> pickerKinds() {
  return {
      {"combo box",
       [](QWidget* parent) {
         auto* box = new QComboBox(parent);
         box->addItems({"On", "Off", "Auto"});
         return box;
       },
       [](QWidget* w) { return qobject_cast<QComboBox*>(w)->currentText(); }},
      {"spin box",
       [](QWidget* parent) {
         auto* box = new QSpinBox(parent);
         box->setRange(0, 100);
         box->setValue(50);
         return box;
       },
       [](QWidget* w) { return QString::number(qobject_cast<QSpinBox*>(w)->value()); }},
      {"decimal spin box",
       [](QWidget* parent) {
         auto* box = new QDoubleSpinBox(parent);
         box->setValue(5.5);
         return box;
       },
       [](QWidget* w) { return QString::number(qobject_cast<QDoubleSpinBox*>(w)->value()); }},
      {"time field", [](QWidget* parent) { return new QTimeEdit(QTime(22, 0), parent); },
       [](QWidget* w) { return qobject_cast<QTimeEdit*>(w)->time().toString(); }},
      {"slider",
       [](QWidget* parent) {
         auto* slider = new QSlider(Qt::Horizontal, parent);
         slider->setRange(0, 100);
         slider->setValue(50);
         return slider;
       },
       [](QWidget* w) { return QString::number(qobject_cast<QSlider*>(w)->value()); }},
  };
}

/// A wheel turn down over the middle of `target`; true when the picker took it. An event it does
/// not take goes on to the parents (the window system's events do; one sent here stops).
bool turnWheel(QWidget* target) {
  const QPointF local = QRectF(target->rect()).center();
  // An angle of -120 is one notch of an ordinary mouse wheel, turned towards the user.
  QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
  return event.isAccepted();
}

TEST(PickerWheelGuardTest, TheWheelOverAnUnfocusedPickerScrollsThePageAndOnlyAFocusedPickerChanges) {
  testing::qtTestApplication();
  for (const PickerKind& kind : pickerKinds()) {
    SCOPED_TRACE(kind.name);
    QScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // With 600 above and below the pickers, the content is far taller than the 300 high area, so
    // there is a page to scroll.
    layout->addSpacing(600);
    auto* other = new QComboBox(content);
    layout->addWidget(other);
    QWidget* picker = kind.make(content);
    layout->addWidget(picker);
    layout->addSpacing(600);
    area.setWidget(content);
    area.resize(300, 300);
    // Called once the pickers are children of the content, so that the guard can find them.
    PickerWheelGuard::guardAll(content);
    area.show();
    // A widget has keyboard focus only in the active window; without this, hasFocus() below could
    // stay false.
    QApplication::setActiveWindow(&area);
    area.ensureWidgetVisible(picker);
    // StrongFocus accepts clicks and tabbing but not the wheel. With WheelFocus, the turn itself
    // would give the picker the focus.
    EXPECT_EQ(picker->focusPolicy(), Qt::StrongFocus);

    const QString before = kind.value(picker);
    EXPECT_FALSE(turnWheel(picker)) << "left to the page around it";
    EXPECT_EQ(kind.value(picker), before) << "an unfocused picker keeps its value";

    // Once clicked or tabbed into, the picker takes the wheel as usual.
    other->setFocus();
    // The focus moves here from the other combo box, so the picker really gains it now, even if
    // showing the window had already given it the focus.
    picker->setFocus();
    ASSERT_TRUE(picker->hasFocus());
    EXPECT_TRUE(turnWheel(picker));
    EXPECT_NE(kind.value(picker), before) << "a focused picker takes the wheel";
  }
}

}  // namespace
}  // namespace picker_wheel_guard_test
}  // namespace brelt
