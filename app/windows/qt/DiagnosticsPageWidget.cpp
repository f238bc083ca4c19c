/*
 * Draws the diagnostics page from a computed model and replaces its whole content when that model
 * or the result of the last button press changes. New input, coming on screen and the two widget
 * buttons each store their share of the state in a member and then call rebuild, which puts the
 * shares together, computes the model and compares it with the last one shown. Labels are not
 * updated in place, so nothing may keep a pointer to a child of the content across a rebuild.
 */
#include "app/windows/qt/DiagnosticsPageWidget.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

using namespace SettingsFormSupport;
namespace DP = DiagnosticsPage;

namespace {

// The family comes from the system's fixed font but the size from the widget, so the text scales
// with the page: at 10 points and 0.85 it becomes 8.5. The widget's font must be sized in points,
// since pointSizeF gives -1 for one sized in pixels.
QFont monospaced(const QWidget* widget, double scale) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSizeF(widget->font().pointSizeF() * scale);
  return f;
}

void addValueRow(QVBoxLayout* stack, const DP::ValueRow& row, QWidget* parent) {
  auto* line = new QHBoxLayout();
  line->setAlignment(Qt::AlignTop);
  auto* label = plainTextLabel(qs(row.label), parent);
  QFont f = label->font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  f.setWeight(QFont::DemiBold);
  label->setFont(f);
  // 156 wide, wrapping rather than cutting a longer name.
  label->setFixedWidth(156);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  line->addWidget(label);
  auto* value = secondaryLabel(row.value, parent);
  value->setFont(monospaced(parent, 0.85));
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value->setWordWrap(true);
  line->addWidget(value, 1);
  stack->addLayout(line);
}

}  // namespace

DiagnosticsPageWidget::DiagnosticsPageWidget(DP::Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  // Only the identifier is known before the page comes on screen.
  locations_.appGroupId = DP::appGroupLocations(BundleInfo::main()).appGroupId;
  QScrollArea* scroll = scrollingPage(this);
  host_ = new QWidget(scroll);
  scroll->setWidget(host_);
  // Needs host_, so it comes last; the page thus has content before the first setInput or show.
  rebuild();
}

void DiagnosticsPageWidget::setInput(DP::Input input) {
  input_ = std::move(input);
  rebuild();
}

std::string DiagnosticsPageWidget::title() const { return DP::navigationTitle(input_.language); }

void DiagnosticsPageWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (actions_.locate) {
    locations_ = actions_.locate();
    rebuild();
  }
}

void DiagnosticsPageWidget::rebuild() {
  auto input = input_;
  // Overwrites the locations on a copy, so input_ stays as the caller gave it.
  input.locations = locations_;
  const auto m = DP::model(input);
  // The button result is compared beside the model because the model does not hold it: a press
  // that leaves the model equal must still bring up its result line.
  if (!shown_.changes({m, widgetActionResult_}, this)) return;
  QWidget* content = replaceContent(host_, content_);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(16);
  auto* heading = plainTextLabel(qs(m.heading), content);
  QFont hf = heading->font();
  hf.setPointSizeF(hf.pointSizeF() * 1.5);
  hf.setBold(true);
  heading->setFont(hf);
  stack->addWidget(heading);

  const auto group = [&](const std::string& title, int spacing) {
    auto* box = new QGroupBox(qs(title), content);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(6, 6, 6, 6);
    inner->setSpacing(spacing);
    stack->addWidget(box);
    return std::pair{box, inner};
  };

  auto [paths, pathsLayout] = group(m.pathsTitle, 6);
  pathsLayout->addWidget(captionLabel(m.pathsExplanation, paths));
  pathsLayout->addSpacing(2);
  for (const auto& row : m.pathRows) addValueRow(pathsLayout, row, paths);

  auto [widgets, widgetsLayout] = group(m.widgetTitle, 10);
  widgetsLayout->addWidget(captionLabel(m.widgetExplanation, widgets));
  const auto actionRow = [&](const DP::ActionRow& row, const char* name, bool force) {
    auto* line = new QHBoxLayout();
    line->setSpacing(12);
    auto* button = new QPushButton(qs(row.title), widgets);
    button->setObjectName(name);
    button->setDefault(row.prominent);
    button->setMinimumWidth(205);  // wider for a longer title rather than cutting it
    // Only this and force are captured, since row refers to the local model, which is gone by the
    // time of a click. The rebuild comes last because it replaces the content that holds the
    // clicked button.
    QObject::connect(button, &QPushButton::clicked, widgets, [this, force] {
      widgetActionResult_ =
          force ? DP::forceSync(input_.language, actions_) : DP::requestTimelines(input_.language, actions_);
      rebuild();
    });
    line->addWidget(button, 0, Qt::AlignTop);
    line->addWidget(captionLabel(row.description, widgets), 1);
    widgetsLayout->addLayout(line);
  };
  actionRow(m.forceSync, "forceWidgetSync", true);
  actionRow(m.requestTimelines, "requestTimelines", false);
  // The text was worded when the button was pressed and is kept as it is, so a later change of
  // language does not translate it.
  if (widgetActionResult_) {
    auto* line = new QHBoxLayout();
    auto* icon = new QLabel(widgets);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(12, 12));
    line->addWidget(icon);
    auto* result = captionLabel(*widgetActionResult_, widgets);
    result->setObjectName("widgetActionResult");
    line->addWidget(result, 1);
    widgetsLayout->addLayout(line);
  }

  auto [cloud, cloudLayout] = group(m.cloudTitle, 6);
  cloudLayout->addWidget(captionLabel(m.cloudExplanation, cloud));
  cloudLayout->addSpacing(2);
  for (const auto& row : m.cloudRows) addValueRow(cloudLayout, row, cloud);

  auto [log, logLayout] = group(m.logTitle, 4);
  logLayout->addWidget(captionLabel(m.logExplanation, log));
  if (m.emptyLogText) {
    auto* empty = secondaryLabel(*m.emptyLogText, log);
    empty->setObjectName("emptyLog");
    empty->setContentsMargins(8, 8, 8, 8);
    logLayout->addWidget(empty);
  }
  for (const auto& row : m.logRows) {
    auto* line = new QHBoxLayout();
    auto* time = secondaryLabel(row.time, log);
    time->setFont(monospaced(log, 0.8));
    line->addWidget(time);
    auto* service = plainTextLabel(qs(row.service), log);
    QFont sf = service->font();
    sf.setPointSizeF(sf.pointSizeF() * 0.8);
    sf.setWeight(QFont::DemiBold);
    service->setFont(sf);
    line->addWidget(service);
    auto* code = plainTextLabel(qs(row.code), log);
    code->setFont(monospaced(log, 0.85));
    line->addWidget(code);
    if (row.reason) {
      auto* reason = captionLabel(*row.reason, log);
      // Keeps the reason on the entry's one line; the stretch after it takes the spare width, so
      // the parts stay together at the left.
      reason->setWordWrap(false);
      line->addWidget(reason);
    }
    line->addStretch(1);
    logLayout->addLayout(line);
  }
  // Takes the spare height, so the boxes stay together at the top of a tall window.
  stack->addStretch(1);
}

}  // namespace brelt
