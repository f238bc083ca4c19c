/*
 * Declares a settings section that is fed through setInput and reports through the actions given
 * at construction.
 */
#pragma once

#include <QWidget>

#include "app/windows/NotificationSettingsSection.h"
#include "app/windows/qt/GeneralSettingsAppearanceWidget.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

/// The section "Notifications (All AIs)" of the general settings page.
class NotificationSettingsWidget : public QWidget {
 public:
  explicit NotificationSettingsWidget(NotificationSettingsSection::Actions actions, QWidget* parent = nullptr);
  void setInput(NotificationSettingsSection::Input input, const std::string& header);

 private:
  void rebuild();
  NotificationSettingsSection::Actions actions_;
  NotificationSettingsSection::Input input_;
  // Set in the constructor body before anything uses it.
  GeneralSettingsSectionBox* box_;
  QWidget* content_ = nullptr;
  // Remembers the model last shown, so that rebuild can skip an equal one.
  SettingsFormSupport::LastShown<NotificationSettingsSection::Model> shown_;
};

}  // namespace brelt
