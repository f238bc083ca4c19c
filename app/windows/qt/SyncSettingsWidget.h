#pragma once

#include <QWidget>

#include "app/windows/SyncSettingsSection.h"
#include "app/windows/qt/GeneralSettingsAppearanceWidget.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

/// The section "Checks and Sync" of the general settings page. The refresh-interval picker is the caller's.
class SyncSettingsWidget : public QWidget {
 public:
  SyncSettingsWidget(SyncSettingsSection::Actions actions, QWidget* refreshIntervalPicker, QWidget* parent = nullptr);
  void setInput(SyncSettingsSection::Input input, const std::string& header);

 private:
  void rebuild();
  SyncSettingsSection::Actions actions_;
  SyncSettingsSection::Input input_;
  QWidget* picker_;
  GeneralSettingsSectionBox* box_;
  QWidget* content_ = nullptr;
  SettingsFormSupport::LastShown<SyncSettingsSection::Model> shown_;
};

}  // namespace brelt
