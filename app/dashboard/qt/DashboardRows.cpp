/*
 * Draws flat segment buttons and lays widgets out in rows and legends. The chosen look of a button
 * lives in its palette: toggling, a palette change or a new parent leads to `colourSegment`, which
 * sets or clears two palette roles, and `paintEvent` reads the colours back from there.
 */
#include "app/dashboard/qt/DashboardRows.h"

#include <QEvent>
#include <QPainter>

#include "app/dashboard/qt/DashboardLabel.h"
#include "app/dashboard/qt/DashboardSwatch.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt {

DashboardSegmentButton::DashboardSegmentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Fires for `setChecked` as well as for clicks, so `selectSegment` recolours too.
  connect(this, &QPushButton::toggled, this, [this] { colourSegment(); });
}

void DashboardSegmentButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // `segmented` checks a button before the layout gives it a parent, so its first colours come
  // from the default palette; the parent change then takes them from the real surroundings.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) colourSegment();
}

void DashboardSegmentButton::colourSegment() {
  const QPalette around = parentWidget() != nullptr ? parentWidget()->palette() : QPalette();
  const bool coloured = testAttribute(Qt::WA_SetPalette);
  if (!isChecked()) {
    if (coloured) setPalette(QPalette());  // back to the palette of what it sits in
    return;
  }
  const ReadableColor::SegmentColours chosen = ReadableColor::selectedSegment(around);
  // Setting the palette raises another `PaletteChange`, which leads back here; finding the colours
  // already in place ends that loop.
  if (coloured && palette().color(QPalette::Button) == chosen.fill &&
      palette().color(QPalette::ButtonText) == chosen.text) {
    return;
  }
  QPalette colours;  // only these two roles of its own; the rest is inherited
  colours.setColor(QPalette::Button, chosen.fill);
  colours.setColor(QPalette::ButtonText, chosen.text);
  setPalette(colours);
}

QSize DashboardSegmentButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2 * 6, metrics.height() + 2 * 4};
}

void DashboardSegmentButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // In the active colours whether or not the window is active, as the rest of the page is drawn.
  QPalette colours = palette();
  colours.setCurrentColorGroup(QPalette::Active);
  QColor fill = colours.color(QPalette::Button);
  // Names its group outright, so a disabled button keeps the disabled ink despite the active group
  // set above.
  const QColor ink = colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  if (isDown()) fill = fill.darker(115);
  // The focus is shown once the keyboard moved it, as the style shows it on other buttons.
  const bool focused = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
  p.setBrush(fill);
  p.setPen(
      QPen(focused ? colours.color(QPalette::Highlight) : ReadableColor::indicatorOutline(colours), focused ? 2 : 1));
  // The half-pixel inset puts a one-pixel pen on whole pixels: a width of 100 is stroked from 0.5
  // to 99.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  p.setPen(ink);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

// The layout makes the new row the parent of each widget, which is then deleted with it. For {a,
// null, b} the free width goes between a and b.
QWidget* DashboardRows::row(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* item : widgets) {
    if (item == nullptr) {
      l->addStretch(1);
    } else {
      l->addWidget(item);
    }
  }
  return w;
}

QWidget* DashboardRows::legend(const std::vector<DashboardLegendItem>& items, bool dark) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  for (const auto& item : items) {
    l->addWidget(
        row({new DashboardSwatch(item.color, item.isDot ? 5 : 7, DashboardSwatch::kCircle, dark),
             DashboardLabel::make(item.text, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark)},
            4));
  }
  return w;
}

}  // namespace brelt
