/*
 * Lays the dashboard out as a column of empty slots and keeps it current by comparing freshly
 * computed section values with those last drawn. New inputs on a visible page, picker choices and
 * new actions lead to `present`, which leaves a part alone, changes its figures in place or swaps
 * in a newly built card. `shown_` remembers the drawn values, and guarded widget pointers tell
 * whether an in-place change is still possible. `buildContent` empties both the slots and
 * `shown_`, so `present` has to follow it. Pointer movement over the grid or the chart takes the
 * shorter path through `hoverChanged`, which builds nothing.
 */
#include "app/dashboard/qt/DashboardPageWidget.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dashboard/qt/DashboardBarWidget.h"
#include "app/dashboard/qt/DashboardCard.h"
#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/dashboard/qt/DashboardLabel.h"
#include "app/dashboard/qt/DashboardRows.h"
#include "app/dashboard/qt/DashboardSwatch.h"
#include "app/dashboard/qt/DashboardTextStyle.h"
#include "app/dashboard/qt/DonutWidget.h"
#include "app/dashboard/qt/GaugeButton.h"
#include "app/dashboard/qt/HeatmapDetailCapsule.h"
#include "app/dashboard/qt/HeatmapGridWidget.h"
#include "app/dashboard/qt/PaceMapWidget.h"
#include "app/menubar/qt/DestructiveConfirmation.h"
#include "app/menubar/qt/PickerWheelGuard.h"
#include "app/menubar/qt/PlainTextLabel.h"

namespace brelt {
namespace {

// Gives the position of the selected value, or -1 when it is not among the items, which a combo
// box takes as no selection. With items A, B, C and B selected the result is 1.
template <class Value>
int indexOf(const std::vector<DashboardPickerItem<Value>>& items, const Value& selected) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.value == selected; });
  return found == items.end() ? -1 : int(found - items.begin());
}

// What a part shows, compared with what it showed. The actions a part holds are left out (they
// change only with `setActions`), and so is the pointed-at day or point, which the grid, the
// chart, the day detail and the caption follow without being built anew.

bool sameRings(const DashboardRingsSection& a, const DashboardRingsSection& b) {
  // The four-iterator form of `std::equal` compares the lengths too, so an added or removed gauge
  // counts as a difference and neither list is read past its end.
  return a.title == b.title && a.legend == b.legend &&
         std::equal(a.gauges.begin(), a.gauges.end(), b.gauges.begin(), b.gauges.end(),
                    [](const ProviderDualRingGauge& x, const ProviderDualRingGauge& y) {
                      return x.language == y.language && x.item == y.item;
                    });
}

// Compares the heatmap data itself along with the footer text. The day detail is left out because
// `hoverChanged` compares it on its own against `shownDetail_`.
bool sameHeatmapCard(const DashboardHeatmapSection& a, const DashboardHeatmapSection& b) {
  return a.title == b.title && a.metricPickerLabel == b.metricPickerLabel && a.metrics == b.metrics &&
         a.selectedMetric == b.selectedMetric && a.grid.language == b.grid.language && a.grid.mode == b.grid.mode &&
         a.grid.providerFilter == b.grid.providerFilter && a.grid.cellSize == b.grid.cellSize &&
         a.grid.cellGap == b.grid.cellGap && a.grid.heatmap == b.grid.heatmap && a.footerText == b.footerText &&
         a.footerIsSummary == b.footerIsSummary && a.legendLess == b.legendLess && a.legendColors == b.legendColors &&
         a.legendMore == b.legendMore;
}

// The caption is not compared: it follows the pointed-at metric, and `hoverChanged` refreshes it
// at the end of `present` whether or not the card was replaced.
bool samePaceCard(const DashboardPaceSection& a, const DashboardPaceSection& b) {
  return a.paceTitle == b.paceTitle && a.chart.language == b.chart.language && a.chart.metrics == b.chart.metrics;
}

// Whether a part shows the same things in the same places, its figures aside: then the figures
// change in place and nothing is built anew.

bool sameRingsLayout(const DashboardRingsSection& a, const DashboardRingsSection& b) {
  // Differs from `sameRings` in comparing just the provider of an item. A gauge whose figures
  // moved still matches, while gauges in another order do not, since `present` updates them by
  // position.
  return a.title == b.title && a.legend == b.legend &&
         std::equal(a.gauges.begin(), a.gauges.end(), b.gauges.begin(), b.gauges.end(),
                    [](const ProviderDualRingGauge& x, const ProviderDualRingGauge& y) {
                      return x.language == y.language && x.item.provider == y.item.provider;
                    });
}

// Takes the grid's width and height in place of its heatmap data. New values in a grid of the same
// size are drawn in place, but a grid of another size needs a new card, because the scroll area
// around it got its fixed height from the grid it was built with.
bool sameHeatmapLayout(const DashboardHeatmapSection& a, const DashboardHeatmapSection& b) {
  return a.title == b.title && a.metricPickerLabel == b.metricPickerLabel && a.metrics == b.metrics &&
         a.selectedMetric == b.selectedMetric && a.grid.language == b.grid.language && a.grid.mode == b.grid.mode &&
         a.grid.providerFilter == b.grid.providerFilter && a.grid.cellSize == b.grid.cellSize &&
         a.grid.cellGap == b.grid.cellGap && a.grid.width() == b.grid.width() && a.grid.height() == b.grid.height() &&
         a.footerIsSummary == b.footerIsSummary && a.legendLess == b.legendLess && a.legendColors == b.legendColors &&
         a.legendMore == b.legendMore;
}

// The metrics are left out here, as `setChart` hands the existing chart a new set of them.
bool samePaceLayout(const DashboardPaceSection& a, const DashboardPaceSection& b) {
  return a.paceTitle == b.paceTitle && a.chart.language == b.chart.language;
}

// Leaves out the donut, the note and the values of the rows, which `present` can change in place.
// Row colours and labels stay in, because the card keeps no pointers to those widgets and could
// not update them.
bool sameEfficiencyLayout(const DashboardEfficiencyCard& a, const DashboardEfficiencyCard& b) {
  return a.title == b.title && a.classPickerLabel == b.classPickerLabel && a.classes == b.classes &&
         a.selectedClass == b.selectedClass && a.content == b.content &&
         std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), b.rows.end(),
                    [](const DashboardStatRow& x, const DashboardStatRow& y) {
                      return x.color == y.color && x.label == y.label;
                    });
}

// Two cards match when they would hold the same widgets: the same services with the same names and
// plans, and the same line titles in the same order. Percentages, bars and warnings may differ,
// since `updateLimitLines` handles those.
bool sameLimitsLayout(const DashboardPaceSection& a, const DashboardPaceSection& b) {
  return a.limitsTitle == b.limitsTitle && a.limitsCaption == b.limitsCaption &&
         std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), b.rows.end(),
                    [](const CompactProviderBarsRow& x, const CompactProviderBarsRow& y) {
                      // The lines are held in locals so that the begin and end iterators below
                      // come from one and the same container.
                      const auto xl = x.lines();
                      const auto yl = y.lines();
                      return x.language == y.language && x.item.provider == y.item.provider && x.name() == y.name() &&
                             x.planText() == y.planText() && x.detailsTitle() == y.detailsTitle() &&
                             std::equal(xl.begin(), xl.end(), yl.begin(), yl.end(),
                                        [](const auto& l, const auto& m) { return l.title == m.title; });
                    });
}

// Like `sameLimitsLayout`, but compares the lines in full, so a single changed percentage makes
// the cards differ.
bool sameLimitsCard(const DashboardPaceSection& a, const DashboardPaceSection& b) {
  return a.limitsTitle == b.limitsTitle && a.limitsCaption == b.limitsCaption &&
         std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), b.rows.end(),
                    [](const CompactProviderBarsRow& x, const CompactProviderBarsRow& y) {
                      return x.language == y.language && x.item.provider == y.item.provider && x.name() == y.name() &&
                             x.planText() == y.planText() && x.detailsTitle() == y.detailsTitle() &&
                             x.lines() == y.lines();
                    });
}

}  // namespace

// An empty `clock` falls back to the system clock. `clock_` has to be initialised before `page_`,
// which is constructed from the time it returns.
DashboardPageWidget::DashboardPageWidget(std::function<Date()> clock, QWidget* parent)
    : QWidget(parent), clock_(clock ? std::move(clock) : [] { return SystemClock().now(); }), page_(clock_()) {
  buildFrame();
}

DashboardPageWidget::DashboardPageWidget(std::function<Date()> clock, DashboardPageInputs inputs,
                                         DashboardPageActions actions, QWidget* parent)
    : QWidget(parent),
      clock_(clock ? std::move(clock) : [] { return SystemClock().now(); }),
      page_(clock_()),
      inputs_(std::move(inputs)),
      actions_(std::move(actions)) {
  // The page model learns of the inputs before the frame is built, because `buildFrame` ends by
  // presenting the first content from them.
  page_.inputsChanged(inputs_, currentTime());
  buildFrame();
}

// Creates what lasts as long as the widget: the toolbar row and, below it, the scroll area. The
// toolbar lies outside the scroll area and so stays in place while the page scrolls.
void DashboardPageWidget::buildFrame() {
  setWindowTitle(qs(DashboardPage::title(inputs_.language)));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  toolbarHost_ = new QVBoxLayout;
  toolbarHost_->setContentsMargins(20, 8, 20, 0);
  outer->addLayout(toolbarHost_);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // With the bar always there, content that grows past the window's height does not make the page
  // narrower and lay it out again.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outer->addWidget(scroll_);
  rebuild();
}

// Replaces the inputs as a whole and works out their history revision itself, so the revision that
// the caller put in is overwritten.
void DashboardPageWidget::setInputs(DashboardPageInputs inputs) {
  updateInputs([&inputs](DashboardPageInputs& current) {
    // Both histories must be compared before the move below empties `inputs`. At revision 4, equal
    // records keep 4, and a change in either list gives 5.
    const bool sameHistory =
        inputs.completedCycles == current.completedCycles && inputs.dailyUsageRecords == current.dailyUsageRecords;
    inputs.historyRevision = sameHistory ? current.historyRevision : current.historyRevision + 1;
    current = std::move(inputs);
    return true;
  });
}

// The callback edits the inputs in place and returns whether it changed them. Returning false
// after a change would leave `page_` and the screen without it, as nothing further runs.
void DashboardPageWidget::updateInputs(const std::function<bool(DashboardPageInputs&)>& update) {
  if (!update(inputs_)) return;
  page_.inputsChanged(inputs_, currentTime());
  setWindowTitle(qs(DashboardPage::title(inputs_.language)));
  // Off screen the page only keeps the values: it draws them when it is shown.
  if (isVisible()) present();
}

// Buttons already built hold copies of the old callbacks, so storing the new actions is not
// enough: the cards with such buttons have to be built again.
void DashboardPageWidget::setActions(DashboardPageActions actions) {
  actions_ = std::move(actions);
  // The gauges and the "Details" buttons hold the actions they were built with.
  shown_.rings.reset();
  // One pace section stands for two cards, so clearing it makes `present` rebuild the pace card as
  // well as the limits card.
  shown_.pace.reset();
  present();
}

// Passing null just empties the row. Passing the widget that is already there keeps it: it is
// taken out of the layout and added again, neither hidden nor deleted.
void DashboardPageWidget::setToolbarContent(QWidget* content) {
  // `takeAt` hands over the layout item but not the widget in it, so the two are disposed of
  // separately.
  while (QLayoutItem* item = toolbarHost_->takeAt(0)) {
    if (QWidget* replaced = item->widget(); replaced != nullptr && replaced != content) {
      replaced->hide();
      replaced->deleteLater();  // its own button may be what led here
    }
    delete item;
  }
  if (content) toolbarHost_->addWidget(content, 0, Qt::AlignRight);
}

// Presents straight after the request, so that whatever it changed in the page's state shows
// without waiting for new inputs.
void DashboardPageWidget::refreshAll() {
  page_.refreshAll(inputs_, currentTime(), actions_);
  present();
}

Date DashboardPageWidget::currentTime() const { return clock_(); }

// Reads the appearance from the window colour, whose lightness runs from 0 to 255: a background of
// 30 counts as dark, one of 240 as light.
bool DashboardPageWidget::isDark() const { return palette().color(QPalette::Window).lightness() < 128; }

void DashboardPageWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The page model is told of the appearance before `present` reads from it. That call also draws
  // the inputs that arrived while the page was hidden.
  page_.appeared(currentTime());
  present();
}

void DashboardPageWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The parts take their colours from the palette when they are made.
  if (event->type() == QEvent::PaletteChange && scroll_ != nullptr) rebuild();
}

// Builds the whole content again, for instance in new colours, while the reader keeps their place
// on the page.
void DashboardPageWidget::rebuild() {
  // Read before the content is swapped: the new content starts as empty slots, too short to scroll
  // that far. For the same reason the position is put back after `present` has filled them.
  const int scrollPosition = scroll_->verticalScrollBar()->value();
  buildContent();
  present();
  scroll_->verticalScrollBar()->setValue(scrollPosition);
}

// Lays out the fixed skeleton of the page. The empty widgets matter as place holders, because
// `replaceCard` finds a part's position through the widget that currently sits there.
void DashboardPageWidget::buildContent() {
  const bool dark = isDark();
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(16);

  // Every part starts as an empty slot that `present` fills.
  auto* header = new QWidget;
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  rangePicker_ = new QWidget;
  h->addWidget(rangePicker_);
  providerMenu_ = new QWidget;
  h->addWidget(providerMenu_);
  h->addStretch(1);
  statusChips_ = new QWidget;
  h->addWidget(statusChips_);
  timeLabel_ = DashboardLabel::make({}, kCaption, TextWeight::regular, DashboardColor::secondary(), dark);
  // Fixes the size of the still empty label, which `showFigure` then sets anew when the first time
  // text arrives.
  DashboardLabel::keepTextSize(*timeLabel_);
  h->addWidget(timeLabel_);
  layout->addWidget(header);

  auto* ringsRow = new QWidget;
  auto* rl = new QHBoxLayout(ringsRow);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(14);
  ringsCard_ = new QWidget;
  // Top alignment lets the two cards of this row keep their own heights instead of stretching to
  // the taller one.
  rl->addWidget(ringsCard_, 1, Qt::AlignTop);
  // Without a stretch factor this card stays at its fixed width, and the rings card takes the rest
  // of the row.
  efficiencyCard_ = new QWidget;
  rl->addWidget(efficiencyCard_, 0, Qt::AlignTop);
  layout->addWidget(ringsRow);

  heatmapCard_ = new QWidget;
  layout->addWidget(heatmapCard_);

  auto* paceRow = new QWidget;
  auto* pl = new QHBoxLayout(paceRow);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(14);
  paceCard_ = new QWidget;
  // Equal stretch factors share the row between the two cards. With no alignment given they also
  // grow to the same height, and a stretch at the bottom of each card takes up the difference.
  pl->addWidget(paceCard_, 1);
  limitsCard_ = new QWidget;
  pl->addWidget(limitsCard_, 1);
  layout->addWidget(paceRow);

  recentCyclesCard_ = new QWidget;
  layout->addWidget(recentCyclesCard_);
  // Takes up the spare height when the window is taller than the page, so the cards stay together
  // at the top.
  layout->addStretch(1);

  // The new slots are empty, so nothing counts as shown any more. With the old values left in
  // place, `present` would find parts unchanged and leave their slots blank.
  shown_ = {};
  shownDetail_.reset();
  // `takeWidget` gives up the scroll area's ownership, so the old content has to be deleted here;
  // `setWidget` alone would delete it at once, possibly during an event of one of its own buttons.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(content);
}

// Brings each part up to date by the cheapest step that is enough: none, new figures in the
// existing widgets, or a new card. Keeping the widgets avoids a new layout and leaves the control
// that the user is just using in place.
void DashboardPageWidget::present() {
  // The sections below are derived from these two results. They are kept as members because
  // `hoverChanged` also uses them between two calls of `present`.
  summary_ = page_.summary(inputs_);
  heatmap_ = page_.heatmap(inputs_, heatmapCache_);
  presentHeader(page_.header(inputs_, *summary_));

  DashboardRingsSection rings = page_.ringsSection(inputs_, *summary_, actions_);
  // An in-place change goes by position, so it needs as many gauge widgets as values, and all of
  // them still alive. A null guarded pointer means that the widget has been deleted.
  if (shown_.rings && sameRingsLayout(*shown_.rings, rings) && gauges_.size() == rings.gauges.size() &&
      std::all_of(gauges_.begin(), gauges_.end(), [](const auto& gauge) { return !gauge.isNull(); })) {
    for (std::size_t i = 0; i < gauges_.size(); ++i) gauges_[i]->setGauge(rings.gauges[i]);
    shown_.rings = std::move(rings);
  } else if (!shown_.rings || !sameRings(*shown_.rings, rings)) {
    replaceCard(ringsCard_, ringsCard(rings));
    shown_.rings = std::move(rings);
  }
  DashboardEfficiencyCard efficiency = page_.efficiencyCard(inputs_, *summary_);
  // An empty optional differs from any value, so the first pass after `buildContent` enters this
  // branch and builds the card.
  if (shown_.efficiency != efficiency) {
    if (shown_.efficiency && sameEfficiencyLayout(*shown_.efficiency, efficiency) && donut_ && efficiencyNote_ &&
        efficiencyValues_.size() == efficiency.rows.size() &&
        std::all_of(efficiencyValues_.begin(), efficiencyValues_.end(),
                    [](const auto& label) { return !label.isNull(); })) {
      donut_->setDonut(efficiency.donut);
      for (std::size_t i = 0; i < efficiencyValues_.size(); ++i) {
        DashboardLabel::showFigure(*efficiencyValues_[i], qs(efficiency.rows[i].value));
      }
      // The note wraps over several lines, so it gets plain `setText`; `showFigure` would fix it
      // to the size hint of the moment. Equal text is skipped, as a label of free size may cause a
      // new layout.
      if (const QString note = qs(efficiency.note); efficiencyNote_->text() != note) efficiencyNote_->setText(note);
    } else {
      replaceCard(efficiencyCard_, efficiencyCard(efficiency));
    }
    shown_.efficiency = std::move(efficiency);
  }
  DashboardHeatmapSection heatmap = page_.heatmapSection(inputs_, *heatmap_);
  if (!shown_.heatmap || !sameHeatmapCard(*shown_.heatmap, heatmap)) {
    // A changed card gets by with a new grid and footer if its layout still matches and both
    // widgets exist.
    if (shown_.heatmap && sameHeatmapLayout(*shown_.heatmap, heatmap) && heatmapGrid_ && heatmapFooter_) {
      heatmapGrid_->setGrid(heatmap.grid);
      DashboardLabel::showFigure(*heatmapFooter_, qs(heatmap.footerText));
    } else {
      replaceCard(heatmapCard_, heatmapCard(heatmap));
    }
    shown_.heatmap = std::move(heatmap);
  }
  // One section feeds two cards that are compared separately, so new metrics in the chart need not
  // disturb the limits, nor the other way round.
  DashboardPaceSection pace = page_.paceSection(inputs_, *summary_, actions_);
  if (!shown_.pace || !samePaceCard(*shown_.pace, pace)) {
    if (shown_.pace && samePaceLayout(*shown_.pace, pace) && paceChart_) {
      paceChart_->setChart(pace.chart);
    } else {
      replaceCard(paceCard_, paceCard(pace));
    }
  }
  if (!shown_.pace || !sameLimitsCard(*shown_.pace, pace)) {
    // The order of the conditions matters: `updateLimitLines` does the in-place update itself and
    // may run only once the layouts are known to match. If it returns false the card is built
    // anew.
    if (!shown_.pace || !sameLimitsLayout(*shown_.pace, pace) || !updateLimitLines(pace)) {
      replaceCard(limitsCard_, limitsCard(pace));
    }
  }
  // Stored after both comparisons, since each of them needs the previous section. An earlier
  // assignment would make the limits card look unchanged.
  shown_.pace = std::move(pace);
  DashboardRecentCyclesSection cycles = page_.recentCyclesSection(inputs_, *summary_);
  // The time zone is compared as well, because the reset times are turned into text while the card
  // is built. The same cycles in another zone need new texts, and this card has no in-place
  // update.
  if (shown_.recentCycles != cycles || shown_.recentCyclesZone != inputs_.timeZone) {
    replaceCard(recentCyclesCard_, recentCyclesCard(cycles));
    shown_.recentCycles = std::move(cycles);
    shown_.recentCyclesZone = inputs_.timeZone;
  }
  // Comes last so that the pointed-at day and metric reach the widgets that were just put in
  // place.
  hoverChanged();
}

void DashboardPageWidget::presentHeader(const DashboardHeader& header) {
  // Refers to the header last shown, or to nothing after a rebuild. It stays the old one until the
  // assignment at the end, so the comparisons in between must come before that.
  const std::optional<DashboardHeader>& shown = shown_.header;
  if (!shown || shown->rangePickerLabel != header.rangePickerLabel || shown->ranges != header.ranges) {
    replaceCard(rangePicker_, rangePicker(header));
  } else if (shown->selectedRange != header.selectedRange) {
    // When just the choice differs, the existing picker moves its selection. A click on a segment
    // therefore does not replace the picker it came from.
    DashboardRows::selectSegment(rangePicker_, header.ranges, header.selectedRange);
  }

  const auto& menu = header.providerMenu;
  // Two headers without a menu count as the same. The selected entry is not compared, because the
  // branch below can change it in the existing box.
  const bool sameMenu =
      shown && shown->providerMenu.has_value() == menu.has_value() &&
      (!menu || (shown->providerMenu->label == menu->label && shown->providerMenu->items == menu->items));
  if (!sameMenu) {
    replaceCard(providerMenu_, providerMenu(header));
    // Has to come after `replaceCard`, which shows the replacement in any case and would undo the
    // hiding of an empty menu.
    providerMenu_->setVisible(menu.has_value());
  } else if (auto* box = qobject_cast<QComboBox*>(providerMenu_.data()); box != nullptr && menu) {
    // A change made by code does not emit `activated`, so this does not run the selection handler
    // and come back to `present`.
    box->setCurrentIndex(indexOf(menu->items, menu->selected));
  }

  if (!shown || shown->chips != header.chips) {
    replaceCard(statusChips_, statusChips(header));
    statusChips_->setVisible(!header.chips.empty());
  }
  DashboardLabel::showFigure(*timeLabel_, qs(header.timeText));
  shown_.header = header;
}

// A choice goes into the page's state first, and `present` then derives the whole page from that
// state. The picker itself keeps no value that the rest of the page reads.
QWidget* DashboardPageWidget::rangePicker(const DashboardHeader& header) {
  QWidget* ranges = DashboardRows::segmented<DashboardTimeRange>(
      header.ranges, header.selectedRange, header.rangePickerLabel, [this](DashboardTimeRange range) {
        page_.state.selectedRange = range;
        present();
      });
  ranges->setMaximumWidth(250);
  return ranges;
}

QWidget* DashboardPageWidget::providerMenu(const DashboardHeader& header) {
  // Even without a menu a widget is needed, because the slot must stay in the layout for a menu
  // that appears later.
  if (!header.providerMenu) return new QWidget;
  auto* menu = new QComboBox;
  menu->setAccessibleName(qs(header.providerMenu->label));
  PickerWheelGuard::guard(menu);
  for (const auto& item : header.providerMenu->items) menu->addItem(qs(item.text));
  menu->setCurrentIndex(indexOf(header.providerMenu->items, header.providerMenu->selected));
  // The handler gets its own copy of the items, matching the entries in this box. The header
  // belongs to one `present` call and is gone by the time the user picks something.
  const auto items = header.providerMenu->items;
  connect(menu, &QComboBox::activated, this, [this, items](int index) {
    // Rejects -1 as well as an index past the end; with three items just 0, 1 and 2 go on to the
    // lookup.
    if (index < 0 || std::size_t(index) >= items.size()) return;
    page_.state.selectedProvider = items[std::size_t(index)].value;
    present();
  });
  menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return menu;
}

QWidget* DashboardPageWidget::statusChips(const DashboardHeader& header) {
  const bool dark = isDark();
  auto* chips = new QWidget;
  chips->setObjectName(QStringLiteral("statusChips"));
  auto* h = new QHBoxLayout(chips);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  for (const DashboardStatusChip& chip : header.chips) {
    const QColor color = DashboardChartPainter::resolve(chip.color, dark);
    QColor back = color;
    // The fill is the chip's own colour at an opacity of 0.15, so dot, text and background stay in
    // one hue.
    back.setAlphaF(0.15f);
    auto* dot = new DashboardSwatch(chip.color, 6, DashboardSwatch::kCircle, dark);
    auto* text = DashboardLabel::make(chip.text, kCaption2, TextWeight::semibold, chip.color, dark);
    QWidget* w = DashboardRows::row({dot, text}, 4);
    w->setObjectName(QStringLiteral("statusChip"));
    w->setContentsMargins(8, 3, 8, 3);
    // The selector by object name limits the style to the chip itself; without it the label and
    // the dot inside would get the background too.
    w->setStyleSheet(QStringLiteral("#statusChip { background: %1; border-radius: 9px; }").arg(cssColor(back)));
    // Lets a plain widget draw the background that its style sheet sets.
    w->setAttribute(Qt::WA_StyledBackground, true);
    h->addWidget(w);
  }
  return chips;
}

QWidget* DashboardPageWidget::ringsCard(const DashboardRingsSection& rings) {
  const bool dark = isDark();
  auto* ringsCard = new DashboardCard(dark);
  ringsCard->setObjectName(QStringLiteral("ringsCard"));
  ringsCard->content()->setSpacing(12);
  ringsCard->content()->addWidget(DashboardRows::row(
      {DashboardLabel::make(rings.title, kHeadline, TextWeight::semibold, DashboardColor::primary(), dark), nullptr,
       DashboardRows::legend(rings.legend, dark)},
      6));
  auto* gauges = new QWidget;
  auto* gl = new QHBoxLayout(gauges);
  gl->setContentsMargins(0, 4, 0, 4);
  gl->setSpacing(14);
  // Refilled in the order of `rings.gauges`, on which the in-place update in `present` relies when
  // it pairs widget and value by index.
  gauges_.clear();
  for (const ProviderDualRingGauge& gauge : rings.gauges) {
    auto* button = new GaugeButton(gauge, dark);
    gauges_.emplace_back(button);
    gl->addWidget(button);
  }
  // Keeps a small strip of the card open when there is no gauge to give the row a height.
  if (rings.gauges.empty()) gauges->setMinimumHeight(8);
  ringsCard->content()->addWidget(gauges);
  return ringsCard;
}

// Besides building the card, this stores pointers to the donut, the row values and the note, which
// `present` uses to change the figures without building again.
QWidget* DashboardPageWidget::efficiencyCard(const DashboardEfficiencyCard& eff) {
  const bool dark = isDark();
  auto* effCard = new DashboardCard(dark);
  effCard->setObjectName(QStringLiteral("efficiencyCard"));
  effCard->setFixedWidth(280);
  effCard->content()->setSpacing(12);
  QWidget* classes = DashboardRows::segmented<DonutWindowClass>(eff.classes, eff.selectedClass, eff.classPickerLabel,
                                                                [this](DonutWindowClass value) {
                                                                  page_.state.donutWindowClass = value;
                                                                  present();
                                                                });
  classes->setFixedWidth(124);
  // One point smaller than the other titles: this card is narrow and its picker takes half of it.
  // A title longer than the rest of the row wraps instead of being cut.
  QLabel* effTitle =
      DashboardLabel::make(eff.title, kHeadline - 1, TextWeight::semibold, DashboardColor::primary(), dark);
  effTitle->setWordWrap(true);
  effCard->content()->addWidget(DashboardRows::row({effTitle, nullptr, classes}, 4));
  auto* figures = new QWidget;
  auto* fl = new QHBoxLayout(figures);
  fl->setContentsMargins(0, 2, 0, 2);
  fl->setSpacing(14);
  auto* donut = new DonutWidget(eff.donut, dark);
  donut_ = donut;
  fl->addWidget(donut);
  // The old labels go before the new ones are added, so that entry 0 is the value of row 0 and the
  // count equals the number of rows.
  efficiencyValues_.clear();
  auto* column = new QWidget;
  auto* cl = new QVBoxLayout(column);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(8);
  for (const DashboardStatRow& stat : eff.rows) {
    QLabel* statLabel =
        DashboardLabel::make(stat.label, kCaption, TextWeight::regular, DashboardColor::secondary(), dark);
    statLabel->setWordWrap(true);  // the card is narrow: a longer name wraps rather than being cut
    QLabel* value = DashboardLabel::make(stat.value, kCallout, TextWeight::semibold, DashboardColor::primary(), dark);
    DashboardLabel::keepTextSize(*value);
    efficiencyValues_.emplace_back(value);
    cl->addWidget(DashboardRows::row({new DashboardSwatch(stat.color, 8, 2.5, dark), statLabel, nullptr, value}, 6));
  }
  // The line separates the rows from the note, so it is left out when the note stands alone.
  if (!eff.rows.empty()) {
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    cl->addWidget(divider);
  }
  // Alone in the card the note takes the larger caption size, below rows the smaller one. An
  // in-place change needs no new font, because `sameEfficiencyLayout` also requires the same
  // number of rows.
  QLabel* note = DashboardLabel::make(eff.note, eff.rows.empty() ? kCaption : kCaption2, TextWeight::regular,
                                      DashboardColor::secondary(), dark);
  note->setWordWrap(true);
  efficiencyNote_ = note;
  cl->addWidget(note);
  fl->addWidget(column, 1);
  effCard->content()->addWidget(figures);
  return effCard;
}

QWidget* DashboardPageWidget::heatmapCard(const DashboardHeatmapSection& section) {
  const bool dark = isDark();
  auto* card = new DashboardCard(dark);
  card->setObjectName(QStringLiteral("heatmapCard"));
  QWidget* metrics = DashboardRows::segmented<HeatmapMetricMode>(
      section.metrics, section.selectedMetric, section.metricPickerLabel, [this](HeatmapMetricMode mode) {
        page_.state.heatmapMode = mode;
        present();
      });
  metrics->setFixedWidth(146);
  auto* detail = new HeatmapDetailCapsule(dark);
  heatmapDetail_ = detail;
  card->content()->addWidget(DashboardRows::row(
      {DashboardLabel::make(section.title, kHeadline, TextWeight::semibold, DashboardColor::primary(), dark), metrics,
       nullptr, detail},
      10));
  detail->setDetail(section.detail, dark);
  // Recorded along with the drawing, so that the `hoverChanged` call at the end of `present` finds
  // this detail already shown and skips it.
  shownDetail_ = section.detail;

  // Pointing at a day changes the page's state and then calls `hoverChanged` rather than
  // `present`: the figures do not depend on it, and the grid under the pointer must not be
  // replaced meanwhile.
  auto* grid = new HeatmapGridWidget(section.grid, dark, [this](std::optional<std::string> key) {
    page_.state.hoveredDayKey = std::move(key);
    hoverChanged();
  });
  grid->setObjectName(QStringLiteral("heatmapGrid"));
  heatmapGrid_ = grid;
  // Lets the grid be wider than the card: the part that does not fit is clipped here instead of
  // forcing the whole page to be wider.
  auto* gridScroll = new QScrollArea;
  gridScroll->setWidget(grid);
  gridScroll->setFrameShape(QFrame::NoFrame);
  gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Taken from the finished grid, so its full height shows without a vertical bar.
  // `sameHeatmapLayout` compares the grid's height for this reason.
  gridScroll->setFixedHeight(grid->height());
  // Without a selector the style reaches the viewport inside as well, so the card's own background
  // shows behind the cells.
  gridScroll->setStyleSheet(QStringLiteral("background: transparent;"));
  card->content()->addWidget(gridScroll);

  auto* legendRow = new QWidget;
  auto* ll = new QHBoxLayout(legendRow);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(4);
  ll->addWidget(
      DashboardLabel::make(section.legendLess, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark));
  for (const DashboardColor& color : section.legendColors) ll->addWidget(new DashboardSwatch(color, 11, 2.5, dark));
  ll->addWidget(
      DashboardLabel::make(section.legendMore, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark));
  QLabel* footer =
      DashboardLabel::make(section.footerText, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark);
  // `showFigure` expects a label whose size was fixed this way when the footer changes in place.
  DashboardLabel::keepTextSize(*footer);
  heatmapFooter_ = footer;
  card->content()->addWidget(DashboardRows::row({footer, nullptr, legendRow}, 12));
  return card;
}

QWidget* DashboardPageWidget::paceCard(const DashboardPaceSection& section) {
  const bool dark = isDark();
  auto* paceCard = new DashboardCard(dark);
  paceCard->setObjectName(QStringLiteral("paceCard"));
  QLabel* caption = DashboardLabel::make(section.paceCaption, kCaption2,
                                         section.paceCaptionIsDescription ? TextWeight::medium : TextWeight::regular,
                                         DashboardColor::secondary(), dark);
  // Kept so that `hoverChanged` can swap the text and the weight while the pointer moves, with the
  // card left as it is.
  paceCaption_ = caption;
  paceCard->content()->addWidget(DashboardRows::row(
      {DashboardLabel::make(section.paceTitle, kHeadline, TextWeight::semibold, DashboardColor::primary(), dark),
       nullptr, caption},
      6));
  // Works like the callback of the heatmap grid: the metric under the pointer goes into the page's
  // state, and nothing but the hover parts follows.
  auto* chart = new PaceMapWidget(section.chart, dark, [this](std::optional<std::string> id) {
    page_.state.hoveredPaceMetricID = std::move(id);
    hoverChanged();
  });
  chart->setObjectName(QStringLiteral("paceMap"));
  paceChart_ = chart;
  paceCard->content()->addWidget(chart);
  // Takes the extra height when the limits card beside it is taller, so the chart stays directly
  // below its title.
  paceCard->content()->addStretch(1);
  return paceCard;
}

// Builds one block for each service and notes the widgets of each usage line in `limitLines_`, in
// reading order. `updateLimitLines` walks the rows in that same order to find them again.
QWidget* DashboardPageWidget::limitsCard(const DashboardPaceSection& section) {
  const bool dark = isDark();
  auto* limitsCard = new DashboardCard(dark);
  limitsCard->setObjectName(QStringLiteral("limitsCard"));
  limitLines_.clear();
  limitsCard->content()->addWidget(DashboardRows::row(
      {DashboardLabel::make(section.limitsTitle, kHeadline, TextWeight::semibold, DashboardColor::primary(), dark),
       nullptr,
       DashboardLabel::make(section.limitsCaption, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark)},
      6));
  for (const CompactProviderBarsRow& item : section.rows) {
    auto* block = new QWidget;
    auto* bl = new QVBoxLayout(block);
    bl->setContentsMargins(0, 4, 0, 4);
    bl->setSpacing(6);
    std::vector<QWidget*> headerParts{
        new DashboardSwatch(item.accent(), 8, DashboardSwatch::kCircle, dark),
        DashboardLabel::make(item.name(), kCaption, TextWeight::semibold, DashboardColor::primary(), dark)};
    if (const auto plan = item.planText()) {
      QLabel* planLabel = DashboardLabel::make(*plan, 7, TextWeight::regular, DashboardColor::primary(), dark);
      planLabel->setContentsMargins(5, 1, 5, 1);
      // Added to the label's present style sheet rather than put in its place, so a style set
      // earlier is kept.
      planLabel->setStyleSheet(planLabel->styleSheet() + QStringLiteral("background: %1; border-radius: 6px;")
                                                             .arg(cssColor(DashboardChartPainter::resolve(
                                                                 DashboardColor::secondary(0.14), dark))));
      headerParts.push_back(planLabel);
    }
    auto* details = new QPushButton(qs(item.detailsTitle()));
    details->setFlat(true);
    details->setFont(dashboardFont(kCaption2, TextWeight::regular));
    // The button outlives the section, so it holds a copy of the callback. This is why
    // `setActions` has the card built again.
    const auto onTap = item.onTap;
    connect(details, &QPushButton::clicked, this, [onTap] {
      if (onTap) onTap();
    });
    auto* head = new QWidget;
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(6);
    for (QWidget* part : headerParts) hl->addWidget(part);
    hl->addStretch(1);
    hl->addWidget(details);
    bl->addWidget(head);
    const auto lines = item.lines();
    // A service without lines gets one placeholder bar. It is not entered in `limitLines_`, which
    // therefore has exactly one entry for each line.
    if (lines.empty()) {
      bl->addWidget(new DashboardBarWidget(CompactProviderBarsRow::kBarHeight, [dark](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(DashboardChartPainter::resolve(CompactProviderBarsRow::placeholderColor(), dark));
        // Corners of half the height make the ends round: a bar 6 high gets a radius of 3.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
      }));
    }
    for (const auto& line : lines) {
      QLabel* title =
          DashboardLabel::make(line.title, kCaption2, TextWeight::regular, DashboardColor::secondary(), dark);
      title->setFixedWidth(int(CompactProviderBarsRow::kTitleWidth));
      // Copied for the paint function, which runs at later repaints, when the section is long
      // gone.
      const UtilizationPaceBar bar = line.bar;
      auto* barWidget = new DashboardBarWidget(
          CompactProviderBarsRow::kBarHeight,
          [bar, dark](QPainter& p, const QRectF& r) { DashboardChartPainter::paintPaceBar(p, r, bar, dark); });
      QLabel* percent =
          DashboardLabel::make(line.percentText, kCaption2, TextWeight::semibold, DashboardColor::primary(), dark);
      // Of fixed size: a new figure is only drawn again.
      percent->setFixedSize(int(CompactProviderBarsRow::kPercentWidth), percent->sizeHint().height());
      percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The dot is made for lines without a warning text as well, so a warning that appears later
      // needs a new colour and tooltip but no new widget.
      auto* dot = new DashboardSwatch(line.warningColor, 6, DashboardSwatch::kCircle, dark);
      if (!line.warningHelp.empty()) dot->setToolTip(plainToolTip(qs(line.warningHelp)));
      bl->addWidget(DashboardRows::row({title, barWidget, percent, dot}, 8));
      // Stores the drawn bar next to its widgets, so that a later update can tell whether it has
      // to be painted again.
      limitLines_.push_back(LimitLine{barWidget, percent, dot, bar});
    }
    limitsCard->content()->addWidget(block);
  }
  limitsCard->content()->addStretch(1);
  return limitsCard;
}

// Puts new figures into the existing limit lines, or returns false with nothing changed when the
// widgets do not fit the section. The caller must have checked with `sameLimitsLayout` that names
// and titles still match, as these are not updated here.
bool DashboardPageWidget::updateLimitLines(const DashboardPaceSection& section) {
  std::size_t count = 0;
  for (const CompactProviderBarsRow& item : section.rows) count += item.lines().size();
  // Two services with 2 and 3 lines need 5 entries. The equal count also keeps the index in the
  // loop below within range.
  if (count != limitLines_.size()) return false;
  // All widgets are checked before the first one is touched, so a missing one cannot leave the
  // card half updated.
  for (const LimitLine& shown : limitLines_) {
    if (!shown.bar || !shown.percent || !shown.dot) return false;
  }
  const bool dark = isDark();
  std::size_t at = 0;
  for (const CompactProviderBarsRow& item : section.rows) {
    for (const auto& line : item.lines()) {
      LimitLine& shown = limitLines_[at++];
      // The bar gets a new paint function just when its values differ; the others keep the one
      // they have.
      if (line.bar != shown.shownBar) {
        const UtilizationPaceBar bar = line.bar;
        shown.bar->setPaint(
            [bar, dark](QPainter& p, const QRectF& r) { DashboardChartPainter::paintPaceBar(p, r, bar, dark); });
        shown.shownBar = bar;
      }
      if (const QString percent = qs(line.percentText); shown.percent->text() != percent)
        shown.percent->setText(percent);
      shown.dot->setColor(line.warningColor);
      // An empty string removes the tooltip of a warning that has passed; skipping the call would
      // leave the old text on the dot.
      shown.dot->setToolTip(line.warningHelp.empty() ? QString() : plainToolTip(qs(line.warningHelp)));
    }
  }
  return true;
}

// Rows are built from the section together with the current time zone, so `present` stores both as
// the state that this card shows.
QWidget* DashboardPageWidget::recentCyclesCard(const DashboardRecentCyclesSection& section) {
  const bool dark = isDark();
  auto* card = new DashboardCard(dark);
  card->setObjectName(QStringLiteral("recentCyclesCard"));
  auto* titleRow = new QWidget;
  auto* tl = new QHBoxLayout(titleRow);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->addWidget(DashboardLabel::make(section.title, kHeadline, TextWeight::semibold, DashboardColor::primary(), dark));
  tl->addStretch(1);
  tl->addWidget(DashboardRows::legend(section.legend, dark));
  // The button exists just when the section supplies a title for it.
  if (section.clearButtonTitle) {
    auto* clear = new QPushButton(qs(*section.clearButtonTitle));
    clear->setObjectName(QStringLiteral("clearHistoryButton"));
    clear->setFlat(true);
    clear->setFont(dashboardFont(kCaption, TextWeight::regular));
    connect(clear, &QPushButton::clicked, this, [this] { showClearHistoryAlert(); });
    tl->addWidget(clear);
  }
  card->content()->addWidget(titleRow);
  if (section.rows.empty()) {
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(14, 14));
    QLabel* text =
        DashboardLabel::make(section.emptyText, kCaption, TextWeight::regular, DashboardColor::secondary(), dark);
    text->setWordWrap(true);
    QWidget* empty = DashboardRows::row({icon, text}, 10);
    empty->setContentsMargins(0, 8, 0, 8);
    card->content()->addWidget(empty);
  }
  // The same zone is used for the texts of all rows, and it is the one `present` records in
  // `recentCyclesZone` right after the card is built.
  const TimeZone zone = inputs_.timeZone;
  for (const CompletedCycleBarRow& cycleRow : section.rows) {
    QLabel* title =
        DashboardLabel::make(cycleRow.title(), kCaption, TextWeight::medium, DashboardColor::primary(), dark);
    // Fixed widths for title, time and percentages make the columns line up from row to row, as
    // each row is a layout of its own.
    title->setFixedWidth(int(CompletedCycleBarRow::kTitleWidth));
    QLabel* when = DashboardLabel::make(cycleRow.resetTimeText(zone), kCaption2, TextWeight::regular,
                                        DashboardColor::secondary(), dark);
    when->setFixedWidth(int(CompletedCycleBarRow::kTimeWidth));
    // The row is copied into the paint function, because the bar is repainted after the section
    // has gone.
    auto* bar = new DashboardBarWidget(
        CompletedCycleBarRow::kBarHeight,
        [cycleRow, dark](QPainter& p, const QRectF& r) { DashboardChartPainter::paintCycleBar(p, r, cycleRow, dark); });
    QLabel* percents = DashboardLabel::make(cycleRow.percentsText(), kCaption2, TextWeight::regular,
                                            DashboardColor::secondary(), dark);
    percents->setFixedWidth(int(CompletedCycleBarRow::kPercentsWidth));
    percents->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QWidget* line = DashboardRows::row(
        {new DashboardSwatch(cycleRow.accent(), 7, DashboardSwatch::kCircle, dark), title, when, bar, percents}, 10);
    line->setContentsMargins(0, 3, 0, 3);
    card->content()->addWidget(line);
  }
  return card;
}

// Asks before the history is cleared. The request is noted in `page_` first, and the answer then
// either carries it out or dismisses it.
void DashboardPageWidget::showClearHistoryAlert() {
  page_.requestClearHistory();
  const DashboardClearHistoryAlert texts = DashboardPage::clearHistoryAlert(inputs_.language);
  const DestructiveConfirmation alert = DestructiveConfirmation::make(
      this, qs(texts.title), qs(texts.message), qs(texts.cancelTitle), qs(texts.clearTitle), [this](bool confirmed) {
        if (confirmed) {
          // Reads `actions_` at the moment of the answer, so this button works with new actions
          // without its card being rebuilt.
          page_.clearHistory(actions_);
        } else {
          page_.dismissClearHistory();
        }
      });
  alert_ = alert.box;
  // `open` returns at once and does not wait for the answer, which arrives later through the
  // callback above.
  alert.box->open();
}

// Puts a new widget in the place of a slot's present one and updates the slot's pointer. The
// replacement takes over the position and stretch factor in the parent's layout, so the skeleton
// from `buildContent` stays valid.
void DashboardPageWidget::replaceCard(QPointer<QWidget>& card, QWidget* replacement) {
  QWidget* old = card;
  card = replacement;
  // A widget without a parent lies in no layout, so there is no position to take over.
  if (old == nullptr || old->parentWidget() == nullptr) return;
  // `replaceWidget` returns the layout item of the old widget, which the caller owns. This deletes
  // that item and not the widget, which is still needed below.
  delete old->parentWidget()->layout()->replaceWidget(old, replacement);
  replacement->show();  // shown with the page when the page is not on screen yet
  // One of its buttons may be what led here: it goes once that event has finished, out of the
  // page at once.
  old->hide();
  old->setParent(nullptr);
  old->deleteLater();
}

// Refreshes what depends on the pointer: the marks in the grid and the chart, the day detail and
// the pace caption. It works on the results kept by the last `present`, and its null checks let it
// run while some parts do not exist.
void DashboardPageWidget::hoverChanged() {
  // The grid and the chart show the page's selection: a widget replaced under the pointer may
  // have cleared it on leaving after its successor was built with it.
  if (heatmapGrid_) heatmapGrid_->setHoveredDayKey(page_.state.hoveredDayKey);
  if (paceChart_) paceChart_->setHoveredMetricID(page_.state.hoveredPaceMetricID);
  if (heatmap_ && heatmapDetail_) {
    std::optional<DashboardHeatmapDetail> detail = page_.heatmapDetail(inputs_, *heatmap_);
    // The capsule is redrawn just when the detail differs, so moving the pointer within the same
    // day costs no update.
    if (detail != shownDetail_) {
      heatmapDetail_->setDetail(detail, isDark());
      shownDetail_ = std::move(detail);
    }
  }
  if (summary_ && paceCaption_) {
    // The caption depends on the pointed-at metric, so the section is computed again here; the
    // copy in `shown_` may date from before the pointer moved.
    const DashboardPaceSection section = page_.paceSection(inputs_, *summary_, actions_);
    if (const QString caption = qs(section.paceCaption); paceCaption_->text() != caption)
      paceCaption_->setText(caption);
    // The weight changes along with the text: medium for a description, regular otherwise. Setting
    // the text alone would leave the weight of the previous caption.
    paceCaption_->setFont(
        dashboardFont(kCaption2, section.paceCaptionIsDescription ? TextWeight::medium : TextWeight::regular));
  }
}

}  // namespace brelt
