#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/windows/DetailWindowModel.h"
#include "app/windows/qt/InstallScriptSheet.h"
#include "app/windows/qt/SettingsFormSupport.h"
#include "app/windows/qt/StatusLinePreviewSheet.h"

class QLabel;
class QListWidget;
class QStackedWidget;

namespace brelt {

/// The pages the detail column shows, built by the caller each time their row is selected; the
/// window owns a page and deletes it when another page is selected.
struct DetailWindowPages {
  std::function<QWidget*()> dashboard;
  std::function<QWidget*()> settings;
  std::function<QWidget*()> diagnostics;
  std::function<QWidget*(AIProvider)> provider;
};

/// What the two sheets hand to the controller.
struct DetailWindowSheetActions {
  std::function<void(StatusLineChangePreview)> confirmStatusLineConnect;
  /// Asynchronous: the caller starts it as a task on the main thread.
  std::function<void(VerifiedInstallScript)> confirmAgyCLIInstall;
};

/// The detail window: a sidebar of pages beside the selected page, and the two preview sheets while
/// the controller holds an item for them. Keeps no state of its own: the selection and the sheet
/// items are the controller's, read through `setInput` and written through the actions.
class DetailWindowView : public QWidget {
 public:
  /// Built for `input` at once, in its appearance: the pages are made once, and no palette is then
  /// spread over a finished tree.
  DetailWindowView(DetailWindowActions actions, DetailWindowSheetActions sheetActions, DetailWindowPages pages,
                   DetailWindowInput input, QWidget* parent = nullptr);

  void setInput(DetailWindowInput input);

  /// Where the window opens on a screen whose available area (without panels) is `available`:
  /// the default size, made smaller to fit with room for the frame but never below `minimum`,
  /// centred in the area.
  [[nodiscard]] static QRect openingGeometry(const QRect& available, QSize minimum);
  /// Fits the window to the screen's new available area `available` (a panel that came or went)
  /// while it still has the size it was given for the old one: resized as it would open there, and
  /// moved to where it would open only when its frame would not fit where it is.
  void refit(const QRect& available);

  [[nodiscard]] QListWidget* sidebar() const { return sidebar_; }
  /// The page shown in the detail column.
  [[nodiscard]] QWidget* currentPage() const;
  [[nodiscard]] StatusLinePreviewSheet* statusLineSheet() const { return statusLineSheet_; }
  [[nodiscard]] InstallScriptSheet* installScriptSheet() const { return installScriptSheet_; }
  /// The banner above the pages that says the state cannot be saved, and why.
  [[nodiscard]] QWidget* saveFailureBanner() const { return saveFailureBanner_; }

 private:
  void rebuildSidebar();
  void selectSidebarRow();
  void showPage();
  void syncSheets();
  void showSaveFailure();

  DetailWindowActions actions_;
  DetailWindowSheetActions sheetActions_;
  DetailWindowPages pages_;
  DetailWindowInput input_;
  std::optional<DetailWindowPage> shownPage_;
  QListWidget* sidebar_ = nullptr;
  QStackedWidget* detail_ = nullptr;
  QWidget* saveFailureBanner_ = nullptr;
  QLabel* saveFailureText_ = nullptr;
  QPointer<StatusLinePreviewSheet> statusLineSheet_;
  QPointer<InstallScriptSheet> installScriptSheet_;
  bool updatingSidebar_ = false;
  /// The size given to fit the screen; none without a screen.
  std::optional<QSize> fittedSize_;
  /// The rows last drawn: an update that changes none of them keeps the sidebar as it is.
  SettingsFormSupport::LastShown<std::vector<DetailSidebarRow>> shownSidebar_;
};

}  // namespace brelt
