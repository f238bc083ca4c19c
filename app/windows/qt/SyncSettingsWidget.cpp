/*
 * Builds the settings form from a model and reports clicks back through the callbacks in actions_.
 * New input is stored and passed to a rebuild, which derives the model, stops if it brings no
 * change to what is shown, and otherwise replaces the whole content widget instead of updating
 * single controls. The interval picker comes from the caller and has to outlive these
 * replacements, so it is taken out of the old content first and put into the new form afterwards.
 */
#include "app/windows/qt/SyncSettingsWidget.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

using namespace SettingsFormSupport;
namespace SSS = SyncSettingsSection;

namespace {

/// A small busy indicator.
QWidget* spinner(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName("spinner");
  // Equal minimum and maximum of 0 make Qt show a busy animation instead of a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(16, 16);
  return bar;
}

}  // namespace

SyncSettingsWidget::SyncSettingsWidget(SSS::Actions actions, QWidget* refreshIntervalPicker, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), picker_(refreshIntervalPicker) {
  box_ = GeneralSettingsSectionBox::filling(this);
  rescue(picker_, this);
  // The first build uses a default-constructed input, before setInput has been called.
  rebuild();
}

void SyncSettingsWidget::setInput(SSS::Input input, const std::string& header) {
  input_ = std::move(input);
  box_->setHeader(header);
  rebuild();
}

void SyncSettingsWidget::rebuild() {
  const auto m = SSS::model(input_);
  if (!shown_.changes(m, this)) return;
  // Adding the picker to a form made it a child of that form's content widget, and a Qt parent
  // deletes its children. This must therefore come before replaceContent.
  rescue(picker_, this);
  QWidget* content = replaceContent(box_->body(), content_);
  box_->setFooter(m.footer);
  auto* form = new QFormLayout(content);

  form->addRow(plainTextLabel(qs(m.intervalLabel), content), picker_ != nullptr ? picker_ : new QWidget(content));
  // Qt hides a widget when its parent changes, so the moved picker has to be shown again.
  if (picker_ != nullptr) picker_->show();

  auto* easing = new QCheckBox(qs(m.easingTitle), content);
  easing->setChecked(m.easingOn);
  // The clicked signal does not fire for setChecked, so filling in the model's value above is not
  // reported as a choice. With content as the context object, the connection ends when that
  // content is destroyed.
  QObject::connect(easing, &QCheckBox::clicked, content, [this](bool on) {
    if (actions_.setAdaptiveIntervalEnabled) actions_.setAdaptiveIntervalEnabled(on);
  });
  form->addRow(easing);

  // Without a next sync time the whole row is left out, its label and badge included.
  if (m.nextSyncTime) {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    // The interface font's digits already share one width; a fixed font would clash with the row.
    row->addWidget(secondaryLabel(*m.nextSyncTime, content));
    if (m.nextSyncBadge) {
      auto* badge = badgeLabel(*m.nextSyncBadge, content->palette().color(QPalette::WindowText), 0.14, false, content);
      badge->setObjectName("nextSyncBadge");
      row->addWidget(badge);
    }
    row->addStretch(1);
    form->addRow(plainTextLabel(qs(m.nextSyncLabel), content), row);
  }

  auto* updated = new QHBoxLayout();
  updated->setSpacing(8);
  if (m.listUpdatedSpinner) updated->addWidget(spinner(content));
  updated->addWidget(secondaryLabel(m.listUpdatedTime, content));
  updated->addStretch(1);
  form->addRow(plainTextLabel(qs(m.listUpdatedLabel), content), updated);

  auto* iCloud = new QCheckBox(qs(m.iCloudTitle), content);
  iCloud->setObjectName("iCloudToggle");
  iCloud->setChecked(m.iCloudOn);
  QObject::connect(iCloud, &QCheckBox::clicked, content, [this](bool on) {
    if (actions_.setICloudSyncEnabled) actions_.setICloudSyncEnabled(on);
  });
  form->addRow(iCloud);

  // In a widget of its own, so that the form gives the row the height the wrapped status needs at
  // its width (a failure's text may run to several lines).
  auto* statusRow = new QWidget(content);
  auto* status = new QHBoxLayout(statusRow);
  status->setContentsMargins(0, 0, 0, 0);
  status->setSpacing(8);
  if (m.statusSpinner) status->addWidget(spinner(statusRow));
  auto* statusText = secondaryLabel(m.statusText, statusRow);
  statusText->setObjectName("cloudStatus");
  statusText->setWordWrap(true);
  statusText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The stretch factor gives the text all the width that the spinner and button leave, which is
  // the width it wraps at.
  status->addWidget(statusText, 1);
  if (m.showsSyncNow) {
    auto* syncNow = new QPushButton(qs(m.syncNowTitle), statusRow);
    syncNow->setObjectName("syncNow");
    syncNow->setEnabled(m.syncNowEnabled);
    QObject::connect(syncNow, &QPushButton::clicked, content, [this] {
      if (actions_.syncCloudNow) actions_.syncCloudNow();
    });
    status->addWidget(syncNow);
  }
  form->addRow(plainTextLabel(qs(m.statusLabel), content), statusRow);
  shown_.forgetOnUse(content);
}

}  // namespace brelt
