/*
 * Shows the notification settings as a form derived from the current input. Each new input is
 * stored, turned into a model and compared with the one last shown; when it differs, the whole
 * content widget is replaced and not updated in place. User actions go the other way, through the
 * section's functions or the callbacks, and this code does not change the form itself in response.
 * The handlers read the input and actions from the widget at the moment of use, so they work with
 * the latest values.
 */
#include "app/windows/qt/NotificationSettingsWidget.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/menubar/qt/PickerWheelGuard.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

using namespace SettingsFormSupport;
namespace NSS = NotificationSettingsSection;

namespace {

// Expects minutes since midnight. A normalised value of 1350 gives 1350 / 60 = 22 and 1350 % 60 =
// 30, so the picker shows 22:30.
QTimeEdit* timePicker(std::int64_t minutes, const std::string& title, QWidget* parent) {
  const auto m = NotificationScheduleSettings::normalizedMinutes(minutes);
  auto* edit = new QTimeEdit(QTime(int(m / 60), int(m % 60)), parent);
  edit->setDisplayFormat("HH:mm");
  PickerWheelGuard::guard(edit);
  edit->setAccessibleName(qs(title));
  edit->setToolTip(plainToolTip(qs(title)));
  return edit;
}

}  // namespace

NotificationSettingsWidget::NotificationSettingsWidget(NSS::Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  // The box has to exist before the first rebuild, which puts its content and footer into it.
  box_ = GeneralSettingsSectionBox::filling(this);
  rebuild();
}

void NotificationSettingsWidget::setInput(NSS::Input input, const std::string& header) {
  input_ = std::move(input);
  box_->setHeader(header);
  rebuild();
}

void NotificationSettingsWidget::rebuild() {
  const auto m = NSS::model(input_);
  // An equal model leaves the present controls alone, so an unrelated update does not replace a
  // picker that is being edited. The input is already stored by then, so the handlers still see
  // the new one.
  if (!shown_.changes(m, this)) return;
  QWidget* content = replaceContent(box_->body(), content_);
  box_->setFooter(m.footer);
  auto* form = new QFormLayout(content);

  auto* manual = new QCheckBox(qs(m.manualRefreshTitle), content);
  manual->setObjectName("manualRefreshToggle");
  manual->setChecked(m.manualRefreshOn);
  // The clicked signal comes from the user and not from setChecked, so filling the form does not
  // report a change. With content as context the connection ends when that widget is deleted.
  QObject::connect(manual, &QCheckBox::clicked, content, [this](bool on) {
    if (actions_.setNotifiesManualRefresh) actions_.setNotifiesManualRefresh(on);
  });
  form->addRow(manual);
  auto* failures = new QCheckBox(qs(m.syncFailureTitle), content);
  failures->setChecked(m.syncFailureOn);
  QObject::connect(failures, &QCheckBox::clicked, content, [this](bool on) {
    if (actions_.setNotifiesSyncFailure) actions_.setNotifiesSyncFailure(on);
  });
  form->addRow(failures);

  auto* block = new QVBoxLayout();
  block->setSpacing(10);
  block->setContentsMargins(0, 2, 0, 2);
  auto* restrictRow = new QHBoxLayout();
  restrictRow->setSpacing(8);
  auto* restrict = new QCheckBox(qs(m.restrictTitle), content);
  restrict->setObjectName("restrictToggle");
  restrict->setChecked(m.restrictOn);
  QObject::connect(restrict, &QCheckBox::clicked, content,
                   [this](bool on) { NSS::setRestricted(input_, actions_, on); });
  restrictRow->addWidget(restrict);
  if (m.badge) {
    auto* badge = badgeLabel(*m.badge, m.badgeTone == NSS::BadgeTone::green ? green() : orange(), 0.16, true, content);
    badge->setObjectName("allowedBadge");
    restrictRow->addWidget(badge);
  }
  restrictRow->addStretch(1);
  block->addLayout(restrictRow);
  // The time pickers exist just while the restriction is on; turning it on or off therefore needs
  // a rebuild to add or remove them.
  if (m.restrictOn) {
    auto* hours = new QHBoxLayout();
    hours->setContentsMargins(12, 2, 0, 0);
    hours->addWidget(secondaryLabel(m.allowedHoursLabel, content));
    hours->addStretch(1);
    auto* start = timePicker(m.startMinutes, m.fromTitle, content);
    start->setObjectName("startPicker");
    auto* end = timePicker(m.endMinutes, m.untilTitle, content);
    end->setObjectName("endPicker");
    // Turns the picked time back into minutes, the reverse of timePicker: 22:30 gives 22 * 60 + 30
    // = 1350. The section expects a date, so the calendar and current time of the latest input
    // complete it.
    const auto picked = [this](const QTime& time) {
      return NotificationScheduleSettings::date(time.hour() * 60 + time.minute(), input_.calendar, input_.now);
    };
    // Reports on editingFinished, that is on Return or loss of focus, so half-typed times are not
    // passed on.
    QObject::connect(start, &QTimeEdit::editingFinished, content,
                     [this, start, picked] { NSS::pickStart(input_, actions_, picked(start->time())); });
    QObject::connect(end, &QTimeEdit::editingFinished, content,
                     [this, end, picked] { NSS::pickEnd(input_, actions_, picked(end->time())); });
    hours->addWidget(start);
    hours->addWidget(secondaryLabel("~", content));
    hours->addWidget(end);
    if (m.nextDayText) {
      auto* nextDay = captionLabel(*m.nextDayText, content);
      nextDay->setObjectName("nextDay");
      nextDay->setWordWrap(false);
      hours->addWidget(nextDay);
    }
    block->addLayout(hours);
  }
  form->addRow(block);

  if (m.showsPermissionRow) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* text = plainTextLabel(qs(m.permissionText), content);
    text->setObjectName("permissionText");
    text->setWordWrap(true);
    setTextTint(text, orange());
    row->addWidget(text, 1);
    // Without a settings page to open (none on some desktops) the button is left out.
    if (actions_.openNotificationSettings) {
      auto* open = new QPushButton(qs(m.openSettingsTitle), content);
      open->setObjectName("openNotificationSettings");
      QObject::connect(open, &QPushButton::clicked, content, [this] { actions_.openNotificationSettings(); });
      row->addWidget(open);
    }
    row->addStretch(1);
    form->addRow(plainTextLabel(qs(m.permissionLabel), content), row);
  }
  shown_.forgetOnUse(content);
}

}  // namespace brelt
