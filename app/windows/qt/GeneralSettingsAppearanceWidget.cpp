/*
 * Shows the settings for the menu bar and the look as two titled boxes of labelled rows, the last
 * row being a painted preview of coloured chips. The constructor places the caller's pickers with
 * blank labels, and setInput later fills headers, footers and labels by row number, so the two
 * must agree on the order of rows. The preview caches its chips, derived from the input and the
 * light or dark palette, and derives them again when either changes; its size hint and its
 * painting measure the same cached chips with the same reduced font.
 */
#include "app/windows/qt/GeneralSettingsAppearanceWidget.h"

#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/SettingsFormSupport.h"

namespace brelt {

using namespace SettingsFormSupport;
namespace GSA = GeneralSettingsAppearance;

namespace {

ColorScheme schemeOf(const QWidget* widget) {
  return widget->palette().color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace

ProviderColorPreviewWidget::ProviderColorPreviewWidget(QWidget* parent) : QWidget(parent) {}

void ProviderColorPreviewWidget::setInput(GSA::Input input) {
  input_ = std::move(input);
  chips_ = GSA::preview(input_, schemeOf(this));
  updateGeometry();
  update();
}

// Must use the font scale, padding and spacing of paintEvent, or the row would get the wrong room
// for its chips. Two titles 40 and 60 wide with padding p and spacing s need 100 + 4p + s.
QSize ProviderColorPreviewWidget::sizeHint() const {
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  const QFontMetrics metrics(f);
  int width = 0;
  for (const auto& chip : chips_) {
    width += metrics.horizontalAdvance(qs(chip.title)) + 2 * int(GSA::kChipHorizontalPadding);
  }
  // With no chips, size() - 1 would wrap round, as size() is unsigned.
  if (!chips_.empty()) width += int(GSA::kChipSpacing) * int(chips_.size() - 1);
  return {width, metrics.height() + 2 * int(GSA::kChipVerticalPadding)};
}

void ProviderColorPreviewWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    chips_ = GSA::preview(input_, schemeOf(this));
    updateGeometry();
    update();
  }
}

void ProviderColorPreviewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  painter.setFont(f);
  const QFontMetrics metrics(f);
  const double height = metrics.height() + 2 * GSA::kChipVerticalPadding;
  const double top = (this->height() - height) / 2;
  double x = 0;
  for (const auto& chip : chips_) {
    const double width = metrics.horizontalAdvance(qs(chip.title)) + 2 * GSA::kChipHorizontalPadding;
    const QRectF rect(x, top, width, height);
    const auto fill = chip.background.fill();
    const double radius = chip.background.cornerRadius;
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, MenuBarPalette::color(fill.color, palette(), fill.opacity));
    // Set again for each chip, because the border of the chip before leaves its own pen behind.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect, Qt::AlignCenter, qs(chip.title));
    if (auto border = chip.background.border()) {
      // A pen straddles the line it follows, so the outline moves in by half its width to stay
      // within the fill: width 1 on radius 6 gives an inset of 0.5 and a radius of 5.5.
      const double inset = border->width / 2;
      QPen pen(MenuBarPalette::color(border->color, palette(), border->opacity), border->width);
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::MiterJoin);
      pen.setMiterLimit(border->miterLimit);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    x += width + GSA::kChipSpacing;
  }
}

GeneralSettingsSectionBox::GeneralSettingsSectionBox(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  header_ = plainTextLabel({}, this);
  QFont f = header_->font();
  f.setWeight(QFont::DemiBold);
  header_->setFont(f);
  layout->addWidget(header_);
  auto* frame = new QFrame(this);
  frame->setObjectName("sectionBody");
  frame->setFrameShape(QFrame::StyledPanel);
  body_ = frame;
  layout->addWidget(frame);
  footer_ = captionLabel("", this);
  layout->addWidget(footer_);
}

// The host must not have a layout yet, since Qt does not replace an existing one.
GeneralSettingsSectionBox* GeneralSettingsSectionBox::filling(QWidget* host) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new GeneralSettingsSectionBox(host);
  layout->addWidget(box);
  return box;
}

void GeneralSettingsSectionBox::setHeader(const std::string& header) { header_->setText(qs(header)); }
void GeneralSettingsSectionBox::setFooter(const std::string& footer) {
  footer_->setText(qs(footer));
  // A hidden footer takes no room in the layout; a blank visible one would leave a gap.
  footer_->setVisible(!footer.empty());
}

GeneralSettingsAppearanceWidget::GeneralSettingsAppearanceWidget(const GeneralSettingsPickers& pickers, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  menuBar_ = new GeneralSettingsSectionBox(this);
  appearance_ = new GeneralSettingsSectionBox(this);
  layout->addWidget(menuBar_);
  layout->addWidget(appearance_);
  menuBarForm_ = new QFormLayout(menuBar_->body());
  appearanceForm_ = new QFormLayout(appearance_->body());
  preview_ = new ProviderColorPreviewWidget(appearance_->body());
  preview_->setObjectName("colorPreview");
  // The label starts blank and is filled by setInput; adding the row also makes the picker a child
  // of the form's widget.
  const auto place = [](QFormLayout* form, QWidget* picker) {
    form->addRow(plainTextLabel({}, form->parentWidget()),
                 picker != nullptr ? picker : new QWidget(form->parentWidget()));
  };
  place(menuBarForm_, pickers.displayMode);
  place(menuBarForm_, pickers.valueBasis);
  place(appearanceForm_, pickers.language);
  place(appearanceForm_, pickers.theme);
  place(appearanceForm_, pickers.serviceColors);
  place(appearanceForm_, preview_);
}

void GeneralSettingsAppearanceWidget::setInput(GSA::Input input, const std::string& menuBarHeader,
                                               const std::string& appearanceHeader) {
  // Read before input is moved into the preview at the end.
  const auto labels = GSA::labels(input.language);
  menuBar_->setHeader(menuBarHeader);
  appearance_->setHeader(appearanceHeader);
  menuBar_->setFooter(labels.menuBarFooter);
  appearance_->setFooter(labels.appearanceFooter);
  const auto label = [](QFormLayout* form, int row, const std::string& text) {
    if (auto* item = form->itemAt(row, QFormLayout::LabelRole)) {
      if (auto* l = qobject_cast<QLabel*>(item->widget())) l->setText(qs(text));
    }
  };
  // Row numbers follow the order of the place calls in the constructor; a row added or moved there
  // has to be matched here.
  label(menuBarForm_, 0, labels.display);
  label(menuBarForm_, 1, labels.valueBasis);
  label(appearanceForm_, 0, labels.language);
  label(appearanceForm_, 1, labels.theme);
  label(appearanceForm_, 2, labels.serviceColors);
  label(appearanceForm_, 3, labels.preview);
  preview_->setInput(std::move(input));
}

}  // namespace brelt
