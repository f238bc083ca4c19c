#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QPushButton;
class QWidget;

namespace brelt {

/// A warning alert that asks before something is destroyed: a plain-text title and message, and a
/// Cancel button (the default) beside the destructive one. It deletes itself when closed.
struct DestructiveConfirmation {
  QMessageBox* box = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* confirm = nullptr;

  /// Made over `parent`, not yet open (the caller names it and opens it). `answered` is told, with
  /// `parent` alive, whether the destructive button was chosen.
  [[nodiscard]] static DestructiveConfirmation make(QWidget* parent, const QString& title, const QString& message,
                                                    const QString& cancelTitle, const QString& confirmTitle,
                                                    std::function<void(bool confirmed)> answered);
};

}  // namespace brelt
