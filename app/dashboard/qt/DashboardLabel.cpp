/*
 * Keeps a text label readable by deriving its text colour from the window behind it, and lets a
 * changing figure keep a fixed size. The constructor and palette or parent changes lead to
 * `applyColour`, while `showFigure` relies on the size that `keepTextSize` last fixed.
 */
#include "app/dashboard/qt/DashboardLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt {

DashboardLabel::DashboardLabel(const QString& text, const DashboardColor& color, bool dark, QWidget* parent)
    : QLabel(text, parent), color_(color), dark_(dark) {
  applyColour();
}

QLabel* DashboardLabel::make(const std::string& text, double size, TextWeight weight, const DashboardColor& color,
                             bool dark, QWidget* parent) {
  auto* label = new DashboardLabel(qs(text), color, dark, parent);
  label->setTextFormat(Qt::PlainText);  // outside names and labels: never markup
  label->setFont(dashboardFont(size, weight));
  return label;
}

void DashboardLabel::keepTextSize(QLabel& label) {
  const QSize hint = label.sizeHint();
  if (label.minimumSize() != hint || label.maximumSize() != hint) label.setFixedSize(hint);
}

void DashboardLabel::showFigure(QLabel& label, const QString& text) {
  if (label.text() == text) return;
  // A label's size hint is never below its minimum size: a text of another size lets go of the
  // fixed size first, so that a shorter one gets a smaller label.
  const QFontMetrics metrics(label.font());
  const bool sameSize = metrics.size(0, label.text()) == metrics.size(0, text);
  label.setText(text);
  if (!sameSize) {
    label.setMinimumSize(0, 0);
    label.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  keepTextSize(label);
}

void DashboardLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColour();
}

void DashboardLabel::applyColour() {
  // The parent's palette tells what lies behind; without a parent the label's own palette stands
  // in until `changeEvent` sees a new parent.
  const QWidget* source = parentWidget() != nullptr ? parentWidget() : this;
  const QColor behind = source->palette().color(QPalette::Window);
  const QColor card =
      ReadableColor::composite(DashboardChartPainter::resolve(DashboardColor::primary(0.16), dark_), behind);
  const QColor wanted = DashboardChartPainter::resolve(color_, dark_);
  // Adjusted for the card first and the window second, so the window has the last say when the two
  // pull apart.
  const QColor shown = ReadableColor::readableOn(ReadableColor::readableOn(wanted, card), behind);
  // `setPalette` raises another palette change, which comes back here through `changeEvent`;
  // stopping at an equal colour ends that loop.
  if (palette().color(QPalette::WindowText) == shown) return;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, shown);
  setPalette(p);
}

}  // namespace brelt
