#pragma once

#include <QDialog>

#include "app/windows/StatusLinePreviewSheetModel.h"

namespace brelt {

/// The status-line change preview as a modal sheet, 640 points wide. Cancel closes it (rejected);
/// "Apply and Connect" hands the preview to the controller and closes it (accepted). Whoever shows
/// it clears the controller's preview when it finishes.
class StatusLinePreviewSheet : public QDialog {
 public:
  /// `confirmStatusLineConnect` is called synchronously before the sheet closes.
  StatusLinePreviewSheet(StatusLinePreviewSheetModel model,
                         std::function<void(StatusLineChangePreview)> confirmStatusLineConnect,
                         QWidget* parent = nullptr);

  [[nodiscard]] const StatusLinePreviewSheetModel& model() const { return model_; }
  /// The sheet's buttons, as a person presses them.
  void pressCancel();
  void pressApplyAndConnect();

 private:
  StatusLinePreviewSheetModel model_;
  StatusLinePreviewSheetActions actions_;
};

}  // namespace brelt
