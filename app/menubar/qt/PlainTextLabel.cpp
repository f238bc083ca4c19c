/*
 * Builds labels and tool tips that show a text literally, by fixing the label's format or escaping
 * what Qt would take for markup.
 */
#include "app/menubar/qt/PlainTextLabel.h"

#include <QLabel>
#include <QTextDocument>

namespace brelt {

QLabel* plainTextLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QString plainToolTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

}  // namespace brelt
