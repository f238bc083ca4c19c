/*
 * Builds a dialog that lays out an install script and its verification details, so they can be
 * read before choosing to install. The constructor creates the widgets once from the model and
 * nothing here refreshes them, so a sheet stays with the script it was given. The buttons lead to
 * pressCancel and pressInstall, which hand the model the stored callbacks plus a way to close this
 * dialog. The model then decides what to call and in which order.
 */
#include "app/windows/qt/InstallScriptSheet.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/DetailWindowStyle.h"

namespace brelt {

using DetailWindowStyle::qs;

InstallScriptSheet::InstallScriptSheet(InstallScriptSheetModel model,
                                       std::function<void()> clearActiveAgyInstallPreview,
                                       std::function<void(VerifiedInstallScript)> confirmAgyCLIInstall, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  // The dismiss callback is left out here because it differs by button; each press handler adds
  // its own.
  actions_.clearActiveAgyInstallPreview = std::move(clearActiveAgyInstallPreview);
  actions_.confirmAgyCLIInstall = std::move(confirmAgyCLIInstall);
  QVBoxLayout* layout = DetailWindowStyle::beginSheet(this, model_.title(), InstallScriptSheetModel::kWidth);

  auto* explanation = plainTextLabel(qs(model_.explanation()), this);
  explanation->setWordWrap(true);
  explanation->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(explanation);

  auto* verification = new QGroupBox(DetailWindowStyle::literalTitle(model_.verificationTitle()), this);
  auto* grid = new QGridLayout(verification);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(6);
  grid->setHorizontalSpacing(8);
  // Label and value of one entry must share a grid row, so the index moves on once per entry,
  // after both are placed.
  int rowIndex = 0;
  for (const auto& row : model_.detailRows()) {
    auto* label = plainTextLabel(qs(row.label), verification);
    QFont labelFont = DetailWindowStyle::captionFont(font(), false);
    labelFont.setBold(true);
    label->setFont(labelFont);
    // Equal label widths let the values start at one edge. Column 1 has the stretch, so spare
    // width goes to the values, which wrap.
    label->setFixedWidth(int(InstallScriptSheetModel::kLabelWidth));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* value = plainTextLabel(qs(row.value), verification);
    value->setFont(DetailWindowStyle::captionFont(font(), true));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    value->setForegroundRole(QPalette::PlaceholderText);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(label, rowIndex, 0);
    grid->addWidget(value, rowIndex, 1);
    ++rowIndex;
  }
  grid->setColumnStretch(1, 1);
  layout->addWidget(verification);

  auto* previewBox = new QGroupBox(DetailWindowStyle::literalTitle(model_.previewTitle()), this);
  auto* previewLayout = new QVBoxLayout(previewBox);
  auto* script = new QPlainTextEdit(previewBox);
  script->setObjectName(QStringLiteral("scriptText"));
  script->setReadOnly(true);
  // Set as plain text, so markup inside the script is shown as characters and not interpreted.
  script->setPlainText(qs(model_.script().scriptText));
  script->setFont(DetailWindowStyle::captionFont(font(), true));
  script->setFixedHeight(int(InstallScriptSheetModel::kPreviewHeight));
  script->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  previewLayout->addWidget(script);
  layout->addWidget(previewBox);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(DetailWindowStyle::literalTitle(model_.cancelTitle()), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* install = new QPushButton(DetailWindowStyle::literalTitle(model_.installTitle()), this);
  install->setObjectName(QStringLiteral("install"));
  buttons->addWidget(cancel);
  buttons->addWidget(install);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] { pressCancel(); });
  connect(install, &QPushButton::clicked, this, [this] { pressInstall(); });
}

void InstallScriptSheet::pressCancel() {
  // Works on a copy, so the lambda that captures this dialog is not kept in the stored actions.
  InstallScriptSheetActions actions = actions_;
  actions.dismiss = [this] { reject(); };
  model_.cancel(actions);
}

void InstallScriptSheet::pressInstall() {
  InstallScriptSheetActions actions = actions_;
  // Takes the same path as pressCancel, but accept() ends the dialog with the result Accepted
  // where reject() gives Rejected.
  actions.dismiss = [this] { accept(); };
  model_.install(actions);
}

}  // namespace brelt
