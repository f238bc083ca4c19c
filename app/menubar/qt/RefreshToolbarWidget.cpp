#include "app/menubar/qt/RefreshToolbarWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/PlainTextLabel.h"

namespace brelt {

RefreshToolbarWidget::RefreshToolbarWidget(const RefreshToolbarItems& items, std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  title_ = MenuBarPalette::styledLabel({}, MenuBarPalette::TextStyle::callout, QFont::Normal, MenuBarColor::secondary, this);
  title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(title_);

  // The spinner stands in the button's place while a refresh runs.
  spinner_ = new QProgressBar(this);
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(16, 16);
  row->addWidget(spinner_);

  button_ = new QToolButton(this);
  button_->setText(MenuBarPalette::symbolGlyph("arrow.clockwise"));
  button_->setAutoRaise(true);
  connect(button_, &QToolButton::clicked, this, [this] {
    if (action_) action_();
  });
  row->addWidget(button_);
  setItems(items);
}

void RefreshToolbarWidget::setItems(const RefreshToolbarItems& items) {
  const QString title = MenuBarPalette::qstring(items.title);
  title_->setText(title);
  spinner_->setVisible(items.showsProgress());
  button_->setVisible(!items.showsProgress());
  button_->setEnabled(items.isButtonEnabled());
  button_->setToolTip(plainToolTip(MenuBarPalette::qstring(items.help)));
  button_->setAccessibleName(title);
}

}  // namespace brelt
