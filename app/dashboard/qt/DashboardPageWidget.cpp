#include "app/dashboard/qt/DashboardPageWidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/dashboard/qt/DashboardChartPainter.h"
#include "app/dashboard/qt/PaceScatterChartPainter.h"
#include "app/menubar/qt/PickerWheelGuard.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/menubar/qt/ReadableColor.h"

namespace brelt {
namespace {

QString css(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

enum class Weight { regular, medium, semibold, bold };

QFont dashboardFont(double pointSize, Weight weight) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(pointSize);
  switch (weight) {
    case Weight::regular: font.setWeight(QFont::Normal); break;
    case Weight::medium: font.setWeight(QFont::Medium); break;
    case Weight::semibold: font.setWeight(QFont::DemiBold); break;
    case Weight::bold: font.setWeight(QFont::Bold); break;
  }
  return font;
}

// Text styles of the page, in points.
constexpr double kHeadline = 12, kCaption = 10, kCaption2 = 9, kCallout = 12;

/// A label in one of the page's colours, darkened or lightened as far as needed to stay readable
/// on the window behind it and on the fills laid over it (cards, service-coloured rows, chips, up
/// to the text colour at 0.16); it follows the window's palette.
class PageLabel final : public QLabel {
 public:
  PageLabel(const QString& text, const DashboardColor& color, bool dark, QWidget* parent)
      : QLabel(text, parent), color_(color), dark_(dark) {
    applyColour();
  }

 protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColour();
  }

 private:
  void applyColour() {
    const QWidget* source = parentWidget() != nullptr ? parentWidget() : this;
    const QColor behind = source->palette().color(QPalette::Window);
    const QColor card = ReadableColor::composite(DashboardChartPainter::resolve(DashboardColor::primary(0.16), dark_), behind);
    const QColor wanted = DashboardChartPainter::resolve(color_, dark_);
    const QColor shown = ReadableColor::readableOn(ReadableColor::readableOn(wanted, card), behind);
    if (palette().color(QPalette::WindowText) == shown) return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, shown);
    setPalette(p);
  }

  DashboardColor color_;
  bool dark_;
};

QLabel* makeLabel(const std::string& text, double size, Weight weight, const DashboardColor& color, bool dark,
                  QWidget* parent = nullptr) {
  auto* label = new PageLabel(qs(text), color, dark, parent);
  label->setTextFormat(Qt::PlainText);  // outside names and labels: never markup
  label->setFont(dashboardFont(size, weight));
  return label;
}

/// A card: the page's faint rounded background behind padded content.
class Card : public QFrame {
 public:
  Card(bool dark, QWidget* parent = nullptr) : QFrame(parent), dark_(dark) {
    layout_ = new QVBoxLayout(this);
    const int pad = int(DashboardCardBackground::kPadding);
    layout_->setContentsMargins(pad, pad, pad, pad);
    layout_->setSpacing(10);
  }
  QVBoxLayout* content() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DashboardChartPainter::resolve(DashboardCardBackground::fill(), dark_));
    const double r = DashboardCardBackground::kCornerRadius;
    p.drawRoundedRect(QRectF(rect()), r, r);
  }

 private:
  bool dark_;
  QVBoxLayout* layout_;
};

/// A dot, a square or a rounded square of one colour.
class Swatch : public QWidget {
 public:
  Swatch(DashboardColor color, double size, double cornerRadius, bool dark, QWidget* parent = nullptr)
      : QWidget(parent), color_(color), size_(size), radius_(cornerRadius), dark_(dark) {
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DashboardChartPainter::resolve(color_, dark_));
    const QRectF r(0, 0, size_, size_);
    if (radius_ < 0) {
      p.drawEllipse(r);
    } else {
      p.drawRoundedRect(r, radius_, radius_);
    }
  }

 private:
  DashboardColor color_;
  double size_, radius_;
  bool dark_;
};

constexpr double kCircle = -1;

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, QWidget* parent = nullptr) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* item : widgets) {
    if (item == nullptr) {
      l->addStretch(1);
    } else {
      l->addWidget(item);
    }
  }
  return w;
}

QWidget* legendItem(const DashboardLegendItem& item, bool dark) {
  return row({new Swatch(item.color, item.isDot ? 5 : 7, kCircle, dark),
              makeLabel(item.text, kCaption2, Weight::regular, DashboardColor::secondary(), dark)},
             4);
}

QWidget* legend(const std::vector<DashboardLegendItem>& items, bool dark) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  for (const auto& item : items) l->addWidget(legendItem(item, dark));
  return w;
}

/// A segmented picker: one checkable button per item.
template <class Value>
QWidget* segmented(const std::vector<DashboardPickerItem<Value>>& items, Value selected, const std::string& name,
                   std::function<void(Value)> pick) {
  auto* w = new QWidget;
  w->setAccessibleName(qs(name));
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* group = new QButtonGroup(w);
  for (const auto& item : items) {
    auto* button = new QPushButton(qs(item.text));
    button->setCheckable(true);
    button->setChecked(item.value == selected);
    button->setFont(dashboardFont(kCaption, Weight::regular));
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 4px; }"));
    button->setMinimumWidth(0);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button);
    l->addWidget(button);
    const Value value = item.value;
    QObject::connect(button, &QPushButton::clicked, w, [pick, value] { pick(value); });
  }
  return w;
}

/// One AI's dual-ring gauge; a click anywhere in it calls the gauge's tap action.
class GaugeButton : public QAbstractButton {
 public:
  GaugeButton(ProviderDualRingGauge gauge, bool dark) : gauge_(std::move(gauge)), dark_(dark) {
    setMinimumSize(110, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (gauge_.onTap) gauge_.onTap();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double cx = width() / 2.0;
    const double top = 6;
    const QRectF rings(cx - 49, top, 98, 98);
    DashboardChartPainter::paintGaugeRings(p, rings, gauge_, dark_);
    p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
    p.setFont(dashboardFont(16, Weight::bold));
    p.drawText(QRectF(rings.left(), rings.center().y() - 14, 98, 20), Qt::AlignCenter, qs(gauge_.centerText()));
    p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
    p.setFont(dashboardFont(9.5, Weight::regular));
    p.drawText(QRectF(rings.left(), rings.center().y() + 6, 98, 12), Qt::AlignCenter, qs(gauge_.centerCaption()));

    // Name row: a dot and the short name, centred.
    const QFont nameFont = dashboardFont(kCaption, Weight::semibold);
    const QString name = qs(gauge_.name());
    const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(name);
    const double rowLeft = cx - (7 + 5 + nameWidth) / 2;
    const double nameY = rings.bottom() + 8;
    p.setPen(Qt::NoPen);
    p.setBrush(DashboardChartPainter::resolve(gauge_.accent(), dark_));
    p.drawEllipse(QRectF(rowLeft, nameY + 4, 7, 7));
    p.setFont(nameFont);
    p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
    p.drawText(QRectF(rowLeft + 12, nameY, nameWidth + 2, 15), Qt::AlignLeft | Qt::AlignVCenter, name);

    QStringList captions;
    for (const auto& caption : gauge_.captions()) captions << qs(caption);
    p.setFont(dashboardFont(kCaption2, Weight::regular));
    p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
    p.drawText(QRectF(0, nameY + 17, width(), 13), Qt::AlignCenter, captions.join(QStringLiteral("  ")));
  }

 private:
  ProviderDualRingGauge gauge_;
  bool dark_;
};

class DonutWidget : public QWidget {
 public:
  /// The stroke is centred on the circle of the 104-point frame, so half of it lies outside: the
  /// widget keeps a margin for it.
  static constexpr double kMargin = EfficiencyDonutChart::kLineWidth / 2;
  DonutWidget(EfficiencyDonutChart donut, bool dark) : donut_(std::move(donut)), dark_(dark) {
    setFixedSize(int(std::ceil(104 + 2 * kMargin)), int(std::ceil(104 + 2 * kMargin)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(kMargin, kMargin);
    DashboardChartPainter::paintDonut(p, QRectF(0, 0, 104, 104), donut_, dark_);
    p.setPen(DashboardChartPainter::resolve(DashboardColor::primary(), dark_));
    p.setFont(dashboardFont(18, Weight::bold));
    p.drawText(QRectF(0, 52 - 17, 104, 24), Qt::AlignCenter, qs(donut_.centerText()));
    p.setPen(DashboardChartPainter::resolve(DashboardColor::secondary(), dark_));
    p.setFont(dashboardFont(9.5, Weight::regular));
    p.drawText(QRectF(0, 52 + 8, 104, 12), Qt::AlignCenter, qs(donut_.caption()));
  }

 private:
  EfficiencyDonutChart donut_;
  bool dark_;
};

/// A bar `barHeight` high over the width it is given, with a point above and below it.
class BarWidget : public QWidget {
 public:
  BarWidget(double barHeight, std::function<void(QPainter&, const QRectF&)> paint)
      : barHeight_(barHeight), paint_(std::move(paint)) {
    setFixedHeight(int(std::ceil(barHeight)) + 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_(p, QRectF(0, 1, width(), barHeight_));
  }

 private:
  double barHeight_;
  std::function<void(QPainter&, const QRectF&)> paint_;
};

void fillHeatmapDetail(QWidget* host, const std::optional<DashboardHeatmapDetail>& detail, bool dark) {
  auto* layout = static_cast<QHBoxLayout*>(host->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  host->setVisible(detail.has_value());
  if (!detail) return;
  std::vector<QWidget*> parts{makeLabel(detail->dayText, kCaption2, Weight::semibold, DashboardColor::primary(), dark)};
  if (!detail->valueText) {
    parts.push_back(makeLabel(detail->noDataText, kCaption2, Weight::regular, DashboardColor::secondary(), dark));
  } else {
    parts.push_back(makeLabel(*detail->valueText, kCaption2, Weight::bold, detail->valueColor, dark));
    for (const auto& share : detail->breakdown) {
      parts.push_back(row({new Swatch(share.color, 6, kCircle, dark),
                           makeLabel(share.text, kCaption2, Weight::regular, DashboardColor::secondary(), dark)},
                          3));
    }
  }
  for (QWidget* part : parts) {
    layout->addWidget(part);
    part->show();  // children added to a capsule already on screen are not shown by themselves
  }
}

/// The capsule behind the heatmap's day detail.
class Capsule : public QWidget {
 public:
  explicit Capsule(bool dark) : dark_(dark) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(9, 4, 9, 4);
    l->setSpacing(8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DashboardChartPainter::resolve(DashboardColor::primary(0.06), dark_));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }

 private:
  bool dark_;
};

/// Checks the segment of `picker` (made by `segmented`) that stands for `selected`.
template <class Value>
void selectSegment(QWidget* picker, const std::vector<DashboardPickerItem<Value>>& items, Value selected) {
  const QList<QPushButton*> buttons = picker->findChildren<QPushButton*>();
  for (qsizetype i = 0; i < buttons.size() && std::size_t(i) < items.size(); ++i) {
    buttons[i]->setChecked(items[std::size_t(i)].value == selected);
  }
}

template <class Value>
int indexOf(const std::vector<DashboardPickerItem<Value>>& items, const Value& selected) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.value == selected; });
  return found == items.end() ? -1 : int(found - items.begin());
}

// What a part shows, compared with what it showed. The actions a part holds are left out (they
// change only with `setActions`), and so is the pointed-at day or point, which the grid, the
// chart, the day detail and the caption follow without being built anew.

bool sameRings(const DashboardRingsSection& a, const DashboardRingsSection& b) {
  return a.title == b.title && a.legend == b.legend &&
         std::equal(a.gauges.begin(), a.gauges.end(), b.gauges.begin(), b.gauges.end(),
                    [](const ProviderDualRingGauge& x, const ProviderDualRingGauge& y) {
                      return x.language == y.language && x.item == y.item;
                    });
}

bool sameHeatmapCard(const DashboardHeatmapSection& a, const DashboardHeatmapSection& b) {
  return a.title == b.title && a.metricPickerLabel == b.metricPickerLabel && a.metrics == b.metrics &&
         a.selectedMetric == b.selectedMetric && a.grid.language == b.grid.language && a.grid.mode == b.grid.mode &&
         a.grid.providerFilter == b.grid.providerFilter && a.grid.cellSize == b.grid.cellSize &&
         a.grid.cellGap == b.grid.cellGap && a.grid.heatmap == b.grid.heatmap && a.footerText == b.footerText &&
         a.footerIsSummary == b.footerIsSummary && a.legendLess == b.legendLess && a.legendColors == b.legendColors &&
         a.legendMore == b.legendMore;
}

bool samePaceCard(const DashboardPaceSection& a, const DashboardPaceSection& b) {
  return a.paceTitle == b.paceTitle && a.chart.language == b.chart.language && a.chart.metrics == b.chart.metrics;
}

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

/// The heatmap grid; pointing at or clicking a day writes the page's selected day.
class DashboardPageWidget::HeatmapGridWidget : public QWidget {
 public:
  HeatmapGridWidget(ContributionHeatmapGrid grid, bool dark, std::function<void(std::optional<std::string>)> changed)
      : grid_(std::move(grid)), dark_(dark), changed_(std::move(changed)) {
    setMouseTracking(true);
    // Room on the right for a month name that runs on past the last column.
    setFixedSize(int(std::ceil(grid_.width())) + 24, int(std::ceil(grid_.height())));
    // Only the pointer selects a day: a grid built with one selected was built under the pointer,
    // on that day. Leaving it must clear the selection as leaving the old grid would have.
    under_ = hoveredCell();
  }
  /// Shows the page's selected day; the pointer counts as having entered it.
  void setHoveredDayKey(const std::optional<std::string>& key) {
    if (grid_.hoveredDayKey == key) return;
    grid_.hoveredDayKey = key;
    under_ = hoveredCell();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    DashboardChartPainter::paintHeatmapGrid(p, grid_, dark_);
  }
  void mouseMoveEvent(QMouseEvent* event) override { moveTo(grid_.cellAt(event->position().x(), event->position().y())); }
  void leaveEvent(QEvent*) override { moveTo(std::nullopt); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const auto index = grid_.cellAt(event->position().x(), event->position().y());
    if (!index) return;
    if (const HeatmapDayCell* cell = grid_.cell(*index)) grid_.clicked(*cell);
    publish();
  }

 private:
  void moveTo(std::optional<ContributionHeatmapGrid::CellIndex> index) {
    if (index == under_) return;
    if (under_) {
      if (const HeatmapDayCell* cell = grid_.cell(*under_)) grid_.pointerLeft(*cell);
    }
    under_ = index;
    if (under_) {
      if (const HeatmapDayCell* cell = grid_.cell(*under_)) grid_.pointerEntered(*cell);
    }
    publish();
  }
  void publish() {
    update();
    if (changed_) changed_(grid_.hoveredDayKey);
  }
  std::optional<ContributionHeatmapGrid::CellIndex> hoveredCell() const {
    if (!grid_.hoveredDayKey) return std::nullopt;
    for (std::size_t week = 0; week < grid_.heatmap.weeks.size(); ++week) {
      for (std::size_t day = 0; day < grid_.heatmap.weeks[week].size(); ++day) {
        if (grid_.heatmap.weeks[week][day].dayKey == *grid_.hoveredDayKey) return ContributionHeatmapGrid::CellIndex{week, day};
      }
    }
    return std::nullopt;
  }

  ContributionHeatmapGrid grid_;
  bool dark_;
  std::function<void(std::optional<std::string>)> changed_;
  std::optional<ContributionHeatmapGrid::CellIndex> under_;
};

/// The pace map; pointing at a point writes the page's selected metric.
class DashboardPageWidget::PaceMapWidget : public QWidget {
 public:
  PaceMapWidget(PaceScatterChart chart, bool dark, std::function<void(std::optional<std::string>)> changed)
      : chart_(std::move(chart)), dark_(dark), changed_(std::move(changed)) {
    setMouseTracking(true);
    setFixedHeight(int(DashboardPaceSection::kChartHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(120);
    // As with the heatmap grid: a chart built with a point selected was built under the pointer.
    under_ = chart_.hoveredMetricID;
  }
  /// Shows the page's selected point; the pointer counts as having entered it.
  void setHoveredMetricID(const std::optional<std::string>& id) {
    if (chart_.hoveredMetricID == id) return;
    chart_.hoveredMetricID = id;
    under_ = id;
    drawing_.reset();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    PaceScatterChartPainter::paint(p, drawing(), dark_);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    moveTo(PaceScatterChart::pointAt(drawing(), event->position().x(), event->position().y(),
                                     &PaceScatterChartPainter::textSize));
  }
  void leaveEvent(QEvent*) override { moveTo(std::nullopt); }

 private:
  /// The chart laid out for the current size; laid out again only when the size or the chart changes.
  const PaceMapDrawing& drawing() {
    if (!drawing_ || drawnSize_ != size()) {
      drawing_ = chart_.drawing(width(), height(), &PaceScatterChartPainter::textSize);
      drawnSize_ = size();
    }
    return *drawing_;
  }
  void moveTo(std::optional<std::string> id) {
    if (id == under_) return;
    if (under_) chart_.pointerLeft(*under_);
    under_ = std::move(id);
    if (under_) chart_.pointerEntered(*under_);
    drawing_.reset();
    update();
    if (changed_) changed_(chart_.hoveredMetricID);
  }

  PaceScatterChart chart_;
  bool dark_;
  std::function<void(std::optional<std::string>)> changed_;
  std::optional<std::string> under_;
  std::optional<PaceMapDrawing> drawing_;
  QSize drawnSize_;
};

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
  page_.inputsChanged(inputs_, currentTime());
  buildFrame();
}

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
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outer->addWidget(scroll_);
  rebuild();
}

void DashboardPageWidget::setInputs(DashboardPageInputs inputs) {
  updateInputs([&inputs](DashboardPageInputs& current) {
    current = std::move(inputs);
    return true;
  });
}

void DashboardPageWidget::updateInputs(const std::function<bool(DashboardPageInputs&)>& update) {
  if (!update(inputs_)) return;
  page_.inputsChanged(inputs_, currentTime());
  setWindowTitle(qs(DashboardPage::title(inputs_.language)));
  present();
}

void DashboardPageWidget::setActions(DashboardPageActions actions) {
  actions_ = std::move(actions);
  // The gauges and the "Details" buttons hold the actions they were built with.
  shown_.rings.reset();
  shown_.pace.reset();
  present();
}

void DashboardPageWidget::setToolbarContent(QWidget* content) {
  while (QLayoutItem* item = toolbarHost_->takeAt(0)) {
    if (QWidget* replaced = item->widget(); replaced != nullptr && replaced != content) {
      replaced->hide();
      replaced->deleteLater();  // its own button may be what led here
    }
    delete item;
  }
  if (content) toolbarHost_->addWidget(content, 0, Qt::AlignRight);
}

void DashboardPageWidget::refreshAll() {
  page_.refreshAll(inputs_, currentTime(), actions_);
  present();
}

Date DashboardPageWidget::currentTime() const { return clock_(); }

bool DashboardPageWidget::isDark() const { return palette().color(QPalette::Window).lightness() < 128; }

void DashboardPageWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  page_.appeared(currentTime());
  present();
}

void DashboardPageWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The parts take their colours from the palette when they are made.
  if (event->type() == QEvent::PaletteChange && scroll_ != nullptr) rebuild();
}

void DashboardPageWidget::rebuild() {
  const int scrollPosition = scroll_->verticalScrollBar()->value();
  buildContent();
  present();
  scroll_->verticalScrollBar()->setValue(scrollPosition);
}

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
  timeLabel_ = makeLabel({}, kCaption, Weight::regular, DashboardColor::secondary(), dark);
  h->addWidget(timeLabel_);
  layout->addWidget(header);

  auto* ringsRow = new QWidget;
  auto* rl = new QHBoxLayout(ringsRow);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(14);
  ringsCard_ = new QWidget;
  rl->addWidget(ringsCard_, 1, Qt::AlignTop);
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
  pl->addWidget(paceCard_, 1);
  limitsCard_ = new QWidget;
  pl->addWidget(limitsCard_, 1);
  layout->addWidget(paceRow);

  recentCyclesCard_ = new QWidget;
  layout->addWidget(recentCyclesCard_);
  layout->addStretch(1);

  shown_ = {};
  shownDetail_.reset();
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(content);
}

void DashboardPageWidget::present() {
  summary_ = page_.summary(inputs_);
  heatmap_ = page_.heatmap(inputs_);
  presentHeader(page_.header(inputs_, *summary_));

  DashboardRingsSection rings = page_.ringsSection(inputs_, *summary_, actions_);
  if (!shown_.rings || !sameRings(*shown_.rings, rings)) {
    replaceCard(ringsCard_, ringsCard(rings));
    shown_.rings = std::move(rings);
  }
  DashboardEfficiencyCard efficiency = page_.efficiencyCard(inputs_, *summary_);
  if (shown_.efficiency != efficiency) {
    replaceCard(efficiencyCard_, efficiencyCard(efficiency));
    shown_.efficiency = std::move(efficiency);
  }
  DashboardHeatmapSection heatmap = page_.heatmapSection(inputs_, *heatmap_);
  if (!shown_.heatmap || !sameHeatmapCard(*shown_.heatmap, heatmap)) {
    replaceCard(heatmapCard_, heatmapCard(heatmap));
    shown_.heatmap = std::move(heatmap);
  }
  DashboardPaceSection pace = page_.paceSection(inputs_, *summary_, actions_);
  if (!shown_.pace || !samePaceCard(*shown_.pace, pace)) replaceCard(paceCard_, paceCard(pace));
  if (!shown_.pace || !sameLimitsCard(*shown_.pace, pace)) replaceCard(limitsCard_, limitsCard(pace));
  shown_.pace = std::move(pace);
  DashboardRecentCyclesSection cycles = page_.recentCyclesSection(inputs_, *summary_);
  if (shown_.recentCycles != cycles || shown_.recentCyclesZone != inputs_.timeZone) {
    replaceCard(recentCyclesCard_, recentCyclesCard(cycles));
    shown_.recentCycles = std::move(cycles);
    shown_.recentCyclesZone = inputs_.timeZone;
  }
  hoverChanged();
}

void DashboardPageWidget::presentHeader(const DashboardHeader& header) {
  const std::optional<DashboardHeader>& shown = shown_.header;
  if (!shown || shown->rangePickerLabel != header.rangePickerLabel || shown->ranges != header.ranges) {
    replaceCard(rangePicker_, rangePicker(header));
  } else if (shown->selectedRange != header.selectedRange) {
    selectSegment(rangePicker_, header.ranges, header.selectedRange);
  }

  const auto& menu = header.providerMenu;
  const bool sameMenu =
      shown && shown->providerMenu.has_value() == menu.has_value() &&
      (!menu || (shown->providerMenu->label == menu->label && shown->providerMenu->items == menu->items));
  if (!sameMenu) {
    replaceCard(providerMenu_, providerMenu(header));
    providerMenu_->setVisible(menu.has_value());
  } else if (auto* box = qobject_cast<QComboBox*>(providerMenu_.data()); box != nullptr && menu) {
    box->setCurrentIndex(indexOf(menu->items, menu->selected));
  }

  if (!shown || shown->chips != header.chips) {
    replaceCard(statusChips_, statusChips(header));
    statusChips_->setVisible(!header.chips.empty());
  }
  if (const QString time = qs(header.timeText); timeLabel_->text() != time) timeLabel_->setText(time);
  shown_.header = header;
}

QWidget* DashboardPageWidget::rangePicker(const DashboardHeader& header) {
  QWidget* ranges = segmented<DashboardTimeRange>(header.ranges, header.selectedRange, header.rangePickerLabel,
                                                  [this](DashboardTimeRange range) {
                                                    page_.state.selectedRange = range;
                                                    present();
                                                  });
  ranges->setMaximumWidth(250);
  return ranges;
}

QWidget* DashboardPageWidget::providerMenu(const DashboardHeader& header) {
  if (!header.providerMenu) return new QWidget;
  auto* menu = new QComboBox;
  menu->setAccessibleName(qs(header.providerMenu->label));
  PickerWheelGuard::guard(menu);
  for (const auto& item : header.providerMenu->items) menu->addItem(qs(item.text));
  menu->setCurrentIndex(indexOf(header.providerMenu->items, header.providerMenu->selected));
  const auto items = header.providerMenu->items;
  connect(menu, &QComboBox::activated, this, [this, items](int index) {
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
  auto* h = new QHBoxLayout(chips);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  for (const DashboardStatusChip& chip : header.chips) {
    const QColor color = DashboardChartPainter::resolve(chip.color, dark);
    QColor back = color;
    back.setAlphaF(0.15f);
    auto* dot = new Swatch(chip.color, 6, kCircle, dark);
    auto* text = makeLabel(chip.text, kCaption2, Weight::semibold, chip.color, dark);
    QWidget* w = row({dot, text}, 4);
    w->setObjectName(QStringLiteral("statusChip"));
    w->setContentsMargins(8, 3, 8, 3);
    w->setStyleSheet(QStringLiteral("#statusChip { background: %1; border-radius: 9px; }").arg(css(back)));
    w->setAttribute(Qt::WA_StyledBackground, true);
    h->addWidget(w);
  }
  return chips;
}

QWidget* DashboardPageWidget::ringsCard(const DashboardRingsSection& rings) {
  const bool dark = isDark();
  auto* ringsCard = new Card(dark);
  ringsCard->setObjectName(QStringLiteral("ringsCard"));
  ringsCard->content()->setSpacing(12);
  ringsCard->content()->addWidget(
      row({makeLabel(rings.title, kHeadline, Weight::semibold, DashboardColor::primary(), dark), nullptr,
           legend(rings.legend, dark)},
          6));
  auto* gauges = new QWidget;
  auto* gl = new QHBoxLayout(gauges);
  gl->setContentsMargins(0, 4, 0, 4);
  gl->setSpacing(14);
  for (const ProviderDualRingGauge& gauge : rings.gauges) gl->addWidget(new GaugeButton(gauge, dark));
  if (rings.gauges.empty()) gauges->setMinimumHeight(8);
  ringsCard->content()->addWidget(gauges);
  return ringsCard;
}

QWidget* DashboardPageWidget::efficiencyCard(const DashboardEfficiencyCard& eff) {
  const bool dark = isDark();
  auto* effCard = new Card(dark);
  effCard->setObjectName(QStringLiteral("efficiencyCard"));
  effCard->setFixedWidth(280);
  effCard->content()->setSpacing(12);
  QWidget* classes = segmented<DonutWindowClass>(eff.classes, eff.selectedClass, eff.classPickerLabel,
                                                 [this](DonutWindowClass value) {
                                                   page_.state.donutWindowClass = value;
                                                   present();
                                                 });
  classes->setFixedWidth(124);
  // One point smaller than the other titles: this card is narrow and its picker takes half of it.
  // A title longer than the rest of the row wraps instead of being cut.
  QLabel* effTitle = makeLabel(eff.title, kHeadline - 1, Weight::semibold, DashboardColor::primary(), dark);
  effTitle->setWordWrap(true);
  effCard->content()->addWidget(row({effTitle, nullptr, classes}, 4));
  auto* figures = new QWidget;
  auto* fl = new QHBoxLayout(figures);
  fl->setContentsMargins(0, 2, 0, 2);
  fl->setSpacing(14);
  fl->addWidget(new DonutWidget(eff.donut, dark));
  auto* column = new QWidget;
  auto* cl = new QVBoxLayout(column);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(8);
  for (const DashboardStatRow& stat : eff.rows) {
    QLabel* statLabel = makeLabel(stat.label, kCaption, Weight::regular, DashboardColor::secondary(), dark);
    statLabel->setWordWrap(true);  // the card is narrow: a longer name wraps rather than being cut
    cl->addWidget(row({new Swatch(stat.color, 8, 2.5, dark), statLabel, nullptr,
                       makeLabel(stat.value, kCallout, Weight::semibold, DashboardColor::primary(), dark)},
                      6));
  }
  if (!eff.rows.empty()) {
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    cl->addWidget(divider);
  }
  QLabel* note = makeLabel(eff.note, eff.rows.empty() ? kCaption : kCaption2, Weight::regular,
                           DashboardColor::secondary(), dark);
  note->setWordWrap(true);
  cl->addWidget(note);
  fl->addWidget(column, 1);
  effCard->content()->addWidget(figures);
  return effCard;
}

QWidget* DashboardPageWidget::heatmapCard(const DashboardHeatmapSection& section) {
  const bool dark = isDark();
  auto* card = new Card(dark);
  card->setObjectName(QStringLiteral("heatmapCard"));
  QWidget* metrics = segmented<HeatmapMetricMode>(section.metrics, section.selectedMetric, section.metricPickerLabel,
                                                  [this](HeatmapMetricMode mode) {
                                                    page_.state.heatmapMode = mode;
                                                    present();
                                                  });
  metrics->setFixedWidth(146);
  auto* detail = new Capsule(dark);
  heatmapDetail_ = detail;
  card->content()->addWidget(
      row({makeLabel(section.title, kHeadline, Weight::semibold, DashboardColor::primary(), dark), metrics, nullptr,
           detail},
          10));
  fillHeatmapDetail(detail, section.detail, dark);
  shownDetail_ = section.detail;

  auto* grid = new HeatmapGridWidget(section.grid, dark, [this](std::optional<std::string> key) {
    page_.state.hoveredDayKey = std::move(key);
    hoverChanged();
  });
  grid->setObjectName(QStringLiteral("heatmapGrid"));
  heatmapGrid_ = grid;
  auto* gridScroll = new QScrollArea;
  gridScroll->setWidget(grid);
  gridScroll->setFrameShape(QFrame::NoFrame);
  gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gridScroll->setFixedHeight(grid->height());
  gridScroll->setStyleSheet(QStringLiteral("background: transparent;"));
  card->content()->addWidget(gridScroll);

  auto* legendRow = new QWidget;
  auto* ll = new QHBoxLayout(legendRow);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(4);
  ll->addWidget(makeLabel(section.legendLess, kCaption2, Weight::regular, DashboardColor::secondary(), dark));
  for (const DashboardColor& color : section.legendColors) ll->addWidget(new Swatch(color, 11, 2.5, dark));
  ll->addWidget(makeLabel(section.legendMore, kCaption2, Weight::regular, DashboardColor::secondary(), dark));
  card->content()->addWidget(
      row({makeLabel(section.footerText, kCaption2, Weight::regular, DashboardColor::secondary(), dark), nullptr,
           legendRow},
          12));
  return card;
}

QWidget* DashboardPageWidget::paceCard(const DashboardPaceSection& section) {
  const bool dark = isDark();
  auto* paceCard = new Card(dark);
  paceCard->setObjectName(QStringLiteral("paceCard"));
  QLabel* caption = makeLabel(section.paceCaption, kCaption2,
                              section.paceCaptionIsDescription ? Weight::medium : Weight::regular,
                              DashboardColor::secondary(), dark);
  paceCaption_ = caption;
  paceCard->content()->addWidget(
      row({makeLabel(section.paceTitle, kHeadline, Weight::semibold, DashboardColor::primary(), dark), nullptr,
           caption},
          6));
  auto* chart = new PaceMapWidget(section.chart, dark, [this](std::optional<std::string> id) {
    page_.state.hoveredPaceMetricID = std::move(id);
    hoverChanged();
  });
  chart->setObjectName(QStringLiteral("paceMap"));
  paceChart_ = chart;
  paceCard->content()->addWidget(chart);
  paceCard->content()->addStretch(1);
  return paceCard;
}

QWidget* DashboardPageWidget::limitsCard(const DashboardPaceSection& section) {
  const bool dark = isDark();
  auto* limitsCard = new Card(dark);
  limitsCard->setObjectName(QStringLiteral("limitsCard"));
  limitsCard->content()->addWidget(
      row({makeLabel(section.limitsTitle, kHeadline, Weight::semibold, DashboardColor::primary(), dark), nullptr,
           makeLabel(section.limitsCaption, kCaption2, Weight::regular, DashboardColor::secondary(), dark)},
          6));
  for (const CompactProviderBarsRow& item : section.rows) {
    auto* block = new QWidget;
    auto* bl = new QVBoxLayout(block);
    bl->setContentsMargins(0, 4, 0, 4);
    bl->setSpacing(6);
    std::vector<QWidget*> headerParts{new Swatch(item.accent(), 8, kCircle, dark),
                                      makeLabel(item.name(), kCaption, Weight::semibold, DashboardColor::primary(), dark)};
    if (const auto plan = item.planText()) {
      QLabel* planLabel = makeLabel(*plan, 7, Weight::regular, DashboardColor::primary(), dark);
      planLabel->setContentsMargins(5, 1, 5, 1);
      planLabel->setStyleSheet(planLabel->styleSheet() +
                               QStringLiteral("background: %1; border-radius: 6px;")
                                   .arg(css(DashboardChartPainter::resolve(DashboardColor::secondary(0.14), dark))));
      headerParts.push_back(planLabel);
    }
    auto* details = new QPushButton(qs(item.detailsTitle()));
    details->setFlat(true);
    details->setFont(dashboardFont(kCaption2, Weight::regular));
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
    if (lines.empty()) {
      bl->addWidget(new BarWidget(CompactProviderBarsRow::kBarHeight, [dark](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(DashboardChartPainter::resolve(CompactProviderBarsRow::placeholderColor(), dark));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
      }));
    }
    for (const auto& line : lines) {
      QLabel* title = makeLabel(line.title, kCaption2, Weight::regular, DashboardColor::secondary(), dark);
      title->setFixedWidth(int(CompactProviderBarsRow::kTitleWidth));
      const UtilizationPaceBar bar = line.bar;
      auto* barWidget = new BarWidget(CompactProviderBarsRow::kBarHeight, [bar, dark](QPainter& p, const QRectF& r) {
        DashboardChartPainter::paintPaceBar(p, r, bar, dark);
      });
      QLabel* percent = makeLabel(line.percentText, kCaption2, Weight::semibold, DashboardColor::primary(), dark);
      percent->setFixedWidth(int(CompactProviderBarsRow::kPercentWidth));
      percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      auto* dot = new Swatch(line.warningColor, 6, kCircle, dark);
      if (!line.warningHelp.empty()) dot->setToolTip(plainToolTip(qs(line.warningHelp)));
      bl->addWidget(row({title, barWidget, percent, dot}, 8));
    }
    limitsCard->content()->addWidget(block);
  }
  limitsCard->content()->addStretch(1);
  return limitsCard;
}

QWidget* DashboardPageWidget::recentCyclesCard(const DashboardRecentCyclesSection& section) {
  const bool dark = isDark();
  auto* card = new Card(dark);
  card->setObjectName(QStringLiteral("recentCyclesCard"));
  auto* titleRow = new QWidget;
  auto* tl = new QHBoxLayout(titleRow);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->addWidget(makeLabel(section.title, kHeadline, Weight::semibold, DashboardColor::primary(), dark));
  tl->addStretch(1);
  tl->addWidget(legend(section.legend, dark));
  if (section.clearButtonTitle) {
    auto* clear = new QPushButton(qs(*section.clearButtonTitle));
    clear->setObjectName(QStringLiteral("clearHistoryButton"));
    clear->setFlat(true);
    clear->setFont(dashboardFont(kCaption, Weight::regular));
    connect(clear, &QPushButton::clicked, this, [this] { showClearHistoryAlert(); });
    tl->addWidget(clear);
  }
  card->content()->addWidget(titleRow);
  if (section.rows.empty()) {
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(14, 14));
    QLabel* text = makeLabel(section.emptyText, kCaption, Weight::regular, DashboardColor::secondary(), dark);
    text->setWordWrap(true);
    QWidget* empty = row({icon, text}, 10);
    empty->setContentsMargins(0, 8, 0, 8);
    card->content()->addWidget(empty);
  }
  const TimeZone zone = inputs_.timeZone;
  for (const CompletedCycleBarRow& cycleRow : section.rows) {
    QLabel* title = makeLabel(cycleRow.title(), kCaption, Weight::medium, DashboardColor::primary(), dark);
    title->setFixedWidth(int(CompletedCycleBarRow::kTitleWidth));
    QLabel* when = makeLabel(cycleRow.resetTimeText(zone), kCaption2, Weight::regular, DashboardColor::secondary(), dark);
    when->setFixedWidth(int(CompletedCycleBarRow::kTimeWidth));
    auto* bar = new BarWidget(CompletedCycleBarRow::kBarHeight, [cycleRow, dark](QPainter& p, const QRectF& r) {
      DashboardChartPainter::paintCycleBar(p, r, cycleRow, dark);
    });
    QLabel* percents = makeLabel(cycleRow.percentsText(), kCaption2, Weight::regular, DashboardColor::secondary(), dark);
    percents->setFixedWidth(int(CompletedCycleBarRow::kPercentsWidth));
    percents->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QWidget* line = row({new Swatch(cycleRow.accent(), 7, kCircle, dark), title, when, bar, percents}, 10);
    line->setContentsMargins(0, 3, 0, 3);
    card->content()->addWidget(line);
  }
  return card;
}

void DashboardPageWidget::showClearHistoryAlert() {
  page_.requestClearHistory();
  const DashboardClearHistoryAlert texts = DashboardPage::clearHistoryAlert(inputs_.language);
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Warning);
  box->setTextFormat(Qt::PlainText);
  box->setText(qs(texts.title));
  box->setInformativeText(qs(texts.message));
  QPushButton* cancel = box->addButton(qs(texts.cancelTitle), QMessageBox::RejectRole);
  QPushButton* clear = box->addButton(qs(texts.clearTitle), QMessageBox::DestructiveRole);
  box->setDefaultButton(cancel);
  connect(box, &QMessageBox::finished, this, [this, box, clear] {
    if (box->clickedButton() == clear) {
      page_.clearHistory(actions_);
    } else {
      page_.dismissClearHistory();
    }
  });
  alert_ = box;
  box->open();
}

void DashboardPageWidget::replaceCard(QPointer<QWidget>& card, QWidget* replacement) {
  QWidget* old = card;
  card = replacement;
  if (old == nullptr || old->parentWidget() == nullptr) return;
  delete old->parentWidget()->layout()->replaceWidget(old, replacement);
  replacement->show();  // shown with the page when the page is not on screen yet
  // One of its buttons may be what led here: it goes once that event has finished, out of the
  // page at once.
  old->hide();
  old->setParent(nullptr);
  old->deleteLater();
}

void DashboardPageWidget::hoverChanged() {
  // The grid and the chart show the page's selection: a widget replaced under the pointer may
  // have cleared it on leaving after its successor was built with it.
  if (heatmapGrid_) heatmapGrid_->setHoveredDayKey(page_.state.hoveredDayKey);
  if (paceChart_) paceChart_->setHoveredMetricID(page_.state.hoveredPaceMetricID);
  if (heatmap_ && heatmapDetail_) {
    std::optional<DashboardHeatmapDetail> detail = page_.heatmapDetail(inputs_, *heatmap_);
    if (detail != shownDetail_) {
      fillHeatmapDetail(heatmapDetail_, detail, isDark());
      shownDetail_ = std::move(detail);
    }
  }
  if (summary_ && paceCaption_) {
    const DashboardPaceSection section = page_.paceSection(inputs_, *summary_, actions_);
    if (const QString caption = qs(section.paceCaption); paceCaption_->text() != caption)
      paceCaption_->setText(caption);
    paceCaption_->setFont(dashboardFont(kCaption2, section.paceCaptionIsDescription ? Weight::medium : Weight::regular));
  }
}

}  // namespace brelt
