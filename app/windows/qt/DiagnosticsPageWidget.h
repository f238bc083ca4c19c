#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <utility>

#include "app/windows/DiagnosticsPage.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

/// The diagnostics page. Its locations are read each time it comes on screen; the result line of
/// the widget buttons lives as long as the page.
class DiagnosticsPageWidget : public QWidget {
 public:
  explicit DiagnosticsPageWidget(DiagnosticsPage::Actions actions, QWidget* parent = nullptr);
  /// `input.locations` is ignored: the page keeps the ones it read.
  void setInput(DiagnosticsPage::Input input);

  [[nodiscard]] std::string title() const;
  [[nodiscard]] const std::optional<std::string>& widgetActionResult() const { return widgetActionResult_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  DiagnosticsPage::Actions actions_;
  DiagnosticsPage::Input input_;
  DiagnosticsPage::Locations locations_;
  std::optional<std::string> widgetActionResult_;
  QWidget* host_ = nullptr;
  QWidget* content_ = nullptr;
  SettingsFormSupport::LastShown<std::pair<DiagnosticsPage::Model, std::optional<std::string>>> shown_;
};

}  // namespace brelt
