/*
 * Lays out the settings page of one provider and keeps it in step with its input. The constructor
 * builds the fixed frame once; setInput then stores the new input and runs rebuild, which updates
 * the header in place and recreates banners and connection steps when their data has changed.
 * Button handlers make a fresh page model from the stored input or pass an action on, so they do
 * not depend on the model that drew them. Time and alias drafts live in the page state, while file
 * choosers and alerts need care because the page can be deleted while they are open.
 */
#include "app/windows/qt/ProviderPageView.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/menubar/qt/ReadableColor.h"
#include "app/menubar/qt/RefreshToolbarWidget.h"
#include "app/menubar/qt/ScopeBadgeWidget.h"
#include "app/windows/qt/DetailWindowStyle.h"

namespace brelt {

using DetailWindowStyle::literalTitle;
using DetailWindowStyle::qs;

namespace {

// Empties a layout, nested ones included, and leaves the layout itself usable. Taking index 0 each
// time works because the remaining items move up; takeAt returns null once none are left.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of the page at once; deleted later, since one of its buttons may be sending the click
      // that caused this rebuild.
      w->setParent(nullptr);
      w->deleteLater();
    }
    // Widgets in a nested layout belong to the surrounding widget and not to the layout, so
    // deleting the layout alone would leave them on the page.
    if (QLayout* child = item->layout()) clearLayout(child);
    delete item;  // a child layout is its own item
  }
}

// Draws at twice the size for sharp edges on dense screens. A diameter of 11 gives a 22 by 22
// pixmap with ratio 2, so the painter still works in coordinates from 0 to 11.
QPixmap dotPixmap(const QColor& color, int diameter) {
  QPixmap pixmap(diameter * 2, diameter * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QRectF(0, 0, diameter, diameter));
  return pixmap;
}

/// The provider's dot in the header, drawn again in its palette of the moment: a provider whose
/// colour is the text colour (ChatGPT) is black in a light window and white in a dark one.
class ProviderDotLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  // The label's width is used as the diameter, so its size must be fixed before this is called.
  void setDot(const AccentColor& color, double opacity) {
    color_ = color;
    opacity_ = opacity;
    redraw();
  }

 protected:
  // The pixmap holds finished colours and does not follow the palette by itself, so it is drawn
  // again here from the stored colour and opacity.
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) redraw();
  }

 private:
  void redraw() { setPixmap(dotPixmap(MenuBarPalette::color(color_, palette(), opacity_), width())); }

  AccentColor color_{};
  double opacity_ = 1;
};

// The base font must have its size in points, since pointSizeF gives -1 for a font sized in
// pixels. A 10 point base with factor 0.85 gives 8.5. Bold is set either way, so a bold base
// becomes regular unless asked otherwise.
QFont scaled(const QFont& base, double factor, bool bold = false) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * factor);
  font.setBold(bold);
  return font;
}

/// The file dialog runs its own event loop, during which an update may delete the page and with it
/// the dialog: nothing of either is touched once the loop has ended.
std::optional<std::string> chooseWithFileDialog(QWidget* page, const std::string& message) {
  const QPointer<QFileDialog> dialog = new QFileDialog(page, qs(message));
  dialog->setFileMode(QFileDialog::ExistingFile);
  const int result = dialog->exec();
  if (dialog.isNull()) return std::nullopt;  // deleted with the page
  // The selection is read before the dialog is deleted. The dialog is a child of the page, so
  // without the delete each use would leave one behind until the page goes.
  const QStringList files = dialog->selectedFiles();
  delete dialog.data();
  if (result != QDialog::Accepted || files.isEmpty()) return std::nullopt;
  return files.first().toStdString();
}

// The layout gives the content to the group as its parent. Null content still yields an empty
// group, so rebuild can set a title on it without a check.
QGroupBox* wrapInGroup(QWidget* content, QWidget* parent) {
  auto* group = new QGroupBox(parent);
  auto* layout = new QVBoxLayout(group);
  if (content != nullptr) layout->addWidget(content);
  return group;
}

}  // namespace

// Builds the parts that stay for the page's lifetime; texts and states are left blank until the
// rebuild at the end. The state starts at the clock's current time.
ProviderPageView::ProviderPageView(AIProvider provider, ProviderPageActions actions, ProviderPageSections sections,
                                   const Clock& clock, QWidget* parent)
    : QScrollArea(parent), provider_(provider), actions_(std::move(actions)), clock_(clock), state_(clock.now()) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setObjectName(QStringLiteral("providerPage"));
  // This is the default chooser. It is a stored function, so the file dialog can be replaced
  // without touching runConnectionAction.
  chooser_ = [this](AIProvider, const std::string& message) { return chooseWithFileDialog(this, message); };

  content_ = new QWidget(this);
  auto* stack = new QVBoxLayout(content_);
  stack->setSpacing(16);
  stack->setContentsMargins(20, 20, 20, 20);

  // 1. Header.
  auto* header = new QHBoxLayout();
  auto* headerLeft = new QVBoxLayout();
  headerLeft->setSpacing(4);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(8);
  dot_ = new ProviderDotLabel(content_);
  dot_->setObjectName(QStringLiteral("providerDot"));
  dot_->setFixedSize(11, 11);
  title_ = plainTextLabel({}, content_);
  title_->setObjectName(QStringLiteral("title"));
  title_->setFont(scaled(font(), 1.5, true));
  titleRow->addWidget(dot_);
  titleRow->addWidget(title_);
  titleRow->addStretch(1);
  headerLeft->addLayout(titleRow);
  guide_ = plainTextLabel({}, content_);
  guide_->setWordWrap(true);
  guide_->setForegroundRole(QPalette::PlaceholderText);
  headerLeft->addWidget(guide_);
  link_ = new QLabel(content_);
  link_->setOpenExternalLinks(true);
  link_->setTextFormat(Qt::RichText);
  headerLeft->addWidget(link_);
  header->addLayout(headerLeft, 1);
  auto* right = new QHBoxLayout();
  right->setSpacing(10);
  // Keeps the badge's place in the row, left of the switch, while rebuildHeader creates and
  // removes the badge itself.
  badgeSlot_ = new QHBoxLayout();
  badgeSlot_->setContentsMargins(0, 0, 0, 0);
  enabledSwitch_ = new QCheckBox(content_);
  enabledSwitch_->setObjectName(QStringLiteral("enabledSwitch"));
  refreshToolbar_ = new RefreshToolbarWidget(
      {}, [this] { pressRefresh(); }, content_);
  refreshToolbar_->button()->setObjectName(QStringLiteral("refresh"));
  right->addLayout(badgeSlot_);
  right->addWidget(enabledSwitch_);
  right->addWidget(refreshToolbar_);
  header->addLayout(right);
  header->setAlignment(right, Qt::AlignTop);
  stack->addLayout(header);
  // The model is made at the time of the click, so it reflects the input last set and not the one
  // present at construction.
  connect(enabledSwitch_, &QCheckBox::clicked, this,
          [this](bool on) { ProviderPageModel(provider_, input_).setEnabled(on, actions_); });

  // 2-4. Banners.
  banners_ = new QVBoxLayout();
  banners_->setSpacing(16);
  stack->addLayout(banners_);

  // 5. Connection group.
  connectionGroup_ = new QGroupBox(content_);
  connectionGroup_->setObjectName(QStringLiteral("connectionGroup"));
  connectionBody_ = new QVBoxLayout(connectionGroup_);
  connectionBody_->setSpacing(12);
  connectionBody_->setContentsMargins(8, 8, 8, 8);
  stack->addWidget(connectionGroup_);

  // 6-10. The sections of the other views.
  profilesGroup_ = wrapInGroup(sections.profiles, content_);
  stack->addWidget(profilesGroup_);
  // Unlike the other sections this one has no group around it, and without a widget nothing is
  // added, so no gap appears.
  if (sections.pendingEvents != nullptr) stack->addWidget(sections.pendingEvents);
  displayGroup_ = wrapInGroup(sections.display, content_);
  stack->addWidget(displayGroup_);
  limitAlertsGroup_ = wrapInGroup(sections.limitAlerts, content_);
  stack->addWidget(limitAlertsGroup_);
  savedReadingsGroup_ = wrapInGroup(sections.savedReadings, content_);
  savedReadingsGroup_->setObjectName(QStringLiteral("savedReadingsGroup"));
  stack->addWidget(savedReadingsGroup_);
  stack->addStretch(1);

  setWidget(content_);
  // Must come last, because rebuild uses every group, label and layout created above.
  rebuild();
}

// Stores the input first, since both the time check and the rebuild read it. When the state
// reports a change for the snapshot's time, the new time is announced before the page is redrawn.
void ProviderPageView::setInput(ProviderPageInput input) {
  input_ = std::move(input);
  if (state_.observeSnapshotGeneratedAt(input_.snapshotGeneratedAt, clock_.now())) setNow(state_.now());
  rebuild();
}

// Passes the time on to the listener, if there is one. It stores nothing; the time itself is kept
// in the page state.
void ProviderPageView::setNow(Date now) {
  if (onNowChanged_) onNowChanged_(now);
}

// One model serves all parts, so header, banners and connection show the same input. Titles are
// set each time, while the banners and the connection body are compared first and kept if equal.
void ProviderPageView::rebuild() {
  const ProviderPageModel model(provider_, input_);
  rebuildHeader(model);
  rebuildBanners(model);
  rebuildConnection(model);
  profilesGroup_->setTitle(literalTitle(model.profilesGroupTitle()));
  displayGroup_->setTitle(literalTitle(model.displayGroupTitle()));
  limitAlertsGroup_->setTitle(literalTitle(model.limitAlertsGroupTitle()));
  savedReadingsGroup_->setTitle(literalTitle(model.savedReadingsGroupTitle()));
}

void ProviderPageView::rebuildHeader(const ProviderPageModel& model) {
  // The cast holds because the constructor creates this label as a ProviderDotLabel and nothing
  // here replaces it.
  static_cast<ProviderDotLabel*>(dot_)->setDot(model.dotColor(), model.dotOpacity());
  title_->setText(qs(model.title()));
  guide_->setText(qs(model.guideText()));
  DetailWindowStyle::setLink(link_, qs(model.linkURL()), qs(model.linkTitle()));
  setWindowTitle(qs(model.title()));
  std::optional<ScopeBadge> badge;
  if (input_.selectedScopeHint) badge = ScopeBadge::make(*input_.selectedScopeHint, model.language());
  // Compares the badge on show with the wanted one, where two missing badges count as equal. An
  // unchanged badge keeps its widget; otherwise the old one is deleted, which also takes it out of
  // the layout.
  if ((scopeBadge_ ? std::optional(scopeBadge_->badge()) : std::nullopt) != badge) {
    delete scopeBadge_;
    scopeBadge_ = nullptr;
    if (badge) {
      scopeBadge_ = new ScopeBadgeWidget(*badge, content_);
      scopeBadge_->setObjectName(QStringLiteral("scopeBadge"));
      badgeSlot_->addWidget(scopeBadge_);
    }
  }
  const auto toggle = model.enabledSwitch();
  enabledSwitch_->setText(literalTitle(toggle.label));
  // Setting the switch from the model does not send clicked, so a redraw cannot trigger the enable
  // action.
  enabledSwitch_->setChecked(toggle.isOn);
  enabledSwitch_->setEnabled(!toggle.isDisabled);
  enabledSwitch_->setToolTip(plainToolTip(qs(toggle.help)));

  refreshToolbar_->setItems(model.refreshItem());
}

// Recreates all banners when any of them differs. The list may be empty, and then the old banners
// are removed and none are added.
void ProviderPageView::rebuildBanners(const ProviderPageModel& model) {
  const auto banners = model.banners();
  if (!shownBanners_.changes(banners, this)) return;
  clearLayout(banners_);
  for (const auto& banner : banners) {
    // These defaults are the look of the off banner; the other kinds override both values.
    PageTint fillTint = PageTint::secondary;
    double fillOpacity = 0.1;
    QString name;
    switch (banner.kind) {
      case ProviderPageModel::Banner::Kind::off:
        name = QStringLiteral("offBanner");
        break;
      case ProviderPageModel::Banner::Kind::status:
        name = QStringLiteral("statusBanner");
        fillTint = PageTint::blue;
        fillOpacity = 0.08;
        break;
      case ProviderPageModel::Banner::Kind::latch:
        name = QStringLiteral("latchBanner");
        fillTint = PageTint::red;
        fillOpacity = 0.08;
        break;
    }
    auto* box = new DetailWindowStyle::RoundedPanel(fillTint, fillOpacity, 8, content_);
    box->setObjectName(name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(banner.kind == ProviderPageModel::Banner::Kind::off ? 10 : 8);
    row->addWidget(
        DetailWindowStyle::symbolLabel(banner.symbol, DetailWindowStyle::tintColor(banner.tint, palette()), 16, box));
    auto* message = plainTextLabel(qs(banner.message), box);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    message->setFont(scaled(font(), 0.85));
    if (banner.kind == ProviderPageModel::Banner::Kind::off) message->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(message, 1);
    // The button's text and handler depend on the banner kind: turn the provider on, dismiss the
    // status, or allow it again. Each handler builds its model from the input at the time of the
    // click.
    auto* button = new QPushButton(box);
    switch (banner.kind) {
      case ProviderPageModel::Banner::Kind::off:
        button->setText(literalTitle(banner.buttonTitle));
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this,
                [this] { ProviderPageModel(provider_, input_).setEnabled(true, actions_); });
        break;
      case ProviderPageModel::Banner::Kind::status:
        button->setText(QStringLiteral("×"));
        button->setFlat(true);
        button->setAccessibleName(QStringLiteral("xmark"));
        connect(button, &QPushButton::clicked, this,
                [this] { ProviderPageModel(provider_, input_).dismissStatusBanner(actions_); });
        break;
      case ProviderPageModel::Banner::Kind::latch:
        button->setText(literalTitle(banner.buttonTitle));
        connect(button, &QPushButton::clicked, this,
                [this] { ProviderPageModel(provider_, input_).allowAgain(actions_); });
        break;
    }
    row->addWidget(button);
    banners_->addWidget(box);
  }
}

// The title is set before the comparison because it is not part of it; a change of title alone
// would otherwise be missed.
void ProviderPageView::rebuildConnection(const ProviderPageModel& model) {
  connectionGroup_->setTitle(literalTitle(model.connectionGroupTitle()));
  const auto status = model.statusLine();
  const ConnectionSection section = connectionSection(model);
  // Status and steps are compared as a pair, so a change in either redraws the whole body.
  if (!shownConnection_.changes({status, section}, this)) return;
  clearLayout(connectionBody_);

  auto* statusRow = new QHBoxLayout();
  statusRow->setSpacing(8);
  statusRow->addWidget(DetailWindowStyle::symbolLabel(
      status.symbol, DetailWindowStyle::tintColor(status.tint, palette()), 16, connectionGroup_));
  auto* statusText = plainTextLabel(qs(status.text), connectionGroup_);
  statusText->setObjectName(QStringLiteral("connectionStatus"));
  statusText->setWordWrap(true);
  QFont medium = statusText->font();
  medium.setWeight(QFont::Medium);
  statusText->setFont(medium);
  statusRow->addWidget(statusText, 1);
  connectionBody_->addLayout(statusRow);

  auto* divider = new QFrame(connectionGroup_);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  connectionBody_->addWidget(divider);

  auto* steps = new QVBoxLayout();
  steps->setSpacing(10);
  for (const ConnectionStep& step : section.steps) steps->addWidget(makeStepRow(step));
  if (section.caption) {
    auto* caption = plainTextLabel(qs(*section.caption), connectionGroup_);
    caption->setObjectName(QStringLiteral("connectionCaption"));
    caption->setWordWrap(true);
    caption->setFont(scaled(font(), 0.85));
    caption->setForegroundRole(QPalette::PlaceholderText);
    caption->setContentsMargins(0, 2, 0, 0);
    steps->addWidget(caption);
  }
  connectionBody_->addLayout(steps);
}

// Makes the panel for one step: symbol, then title over detail, then progress and buttons. The
// texts have the stretch, so the buttons stay at the right edge. The caller places the returned
// row in a layout.
QWidget* ProviderPageView::makeStepRow(const ConnectionStep& step) {
  auto* row = new DetailWindowStyle::RoundedPanel(PageTint::primary, 0.03, 8, connectionGroup_);
  row->setObjectName(QStringLiteral("step%1").arg(step.number));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(10);
  auto* symbol = DetailWindowStyle::symbolLabel(step.symbol(),
                                                DetailWindowStyle::tintColor(step.symbolTint(), palette()), 20, row);
  symbol->setObjectName(QStringLiteral("symbol"));
  symbol->setFixedWidth(24);
  layout->addWidget(symbol);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = plainTextLabel(qs(step.title), row);
  title->setFont(scaled(font(), 0.95, true));
  title->setWordWrap(true);
  auto* detail = plainTextLabel(qs(step.detail), row);
  detail->setObjectName(QStringLiteral("detail"));
  detail->setWordWrap(true);
  detail->setFont(scaled(font(), 0.85));
  detail->setForegroundRole(QPalette::PlaceholderText);
  texts->addWidget(title);
  texts->addWidget(detail);
  layout->addLayout(texts, 1);
  layout->addSpacing(8);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(6);
  if (step.showsProgress) {
    auto* progress = new QProgressBar(row);
    // Equal minimum and maximum put the bar into its busy state, for work whose progress is not
    // known as a share.
    progress->setRange(0, 0);
    progress->setFixedWidth(60);
    progress->setMaximumHeight(8);
    progress->setTextVisible(false);
    buttons->addWidget(progress);
  }
  for (const ConnectionButton& b : step.buttons) {
    auto* button = new QPushButton(literalTitle(b.title), row);
    button->setEnabled(b.isEnabled);
    if (b.style == ConnectionButton::Style::prominent) {
      button->setDefault(true);
      button->setProperty("prominent", true);
    }
    if (b.isDestructive) {
      // Red as readable on the button as the window's look allows, taken again when the look changes.
      ReadableColor::keepReadable(button, QPalette::ButtonText, QPalette::Button, [](const QPalette& palette) {
        return DetailWindowStyle::tintColor(PageTint::red, palette);
      });
    }
    // Copied by value, because the button outlives the step it was built from.
    const ConnectionAction action = b.action;
    connect(button, &QPushButton::clicked, this, [this, action] { runConnectionAction(action); });
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  return row;
}

// Choosing an executable needs an answer from the user first, so it is handled here; other actions
// go straight to the shared function.
void ProviderPageView::runConnectionAction(ConnectionAction action) {
  if (action == ConnectionAction::chooseExecutable) {
    // The chooser may run a nested event loop, in which an update can switch pages and delete this one.
    const QPointer<ProviderPageView> self(this);
    const auto path =
        chooser_ ? chooser_(provider_, chooseExecutableMessage(provider_, input_.language)) : std::nullopt;
    if (self.isNull()) return;
    // The path is empty when the user cancels or no chooser is set, and it is passed on like that.
    // Reading the members here is possible because the page was found to be alive just above.
    applyChosenExecutable(provider_, path, actions_);
    return;
  }
  performConnectionAction(action, actions_);
}

// Moves the page's time forward first and announces it, then starts the refresh.
void ProviderPageView::pressRefresh() {
  state_.pressRefresh(clock_.now());
  setNow(state_.now());
  // A zero timer lets the click finish before the refresh runs. With this as context the call is
  // dropped if the page is deleted in between, and the model is made from the input of that later
  // moment.
  QTimer::singleShot(0, this,
                     [this] { ProviderPageState::runToolbarRefresh(ProviderPageModel(provider_, input_), actions_); });
}

// Builds the dialog for a new or a changed account name and returns it unopened. The draft lives
// in the page state and not in the dialog, so the flag decides which of the two drafts is written,
// confirmed or cancelled. The dialog deletes itself on closing.
QDialog* ProviderPageView::makeAliasAlert(const ProviderPageModel::AliasAlert& texts, const std::string& initialText,
                                          bool isRename) {
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(qs(texts.title));
  dialog->setModal(true);
  auto* layout = new QVBoxLayout(dialog);
  auto* title = plainTextLabel(qs(texts.title), dialog);
  title->setFont(scaled(font(), 1.0, true));
  layout->addWidget(title);
  auto* message = plainTextLabel(qs(texts.message), dialog);
  message->setWordWrap(true);
  layout->addWidget(message);
  auto* field = new QLineEdit(qs(initialText), dialog);
  field->setObjectName(QStringLiteral("alias"));
  field->setPlaceholderText(qs(texts.placeholder));
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* cancel = buttons->addButton(literalTitle(texts.cancelTitle), QDialogButtonBox::RejectRole);
  auto* confirm = buttons->addButton(literalTitle(texts.confirmTitle), QDialogButtonBox::AcceptRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  confirm->setObjectName(QStringLiteral("confirm"));
  layout->addWidget(buttons);

  // Connected after the field got its initial text, so filling it in is not taken for typing. The
  // state must therefore already hold that text, which is why the begin call comes before this
  // method.
  connect(field, &QLineEdit::textChanged, dialog, [this, isRename](const QString& text) {
    if (isRename) {
      state_.setRenameAccountAlias(text.toStdString());
    } else {
      state_.setNewAccountAlias(text.toStdString());
    }
  });
  // Confirms before closing, with a model of the current input. The text is not read from the
  // field here, since each edit has already been written to the state.
  connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, isRename] {
    const ProviderPageModel model(provider_, input_);
    if (isRename) {
      state_.confirmRenameAccount(model, actions_);
    } else {
      state_.confirmAddAccount(model, actions_);
    }
    dialog->accept();
  });
  // Cancel, Escape or closing the window.
  connect(dialog, &QDialog::rejected, this, [this, isRename] {
    if (isRename) {
      state_.cancelRenameAccount();
    } else {
      state_.cancelAddAccount();
    }
  });
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return dialog;
}

// Does nothing while an alert is still held, so two dialogs cannot edit the drafts at once. The
// draft is begun first because the dialog takes its initial text from it.
void ProviderPageView::showAddAccountAlert() {
  if (alert_) return;
  state_.beginAddAccount();
  alert_ = makeAliasAlert(ProviderPageModel(provider_, input_).addAccountAlert(), state_.newAccountAlias(), false);
  // Shows the dialog and returns at once without a nested event loop; the outcome arrives through
  // the connected signals.
  alert_->open();
}

void ProviderPageView::showRenameAccountAlert() {
  if (alert_) return;
  const ProviderPageModel model(provider_, input_);
  // The state gets the model to begin the rename, and the name it then holds fills the field.
  // Reading that name before this call would give the earlier draft.
  state_.beginRenameAccount(model);
  alert_ = makeAliasAlert(model.renameAccountAlert(), state_.renameAccountAlias(), true);
  alert_->open();
}

}  // namespace brelt
