#pragma once

#include <QFormLayout>
#include <QLabel>
#include <QWidget>
#include <vector>

#include "app/windows/GeneralSettingsAppearance.h"

namespace brelt {

/// The pickers of the menu-bar interface, built by the caller with their own labels hidden. Any of
/// them may be null; its row then stays empty.
struct GeneralSettingsPickers {
  QWidget* displayMode = nullptr;      ///< MenuBarDisplayModePicker
  QWidget* valueBasis = nullptr;       ///< UsageValueBasisPicker
  QWidget* language = nullptr;         ///< AppLanguagePicker
  QWidget* theme = nullptr;            ///< AppAppearancePicker
  QWidget* serviceColors = nullptr;    ///< ProviderColorStylePicker
  QWidget* refreshInterval = nullptr;  ///< RefreshIntervalPicker
};

/// The service-colour preview: one chip per AI in use, drawn in the AI's section look.
class ProviderColorPreviewWidget : public QWidget {
 public:
  explicit ProviderColorPreviewWidget(QWidget* parent = nullptr);
  void setInput(GeneralSettingsAppearance::Input input);
  [[nodiscard]] const std::vector<GeneralSettingsAppearance::PreviewChip>& chips() const { return chips_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  /// The chips depend on the colour scheme: they follow a change of palette.
  void changeEvent(QEvent* event) override;

 private:
  GeneralSettingsAppearance::Input input_;
  std::vector<GeneralSettingsAppearance::PreviewChip> chips_;
};

/// A form section: a header, rows, a footer in the secondary colour.
class GeneralSettingsSectionBox : public QWidget {
 public:
  explicit GeneralSettingsSectionBox(QWidget* parent = nullptr);
  /// A section box laid out as the whole of `host`, which then holds nothing else.
  [[nodiscard]] static GeneralSettingsSectionBox* filling(QWidget* host);
  void setHeader(const std::string& header);
  void setFooter(const std::string& footer);
  /// The frame that holds the section's rows.
  [[nodiscard]] QWidget* body() const { return body_; }

 private:
  QLabel* header_;
  QWidget* body_;
  QLabel* footer_;
};

/// The sections "Menu Bar" and "Appearance".
class GeneralSettingsAppearanceWidget : public QWidget {
 public:
  GeneralSettingsAppearanceWidget(const GeneralSettingsPickers& pickers, QWidget* parent = nullptr);
  /// `headers`: the menu-bar and appearance headers.
  void setInput(GeneralSettingsAppearance::Input input, const std::string& menuBarHeader,
                const std::string& appearanceHeader);

 private:
  GeneralSettingsSectionBox* menuBar_;
  GeneralSettingsSectionBox* appearance_;
  QFormLayout* menuBarForm_;
  QFormLayout* appearanceForm_;
  ProviderColorPreviewWidget* preview_;
};

}  // namespace brelt
