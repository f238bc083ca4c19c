/*
 * Builds three parts of a provider's page that share one cycle. `setInput` stores the input and
 * `rebuild` derives a plain value from it through ProviderProfilesSection; if `shown_` finds that
 * value and the palette unchanged, the widgets on screen stay. Otherwise a fresh holder replaces
 * the old one and is filled. The handlers read `input_` and `actions_` when a control is used, not
 * when it was built, so they see the newest input even after an update that redrew nothing.
 * `forgetOnUse` has to come after the last control, because it connects only to those that exist
 * by then.
 */
#include "app/windows/qt/ProviderProfilesWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/menubar/qt/DestructiveConfirmation.h"
#include "app/menubar/qt/PickerWheelGuard.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

using namespace SettingsFormSupport;
namespace PPS = ProviderProfilesSection;

// Draws at once from a default-constructed input, so the row has its holder before the first
// `setInput`.
ProviderProfilesRowWidget::ProviderProfilesRowWidget(PPS::Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  rebuild();
}

void ProviderProfilesRowWidget::setInput(PPS::Input input) {
  input_ = std::move(input);
  rebuild();
}

void ProviderProfilesRowWidget::rebuild() {
  const auto row = PPS::profileRow(input_);
  if (!shown_.changes(row, this)) return;
  QWidget* content = replaceContent(this, content_);
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(8);
  layout->addWidget(plainTextLabel(qs(row.pickerLabel), content));
  auto* picker = new QComboBox(content);
  picker->setObjectName("profilePicker");
  picker->setMaximumWidth(320);
  PickerWheelGuard::guard(picker);
  // Each item carries its account key as data, so the handler below works with the key and two
  // profiles may share a label.
  for (const auto& option : row.options) picker->addItem(qs(option.label), qs(option.accountKey));
  // `findData` gives -1 for a key that is not among the options, and index -1 leaves the picker
  // with nothing selected rather than showing a wrong profile.
  picker->setCurrentIndex(picker->findData(qs(row.selectedAccountKey)));
  // `activated` fires only for a person's choice, also when the same item is picked again. The
  // `setCurrentIndex` above does not send it, so a redraw cannot switch the profile.
  QObject::connect(picker, &QComboBox::activated, content, [this, picker](int index) {
    PPS::choose(input_, actions_, picker->itemData(index).toString().toStdString());
  });
  layout->addWidget(picker);
  auto* renameButton = new QPushButton(qs(row.renameTitle), content);
  QObject::connect(renameButton, &QPushButton::clicked, content, [this] { PPS::rename(actions_); });
  layout->addWidget(renameButton);
  auto* addButton = new QPushButton(qs(row.newProfileTitle), content);
  QObject::connect(addButton, &QPushButton::clicked, content, [this] {
    if (actions_.showAddAccount) actions_.showAddAccount();
  });
  layout->addWidget(addButton);
  if (row.showsDelete) {
    auto* deleteButton = new QPushButton(qs(row.deleteTitle), content);
    deleteButton->setObjectName("deleteProfile");
    QObject::connect(deleteButton, &QPushButton::clicked, content, [this] { confirmDelete(); });
    layout->addWidget(deleteButton);
  }
  layout->addStretch(1);
  // Qt runs the slots of one signal in the order they were connected, so a control's own action
  // comes first and the forgetting after it.
  shown_.forgetOnUse(content);
}

// Asks for the active profile at the moment of the click instead of relying on the last input.
// Without either callback no question opens, since there would be nothing to ask about or no way
// to carry out the answer.
void ProviderProfilesRowWidget::confirmDelete() {
  if (!actions_.currentActiveProfile || !actions_.deleteAccount) return;
  const AccountProfile profile = actions_.currentActiveProfile();
  const PPS::DeleteConfirmation texts = PPS::deleteConfirmation(profile, input_.language);
  // The profile asked about is the one deleted, whatever is active when the answer comes.
  const DestructiveConfirmation alert =
      DestructiveConfirmation::make(this, qs(texts.title), qs(texts.message), qs(texts.cancelTitle),
                                    qs(texts.deleteTitle), [this, key = profile.accountKey](bool confirmed) {
                                      // The key is copied into the callback because `profile` is
                                      // gone when the answer comes: `open` below returns at once,
                                      // without waiting for it.
                                      if (confirmed && actions_.deleteAccount) actions_.deleteAccount(key);
                                    });
  alert.box->setObjectName("deleteProfileConfirmation");
  alert.cancel->setObjectName("cancelDelete");
  alert.confirm->setObjectName("confirmDelete");
  alert.box->open();
}

PendingEventsWidget::PendingEventsWidget(PPS::Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  rebuild();
}

void PendingEventsWidget::setInput(PPS::Input input) {
  input_ = std::move(input);
  rebuild();
}

void PendingEventsWidget::rebuild() {
  const auto events = PPS::pendingEvents(input_);
  if (!shown_.changes(events, this)) return;
  // The old rows go before the check for events, so a hidden widget keeps an empty holder and no
  // stale buttons. Having no controls then, it can return without `forgetOnUse`.
  QWidget* content = replaceContent(this, content_);
  setVisible(events.isShown);
  if (!events.isShown) return;
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* group = new QGroupBox(qs(events.title), content);
  outer->addWidget(group);
  auto* stack = new QVBoxLayout(group);
  stack->setContentsMargins(6, 6, 6, 6);
  stack->setSpacing(8);
  for (std::size_t i = 0; i < events.rows.size(); ++i) {
    const auto& row = events.rows[i];
    auto* line = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* reason = plainTextLabel(qs(row.reason), group);
    reason->setWordWrap(true);
    texts->addWidget(reason);
    texts->addWidget(captionLabel(row.timeLine, group));
    // Stretch 1 gives the texts all spare width, which lets a long reason wrap while the two
    // buttons stay at the right.
    line->addLayout(texts, 1);
    auto* linkButton = new QPushButton(qs(events.linkTitle), group);
    linkButton->setDefault(true);
    // The button remembers its row only by position: the third row passes 2, together with the
    // current `input_`. The rows must therefore keep the order by which `link` and `discard`
    // count.
    QObject::connect(linkButton, &QPushButton::clicked, group, [this, i] { PPS::link(input_, actions_, i); });
    line->addWidget(linkButton);
    auto* discardButton = new QPushButton(qs(events.discardTitle), group);
    QObject::connect(discardButton, &QPushButton::clicked, group, [this, i] { PPS::discard(input_, actions_, i); });
    line->addWidget(discardButton);
    stack->addLayout(line);
  }
  shown_.forgetOnUse(content);
}

ProviderDisplayGroupWidget::ProviderDisplayGroupWidget(PPS::Actions actions, QWidget* antigravityGroupsPicker,
                                                       QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), picker_(antigravityGroupsPicker) {
  // Takes the picker in as a hidden child before the first build. It stays out of sight until a
  // build places it in a row, and from here on Qt deletes it along with this widget.
  if (picker_ != nullptr) rescue(picker_, this);
  rebuild();
}

void ProviderDisplayGroupWidget::setInput(PPS::Input input) {
  input_ = std::move(input);
  rebuild();
}

void ProviderDisplayGroupWidget::rebuild() {
  const auto group = PPS::displayGroup(input_);
  if (!shown_.changes(group, this)) return;
  // Must run before `replaceContent`. The picker may sit in the old holder, where it would have
  // its signals blocked for good and then be deleted with the other children.
  rescue(picker_, this);
  QWidget* content = replaceContent(this, content_);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(6, 6, 6, 6);
  stack->setSpacing(10);
  auto* toggle = new QCheckBox(qs(group.menuBarToggleTitle), content);
  toggle->setObjectName("menuBarToggle");
  toggle->setChecked(group.isShownInMenuBar);
  toggle->setEnabled(group.menuBarToggleEnabled);
  // `clicked` is sent for a person's click but not for the `setChecked` above, so redrawing the
  // stored state does not write it back.
  QObject::connect(toggle, &QCheckBox::clicked, content, [this](bool shown) {
    if (actions_.setShownInMenuBar) actions_.setShownInMenuBar(shown);
  });
  stack->addWidget(toggle);
  stack->addWidget(captionLabel(group.note, content));
  switch (group.extra) {
    case PPS::DisplayExtra::none:
      break;
    case PPS::DisplayExtra::sharedLimit: {
      auto* divider = new QFrame(content);
      divider->setFrameShape(QFrame::HLine);
      stack->addWidget(divider);
      auto* shared = new QCheckBox(qs(group.sharedLimitTitle), content);
      shared->setObjectName("sharedLimitToggle");
      shared->setChecked(group.sharedLimitConfirmed);
      QObject::connect(shared, &QCheckBox::clicked, content, [this](bool on) { PPS::setSharedLimit(actions_, on); });
      stack->addWidget(shared);
      stack->addWidget(captionLabel(group.sharedLimitNote, content));
      break;
    }
    case PPS::DisplayExtra::antigravityGroups: {
      auto* divider = new QFrame(content);
      divider->setFrameShape(QFrame::HLine);
      stack->addWidget(divider);
      auto* row = new QHBoxLayout();
      row->addWidget(plainTextLabel(qs(group.groupRowLabel), content));
      row->addStretch(1);
      // Without a picker the row still shows its label and note.
      if (picker_ != nullptr) {
        row->addWidget(picker_);
        // `rescue` hid the picker explicitly, and such a widget stays hidden when its parent
        // appears, so it has to be shown again after each move.
        picker_->show();
      }
      stack->addLayout(row);
      stack->addWidget(captionLabel(group.groupNote, content));
      break;
    }
  }
  // This also reaches buttons and combo boxes inside the picker while it sits in the holder. Those
  // connections belong to `content` and end with it, so they do not pile up on the picker over
  // many rebuilds.
  shown_.forgetOnUse(content);
}

}  // namespace brelt
