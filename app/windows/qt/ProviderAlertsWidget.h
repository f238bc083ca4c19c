#pragma once

#include <QWidget>

#include "app/windows/ProviderAlertsSection.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

/// The content of the group "Limit Alerts" of a provider page.
class ProviderAlertsWidget : public QWidget {
 public:
  explicit ProviderAlertsWidget(ProviderAlertsSection::Actions actions, QWidget* parent = nullptr);
  void setInput(ProviderAlertsSection::Input input);

 private:
  void rebuild();
  ProviderAlertsSection::Actions actions_;
  ProviderAlertsSection::Input input_;
  QWidget* content_ = nullptr;
  SettingsFormSupport::LastShown<ProviderAlertsSection::Model> shown_;
};

}  // namespace brelt
