/*
 * Builds the general settings page: a list of AIs with their controls, the pickers, and the sync
 * and notification sections, stacked in one scrolling form. setInput stores the caller's data,
 * renews the page's time and passes copies holding that one time down to the sections, while
 * clicks go the other way through the caller's actions. The notification flags and the permission
 * status can also change within the page, which then redraws just that section. Callbacks that may
 * come late reach the page through self_, which expires with it.
 */
#include "app/windows/qt/GeneralSettingsPageWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/NotificationSettingsWidget.h"
#include "app/windows/qt/SettingsFormSupport.h"
#include "app/windows/qt/SyncSettingsWidget.h"
#include "snapshot/ProviderColors.h"

namespace brelt {

using namespace SettingsFormSupport;
namespace GSP = GeneralSettingsPage;

namespace {

/// The 9-point identity dot of a row.
class ProviderDot : public QWidget {
 public:
  ProviderDot(AIProvider provider, double opacity, QWidget* parent)
      : QWidget(parent), provider_(provider), opacity_(opacity) {
    setFixedSize(9, 9);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colour is worked out on each paint, so the dot follows a new palette without a rebuild
    // of the list.
    painter.setBrush(MenuBarPalette::color(accentColor(provider_), palette(), opacity_));
    painter.drawEllipse(rect());
  }

 private:
  AIProvider provider_;
  double opacity_;
};

QToolButton* symbolButton(QStyle::StandardPixmap symbol, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(parent->style()->standardIcon(symbol));
  button->setFixedSize(18 + 6, 18 + 6);
  return button;
}

}  // namespace

GeneralSettingsProviderListWidget::GeneralSettingsProviderListWidget(GSP::Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  box_ = GeneralSettingsSectionBox::filling(this);
  rebuild();
}

void GeneralSettingsProviderListWidget::setInput(GSP::Input input) {
  input_ = std::move(input);
  rebuild();
}

void GeneralSettingsProviderListWidget::rebuild() {
  const auto list = GSP::providerList(input_);
  // The header is not part of the compared list, so it is set before the early return; the footer
  // is part of it and can wait.
  box_->setHeader(GSP::sectionHeaders(input_.language)[0]);
  if (!shown_.changes(list, this)) return;
  QWidget* content = replaceContent(box_->body(), content_);
  box_->setFooter(list.footer);
  auto* stack = new QVBoxLayout(content);
  for (const auto& row : list.rows) {
    auto* line = new QHBoxLayout();
    line->setSpacing(10);
    // Copied for the handlers, which outlive the local list that row refers to.
    const AIProvider provider = row.provider;

    auto* check = new QCheckBox(content);
    check->setObjectName(qs("inUse-" + id(provider)));
    check->setAccessibleName(qs(row.displayName));
    check->setChecked(row.isInUse);
    check->setEnabled(row.checkboxEnabled);
    check->setToolTip(plainToolTip(qs(row.checkboxTooltip)));
    // Uses clicked, which setChecked does not send, so drawing a state is not taken for a choice
    // of the user. With content as the context, the connection ends when this content is deleted.
    QObject::connect(check, &QCheckBox::clicked, content, [this, provider](bool on) {
      if (actions_.setProviderEnabled) actions_.setProviderEnabled(provider, on);
    });
    line->addWidget(check);

    auto* name = new QPushButton(content);
    name->setObjectName(qs("open-" + id(provider)));
    name->setFlat(true);
    auto* nameLayout = new QHBoxLayout(name);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(9);
    nameLayout->addWidget(new ProviderDot(provider, row.dotOpacity, name));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = row.isInUse ? plainTextLabel(qs(row.displayName), name) : secondaryLabel(row.displayName, name);
    texts->addWidget(title);
    auto* status = captionLabel(row.statusLine, name);
    status->setObjectName(qs("status-" + id(provider)));
    status->setWordWrap(false);
    texts->addWidget(status);
    nameLayout->addLayout(texts);
    nameLayout->addStretch(1);
    // A QPushButton sizes itself by its own text and icon, here none, and not by the layout inside
    // it, so the height is set by hand: a title of 17 and a status of 14 give 37. The status must
    // stay on one line for this to hold.
    name->setMinimumHeight(title->sizeHint().height() + status->sizeHint().height() + 6);
    const auto open = [this, provider] {
      if (actions_.showProviderPage) actions_.showProviderPage(provider);
    };
    QObject::connect(name, &QPushButton::clicked, content, open);
    line->addWidget(name, 1);

    auto* up = symbolButton(QStyle::SP_ArrowUp, content);
    up->setEnabled(row.upEnabled);
    up->setToolTip(plainToolTip(qs(row.upTooltip)));
    up->setAccessibleName(qs(row.upAccessibilityLabel));
    QObject::connect(up, &QToolButton::clicked, content, [this, provider] {
      if (actions_.moveProvider) actions_.moveProvider(provider, -1);
    });
    auto* down = symbolButton(QStyle::SP_ArrowDown, content);
    down->setEnabled(row.downEnabled);
    down->setToolTip(plainToolTip(qs(row.downTooltip)));
    down->setAccessibleName(qs(row.downAccessibilityLabel));
    QObject::connect(down, &QToolButton::clicked, content, [this, provider] {
      if (actions_.moveProvider) actions_.moveProvider(provider, 1);
    });
    line->addWidget(up);
    line->addWidget(down);

    auto* chevron = new QToolButton(content);
    chevron->setAutoRaise(true);
    chevron->setText(QStringLiteral("›"));
    chevron->setMinimumSize(16, 18);  // its text's size where the font needs more
    chevron->setToolTip(plainToolTip(qs(row.chevronTooltip)));
    QObject::connect(chevron, &QToolButton::clicked, content, open);
    line->addWidget(chevron);
    stack->addLayout(line);
  }
  if (list.showsRestore) {
    auto* line = new QHBoxLayout();
    line->addStretch(1);
    auto* restore = new QPushButton(qs(list.restoreTitle), content);
    restore->setObjectName("restoreOrder");
    restore->setFlat(true);
    QObject::connect(restore, &QPushButton::clicked, content, [this] { GSP::restoreDefaultOrder(actions_); });
    line->addWidget(restore);
    stack->addLayout(line);
  }
  // Comes last, when the controls are in place. A click flips a checkbox at once, before any new
  // input arrives, so what is on screen can differ from the list last compared.
  shown_.forgetOnUse(content);
}

GeneralSettingsPageWidget::GeneralSettingsPageWidget(GeneralSettingsPageActions actions,
                                                     const GeneralSettingsPickers& pickers, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), self_(std::make_shared<GeneralSettingsPageWidget*>(this)) {
  now_.now = actions_.currentTime ? actions_.currentTime() : Date();
  QScrollArea* scroll = scrollingPage(this);
  auto* form = new QWidget(scroll);
  auto* stack = new QVBoxLayout(form);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(20);
  list_ = new GeneralSettingsProviderListWidget(actions_.page, form);
  appearance_ = new GeneralSettingsAppearanceWidget(pickers, form);
  sync_ = new SyncSettingsWidget(actions_.sync, pickers.refreshInterval, form);

  NotificationSettingsSection::Actions notificationActions;
  notificationActions.setNotificationHours = actions_.setNotificationHours;
  notificationActions.openNotificationSettings = actions_.openNotificationSettings;
  // The switch is made anew for each change, and the lambda may hold this because the section that
  // receives it is a child of the page.
  notificationActions.setNotifiesManualRefresh = [this](bool on) {
    permissionSwitch(actions_.writeNotifiesManualRefresh, &NotificationSettingsSection::Input::notifiesManualRefresh)
        .set(on);
  };
  notificationActions.setNotifiesSyncFailure = [this](bool on) {
    permissionSwitch(actions_.writeNotifiesSyncFailure, &NotificationSettingsSection::Input::notifiesSyncFailure)
        .set(on);
  };
  notifications_ = new NotificationSettingsWidget(notificationActions, form);
  stack->addWidget(list_);
  stack->addWidget(appearance_);
  stack->addWidget(sync_);
  stack->addWidget(notifications_);
  stack->addStretch(1);
  scroll->setWidget(form);
}

// Builds a switch for one notification flag: write stores the value with the caller, and flag
// picks the member of input_ that mirrors it. Both callbacks hold a weak pointer, since the answer
// to a permission request may come after the page is deleted. They touch widgets, so they must run
// on the main thread.
GSP::PermissionRequestingSwitch GeneralSettingsPageWidget::permissionSwitch(
    std::function<void(bool)> write, bool NotificationSettingsSection::Input::*flag) {
  GSP::PermissionRequestingSwitch sw;
  std::weak_ptr<GeneralSettingsPageWidget*> weak = self_;
  // The flag is written at once; the page shows the written value without waiting for the caller.
  sw.write = [weak, write, flag](bool value) {
    // Runs before the page is looked up, so the value is written even when the page is gone, and a
    // page deleted during the write is not touched.
    if (write) write(value);
    if (auto page = weak.lock()) {
      (*page)->input_.notifications.*flag = value;
      (*page)->renderNotifications();
    }
  };
  sw.permission = actions_.permission;
  sw.setStatus = [weak](NotificationAuthorizationStatus status) {
    if (auto page = weak.lock()) {
      (*page)->status_ = status;
      (*page)->renderNotifications();
    }
  };
  return sw;
}

void GeneralSettingsPageWidget::setInput(GeneralSettingsPageInput input) {
  // Without a clock the time last kept is used again. generatedAt is read before input is moved
  // away, and the time is renewed before render hands it out.
  const Date current = actions_.currentTime ? actions_.currentTime() : now_.now;
  now_.snapshotPublished(input.page.snapshot.generatedAt, current);
  input_ = std::move(input);
  render();
}

std::string GeneralSettingsPageWidget::title() const { return GSP::title(input_.page.language); }

GSP::Toolbar GeneralSettingsPageWidget::toolbar() const { return GSP::toolbar(input_.page); }

void GeneralSettingsPageWidget::refreshAll() { GSP::refreshAll(input_.page, actions_.page); }

void GeneralSettingsPageWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Asked each time the page is shown, so a permission changed elsewhere in the meantime is picked
  // up; until an answer comes status_ keeps its old value, at first none.
  if (!actions_.permission.notificationSettings) return;
  std::weak_ptr<GeneralSettingsPageWidget*> weak = self_;
  actions_.permission.notificationSettings([weak](NotificationAuthorizationStatus status) {
    if (auto page = weak.lock()) {
      (*page)->status_ = status;
      (*page)->renderNotifications();
    }
  });
}

void GeneralSettingsPageWidget::render() {
  // The order is fixed: 0 is the list, which looks up its own header, 1 and 2 are menu bar and
  // appearance, 3 is sync and 4 notifications, so at least five entries are needed.
  const auto headers = GSP::sectionHeaders(input_.page.language);
  auto page = input_.page;
  page.now = now_.now;
  list_->setInput(page);
  appearance_->setInput(input_.appearance, headers[1], headers[2]);
  auto sync = input_.sync;
  sync.now = now_.now;
  sync_->setInput(sync, headers[3]);
  renderNotifications();
}

// Kept apart from render so that a permission answer or a changed flag redraws this section alone,
// leaving the list and the pickers untouched.
void GeneralSettingsPageWidget::renderNotifications() {
  auto notifications = input_.notifications;
  notifications.now = now_.now;
  notifications.notificationStatus = status_;
  notifications_->setInput(notifications, GSP::sectionHeaders(input_.page.language)[4]);
}

}  // namespace brelt
