#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/dashboard/DashboardPage.h"

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brelt {

class DashboardBarWidget;
class DashboardSwatch;
class DonutWidget;
class GaugeButton;
class HeatmapDetailCapsule;
class HeatmapGridWidget;
class PaceMapWidget;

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
  /// A page built once, for its first inputs and actions: nothing is drawn for placeholder values
  /// first (which would also load the fonts of a language the page does not show).
  DashboardPageWidget(std::function<Date()> clock, DashboardPageInputs inputs, DashboardPageActions actions,
                      QWidget* parent = nullptr);

  /// New values from the controller. Parts that show other things are built anew; where only
  /// figures changed they change in place, and an unchanged publish leaves every widget as it is
  /// (an open drop-down stays open). A page off screen keeps the values and draws them when shown.
  /// The history's revision is the page's own here: another one when the history differs.
  void setInputs(DashboardPageInputs inputs);
  /// New values written by `update` into the page's inputs in place, so that what did not change
  /// (a long history) is not copied again; `update` tells whether it changed anything, and gives
  /// another `historyRevision` when it changed the history. Unchanged inputs leave the page as it is.
  void updateInputs(const std::function<bool(DashboardPageInputs&)>& update);
  /// The actions are held by the widgets that call them: every part is built anew with them.
  void setActions(DashboardPageActions actions);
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

  /// Builds every part of the page anew from the model.
  void rebuild();
  /// Brings the page up to date with the model (after a change of its inputs or state): the parts
  /// whose figures or texts changed are built anew, the rest stay.
  void present();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  /// What each part of the page shows, as last built.
  struct Shown {
    std::optional<DashboardHeader> header;
    std::optional<DashboardRingsSection> rings;
    std::optional<DashboardEfficiencyCard> efficiency;
    std::optional<DashboardHeatmapSection> heatmap;
    std::optional<DashboardPaceSection> pace;
    std::optional<DashboardRecentCyclesSection> recentCycles;
    TimeZone recentCyclesZone = TimeZone::utc();
  };

  [[nodiscard]] bool isDark() const;
  [[nodiscard]] Date currentTime() const;
  /// The page's skeleton: one empty slot per part, filled by `present`.
  void buildContent();
  void presentHeader(const DashboardHeader& header);
  QWidget* rangePicker(const DashboardHeader& header);
  QWidget* providerMenu(const DashboardHeader& header);
  QWidget* statusChips(const DashboardHeader& header);
  QWidget* ringsCard(const DashboardRingsSection& rings);
  QWidget* efficiencyCard(const DashboardEfficiencyCard& eff);
  QWidget* heatmapCard(const DashboardHeatmapSection& section);
  QWidget* paceCard(const DashboardPaceSection& section);
  QWidget* limitsCard(const DashboardPaceSection& section);
  /// Puts the figures of `section` into the limits card's lines in place; false when the card
  /// shows other lines.
  bool updateLimitLines(const DashboardPaceSection& section);
  QWidget* recentCyclesCard(const DashboardRecentCyclesSection& section);
  /// Puts `replacement` where `card` is and lets the old card go (one of its buttons may be what
  /// led here), for a picker whose change touches its own card alone.
  void replaceCard(QPointer<QWidget>& card, QWidget* replacement);
  void showClearHistoryAlert();
  /// Refreshes what depends on the hovered day or pace point, without rebuilding the page.
  void hoverChanged();

  /// The page's frame (toolbar slot and scroll area) and its first content.
  void buildFrame();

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
  UsageHeatmapCache heatmapCache_;
  Shown shown_;
  std::optional<DashboardHeatmapDetail> shownDetail_;
  QPointer<QWidget> rangePicker_;
  QPointer<QWidget> providerMenu_;
  QPointer<QWidget> statusChips_;
  QPointer<QLabel> timeLabel_;
  QPointer<QWidget> ringsCard_;
  QPointer<QWidget> efficiencyCard_;
  QPointer<QWidget> heatmapCard_;
  QPointer<QWidget> paceCard_;
  QPointer<QWidget> limitsCard_;
  QPointer<QWidget> recentCyclesCard_;
  QPointer<HeatmapDetailCapsule> heatmapDetail_;
  QPointer<HeatmapGridWidget> heatmapGrid_;
  QPointer<QLabel> paceCaption_;
  QPointer<PaceMapWidget> paceChart_;
  QPointer<QLabel> heatmapFooter_;
  QPointer<DonutWidget> donut_;
  std::vector<QPointer<QLabel>> efficiencyValues_;
  QPointer<QLabel> efficiencyNote_;
  std::vector<QPointer<GaugeButton>> gauges_;
  /// The figures of one line of the limits card.
  struct LimitLine {
    QPointer<DashboardBarWidget> bar;
    QPointer<QLabel> percent;
    QPointer<DashboardSwatch> dot;
    UtilizationPaceBar shownBar;
  };
  std::vector<LimitLine> limitLines_;
};

}  // namespace brelt
