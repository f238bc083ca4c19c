/*
 * Gives the settings widgets their labels and the steps of a rebuild. Label colours are worked out
 * once, against the background at the time of making, so a new palette needs new labels. For a
 * rebuild the order is `rescue` for any widget that must survive, then `replaceContent`, then
 * filling the holder, and last `onUse`.
 */
#include "app/windows/qt/SettingsFormSupport.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/menubar/qt/PlainTextLabel.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt::SettingsFormSupport {

namespace {

/// The labels show outside text (bucket labels, plan names, error messages, paths): never markup.
QLabel* plainLabel(const std::string& text, QWidget* parent) { return plainTextLabel(qs(text), parent); }

QColor backgroundOf(const QWidget* widget) {
  const QWidget* source = widget->parentWidget() != nullptr ? widget->parentWidget() : widget;
  return source->palette().color(QPalette::Window);
}

}  // namespace

QLabel* captionLabel(const std::string& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setWordWrap(true);
  QFont f = label->font();
  // Relative to the font the label starts with: 10 points become 8.5.
  f.setPointSizeF(f.pointSizeF() * 0.85);
  label->setFont(f);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QLabel* secondaryLabel(const std::string& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// Changes only the WindowText colour. Labels from `captionLabel` and `secondaryLabel` draw in the
// placeholder role, so a tint would not show on them.
void setTextTint(QLabel* label, const QColor& tint) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, ReadableColor::readableOn(tint, backgroundOf(label)));
  label->setPalette(p);
}

QLabel* badgeLabel(const std::string& text, const QColor& color, double fillOpacity, bool semibold, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  QColor fill = color;
  fill.setAlphaF(static_cast<float>(fillOpacity));
  // The text is measured against what the eye sees, the translucent fill over the window. Grey 128
  // at 0.16 on white looks like about grey 235 (128 × 0.16 + 255 × 0.84), not like 128.
  const QColor ink = ReadableColor::readableOn(color, ReadableColor::composite(fill, backgroundOf(label)));
  label->setStyleSheet(QString("QLabel { color: %1; background-color: %2; border-radius: 7px; padding: 1px 6px; %3 }")
                           .arg(ink.name(QColor::HexRgb), fill.name(QColor::HexArgb),
                                semibold ? QString("font-weight: 600;") : QString()));
  QFont f = label->font();
  f.setPointSizeF(f.pointSizeF() * 0.8);
  label->setFont(f);
  return label;
}

// `page` must not have a layout yet, since Qt refuses a second one.
QScrollArea* scrollingPage(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  return scroll;
}

QWidget* replaceContent(QWidget* host, QWidget*& current) {
  if (host->layout() == nullptr) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  if (current != nullptr) {
    current->blockSignals(true);
    // Blocking an object does not silence its children, so each descendant is blocked by itself.
    // Nothing unblocks them later.
    for (QObject* child : current->findChildren<QObject*>()) child->blockSignals(true);
    current->hide();
    host->layout()->removeWidget(current);
    current->setParent(nullptr);  // out of the widget tree at once
    current->deleteLater();
  }
  current = new QWidget(host);
  host->layout()->addWidget(current);
  return current;
}

// `content` is the context of each connection, so they end when it is deleted. Controls added
// after this call are not covered.
void onUse(QWidget* content, std::function<void()> used) {
  for (auto* button : content->findChildren<QAbstractButton*>())
    QObject::connect(button, &QAbstractButton::clicked, content, used);
  for (auto* box : content->findChildren<QComboBox*>()) QObject::connect(box, &QComboBox::activated, content, used);
  for (auto* field : content->findChildren<QAbstractSpinBox*>()) {
    QObject::connect(field, &QAbstractSpinBox::editingFinished, content, used);
  }
}

// Leaves the widget hidden under `keeper`; whoever places it again must also call `show`.
void rescue(QWidget* supplied, QWidget* keeper) {
  if (supplied == nullptr) return;
  supplied->hide();
  supplied->setParent(keeper);
}

}  // namespace brelt::SettingsFormSupport
