#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/menubar/SharedPickers.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;

namespace brelt {

/// One setting picker: an optional secondary label and a pop-up menu or a row of segments, with the
/// setting's tooltip on the whole. A choice by the person calls `onChoose` with the option's
/// position; the picker then shows whatever the page sets again (`setSelectedIndex`, which calls
/// nothing). Reusable by every page: it holds no setting of its own.
class SettingPickerWidget : public QWidget {
 public:
  struct Spec {
    QString label;
    QString help;
    PickerStyle style = PickerStyle::menu;
    QStringList titles;
    int selectedIndex = 0;
  };

  SettingPickerWidget(Spec spec, bool showsLabel, std::function<void(int)> onChoose, QWidget* parent = nullptr);

  [[nodiscard]] int selectedIndex() const;
  void setSelectedIndex(int index);
  /// Shows the label, help text and option titles of `spec` (its style and selection are left as
  /// they are), for a change of language. Calls nothing.
  void setTexts(const Spec& spec);
  /// The same as the person picking the option at `index`.
  void choose(int index);

  [[nodiscard]] PickerStyle style() const { return style_; }
  [[nodiscard]] QLabel* labelWidget() const { return label_; }
  [[nodiscard]] QComboBox* comboBox() const { return combo_; }
  [[nodiscard]] std::vector<QAbstractButton*> segments() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  /// Gives the chosen segment the fill and text of `ReadableColor::selectedSegment` for the
  /// picker's palette; the others take the palette as it is.
  void colourSegments();

  PickerStyle style_;
  QLabel* label_ = nullptr;
  QComboBox* combo_ = nullptr;
  QButtonGroup* group_ = nullptr;
  std::function<void(int)> onChoose_;
  bool updating_ = false;
};

/// The texts, style and selection of a typed model.
template <class T>
SettingPickerWidget::Spec settingPickerSpec(const PickerModel<T>& model) {
  SettingPickerWidget::Spec spec;
  spec.label = QString::fromStdString(model.label);
  spec.help = QString::fromStdString(model.help);
  spec.style = model.style;
  for (const auto& option : model.options) spec.titles << QString::fromStdString(option.title);
  spec.selectedIndex = int(model.selectedIndex());
  return spec;
}

/// A picker for a typed model: a choice calls `choose` with the option's value.
template <class T>
SettingPickerWidget* makeSettingPicker(const PickerModel<T>& model, bool showsLabel, std::function<void(T)> choose,
                                       QWidget* parent = nullptr) {
  SettingPickerWidget::Spec spec = settingPickerSpec(model);
  std::vector<T> values;
  for (const auto& option : model.options) values.push_back(option.value);
  return new SettingPickerWidget(
      std::move(spec), showsLabel,
      [values = std::move(values), choose = std::move(choose)](int index) {
        if (choose && index >= 0 && std::size_t(index) < values.size()) choose(values[std::size_t(index)]);
      },
      parent);
}

/// Shows the model's current value and texts again, without calling the setter.
template <class T>
void updateSettingPicker(SettingPickerWidget& picker, const PickerModel<T>& model) {
  const SettingPickerWidget::Spec spec = settingPickerSpec(model);
  picker.setTexts(spec);
  picker.setSelectedIndex(spec.selectedIndex);
}

// The seven setting pickers, each from the values it reads and the operation a choice calls.

[[nodiscard]] SettingPickerWidget* makeRefreshIntervalPicker(
    ResolvedAppLanguage language, std::optional<std::int64_t> refreshIntervalMinutes, bool showsLabel,
    std::function<void(UsageRefreshInterval)> setRefreshInterval, QWidget* parent = nullptr);
[[nodiscard]] SettingPickerWidget* makeProviderColorStylePicker(
    ResolvedAppLanguage language, const std::optional<std::string>& providerColorStyleID, bool showsLabel,
    std::function<void(ProviderColorStyle)> setProviderColorStyle, QWidget* parent = nullptr);
[[nodiscard]] SettingPickerWidget* makeAppAppearancePicker(ResolvedAppLanguage language, AppAppearance appAppearance,
                                                           bool showsLabel,
                                                           std::function<void(AppAppearance)> setAppearance,
                                                           QWidget* parent = nullptr);
[[nodiscard]] SettingPickerWidget* makeAppLanguagePicker(ResolvedAppLanguage language, AppLanguage appLanguage,
                                                         bool showsLabel, std::function<void(AppLanguage)> setLanguage,
                                                         QWidget* parent = nullptr);
/// `setMenuBarDisplayMode` writes the user defaults (`writeMenuBarDisplayMode`).
[[nodiscard]] SettingPickerWidget* makeMenuBarDisplayModePicker(
    ResolvedAppLanguage language, const MenuBarDisplayModeSettings& settings, bool showsLabel,
    std::function<void(MenuBarDisplayMode)> setMenuBarDisplayMode, QWidget* parent = nullptr);
[[nodiscard]] SettingPickerWidget* makeMenuBarAntigravityGroupsPicker(
    ResolvedAppLanguage language, const std::optional<std::string>& antigravityDisplayGroupsID, bool showsLabel,
    std::function<void(MenuBarAntigravityGroups)> setAntigravityGroups, QWidget* parent = nullptr);
[[nodiscard]] SettingPickerWidget* makeUsageValueBasisPicker(ResolvedAppLanguage language,
                                                             const std::optional<std::string>& usageValueBasisID,
                                                             bool showsLabel,
                                                             std::function<void(UsageValueBasis)> setValueBasis,
                                                             QWidget* parent = nullptr);

}  // namespace brelt
