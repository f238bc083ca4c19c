/*
 * Lets the user choose one of several titles, either in a combo box or in a row of joined
 * segments. The constructor builds just one of the two, so combo_ or group_ is set and the other
 * methods branch on which it is. A user's choice reaches onChoose_ as an index into the titles,
 * while setSelectedIndex shows a value without reporting it. The chosen segment gets its colours
 * from colourSegments, run after each toggle and palette change. The functions at the end build
 * the picker for one setting each.
 */
#include "app/menubar/qt/SettingPickerWidget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/PickerWheelGuard.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt {

namespace {

/// One segment, drawn flat in its palette's button colours: the base style shades a checked tool
/// button only a little away from the others, and with its own gradient. The chosen segment is
/// given its colours by the picker (see colourSegments).
class SegmentButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // Insets by half a pixel so that a pen of width 1 covers whole pixels: in a box 40 wide the
    // line's centre runs from 0.5 to 39.5, filling pixels 0 and 39.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = colours.color(QPalette::Button);
    // Dividing the brightness by 1.15 marks the press: a value of 230 becomes 200.
    if (isDown()) fill = fill.darker(115);
    p.setBrush(fill);
    const bool focused = hasFocus() && focusPolicy() != Qt::NoFocus;
    // The base style draws nothing here, so keyboard focus has to show in this outline, as a
    // thicker line in the highlight colour. The segments touch, and the outline also parts them.
    p.setPen(
        QPen(focused ? colours.color(QPalette::Highlight) : ReadableColor::indicatorOutline(colours), focused ? 2 : 1));
    p.drawRoundedRect(box, 4, 4);
    // The group follows the enabled state alone, so the text keeps its active colour when the
    // window loses focus.
    p.setPen(colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
  }
};

}  // namespace

SettingPickerWidget::SettingPickerWidget(Spec spec, bool showsLabel, std::function<void(int)> onChoose, QWidget* parent)
    : QWidget(parent), style_(spec.style), onChoose_(std::move(onChoose)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  if (showsLabel) {
    label_ = plainTextLabel(spec.label, this);
    // The placeholder role carries the secondary text colour, so the label follows when
    // keepSecondaryTextReadable adjusts it on the window.
    label_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label_);
  }
  switch (style_) {
    case PickerStyle::menu: {
      combo_ = new QComboBox(this);
      combo_->addItems(spec.titles);
      combo_->setAccessibleName(spec.label);
      combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      PickerWheelGuard::guard(combo_);
      // Comes after the items, because filling an empty combo box selects entry 0 by itself; an
      // index of -1 then clears that choice.
      combo_->setCurrentIndex(spec.selectedIndex);
      // The signal comes from a pick by the user, not from setCurrentIndex, and also when the
      // entry picked is the current one, so onChoose_ can get the same index twice.
      connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (!updating_ && onChoose_) onChoose_(index);
      });
      row->addWidget(combo_);
      break;
    }
    case PickerStyle::segmented: {
      group_ = new QButtonGroup(this);
      group_->setExclusive(true);
      auto* segmentsBox = new QHBoxLayout();
      segmentsBox->setSpacing(0);
      for (int i = 0; i < spec.titles.size(); ++i) {
        auto* button = new SegmentButton(this);
        button->setText(spec.titles[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setChecked(i == spec.selectedIndex);
        // The id is the title's index; selectedIndex, setSelectedIndex, setTexts and the click
        // handler rely on that.
        group_->addButton(button, i);
        segmentsBox->addWidget(button);
      }
      connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        if (!updating_ && onChoose_) onChoose_(index);
      });
      // Unlike idClicked, this also fires when setSelectedIndex checks a button, so the colours
      // follow a change made by the program too.
      connect(group_, &QButtonGroup::idToggled, this, [this](int, bool) { colourSegments(); });
      row->addLayout(segmentsBox);
      // The first segment was checked before idToggled was connected, so the first colouring has
      // to be asked for.
      colourSegments();
      break;
    }
  }
  setToolTip(plainToolTip(spec.help));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingPickerWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The chosen segment's colours are computed from the picker's palette and would stay as they
  // were when it turns light or dark; the other segments inherit it.
  if (event->type() == QEvent::PaletteChange) colourSegments();
}

void SettingPickerWidget::colourSegments() {
  // changeEvent calls this for both styles, and the menu style has no segments.
  if (group_ == nullptr) return;
  // Uses the picker's palette, not the segment's: a chosen segment already has the fill as its
  // button colour, and the new fill would be measured against the old one instead of the
  // neighbours.
  const ReadableColor::SegmentColours chosen = ReadableColor::selectedSegment(palette());
  for (QAbstractButton* button : group_->buttons()) {
    // Qt sets this attribute while a widget has palette roles of its own, which tells a segment
    // coloured here from one that inherits.
    const bool coloured = button->testAttribute(Qt::WA_SetPalette);
    if (button->isChecked()) {
      // Moving the choice from segment 0 to 2 toggles both and so runs this twice; the second run
      // finds the colours right and sets nothing.
      if (coloured && button->palette().color(QPalette::Button) == chosen.fill &&
          button->palette().color(QPalette::ButtonText) == chosen.text) {
        continue;
      }
      QPalette colours;  // only these two roles of its own; the rest is the picker's
      colours.setColor(QPalette::Button, chosen.fill);
      colours.setColor(QPalette::ButtonText, chosen.text);
      button->setPalette(colours);
    } else if (coloured) {
      // An empty palette drops the segment's own roles, so it inherits the picker's colours again.
      button->setPalette(QPalette());
    }
  }
}

int SettingPickerWidget::selectedIndex() const {
  if (combo_ != nullptr) return combo_->currentIndex();
  // Without a checked segment checkedId gives -1 as well, the same as a combo box with no current
  // entry.
  return group_ != nullptr ? group_->checkedId() : -1;
}

void SettingPickerWidget::setSelectedIndex(int index) {
  // Mutes both choice handlers during the change, so that showing a stored value is not taken for
  // a choice and sent back to onChoose_.
  updating_ = true;
  if (combo_ != nullptr) combo_->setCurrentIndex(index);
  if (group_ != nullptr) {
    // An index without a segment, such as -1, leaves the checked one as it is, whereas the combo
    // box would go blank.
    if (QAbstractButton* button = group_->button(index)) button->setChecked(true);
  }
  updating_ = false;
}

// Replaces texts in place, for instance after a change of language, and leaves the selection, the
// style and the number of choices alone. Titles beyond the existing entries are skipped: of three
// titles for two entries, the third is not shown. Each text is compared first, so an unchanged one
// causes no new layout.
void SettingPickerWidget::setTexts(const Spec& spec) {
  if (label_ != nullptr && label_->text() != spec.label) label_->setText(spec.label);
  // Compared in its escaped form, which is what toolTip() holds; the raw help would differ each
  // time if it looked like markup.
  if (const QString help = plainToolTip(spec.help); toolTip() != help) setToolTip(help);
  if (combo_ != nullptr) {
    if (combo_->accessibleName() != spec.label) combo_->setAccessibleName(spec.label);
    for (int i = 0; i < spec.titles.size() && i < combo_->count(); ++i) {
      if (combo_->itemText(i) != spec.titles[i]) combo_->setItemText(i, spec.titles[i]);
    }
  }
  if (group_ != nullptr) {
    for (int i = 0; i < spec.titles.size(); ++i) {
      QAbstractButton* button = group_->button(i);
      if (button != nullptr && button->text() != spec.titles[i]) button->setText(spec.titles[i]);
    }
  }
}

// Acts as the user would, so onChoose_ runs, unlike in setSelectedIndex.
void SettingPickerWidget::choose(int index) {
  if (combo_ != nullptr) {
    // Set before the signal, so a handler that asks for selectedIndex gets the new one; the signal
    // is sent by hand because setCurrentIndex does not send it.
    combo_->setCurrentIndex(index);
    emit combo_->activated(index);
  } else if (group_ != nullptr) {
    // Checks the segment and sends idClicked; a disabled segment ignores the click, and an index
    // without a segment does nothing.
    if (QAbstractButton* button = group_->button(index)) button->click();
  }
}

// Lists the segments in the order of the titles; empty for the menu style.
std::vector<QAbstractButton*> SettingPickerWidget::segments() const {
  std::vector<QAbstractButton*> out;
  if (group_ != nullptr) {
    for (QAbstractButton* button : group_->buttons()) out.push_back(button);
  }
  return out;
}

// Like the builders below, has a view-model function make the choices and hands them to
// makeSettingPicker with the setter. The setter takes the setting's own type while the widget
// reports an index, so the step between the two belongs to makeSettingPicker.
SettingPickerWidget* makeRefreshIntervalPicker(ResolvedAppLanguage language,
                                               std::optional<std::int64_t> refreshIntervalMinutes, bool showsLabel,
                                               std::function<void(UsageRefreshInterval)> setRefreshInterval,
                                               QWidget* parent) {
  return makeSettingPicker(refreshIntervalPicker(language, refreshIntervalMinutes), showsLabel,
                           std::move(setRefreshInterval), parent);
}

SettingPickerWidget* makeProviderColorStylePicker(ResolvedAppLanguage language,
                                                  const std::optional<std::string>& providerColorStyleID,
                                                  bool showsLabel,
                                                  std::function<void(ProviderColorStyle)> setProviderColorStyle,
                                                  QWidget* parent) {
  return makeSettingPicker(providerColorStylePicker(language, providerColorStyleID), showsLabel,
                           std::move(setProviderColorStyle), parent);
}

SettingPickerWidget* makeAppAppearancePicker(ResolvedAppLanguage language, AppAppearance appAppearance, bool showsLabel,
                                             std::function<void(AppAppearance)> setAppearance, QWidget* parent) {
  return makeSettingPicker(appAppearancePicker(language, appAppearance), showsLabel, std::move(setAppearance), parent);
}

SettingPickerWidget* makeAppLanguagePicker(ResolvedAppLanguage language, AppLanguage appLanguage, bool showsLabel,
                                           std::function<void(AppLanguage)> setLanguage, QWidget* parent) {
  return makeSettingPicker(appLanguagePicker(language, appLanguage), showsLabel, std::move(setLanguage), parent);
}

SettingPickerWidget* makeMenuBarDisplayModePicker(ResolvedAppLanguage language,
                                                  const MenuBarDisplayModeSettings& settings, bool showsLabel,
                                                  std::function<void(MenuBarDisplayMode)> setMenuBarDisplayMode,
                                                  QWidget* parent) {
  return makeSettingPicker(menuBarDisplayModePicker(language, settings), showsLabel, std::move(setMenuBarDisplayMode),
                           parent);
}

// The stored ID may be absent. Here, as in the colour style and value basis builders, it is passed
// on untouched, and the view-model function settles which choice is shown then.
SettingPickerWidget* makeMenuBarAntigravityGroupsPicker(
    ResolvedAppLanguage language, const std::optional<std::string>& antigravityDisplayGroupsID, bool showsLabel,
    std::function<void(MenuBarAntigravityGroups)> setAntigravityGroups, QWidget* parent) {
  return makeSettingPicker(antigravityGroupsPicker(language, antigravityDisplayGroupsID), showsLabel,
                           std::move(setAntigravityGroups), parent);
}

SettingPickerWidget* makeUsageValueBasisPicker(ResolvedAppLanguage language,
                                               const std::optional<std::string>& usageValueBasisID, bool showsLabel,
                                               std::function<void(UsageValueBasis)> setValueBasis, QWidget* parent) {
  return makeSettingPicker(valueBasisPicker(language, usageValueBasisID), showsLabel, std::move(setValueBasis), parent);
}

}  // namespace brelt
