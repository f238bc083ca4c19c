#pragma once

#include <QPointer>
#include <QMessageBox>
#include <QWidget>
#include <functional>

#include "app/dashboard/DashboardPage.h"

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brelt {

/// The dashboard page of the detail window. It draws the `DashboardPage` model for the inputs it
/// is given and hands every change to the actions; it keeps no data beyond the page's state.
///
/// The refresh toolbar item is not built here: the window puts it (made from `refreshToolbar()`
/// and calling `refreshAll()`) into its toolbar, or hands it to `setToolbarContent`, which places
/// it at the top right of the page.
class DashboardPageWidget : public QWidget {
 public:
  /// `clock` gives the page's `now` at the moments it moves; the wall clock when absent.
  explicit DashboardPageWidget(std::function<Date()> clock = {}, QWidget* parent = nullptr);

  /// New values from the controller; the page is redrawn for them.
  void setInputs(DashboardPageInputs inputs);
  void setActions(DashboardPageActions actions) { actions_ = std::move(actions); }
  /// Places the window's refresh toolbar content (or nothing) at the top of the page.
  void setToolbarContent(QWidget* content);

  /// The values the refresh toolbar item is made from, for the current inputs.
  [[nodiscard]] RefreshToolbarItems refreshToolbar() const { return page_.refreshToolbar(inputs_); }
  /// The toolbar item's action.
  void refreshAll();

  [[nodiscard]] const DashboardPage& page() const { return page_; }
  [[nodiscard]] DashboardPage& page() { return page_; }
  [[nodiscard]] const DashboardPageInputs& inputs() const { return inputs_; }
  /// The clear-history alert while it is open.
  [[nodiscard]] QMessageBox* clearHistoryAlert() const { return alert_; }

  /// Builds the page's content again from the model (after a change of its state).
  void rebuild();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class HeatmapGridWidget;
  class PaceMapWidget;

  [[nodiscard]] bool isDark() const;
  [[nodiscard]] Date currentTime() const;
  void addHeader(QBoxLayout* layout, const DashboardSummary& summary);
  QWidget* ringsRow(const DashboardSummary& summary);
  QWidget* efficiencyCard(const DashboardSummary& summary);
  QWidget* heatmapCard(const DashboardHeatmap& heatmap);
  QWidget* paceRow(const DashboardSummary& summary);
  QWidget* recentCyclesCard(const DashboardSummary& summary);
  /// Puts `replacement` where `card` is and lets the old card go (one of its buttons may be what
  /// led here), for a picker whose change touches its own card alone.
  void replaceCard(QPointer<QWidget>& card, QWidget* replacement);
  void showClearHistoryAlert();
  /// Refreshes what depends on the hovered day or pace point, without rebuilding the page.
  void hoverChanged();

  std::function<Date()> clock_;
  DashboardPage page_;
  DashboardPageInputs inputs_;
  DashboardPageActions actions_;
  QVBoxLayout* toolbarHost_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QPointer<QMessageBox> alert_;
  // The figures of the current content, and its parts that change alone.
  std::optional<DashboardSummary> summary_;
  std::optional<DashboardHeatmap> heatmap_;
  QPointer<QWidget> efficiencyCard_;
  QPointer<QWidget> heatmapCard_;
  QPointer<QWidget> heatmapDetail_;
  QPointer<HeatmapGridWidget> heatmapGrid_;
  QPointer<QLabel> paceCaption_;
  QPointer<PaceMapWidget> paceChart_;
};

}  // namespace brelt
