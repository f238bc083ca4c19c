#pragma once

#include <QDialog>

#include "app/windows/InstallScriptSheetModel.h"

namespace brelt {

/// The install-script review as a modal sheet, 680 points wide. Cancel clears the controller's
/// preview and closes; "Install after checking" closes first and then asks for the install.
class InstallScriptSheet : public QDialog {
 public:
  InstallScriptSheet(InstallScriptSheetModel model, std::function<void()> clearActiveAgyInstallPreview,
                     std::function<void(VerifiedInstallScript)> confirmAgyCLIInstall, QWidget* parent = nullptr);

  [[nodiscard]] const InstallScriptSheetModel& model() const { return model_; }
  void pressCancel();
  void pressInstall();

 private:
  InstallScriptSheetModel model_;
  InstallScriptSheetActions actions_;
};

}  // namespace brelt
