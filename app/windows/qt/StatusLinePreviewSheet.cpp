/*
 * Shows a change to a settings file before it is made: the file, a note, a warning box if there is
 * a chained command, and the text before and after. All texts come from `model_`, and both buttons
 * go back through it with a set of actions. The `dismiss` in that set closes the dialog, as
 * Accepted for applying and as Rejected for cancelling, so the caller can tell them apart by the
 * result.
 */
#include "app/windows/qt/StatusLinePreviewSheet.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/menubar/qt/PlainTextLabel.h"
#include "app/menubar/qt/ReadableColor.h"
#include "app/windows/qt/DetailWindowStyle.h"

namespace brelt {

using DetailWindowStyle::captionFont;
using DetailWindowStyle::qs;

namespace {

// Puts one snippet into a titled box of fixed height, so the two boxes match however long their
// texts are, and the longer one scrolls.
QGroupBox* snippetBox(const QString& title, const std::string& snippet, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* layout = new QVBoxLayout(box);
  auto* scroll = new QScrollArea(box);
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(int(StatusLinePreviewSheetModel::kSnippetHeight));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Made without a parent because `setWidget` below hands it to the scroll area, which then owns
  // it.
  auto* text = plainTextLabel(qs(snippet));
  text->setFont(captionFont(box->font(), true));
  // The scroll area stretches the label to its own height, and a label centres its text vertically
  // by default, so a short snippet would float in the middle.
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll->setWidget(text);
  layout->addWidget(scroll);
  return box;
}

}  // namespace

StatusLinePreviewSheet::StatusLinePreviewSheet(StatusLinePreviewSheetModel model,
                                               std::function<void(StatusLineChangePreview)> confirmStatusLineConnect,
                                               QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  // Both actions are set before the buttons exist, so no click can meet a half-filled set.
  actions_.confirmStatusLineConnect = std::move(confirmStatusLineConnect);
  actions_.dismiss = [this] { done(QDialog::Accepted); };
  QVBoxLayout* layout = DetailWindowStyle::beginSheet(this, model_.title(), StatusLinePreviewSheetModel::kWidth);

  auto* file = plainTextLabel(qs(model_.fileLine()), this);
  file->setFont(captionFont(font(), false));
  file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  file->setWordWrap(true);
  file->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(file);

  auto* note = plainTextLabel(qs(model_.note()), this);
  note->setWordWrap(true);
  layout->addWidget(note);

  if (const auto command = model_.chainedCommand()) {
    auto* box = new DetailWindowStyle::RoundedPanel(PageTint::orange, 0.08, 8, this);
    box->setObjectName(QStringLiteral("chainedCommandBox"));
    // This colour is not painted; it only enters the contrast calculation for the heading. Its
    // 0.08 must stay equal to the opacity given to the panel above. Over a white window it comes
    // to about (255, 247, 235).
    QColor fill(255, 149, 0);
    fill.setAlphaF(0.08F);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setSpacing(4);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    auto* heading = new QHBoxLayout();
    // The symbol uses this orange as it is, while the heading gets a version adjusted to stay
    // readable on the tinted box.
    const QColor orange = DetailWindowStyle::tintColor(PageTint::orange, palette());
    heading->addWidget(DetailWindowStyle::symbolLabel("exclamationmark.triangle.fill", orange, 12, box));
    auto* headingText = plainTextLabel(qs(model_.chainedCommandTitle()), box);
    QFont headingFont = captionFont(font(), false);
    headingFont.setBold(true);
    headingText->setFont(headingFont);
    QPalette headingPalette = headingText->palette();
    headingPalette.setColor(
        QPalette::WindowText,
        ReadableColor::readableOn(orange, ReadableColor::composite(fill, palette().color(QPalette::Window))));
    headingText->setPalette(headingPalette);
    headingText->setWordWrap(true);
    heading->addWidget(headingText, 1);
    boxLayout->addLayout(heading);
    auto* commandText = plainTextLabel(qs(*command), box);
    commandText->setObjectName(QStringLiteral("chainedCommand"));
    commandText->setFont(captionFont(font(), true));
    commandText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commandText->setWordWrap(true);
    boxLayout->addWidget(commandText);
    layout->addWidget(box);
  }

  auto* snippets = new QHBoxLayout();
  snippets->setSpacing(12);
  // Equal stretch of 1 gives both snippets the same width, so they can be compared side by side.
  snippets->addWidget(
      snippetBox(DetailWindowStyle::literalTitle(model_.beforeTitle()), model_.preview().beforeSnippet, this), 1);
  snippets->addWidget(
      snippetBox(DetailWindowStyle::literalTitle(model_.afterTitle()), model_.preview().afterSnippet, this), 1);
  layout->addLayout(snippets);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  // Push buttons in a dialog are auto-default unless told otherwise. Cancel keeps that, so Return
  // can land on it.
  auto* cancel = new QPushButton(DetailWindowStyle::literalTitle(model_.cancelTitle()), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* apply = new QPushButton(DetailWindowStyle::literalTitle(model_.applyTitle()), this);
  apply->setObjectName(QStringLiteral("apply"));
  // Prominent, but not the default button: Return alone must not change the CLI's settings.
  apply->setAutoDefault(false);
  // Takes the highlight colours from the current palette, which makes the button stand out without
  // giving it the default role.
  QPalette prominent = apply->palette();
  prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
  prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
  apply->setPalette(prominent);
  buttons->addWidget(cancel);
  buttons->addWidget(apply);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { pressCancel(); });
  connect(apply, &QPushButton::clicked, this, [this] { pressApplyAndConnect(); });
}

// Uses a set of its own that holds no `confirmStatusLineConnect`, so cancelling has no way to
// start the change. The dialog ends with `reject`, the same result as pressing Escape.
void StatusLinePreviewSheet::pressCancel() {
  StatusLinePreviewSheetActions cancelActions;
  cancelActions.dismiss = [this] { reject(); };
  model_.cancel(cancelActions);
}

// Hands over the full set from the constructor; the model makes the calls, so the dialog closes
// only when it calls `dismiss`.
void StatusLinePreviewSheet::pressApplyAndConnect() { model_.applyAndConnect(actions_); }

}  // namespace brelt
