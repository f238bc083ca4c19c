#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <algorithm>
#include <cstdlib>

#include "../../../core/engine/EngineFixtures.h"
#include "app/dashboard/qt/CachedDrawing.h"
#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/dashboard/qt/DashboardLabel.h"
#include "app/dashboard/qt/DashboardPageWidget.h"
#include "app/dashboard/qt/GaugeButton.h"
#include "app/dashboard/qt/HeatmapGridWidget.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/RenderChecks.h"

namespace brelt {
namespace dashboard_render_test {
namespace {

using namespace fixtures;

class DashboardRenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtTestApplication(); }
};

/// Counts the events of one type that a widget receives, and gathers the areas of its paints.
class EventCounter final : public QObject {
 public:
  EventCounter(QWidget& widget, QEvent::Type type) : type_(type) { widget.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != type_) return false;
    ++count;
    if (type_ == QEvent::Paint) area += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  int count = 0;
  QRegion area;

 private:
  QEvent::Type type_;
};

bool near(const QColor& a, const QColor& b, int tolerance = 4) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST_F(DashboardRenderTest, GaugeRingsShowTheUsedShareInTheAccent) {
  ActiveWindowMetric weekly;
  weekly.isWeekly = true;
  weekly.usedPercent = 50;
  weekly.remainingPercent = 50;
  ProviderDashboardSummary item;
  item.provider = AIProvider::anthropic;
  item.activeWindows = {weekly};
  const ProviderDualRingGauge gauge{ResolvedAppLanguage::en, item, {}};
  const QImage image = DashboardChartPainter::render(
      100, 100, [&](QPainter& p) { DashboardChartPainter::paintGaugeRings(p, QRectF(0, 0, 100, 100), gauge, false); });
  // The outer ring's middle line is at radius 49 around (50, 50): filled at 3 o'clock (a quarter
  // turn), only the faint track at 9 o'clock (three quarters).
  const QColor claude = QColor::fromRgbF(0.85f, 0.47f, 0.34f);
  EXPECT_TRUE(near(image.pixelColor(99, 50), claude, 6))
      << image.pixelColor(99, 50).name(QColor::HexArgb).toStdString();
  EXPECT_LT(image.pixelColor(2, 50).alpha(), 40);
  EXPECT_GT(image.pixelColor(2, 50).alpha(), 0);
}

TEST_F(DashboardRenderTest, AGaugeChangedInPlaceShowsOnScreenWhatAGaugeBuiltForItShows) {
  const auto gauge = [](double fiveHourUsed, double fiveHourElapsed, double weeklyUsed, double weeklyElapsed,
                        AIProvider provider) {
    const auto window = [](bool weekly, double used, double elapsed) {
      ActiveWindowMetric m;
      m.isWeekly = weekly;
      m.usedPercent = used;
      m.remainingPercent = 100 - used;
      m.elapsedFraction = elapsed;
      return m;
    };
    ProviderDashboardSummary item;
    item.provider = provider;
    item.activeWindows = {window(false, fiveHourUsed, fiveHourElapsed), window(true, weeklyUsed, weeklyElapsed)};
    return ProviderDualRingGauge{ResolvedAppLanguage::en, item, {}};
  };
  const ProviderDualRingGauge first = gauge(40, 0.5, 20, 0.3, AIProvider::anthropic);
  struct Case {
    const char* change;
    ProviderDualRingGauge gauge;
  };
  const Case cases[] = {
      {"the five-hour use: inner ring, figure and caption", gauge(41, 0.5, 20, 0.3, AIProvider::anthropic)},
      {"the five-hour window's time: its dot", gauge(40, 0.52, 20, 0.3, AIProvider::anthropic)},
      {"the weekly window's time: the outer dot", gauge(40, 0.5, 20, 0.34, AIProvider::anthropic)},
      {"the weekly use: outer ring and caption", gauge(40, 0.5, 60, 0.3, AIProvider::anthropic)},
      {"another service: everything", gauge(40, 0.5, 20, 0.3, AIProvider::openai)},
  };
  using testing::onScreen;
  const auto settle = testing::settleShownWindow;
  // A move too small to be seen (a reading two seconds later moves the dot by far less than a
  // pixel) leaves the gauge as it is drawn: nothing is painted again.
  {
    GaugeButton shown(first, false);
    shown.resize(160, 150);
    shown.show();
    settle(shown);
    EventCounter paints(shown, QEvent::Paint);
    shown.setGauge(gauge(40, 0.50001, 20, 0.300001, AIProvider::anthropic));
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    GaugeButton shown(first, false);
    shown.resize(160, 150);
    shown.show();
    settle(shown);
    const QImage before = onScreen(shown);
    ASSERT_TRUE(before == shown.grab().toImage());
    GaugeButton built(c.gauge, false);
    built.resize(shown.size());
    built.show();
    settle(built);
    const QImage after = onScreen(built);
    ASSERT_EQ(after.size(), built.size());
    EXPECT_FALSE(before == after) << "the case changes the gauge";
    ASSERT_TRUE(onScreen(shown) == before);
    shown.setGauge(c.gauge);
    QApplication::processEvents();
    EXPECT_TRUE(onScreen(shown) == after);
  }
}

// A kept drawing lands on the device pixels that drawing it straight onto the widget covers, also
// where the corner of its area falls between device pixels (an odd point at a ratio of 1.5).
TEST_F(DashboardRenderTest, AKeptDrawingLandsWhereDrawingItStraightWould) {
  const auto ring = [](QPainter& p) {
    p.setPen(QPen(QColor(200, 90, 60), 8));
    p.drawEllipse(QRectF(38, 38, 28, 28));
  };
  const auto canvas = [](qreal ratio) {
    QImage image((QSizeF(110, 110) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
  };
  // Compositing a kept image may round a channel by one; a drawing moved by half a pixel differs
  // by far more along its edges.
  const auto largestDifference = [](const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        largest = std::max(
            {largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
      }
    }
    return largest;
  };
  for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
    for (const int corner : {32, 33}) {
      SCOPED_TRACE(::testing::Message() << "ratio " << ratio << ", corner " << corner);
      QImage straight = canvas(ratio);
      {
        QPainter p(&straight);
        p.setRenderHint(QPainter::Antialiasing);
        ring(p);
      }
      // Drawn into its image on the first paint, shown from it on the second.
      CachedDrawing<int> drawing;
      for (int paint = 0; paint < 2; ++paint) {
        QImage kept = canvas(ratio);
        {
          QPainter p(&kept);
          drawing.paint(p, QRect(corner, corner, 40, 40), 1, ring);
        }
        EXPECT_LE(largestDifference(straight, kept), 2) << "paint " << paint;
      }
    }
  }
}

// A figure changes in place: one of the same size is only drawn again (the page around it is not
// laid out anew), one of another size takes the room its text needs.
TEST_F(DashboardRenderTest, AFigureKeepsTheSizeOfItsText) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  QLabel* figure = DashboardLabel::make("5%", kCallout, TextWeight::semibold, DashboardColor::primary(), false);
  DashboardLabel::keepTextSize(*figure);
  layout->addWidget(figure);
  layout->addStretch(1);
  row.resize(300, 40);
  row.show();
  testing::settleShownWindow(row);
  EventCounter requests(row, QEvent::LayoutRequest);
  struct Case {
    const char* text;
    bool sameSize;
  };
  // Digits take the same room each (as in the page's fonts); more of them take more.
  const Case cases[] = {{"6%", true}, {"100%", false}, {"200%", true}, {"7%", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    requests.count = 0;
    const QSize before = figure->size();
    DashboardLabel::showFigure(*figure, QString::fromUtf8(c.text));
    QApplication::processEvents();
    EXPECT_EQ(figure->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(figure->size(), figure->sizeHint()) << "the whole text shows";
    EXPECT_EQ(requests.count == 0, c.sameSize);
    EXPECT_EQ(figure->size() == before, c.sameSize);
  }
}

TEST_F(DashboardRenderTest, CycleBarAndDonutColours) {
  CompletedUsageCycle cycle;
  cycle.usedPercent = 37.5;
  cycle.wastedPercent = 62.5;
  const CompletedCycleBarRow row{ResolvedAppLanguage::en, cycle};
  const QImage bar = DashboardChartPainter::render(
      200, 8, [&](QPainter& p) { DashboardChartPainter::paintCycleBar(p, QRectF(0, 0, 200, 8), row, false); });
  EXPECT_TRUE(near(bar.pixelColor(40, 4), DashboardChartPainter::resolve(CompletedCycleBarRow::usedColor(), false)));
  EXPECT_TRUE(near(bar.pixelColor(150, 4), DashboardChartPainter::resolve(CompletedCycleBarRow::wasteColor(), false)));

  const EfficiencyDonutChart donut{ResolvedAppLanguage::en, 25, 75, true};
  const QImage ring = DashboardChartPainter::render(
      104, 104, [&](QPainter& p) { DashboardChartPainter::paintDonut(p, QRectF(0, 0, 104, 104), donut, false); });
  // A quarter used from 12 o'clock clockwise: green towards 1:30, red at 6 o'clock.
  EXPECT_TRUE(near(ring.pixelColor(88, 16), DashboardChartPainter::resolve(dashboardUsedColor(), false), 8));
  EXPECT_TRUE(near(ring.pixelColor(52, 102), DashboardChartPainter::resolve(dashboardWasteColor(0.88), false), 8));
}

TEST_F(DashboardRenderTest, HeatmapCellsAndTodaysBorder) {
  ContributionHeatmapGrid grid;
  grid.mode = HeatmapMetricMode::waste;
  std::vector<HeatmapDayCell> week(7);
  for (int d = 0; d < 7; ++d) week[std::size_t(d)].dayKey = "d" + std::to_string(d);
  week[2].level = 4;
  week[3].isToday = true;
  week[4].isFuture = true;
  week[4].level = 4;
  grid.heatmap.weeks = {week};
  const QImage image = DashboardChartPainter::render(int(grid.width()) + 2, int(grid.height()), [&](QPainter& p) {
    DashboardChartPainter::paintHeatmapGrid(p, grid, false);
  });
  const auto centre = [&](std::size_t day) {
    return image.pixelColor(int(grid.columnX(0) + 7), int(grid.rowY(day) + 7));
  };
  EXPECT_TRUE(near(centre(2), DashboardChartPainter::resolve(dashboardWasteColor(), false)));
  EXPECT_EQ(centre(4).alpha(), 0);  // future days keep their place, invisibly
  const QColor todayEdge = image.pixelColor(int(grid.columnX(0) + 7), int(grid.rowY(3)) + 1);
  EXPECT_GT(todayEdge.alpha(), centre(3).alpha());
}

// A grid given new days in place paints only the days drawn otherwise, and shows on screen what a
// grid built for them shows.
TEST_F(DashboardRenderTest, AGridChangedInPlaceShowsOnScreenWhatAGridBuiltForItShows) {
  const auto grid = [](std::int64_t todaysLevel, std::int64_t month) {
    ContributionHeatmapGrid g;
    g.language = ResolvedAppLanguage::en;
    for (int w = 0; w < 6; ++w) {
      std::vector<HeatmapDayCell> week(7);
      for (int d = 0; d < 7; ++d) {
        week[std::size_t(d)].dayKey = "w" + std::to_string(w) + "d" + std::to_string(d);
        week[std::size_t(d)].level = (w + d) % 5;
      }
      g.heatmap.weeks.push_back(week);
    }
    g.heatmap.weeks.back()[3].isToday = true;
    g.heatmap.weeks.back()[3].level = todaysLevel;
    g.heatmap.monthMarkers = {HeatmapMonthMarker{1, month}};
    return g;
  };
  struct Case {
    const char* change;
    ContributionHeatmapGrid grid;
    bool wholeGrid;
  };
  const Case cases[] = {
      {"today's figure", grid(4, 3), false},
      {"a month's name", grid(1, 4), true},
  };
  using testing::onScreen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    HeatmapGridWidget shown(grid(1, 3), false, {});
    shown.show();
    testing::settleShownWindow(shown);
    EventCounter painted(shown, QEvent::Paint);
    shown.setGrid(c.grid);
    QApplication::processEvents();
    EXPECT_EQ(QRegion(shown.rect()).subtracted(painted.area).isEmpty(), c.wholeGrid);
    EXPECT_FALSE(painted.area.isEmpty());
    HeatmapGridWidget built(c.grid, false, {});
    built.show();
    testing::settleShownWindow(built);
    EXPECT_TRUE(onScreen(shown) == onScreen(built));
  }
}

TEST_F(DashboardRenderTest, PageShowsItsSectionsAndAsksTheController) {
  DashboardPageInputs in;
  in.language = ResolvedAppLanguage::en;
  in.timeZone = TimeZone::utc();
  in.snapshot = snapshot({section(AIProvider::anthropic,
                                  {row(AIProvider::anthropic, "plan", {percentWindow("five_hour", 300, 60, 3600)})})});
  in.completedCycles = {cycle(AIProvider::anthropic, kNow - 7200, 40)};

  std::vector<std::set<AIProvider>> refreshes;
  int clears = 0;
  std::vector<AIProvider> selected;
  DashboardPageWidget widget([] { return Date(kNow); });
  widget.setActions({[&](std::set<AIProvider> scope, bool, RefreshTrigger) { refreshes.push_back(scope); },
                     [&] { ++clears; }, [&](AIProvider p) { selected.push_back(p); }});
  widget.setInputs(in);
  widget.resize(900, 1400);
  widget.show();
  const QImage image = widget.grab().toImage();
  EXPECT_EQ(image.size(), QSize(900, 1400));

  // The gauge and the "Details" button open the provider's page.
  for (QAbstractButton* button : widget.findChildren<QAbstractButton*>()) {
    if (button->text() == "Details" || (button->text().isEmpty() && button->minimumWidth() == 110)) button->click();
  }
  EXPECT_EQ(selected, (std::vector<AIProvider>{AIProvider::anthropic, AIProvider::anthropic}));

  // "Clear History" opens the alert; "Cancel" leaves the history, "Clear" clears it.
  const auto clickClear = [&](const QString& answer) {
    auto* clear = widget.findChild<QPushButton*>("clearHistoryButton");
    ASSERT_NE(clear, nullptr);
    clear->click();
    ASSERT_NE(widget.clearHistoryAlert(), nullptr);
    EXPECT_TRUE(widget.page().state.showingClearConfirm);
    for (QAbstractButton* b : widget.clearHistoryAlert()->buttons()) {
      if (b->text() == answer) b->click();
    }
    EXPECT_FALSE(widget.page().state.showingClearConfirm);
  };
  clickClear("Cancel");
  EXPECT_EQ(clears, 0);
  clickClear("Clear");
  EXPECT_EQ(clears, 1);

  widget.refreshAll();
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].size(), 3u);
  EXPECT_EQ(widget.refreshToolbar().title, "Refresh All");

  // Without stored cycles there is no button.
  in.completedCycles.clear();
  widget.setInputs(in);
  QCoreApplication::processEvents();
  EXPECT_EQ(widget.findChild<QPushButton*>("clearHistoryButton"), nullptr);
}

TEST_F(DashboardRenderTest, AnUnchangedPublishKeepsTheWidgetsAndAChangedFigureRedrawsOnlyItsPart) {
  const auto withClaudeRemaining = [](double remaining) {
    DashboardPageInputs in;
    in.language = ResolvedAppLanguage::en;
    in.timeZone = TimeZone::utc();
    in.snapshot = snapshot(
        {section(AIProvider::anthropic,
                 {row(AIProvider::anthropic, "plan", {percentWindow("five_hour", 300, remaining, 3600)})}),
         section(AIProvider::openai, {row(AIProvider::openai, "codex", {percentWindow("five_hour", 300, 80, 3600)})})});
    in.completedCycles = {cycle(AIProvider::anthropic, kNow - 7200, 40)};
    return in;
  };
  DashboardPageWidget widget([] { return Date(kNow); });
  widget.setInputs(withClaudeRemaining(60));
  widget.resize(900, 1400);
  widget.show();
  QApplication::processEvents();

  // Two providers in use: the header offers the provider menu. Its list is open under the pointer.
  auto* menu = widget.findChild<QComboBox*>();
  ASSERT_NE(menu, nullptr);
  menu->showPopup();
  ASSERT_TRUE(menu->view()->isVisible());
  // The widgets of the page, but for the header's status chips, which come and go with the figures.
  const auto cardWidgets = [&] {
    QList<QWidget*> widgets;
    for (QWidget* w : widget.findChildren<QWidget*>()) {
      bool inChips = false;
      for (QWidget* at = w; at != nullptr && !inChips; at = at->parentWidget())
        inChips = at->objectName() == "statusChips";
      if (!inChips) widgets << w;
    }
    return widgets;
  };
  const QList<QWidget*> before = cardWidgets();
  const QList<QWidget*> everyWidget = widget.findChildren<QWidget*>();
  const auto limitTexts = [&] {
    QStringList texts;
    for (QLabel* label : widget.findChild<QWidget*>("limitsCard")->findChildren<QLabel*>()) texts << label->text();
    return texts;
  };
  EXPECT_TRUE(limitTexts().contains("40%"));

  // The same values published again (a refresh that found nothing new, a status-line event).
  for (int i = 0; i < 3; ++i) {
    widget.setInputs(withClaudeRemaining(60));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  EXPECT_EQ(widget.findChildren<QWidget*>(), everyWidget) << "every widget stays in place";
  EXPECT_TRUE(menu->view()->isVisible()) << "the open list stays open";

  // A changed figure: Claude's five-hour window went from 40 % to 70 % used. The figures change
  // in place: the gauge and the limits card show it, every widget stays, the open list too.
  QWidget* gauge = nullptr;  // the class has no meta-object of its own: found by its C++ type
  for (QWidget* w : widget.findChildren<QWidget*>()) {
    if (gauge == nullptr && dynamic_cast<GaugeButton*>(w) != nullptr) gauge = w;
  }
  ASSERT_NE(gauge, nullptr);
  const QImage gaugeBefore = gauge->grab().toImage();
  widget.setInputs(withClaudeRemaining(30));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_EQ(cardWidgets(), before) << "figures change in place";
  EXPECT_TRUE(menu->view()->isVisible());
  EXPECT_TRUE(limitTexts().contains("70%"));
  EXPECT_FALSE(limitTexts().contains("40%"));
  EXPECT_FALSE(gauge->grab().toImage() == gaugeBefore) << "the gauge shows the new figure";
  menu->hidePopup();

  // Off screen the page draws nothing; shown again it shows the newest figures.
  widget.hide();
  widget.setInputs(withClaudeRemaining(20));
  QApplication::processEvents();
  EXPECT_TRUE(limitTexts().contains("70%")) << "nothing is drawn while hidden";
  widget.show();
  QApplication::processEvents();
  EXPECT_TRUE(limitTexts().contains("80%"));
  EXPECT_FALSE(limitTexts().contains("70%"));
  EXPECT_EQ(cardWidgets(), before);

  // Changed in place, the page shows exactly what a page built for the same values shows.
  DashboardPageWidget built([] { return Date(kNow); });
  built.setInputs(withClaudeRemaining(20));
  built.resize(widget.size());
  built.show();
  QApplication::processEvents();
  EXPECT_TRUE(widget.grab().toImage() == built.grab().toImage());
  // And on screen (the windows' backing stores), where only the changed parts were drawn again.
  using testing::onScreen;
  ASSERT_EQ(onScreen(built).size(), built.size());
  EXPECT_TRUE(onScreen(widget) == onScreen(built));

  // Another completed cycle changes the efficiency figures as well.
  DashboardPageInputs more = withClaudeRemaining(20);
  more.completedCycles.push_back(cycle(AIProvider::anthropic, kNow - 3600, 90));
  widget.setInputs(more);
  built.setInputs(more);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(widget.grab().toImage() == built.grab().toImage());
  EXPECT_TRUE(onScreen(widget) == onScreen(built));
}

class DashboardPageFixture : public DashboardRenderTest {
 protected:
  void SetUp() override {
    in_.language = ResolvedAppLanguage::en;
    in_.timeZone = TimeZone::utc();
    in_.snapshot = snapshot({section(
        AIProvider::anthropic, {row(AIProvider::anthropic, "plan", {percentWindow("five_hour", 300, 60, 3600)})})});
    in_.completedCycles = {cycle(AIProvider::anthropic, kNow - 7200, 40)};
    widget_.setInputs(in_);
    widget_.resize(900, 1400);
    widget_.show();
  }
  QWidget* content() const { return widget_.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)->widget(); }
  QWidget* grid() const { return widget_.findChild<QWidget*>("heatmapGrid"); }
  /// Points at the oldest day of the grid, a past day that is not today.
  void pointAtOldestDay() {
    const ContributionHeatmapGrid model = widget_.page().heatmapSection(in_, widget_.page().heatmap(in_)).grid;
    const QPointF at(model.columnX(0) + model.cellSize / 2, model.rowY(0) + model.cellSize / 2);
    QMouseEvent move(QEvent::MouseMove, at, grid()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid(), &move);
    ASSERT_TRUE(widget_.page().state.hoveredDayKey);
  }
  static void leave(QWidget* target) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(target, &leave);
  }

  DashboardPageInputs in_;
  DashboardPageWidget widget_{[] { return Date(kNow); }};
};

TEST_F(DashboardPageFixture, APickerOfOneCardRebuildsThatCardAlone) {
  struct Case {
    const char* picker;
    const char* choice;
    const char* card;
  };
  const Case cases[] = {{"Window", "Weekly", "efficiencyCard"}, {"Heatmap metric", "Wasted", "heatmapCard"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picker);
    QWidget* page = content();
    QWidget* card = widget_.findChild<QWidget*>(c.card);
    QWidget* picker = nullptr;
    for (QWidget* w : widget_.findChildren<QWidget*>()) {
      if (w->accessibleName() == c.picker) picker = w;
    }
    ASSERT_NE(picker, nullptr);
    QPushButton* choice = nullptr;
    for (QPushButton* button : picker->findChildren<QPushButton*>()) {
      if (button->text() == c.choice) choice = button;
    }
    ASSERT_NE(choice, nullptr);
    choice->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(content(), page) << "the rest of the page stays";
    QWidget* replaced = widget_.findChild<QWidget*>(c.card);
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, card);
    EXPECT_TRUE(replaced->isVisible());
  }
  EXPECT_EQ(widget_.page().state.donutWindowClass, DonutWindowClass::weekly);
  EXPECT_EQ(widget_.page().state.heatmapMode, HeatmapMetricMode::waste);
}

TEST_F(DashboardPageFixture, AGridRebuiltUnderThePointerFollowsTheSelectedDay) {
  pointAtOldestDay();
  QWidget* before = grid();
  widget_.rebuild();  // a publish while the pointer rests on the day
  ASSERT_NE(grid(), before);
  leave(grid());
  EXPECT_FALSE(widget_.page().state.hoveredDayKey) << "leaving the new grid clears the day it was built with";

  pointAtOldestDay();
  before = grid();
  widget_.rebuild();
  QWidget* rebuilt = grid();
  leave(before);  // the old grid learns of the leave only after its successor was built
  EXPECT_FALSE(widget_.page().state.hoveredDayKey);
  const QImage shown = rebuilt->grab().toImage();
  widget_.rebuild();
  EXPECT_TRUE(shown == grid()->grab().toImage()) << "no day stays outlined in the new grid";
}

TEST_F(DashboardPageFixture, ReplacedToolbarContentIsFreed) {
  QPointer<QWidget> first = new QWidget;
  widget_.setToolbarContent(first);
  widget_.setToolbarContent(new QWidget);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
}

}  // namespace
}  // namespace dashboard_render_test
}  // namespace brelt
