/*
 * Shows a refresh caption, a button and a spinner in a row, with both buttons running the same
 * stored action. The constructor builds the three widgets and ends with setItems, which sets the
 * caption, tool tips, visibility and enabled states and is to be called again when these change.
 * Button and spinner trade places, so just one of them is shown.
 */
#include "app/menubar/qt/RefreshToolbarWidget.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QToolButton>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/PlainTextLabel.h"

namespace brelt {

RefreshToolbarWidget::RefreshToolbarWidget(const RefreshToolbarItems& items, std::function<void()> action,
                                           QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  const auto run = [this] {
    if (action_) action_();
  };
  title_ = new QToolButton(this);
  title_->setFont(MenuBarPalette::font(MenuBarPalette::TextStyle::callout));
  title_->setAutoRaise(true);
  title_->setCursor(Qt::PointingHandCursor);
  connect(title_, &QToolButton::clicked, this, run);
  row->addWidget(title_);

  // The spinner stands in the button's place while a refresh runs.
  spinner_ = new QProgressBar(this);
  // An empty range, 0 to 0, makes Qt show a busy bar without a value.
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(16, 16);
  row->addWidget(spinner_);

  button_ = new QToolButton(this);
  button_->setText(MenuBarPalette::symbolGlyph("arrow.clockwise"));
  button_->setAutoRaise(true);
  connect(button_, &QToolButton::clicked, this, run);
  row->addWidget(button_);
  setItems(items);
}

void RefreshToolbarWidget::setItems(const RefreshToolbarItems& items) {
  const QString title = MenuBarPalette::qstring(items.title);
  title_->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));  // no shortcut mark
  spinner_->setVisible(items.showsProgress());
  button_->setVisible(!items.showsProgress());
  button_->setEnabled(items.isButtonEnabled());
  // The caption stays in sight during a refresh, so it has to be disabled, whereas the button is
  // hidden.
  title_->setEnabled(items.isButtonEnabled() && !items.showsProgress());
  title_->setToolTip(plainToolTip(MenuBarPalette::qstring(items.help)));
  button_->setToolTip(plainToolTip(MenuBarPalette::qstring(items.help)));
  // The button's own text is a mere glyph, so it is named by the caption, with the ampersands
  // undoubled.
  button_->setAccessibleName(title);
}

}  // namespace brelt
