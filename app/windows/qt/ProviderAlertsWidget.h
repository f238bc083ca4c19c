#pragma once

#include <QWidget>

#include "app/windows/ProviderAlertsSection.h"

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
};

}  // namespace brelt
