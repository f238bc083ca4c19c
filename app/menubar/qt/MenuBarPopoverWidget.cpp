/*
 * Builds a fixed-width Qt panel with a header, a status line, a scrolling list of provider
 * sections and a footer, and keeps it up to date. Input comes in through the constructor or
 * setInput, and clicks go out through the stored actions. A MenuBarPopover turns the input and a
 * moment into a content value; present() compares that value with the one the widgets show,
 * rebuilds what differs and keeps the rest. The rebuilding helpers read content_, so it has to
 * hold the new value before they run. Replaced widgets go through deleteLater, since the click
 * being handled may be their own.
 */
#include "app/menubar/qt/MenuBarPopoverWidget.h"

#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/menubar/qt/PopoverRowCardWidget.h"
#include "app/menubar/qt/SettingPickerWidget.h"

namespace brelt {

using MenuBarPalette::qstring;
using MenuBarPalette::styledLabel;
using MenuBarPalette::TextStyle;

namespace {

/// The display menu's button, drawn by the style without the menu arrow. A style sheet would hide
/// the arrow too, but it also fixes the button's palette, which then stays light in a dark popover.
class DisplayMenuToolButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Cleared in the local option alone: the style draws no arrow, while the button keeps its menu
    // and still opens it.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    p.drawComplexControl(QStyle::CC_ToolButton, option);
  }
};

/// A provider section: its tint or outline behind the content.
class ProviderSectionFrame : public QWidget, public MenuBarPalette::TintedPanel {
 public:
  ProviderSectionFrame(ProviderSectionBackground background, QWidget* parent)
      : QWidget(parent), background_(background) {}

  // paintEvent fills with this same colour, so whoever asks for the panel's fill through
  // TintedPanel gets what is on screen. The palette is read at each call, so a switch between
  // light and dark needs no stored state to be renewed.
  [[nodiscard]] QColor panelFill() const override {
    const auto fill = background().fill();
    return MenuBarPalette::color(fill.color, palette(), fill.opacity);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ProviderSectionBackground background = this->background();
    const double radius = background.cornerRadius;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(shape, panelFill());
    if (const auto border = background.border()) {
      // A stroke is centred on its path, so the path moves in by half the width to keep the whole
      // line inside the widget. With a width of 1 and a corner radius of 10, the path sits 0.5
      // inside with radius 9.5, and the line's outer edge again has radius 10.
      const double inset = border->width / 2;
      QPainterPath edge;
      edge.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
      QPen pen(MenuBarPalette::color(border->color, palette(), border->opacity), border->width, Qt::SolidLine,
               Qt::FlatCap, Qt::MiterJoin);
      pen.setMiterLimit(border->miterLimit);
      p.strokePath(edge, pen);
    }
  }

 private:
  /// The background in the light or dark scheme of the palette of the moment.
  [[nodiscard]] ProviderSectionBackground background() const {
    // Works on a copy: background_ stays as it was passed in, and its own colour scheme is
    // overwritten here before fill() or border() is asked for a colour.
    ProviderSectionBackground background = background_;
    background.colorScheme = MenuBarPalette::colorScheme(palette());
    return background;
  }

  ProviderSectionBackground background_;
};

/// A filled circle in the provider's colour.
class ProviderDot : public QWidget {
 public:
  ProviderDot(AccentColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(8, 8); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(MenuBarPalette::color(color_, palette()));
    p.drawEllipse(QRectF(rect()));
  }

 private:
  AccentColor color_;
};

// A Plain frame draws its line in the WindowText colour, so that role is replaced by the faded
// text colour. The line belongs to `parent`; the caller still has to put it in a layout.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText, MenuBarPalette::color(MenuBarColor::primary, palette, 0.12));
  line->setPalette(palette);
  return line;
}

/// One inline choice list of the display menu: a titled section of exclusive, checkable entries.
template <class T>
void addChoices(QMenu* menu, const PickerModel<T>& model, std::function<void(T)> choose) {
  menu->addSection(qstring(model.label));
  auto* group = new QActionGroup(menu);
  // The group makes the entries behave like radio buttons, so checking one unchecks the others.
  // Choosing the entry that is already checked still emits triggered, so `choose` can be called
  // with the value in force.
  group->setExclusive(true);
  for (const auto& option : model.options) {
    QAction* action = menu->addAction(qstring(option.title));
    action->setCheckable(true);
    // Setting the check mark from code does not emit triggered, so filling the menu makes no
    // choice by itself.
    action->setChecked(option.value == model.selected);
    group->addAction(action);
    const T value = option.value;
    // The lambda holds its own copies of `choose` and `value`, because `model` is a reference that
    // need not outlive this call. With the menu as context object, the connection ends when the
    // menu is deleted. An empty `choose` makes the entry do nothing.
    QObject::connect(action, &QAction::triggered, menu, [choose, value] {
      if (choose) choose(value);
    });
  }
}

}  // namespace

// Members are initialised in the order the class declares them, so clock_ must stay declared
// before popover_, whose first moment is read from it. The parameter `clock` has been moved from
// by then, which is why clock_ is called instead. With an empty clock the popover starts from a
// default Date.
MenuBarPopoverWidget::MenuBarPopoverWidget(MenuBarPopoverInput input, MenuBarPopoverActions actions,
                                           std::function<Date()> clock, QWidget* parent)
    : QWidget(parent),
      input_(std::move(input)),
      actions_(std::move(actions)),
      clock_(std::move(clock)),
      popover_(clock_ ? clock_() : Date()) {
  // The first input is handed over with the moment popover_ was just built with, not with a second
  // reading of the clock.
  popover_.inputChanged(input_, popover_.now());
  setFixedWidth(int(MenuBarPopover::kWidth));
  auto* column = new QVBoxLayout(this);
  const int padding = int(MenuBarPopover::kPadding);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(int(MenuBarPopover::kSpacing));

  // Header.
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* titleGroup = new QHBoxLayout();
  titleGroup->setSpacing(6);
  icon_ = new QLabel(this);
  icon_->setFixedSize(22, 22);
  const QIcon appIcon = QApplication::windowIcon();
  // Without an application icon the label stays blank but keeps its 22 by 22 pixels, so the title
  // does not move.
  if (!appIcon.isNull()) icon_->setPixmap(appIcon.pixmap(22, 22));
  titleGroup->addWidget(icon_);
  // Labels and buttons are created without their texts; present() sets those, which lets a change
  // of language reach them without new widgets.
  title_ = styledLabel({}, TextStyle::headline, QFont::Normal, MenuBarColor::primary, this);
  titleGroup->addWidget(title_);
  header->addLayout(titleGroup);
  header->addStretch(1);
  listTime_ = styledLabel({}, TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, this);
  header->addWidget(listTime_);
  spinner_ = new QProgressBar(this);
  // A range from 0 to 0 puts a QProgressBar in its busy state, with no percentage to show.
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(16, 16);
  header->addWidget(spinner_);
  displayMenuButton_ = new DisplayMenuToolButton(this);
  displayMenuButton_->setPopupMode(QToolButton::InstantPopup);
  displayMenuButton_->setFont(MenuBarPalette::font(TextStyle::caption));
  displayMenuButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  header->addWidget(displayMenuButton_);
  refreshButton_ = new QToolButton(this);
  refreshButton_->setAutoRaise(true);
  refreshButton_->setText(MenuBarPalette::symbolGlyph("arrow.clockwise"));
  // Stays enabled while a refresh runs: the controller joins or queues the request.
  connect(refreshButton_, &QToolButton::clicked, this, [this] {
    // Without a clock the popover's last moment is passed back in, so time stands still instead of
    // jumping to a default Date. present() then re-evaluates the content at once rather than
    // waiting for the next setInput.
    popover_.refreshNow(clock_ ? clock_() : popover_.now(), input_, actions_);
    present();
  });
  header->addWidget(refreshButton_);
  column->addLayout(header);

  statusLine_ = styledLabel({}, TextStyle::caption, QFont::Normal, MenuBarColor::orange, this);
  statusLine_->setWordWrap(true);
  column->addWidget(statusLine_);
  column->addWidget(divider(this));

  list_ = new QScrollArea(this);
  list_->setFrameShape(QFrame::NoFrame);
  // The content widget follows the width of the viewport, so texts wrap inside the list; the
  // horizontal scroll bar is switched off to match.
  list_->setWidgetResizable(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  column->addWidget(list_);
  column->addWidget(divider(this));

  // Footer.
  footer_ = new QWidget(this);
  footer_->setFont(MenuBarPalette::font(TextStyle::caption));  // small controls
  auto* footer = new QHBoxLayout(footer_);
  footer->setContentsMargins(0, 0, 0, 0);
  footer->setSpacing(6);
  dashboardButton_ = new QPushButton(footer_);
  dashboardButton_->setDefault(true);  // the prominent one
  connect(dashboardButton_, &QPushButton::clicked, this,
          [this] { MenuBarPopover::openDetail(MenuBarDetailPage::dashboard(), actions_); });
  footer->addWidget(dashboardButton_);
  settingsButton_ = new QPushButton(footer_);
  connect(settingsButton_, &QPushButton::clicked, this,
          [this] { MenuBarPopover::openDetail(MenuBarDetailPage::settings(), actions_); });
  footer->addWidget(settingsButton_);
  footer->addStretch(1);
  quitButton_ = new QToolButton(footer_);
  quitButton_->setAutoRaise(true);
  QPalette quitPalette = quitButton_->palette();
  quitPalette.setColor(QPalette::ButtonText, MenuBarPalette::color(MenuBarColor::secondary, quitPalette));
  quitButton_->setPalette(quitPalette);
  connect(quitButton_, &QToolButton::clicked, this, [this] { MenuBarPopover::quit(actions_); });
  footer->addWidget(quitButton_);
  column->addWidget(footer_);

  // Has to come last, because it fills the widgets made above. No language has been recorded yet,
  // so this first run builds the display menu, the list and the interval picker.
  present();
}

void MenuBarPopoverWidget::setInput(MenuBarPopoverInput input) {
  // popover_ must see the new input before the next line moves it into input_; after the move the
  // parameter no longer holds it.
  popover_.inputChanged(input, clock_ ? clock_() : popover_.now());
  input_ = std::move(input);
  if (isVisible()) present();  // a hidden panel catches up in showEvent
}

void MenuBarPopoverWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The moment is stamped before present(), so the content is evaluated for the time of showing
  // and takes in any input that arrived while the panel was hidden.
  popover_.appeared(clock_ ? clock_() : popover_.now(), actions_);
  present();
}

void MenuBarPopoverWidget::present() {
  // Held apart from content_, which still describes what the widgets show. All comparisons below
  // need both values, so they come before the move into content_.
  MenuBarPopoverContent next = popover_.content(input_, TimeZone::current());
  // A refresh publishes several times while the panel is open; whatever did not change keeps its
  // widgets, so an open menu or choice list does not vanish under the pointer. A new language
  // changes every text: then everything is built anew.
  const bool rebuildsAll = builtLanguage_ != input_.language;
  builtLanguage_ = input_.language;
  const bool menuChanged = rebuildsAll || displayMenu_ == nullptr || next.displayMenu != content_.displayMenu;
  const bool listChanged = rebuildsAll || list_->widget() == nullptr || next.sections != content_.sections;
  // updateList needs the old sections after content_ has been overwritten, so they are copied
  // here. The copy is skipped when the list is unchanged or is rebuilt in any case.
  const std::vector<PopoverProviderSection> shownSections =
      listChanged && !rebuildsAll ? content_.sections : std::vector<PopoverProviderSection>{};
  // The old choices are given the new selection before the comparison, so a different selection
  // alone does not count as a change. If the options stay A, B and C and the selection goes from A
  // to B, both sides are equal and the existing picker is merely updated; a new option or title
  // makes them differ.
  PickerModel<UsageRefreshInterval> shownChoices = content_.footer.refreshInterval;
  shownChoices.selected = next.footer.refreshInterval.selected;
  const bool pickerChanged = rebuildsAll || intervalPicker_ == nullptr || next.footer.refreshInterval != shownChoices;
  content_ = std::move(next);

  title_->setText(qstring(content_.header.title));
  listTime_->setText(qstring(content_.header.listTime));
  spinner_->setVisible(content_.header.showsProgress);
  refreshButton_->setToolTip(plainToolTip(qstring(content_.header.refreshHelp)));
  if (menuChanged) rebuildDisplayMenu();

  statusLine_->setVisible(content_.statusLine.has_value());
  if (content_.statusLine) {
    statusLine_->setText(qstring(*content_.statusLine));
    // Set again with each text from the font in use: a line spacing of 15 gives a limit of 32
    // pixels.
    statusLine_->setMaximumHeight(statusLine_->fontMetrics().lineSpacing() * 2 + 2);  // at most two lines
  }
  // The in-place update is tried first, and a false result leads to a full rebuild. When
  // everything is rebuilt, updateList is not called at all, since shownSections is empty then.
  if (listChanged && (rebuildsAll || !updateList(shownSections))) rebuildList();

  dashboardButton_->setText(qstring(content_.footer.dashboard));
  settingsButton_->setText(qstring(content_.footer.settings));
  quitButton_->setText(qstring(content_.footer.quit));
  if (pickerChanged) {
    rebuildIntervalPicker();
  } else {
    // The pointer is valid here: a missing picker counts as changed and takes the other branch.
    updateSettingPicker(*intervalPicker_, content_.footer.refreshInterval);
  }
}

namespace {

/// Whether two sections differ in their rows alone (figures, texts), not in what surrounds them.
bool sameSectionFrame(PopoverProviderSection a, PopoverProviderSection b) {
  // Equal row counts let the caller pair old rows, new rows and cards by index. A section that
  // shows an empty-group card or just its header does not qualify, even if both sides are alike in
  // that.
  if (a.content != PopoverProviderSection::Content::rows || b.content != a.content || a.rows.size() != b.rows.size()) {
    return false;
  }
  // The parameters are copies, so their rows can be emptied to leave the comparison to everything
  // else. Three rows with one new figure give true; the same rows under a new title give false.
  a.rows.clear();
  b.rows.clear();
  return a == b;
}

/// Lets a widget go once the event being handled has finished (its own click may be what led here).
void retire(QWidget* widget) {
  widget->hide();
  // Takes the widget out of its parent at once, so it is no longer part of the panel while it
  // waits for deletion. Callers must have replaced it in its layout first, because leaving the
  // parent also removes it from there and its place would be lost.
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace

bool MenuBarPopoverWidget::updateList(const std::vector<PopoverProviderSection>& shown) {
  QWidget* listContent = list_->widget();
  auto* sections = listContent != nullptr ? qobject_cast<QVBoxLayout*>(listContent->layout()) : nullptr;
  // The frames are indexed by section below, so their number has to match both the old and the new
  // list.
  if (sections == nullptr || shown.size() != content_.sections.size() || sectionFrames_.size() != shown.size()) {
    return false;
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Providers are compared in a pass of their own, so that a false result leaves every widget
    // untouched. Going from providers A, B to B, A fails at the first index, and present() then
    // rebuilds the list.
    if (shown[i].provider != content_.sections[i].provider) return false;
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const PopoverProviderSection& section = content_.sections[i];
    if (section == shown[i]) continue;
    // A reference into sectionCards_: writing to `cards` below updates the stored list itself.
    std::vector<PopoverCardWidget*>& cards = sectionCards_[i];
    if (sameSectionFrame(shown[i], section) && cards.size() == section.rows.size()) {
      // Only rows changed: the cards of the changed rows are made anew, in their places.
      QLayout* column = sectionFrames_[i]->layout();
      for (std::size_t r = 0; r < section.rows.size(); ++r) {
        if (section.rows[r] == shown[i].rows[r]) continue;
        auto* card = rowCard(section.rows[r], sectionFrames_[i]);
        // replaceWidget hands back the layout item that held the old card, and the caller owns it,
        // hence the delete. The old card is not deleted with it and is retired separately.
        delete column->replaceWidget(cards[r], card);
        card->show();  // a child added to a panel on screen is not shown by itself
        retire(cards[r]);
        cards[r] = card;
      }
      continue;
    }
    std::vector<PopoverCardWidget*> made;
    QWidget* frame = sectionWidget(section, listContent, made);
    delete sections->replaceWidget(sectionFrames_[i], frame);
    frame->show();
    // The section's old cards are children of this frame and go with it, so they need no retiring
    // of their own.
    retire(sectionFrames_[i]);
    sectionFrames_[i] = frame;
    cards = std::move(made);
  }
  // The flat list may still point at retired cards, so it is put together again from the
  // per-section lists. Sections with 2, 0 and 1 cards give three entries in list order.
  cards_.clear();
  for (const auto& cards : sectionCards_) cards_.insert(cards_.end(), cards.begin(), cards.end());
  // New texts may wrap to a different number of lines, so the height is worked out again even
  // though the number of sections is the same.
  fitListHeight();
  return true;
}

PopoverCardWidget* MenuBarPopoverWidget::rowCard(const PopoverProviderSection::Row& row, QWidget* parent) {
  // The lambda captures a copy of row.row, because the row itself lives in content_, which the
  // next present() replaces while the card may stay.
  return new PopoverRowCardWidget(
      row.card, [this, r = row.row] { MenuBarPopover::openRow(r, actions_); }, parent);
}

void MenuBarPopoverWidget::rebuildList() {
  // Keeps the scroll position across rebuilds.
  const int scrolled = list_->verticalScrollBar()->value();
  // These lists hold plain pointers into the old content, so they are emptied before that content
  // is given up.
  cards_.clear();
  sectionFrames_.clear();
  sectionCards_.clear();
  auto* listContent = new QWidget();
  auto* sections = new QVBoxLayout(listContent);
  sections->setContentsMargins(0, 0, 4, 0);
  sections->setSpacing(int(MenuBarPopover::kSpacing));
  for (const PopoverProviderSection& section : content_.sections) {
    std::vector<PopoverCardWidget*> made;
    QWidget* frame = sectionWidget(section, listContent, made);
    sections->addWidget(frame);
    sectionFrames_.push_back(frame);
    // Copies the pointers before the next line moves `made` away.
    cards_.insert(cards_.end(), made.begin(), made.end());
    sectionCards_.push_back(std::move(made));
  }
  // Takes up any spare height, so short lists keep their sections together at the top.
  sections->addStretch(1);
  // A card's click may be what led here: the old content goes once its event has finished.
  if (QWidget* previous = list_->takeWidget()) previous->deleteLater();
  // The scroll area becomes the owner of the new content. The previous content had to be taken out
  // first, because setWidget would otherwise delete it on the spot, in the middle of its own
  // click.
  list_->setWidget(listContent);
  fitListHeight();
  // Comes after the new content and height are in place, since the scroll bar limits a value to
  // its current range. A position of 300 in a list that can now scroll by 120 becomes 120.
  list_->verticalScrollBar()->setValue(scrolled);
}

// Expects the list to hold a content widget with a layout; both callers see to that first.
void MenuBarPopoverWidget::fitListHeight() {
  QWidget* listContent = list_->widget();
  auto* sections = listContent->layout();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const std::optional<double> visible =
      screen != nullptr ? std::optional<double>(screen->availableGeometry().height()) : std::nullopt;
  // The list is as wide as the panel inside its padding; wrapped texts need their height at that width.
  const int listWidth = int(MenuBarPopover::kWidth - 2 * MenuBarPopover::kPadding);
  // The size hint alone can be too small for wrapped texts. A hint of 300 and a height of 340 at
  // the list's width give 340; a layout whose height does not depend on its width contributes 0
  // and leaves the hint.
  const int contentHeight = std::max(listContent->sizeHint().height(),
                                     sections->hasHeightForWidth() ? sections->totalHeightForWidth(listWidth) : 0);
  list_->setFixedHeight(int(MenuBarPopover::listHeight(contentHeight, visible)));
}

void MenuBarPopoverWidget::rebuildIntervalPicker() {
  // The cast relies on the constructor having given footer_ a QHBoxLayout.
  auto* footer = static_cast<QHBoxLayout*>(footer_->layout());
  auto* picker = makeSettingPicker(content_.footer.refreshInterval, true, actions_.setRefreshInterval, footer_);
  if (intervalPicker_ != nullptr) {
    footer->removeWidget(intervalPicker_);
    intervalPicker_->hide();
    intervalPicker_->deleteLater();  // its own choice may be what led here
  }
  // The index is looked up after the old picker has left the layout. Dashboard, Settings, the
  // stretch and Quit stand at 0 to 3, so the picker goes in at 3 and Quit moves to 4; a later
  // rebuild finds Quit at 3 again.
  footer->insertWidget(footer->indexOf(quitButton_), picker);
  picker->setVisible(footer_->isVisible());
  intervalPicker_ = picker;
}

void MenuBarPopoverWidget::rebuildDisplayMenu() {
  const PopoverDisplayMenu& menu = content_.displayMenu;
  displayMenuButton_->setText(MenuBarPalette::symbolGlyph(menu.symbolName));
  displayMenuButton_->setToolTip(plainToolTip(qstring(menu.help)));
  // A new menu: one of the old menu's entries may be what led here.
  QMenu* previous = displayMenu_;
  displayMenu_ = new QMenu(displayMenuButton_);
  // The button is given the new menu before the old one is let go, so it does not refer to a menu
  // awaiting deletion. setMenu takes no ownership; the menu belongs to the button as its child.
  displayMenuButton_->setMenu(displayMenu_);
  if (previous != nullptr) previous->deleteLater();
  addChoices<MenuBarDisplayMode>(displayMenu_, menu.displayMode, actions_.setMenuBarDisplayMode);
  addChoices<UsageValueBasis>(displayMenu_, menu.valueBasis, actions_.setValueBasis);
  addChoices<AppAppearance>(displayMenu_, menu.theme, actions_.setAppearance);
  // The group choices are optional, and without them the menu ends after the theme section.
  if (menu.geminiGroup)
    addChoices<MenuBarAntigravityGroups>(displayMenu_, *menu.geminiGroup, actions_.setAntigravityGroups);
}

// Builds the header row and then the cards, directly in the frame's column layout. updateList
// depends on this: it replaces cards through that layout and expects `cards` to follow the order
// of the rows. A section with three rows adds three entries, an empty group one, and a bare header
// none.
QWidget* MenuBarPopoverWidget::sectionWidget(const PopoverProviderSection& section, QWidget* parent,
                                             std::vector<PopoverCardWidget*>& cards) {
  // The frame comes first because the labels are created inside it; their colours are made
  // readable against the tint behind them, which they find through their parents.
  auto* frame = new ProviderSectionFrame(section.background, parent);
  auto* column = new QVBoxLayout(frame);
  const int padding = int(MenuBarPopover::kSectionPadding);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(int(MenuBarPopover::kSectionSpacing));

  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  header->addWidget(new ProviderDot(section.dotColor, frame));
  header->addWidget(
      styledLabel(qstring(section.title), TextStyle::subheadline, QFont::DemiBold, MenuBarColor::primary, frame));
  header->addWidget(
      styledLabel(qstring(section.accountAlias), TextStyle::caption2, QFont::Normal, MenuBarColor::secondary, frame));
  if (section.planLabel) {
    auto* plan =
        styledLabel(qstring(*section.planLabel), TextStyle::caption2, QFont::Normal, MenuBarColor::primary, frame);
    plan->setContentsMargins(5, 1, 5, 1);
    const QColor capsule = MenuBarPalette::color(MenuBarColor::secondary, plan->palette(), 0.14);
    plan->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: 7px;")
                            .arg(capsule.red())
                            .arg(capsule.green())
                            .arg(capsule.blue())
                            .arg(capsule.alphaF()));
    header->addWidget(plan);
  }
  // Pushes the delay text and the sign-in notice to the right edge, away from the title, alias and
  // plan.
  header->addStretch(1);
  if (section.delayedText) {
    header->addWidget(
        styledLabel(qstring(*section.delayedText), TextStyle::caption2, QFont::Medium, MenuBarColor::orange, frame));
  }
  if (section.authNotice) {
    header->addWidget(
        styledLabel(qstring(*section.authNotice), TextStyle::caption2, QFont::Medium, MenuBarColor::orange, frame));
  }
  column->addLayout(header);

  switch (section.content) {
    case PopoverProviderSection::Content::rows:
      for (const PopoverProviderSection::Row& row : section.rows) {
        auto* card = rowCard(row, frame);
        cards.push_back(card);
        column->addWidget(card);
      }
      break;
    case PopoverProviderSection::Content::emptyGroupCard: {
      // This card is listed in `cards` like a row card, but it stands for no row: a change to such
      // a section makes updateList build a new frame.
      auto* card = new PopoverCardWidget([this] { MenuBarPopover::openEmptyGroupCard(actions_); }, frame);
      auto* inside = new QVBoxLayout(card);
      const int cardPadding = int(PopoverRowCard::kPadding);
      inside->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
      auto* label = styledLabel(qstring(section.emptyText.value_or("")), TextStyle::caption, QFont::Normal,
                                MenuBarColor::secondary, card);
      label->setWordWrap(true);
      inside->addWidget(label);
      cards.push_back(card);
      column->addWidget(card);
      break;
    }
    case PopoverProviderSection::Content::headerOnly:
      break;
  }
  return frame;
}

}  // namespace brelt
