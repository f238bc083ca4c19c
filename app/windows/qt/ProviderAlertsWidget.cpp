/*
 * Shows the underuse and overuse alert settings of one provider, with an optional permission
 * warning and a link to the general settings. Input flows through the section's model into a
 * content widget that is replaced as a whole when the model differs from the one last shown. Both
 * alert blocks are built by one local function, and their check boxes and pickers all report
 * through the same change function with a field and a number. That call gets the stored input as
 * it is at the moment of use.
 */
#include "app/windows/qt/ProviderAlertsWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/menubar/qt/PickerWheelGuard.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

using namespace SettingsFormSupport;
namespace PAS = ProviderAlertsSection;

namespace {

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  return line;
}

}  // namespace

ProviderAlertsWidget::ProviderAlertsWidget(PAS::Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  rebuild();
}

void ProviderAlertsWidget::setInput(PAS::Input input) {
  input_ = std::move(input);
  rebuild();
}

void ProviderAlertsWidget::rebuild() {
  const auto m = PAS::model(input_);
  // The first call comes from the constructor with a default input; later calls with an equal
  // model keep the existing controls.
  if (!shown_.changes(m, this)) return;
  QWidget* content = replaceContent(this, content_);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(6, 6, 6, 6);
  stack->setSpacing(12);

  // Builds one block: a toggle, then one picker line for each row. A block without rows gets no
  // indented part.
  const auto addBlock = [&](const PAS::Block& block) {
    auto* blockLayout = new QVBoxLayout();
    blockLayout->setSpacing(8);
    auto* toggle = new QCheckBox(qs(block.toggleTitle), content);
    toggle->setChecked(block.isOn);
    toggle->setEnabled(block.isEditable);
    // The field is copied for the handler, because the block belongs to the local model and is
    // gone by the time of a click.
    const PAS::Field toggleField = block.toggleField;
    // Toggles share the numeric change path of the pickers, so on is sent as 1 and off as 0.
    QObject::connect(toggle, &QCheckBox::clicked, content,
                     [this, toggleField](bool on) { PAS::change(input_, actions_, toggleField, on ? 1 : 0); });
    blockLayout->addWidget(toggle);
    if (!block.rows.empty()) {
      auto* rows = new QVBoxLayout();
      rows->setContentsMargins(16, 0, 0, 0);
      rows->setSpacing(8);
      for (const auto& row : block.rows) {
        auto* line = new QHBoxLayout();
        line->addWidget(secondaryLabel(row.label, content));
        line->addStretch(1);
        auto* picker = new QComboBox(content);
        picker->setToolTip(plainToolTip(qs(row.label)));
        picker->setEnabled(block.isEditable);
        PickerWheelGuard::guard(picker);
        for (const auto& option : row.options)
          picker->addItem(qs(option.label), QVariant::fromValue<qlonglong>(option.value));
        // Without a selected option the index is -1, which leaves the combo box blank instead of
        // showing the first option as if it were chosen.
        picker->setCurrentIndex(row.selectedIndex ? static_cast<int>(*row.selectedIndex) : -1);
        const PAS::Field field = row.field;
        // The activated signal is sent for a user's choice and not for setCurrentIndex. What is
        // reported is the option's stored value, not its position: choosing index 2 of options
        // with values 10, 20 and 30 sends 30.
        QObject::connect(picker, &QComboBox::activated, content, [this, picker, field](int index) {
          PAS::change(input_, actions_, field, picker->itemData(index).toLongLong());
        });
        line->addWidget(picker);
        rows->addLayout(line);
      }
      blockLayout->addLayout(rows);
    }
    stack->addLayout(blockLayout);
  };

  addBlock(m.underuse);
  stack->addWidget(divider(content));
  addBlock(m.overuse);

  if (m.showsPermissionRow) {
    stack->addWidget(divider(content));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* warning = captionLabel(m.permissionText, content);
    warning->setObjectName("permissionWarning");
    setTextTint(warning, orange());
    row->addWidget(warning, 1);
    // Without a settings page to open (none on some desktops) the button is left out.
    if (actions_.openNotificationSettings) {
      auto* open = new QPushButton(qs(m.openSettingsTitle), content);
      open->setObjectName("openNotificationSettings");
      QObject::connect(open, &QPushButton::clicked, content, [this] { actions_.openNotificationSettings(); });
      row->addWidget(open);
    }
    stack->addLayout(row);
  }

  // This row is added whatever the permission state is, and it closes the stack.
  auto* hours = new QHBoxLayout();
  hours->setSpacing(6);
  hours->addWidget(captionLabel(m.allowedHoursText, content), 1);
  auto* link = new QPushButton(qs(m.allowedHoursButtonTitle), content);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  QObject::connect(link, &QPushButton::clicked, content, [this] {
    if (actions_.showGeneralSettings) actions_.showGeneralSettings();
  });
  hours->addWidget(link);
  stack->addLayout(hours);
  shown_.forgetOnUse(content);
}

}  // namespace brelt
