/*
 * Builds a warning message box with two buttons and reports the answer through a callback once the
 * box has finished.
 */
#include "app/menubar/qt/DestructiveConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace brelt {

DestructiveConfirmation DestructiveConfirmation::make(QWidget* parent, const QString& title, const QString& message,
                                                      const QString& cancelTitle, const QString& confirmTitle,
                                                      std::function<void(bool confirmed)> answered) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Warning);
  box->setTextFormat(Qt::PlainText);
  box->setText(title);
  box->setInformativeText(message);
  QPushButton* cancel = box->addButton(cancelTitle, QMessageBox::RejectRole);
  QPushButton* confirm = box->addButton(confirmTitle, QMessageBox::DestructiveRole);
  box->setDefaultButton(cancel);
  // `parent` is the connection's context, so destroying it also drops the callback. Escape counts
  // as the reject button and answers false.
  QObject::connect(box, &QMessageBox::finished, parent, [box, confirm, answered = std::move(answered)] {
    if (answered) answered(box->clickedButton() == confirm);
  });
  // The box deletes itself on closing, so these pointers must not be used afterwards.
  return {box, cancel, confirm};
}

}  // namespace brelt
