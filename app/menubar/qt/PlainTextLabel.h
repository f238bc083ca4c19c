#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace brelt {

/// A label that shows `text` exactly as it is. Labels show text from outside the program (error
/// messages, limit and plan names, account names, paths): read as markup, such a text could draw
/// figures of its own, and an image tag would make Qt read a file on the GUI thread.
[[nodiscard]] QLabel* plainTextLabel(const QString& text = {}, QWidget* parent = nullptr);

/// A tool tip that shows `text` exactly as it is: Qt reads a tool tip that looks like markup as
/// rich text, so such a text is handed over escaped.
[[nodiscard]] QString plainToolTip(const QString& text);

}  // namespace brelt
