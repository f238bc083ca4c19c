/*
 * Shows the detail window as a rendering of one input value: a sidebar, the selected page, a
 * banner for failed saves and up to two sheets. The constructor and setInput both run the same
 * four steps, each comparing the input with what is on screen and touching only what differs. A
 * click does not change the selection here; it is reported through an action, and the window
 * follows when the controller's answer arrives as a new input. Programmatic sidebar changes are
 * kept from looking like clicks by the updatingSidebar_ flag.
 */
#include "app/windows/qt/DetailWindowView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <algorithm>

#include "app/menubar/qt/MenuBarPalette.h"
#include "app/windows/qt/DetailWindowStyle.h"
#include "app/windows/qt/InstallScriptSheet.h"
#include "app/windows/qt/StatusLinePreviewSheet.h"

namespace brelt {

using DetailWindowStyle::qs;

namespace {

constexpr int kPageRole = Qt::UserRole + 1;

// Packs a page into one number for the item's data: kind 3 with provider 2 gives 26, and 26 / 8
// and 26 % 8 give them back. This holds while provider values stay between 0 and 7. pageOfCode
// must change together with it.
int pageCode(const DetailWindowPage& page) { return static_cast<int>(page.kind) * 8 + static_cast<int>(page.provider); }

DetailWindowPage pageOfCode(int code) {
  return {static_cast<DetailWindowPage::Case>(code / 8), static_cast<AIProvider>(code % 8)};
}

QIcon serviceDot(const DetailSidebarRow& row, const QPalette& palette) {
  const int frame = int(DetailWindowLayout::kDotFrame);
  QPixmap pixmap(frame * 2, frame * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double d = DetailWindowLayout::kDotDiameter;
  // Centres the dot in its frame, so icons keep one width and the titles beside them line up.
  const QRectF circle((frame - d) / 2, (frame - d) / 2, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(MenuBarPalette::color(row.dotColor, palette, row.dotOpacity));
  p.drawEllipse(circle);
  if (row.ring) {
    const double w = DetailWindowLayout::kRingWidth;
    QColor white(Qt::white);
    white.setAlphaF(float(DetailWindowLayout::kRingOpacity));
    p.setPen(QPen(white, w));
    p.setBrush(Qt::NoBrush);
    // A pen paints half its width on either side of the path. Moving the path in by half the width
    // keeps the ring within the dot: with a width of 1, the path runs 0.5 inside the edge and the
    // ring ends at the edge.
    p.drawEllipse(circle.adjusted(w / 2, w / 2, -w / 2, -w / 2));
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace

DetailWindowView::DetailWindowView(DetailWindowActions actions, DetailWindowSheetActions sheetActions,
                                   DetailWindowPages pages, DetailWindowInput input, QWidget* parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      sheetActions_(std::move(sheetActions)),
      pages_(std::move(pages)),
      input_(std::move(input)) {
  DetailWindowStyle::applyWindowAppearance(window(), input_.appAppearance);
  setWindowTitle(QString::fromLatin1(DetailWindowLayout::kWindowTitle));
  setMinimumSize(int(DetailWindowLayout::kMinimumWidth), int(DetailWindowLayout::kMinimumHeight));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect opening = openingGeometry(screen->availableGeometry(), minimumSize());
    setGeometry(opening);
    // Remembered so that refit can tell a size chosen here from one the person gave. Without a
    // screen it stays unset and refit does nothing.
    fittedSize_ = opening.size();
    // A panel started with the program reserves its part of the screen a moment later: the window
    // fits itself to the smaller area as long as the person has not given it a size of their own.
    connect(screen, &QScreen::availableGeometryChanged, this, [this](const QRect& available) { refit(available); });
  } else {
    resize(int(DetailWindowLayout::kDefaultWidth), int(DetailWindowLayout::kDefaultHeight));
  }
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* split = new QSplitter(Qt::Horizontal, this);
  sidebar_ = new QListWidget(split);
  sidebar_->setObjectName(QStringLiteral("sidebar"));
  sidebar_->setMinimumWidth(int(DetailWindowLayout::kSidebarMinimumWidth));
  auto* column = new QWidget(split);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  // Above every page while the state cannot be saved.
  saveFailureBanner_ = new QWidget(column);
  saveFailureBanner_->setObjectName(QStringLiteral("saveFailureBanner"));
  auto* bannerMargin = new QVBoxLayout(saveFailureBanner_);
  bannerMargin->setContentsMargins(12, 12, 12, 0);
  auto* panel = new DetailWindowStyle::RoundedPanel(PageTint::red, 0.12, 8, saveFailureBanner_);
  bannerMargin->addWidget(panel);
  auto* bannerRow = new QHBoxLayout(panel);
  bannerRow->setContentsMargins(10, 10, 10, 10);
  bannerRow->setSpacing(8);
  bannerRow->addWidget(DetailWindowStyle::symbolLabel(
      "exclamationmark.triangle.fill", DetailWindowStyle::tintColor(PageTint::red, palette()), 16, panel));
  saveFailureText_ = new QLabel(panel);
  saveFailureText_->setObjectName(QStringLiteral("message"));
  saveFailureText_->setTextFormat(Qt::PlainText);
  saveFailureText_->setWordWrap(true);
  saveFailureText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bannerRow->addWidget(saveFailureText_, 1);
  columnLayout->addWidget(saveFailureBanner_);
  detail_ = new QStackedWidget(column);
  columnLayout->addWidget(detail_, 1);
  // The order of adding fixes the splitter's indexes: 0 is the sidebar, 1 the column with banner
  // and page.
  split->addWidget(sidebar_);
  split->addWidget(column);
  // Extra width goes to the page column, as only that one has a stretch factor.
  split->setStretchFactor(1, 1);
  split->setSizes({int(DetailWindowLayout::kSidebarIdealWidth), int(DetailWindowLayout::kMinimumWidth)});
  split->setChildrenCollapsible(false);
  layout->addWidget(split);

  connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item, QListWidgetItem*) {
    // Reports only real choices. Changes made while the list is rebuilt, an emptied selection and
    // rows without a page code, such as headers, are passed over.
    if (updatingSidebar_ || item == nullptr || !item->data(kPageRole).isValid()) return;
    const DetailWindowPage page = pageOfCode(item->data(kPageRole).toInt());
    // Choosing the page the controller already has selected would tell it nothing new.
    if (page == input_.selectedDetailTab) return;
    if (actions_.setSelectedDetailTab) actions_.setSelectedDetailTab(page);
  });
  // These steps need the widgets built above, which is why they come last.
  rebuildSidebar();
  showPage();
  syncSheets();
  showSaveFailure();
}

QRect DetailWindowView::openingGeometry(const QRect& available, QSize minimum) {
  using namespace DetailWindowLayout;
  const QSize room = available.size() - QSize(kFrameAllowanceWidth, kFrameAllowanceHeight);
  // The default size is cut to the room first and raised to the minimum after, so on a very small
  // screen the minimum wins even if the window then exceeds the room.
  const QSize size = QSize(int(kDefaultWidth), int(kDefaultHeight)).boundedTo(room).expandedTo(minimum);
  // The frame's share above the window is most of the allowance (the title bar).
  const int left = available.x() + std::max(kFrameAllowanceWidth / 2, (available.width() - size.width()) / 2);
  // The window is centred, but never closer to the top than the title bar's share. With an
  // allowance of 16 by 48, for instance, the left margin is at least 8 and the top one at least 48
  // - 8 = 40.
  const int top = available.y() +
                  std::max(kFrameAllowanceHeight - kFrameAllowanceWidth / 2, (available.height() - size.height()) / 2);
  return {QPoint(left, top), size};
}

void DetailWindowView::refit(const QRect& available) {
  // A size other than the last fitted one means that someone else resized the window; it is then
  // left alone, as it is when maximized or full screen.
  if (!fittedSize_ || size() != *fittedSize_ || isMaximized() || isFullScreen()) return;
  const QRect opening = openingGeometry(available, minimumSize());
  // Where it is (the window manager may have placed it) unless its frame would leave the area.
  const QRect frame = frameGeometry();
  // Predicts the outer frame after resizing by keeping the decoration's share. A frame of 1010 by
  // 640 around a window of 1000 by 600, refitted to 1000 by 560, becomes 1010 by 600.
  const QRect framed(frame.topLeft(), frame.size() - size() + opening.size());
  // Stored before resizing, so that the next change of the area again finds the window at its
  // fitted size.
  fittedSize_ = opening.size();
  resize(opening.size());
  if (!isVisible() || !available.contains(framed)) move(opening.topLeft());
}

// Replaces the whole input, then brings the window into line with it. The input must be stored
// first, as the steps read it from the member.
void DetailWindowView::setInput(DetailWindowInput input) {
  input_ = std::move(input);
  DetailWindowStyle::applyWindowAppearance(window(), input_.appAppearance);
  rebuildSidebar();
  showPage();
  syncSheets();
  showSaveFailure();
}

void DetailWindowView::showSaveFailure() {
  const QString text = input_.saveFailure ? qs(*input_.saveFailure) : QString();
  // Setting a label's text drops the person's selection in it, so an unchanged message is left
  // alone and can still be copied while inputs keep arriving.
  if (saveFailureText_->text() != text) saveFailureText_->setText(text);
  saveFailureBanner_->setVisible(input_.saveFailure.has_value());
}

QWidget* DetailWindowView::currentPage() const { return detail_->currentWidget(); }

void DetailWindowView::rebuildSidebar() {
  auto rows = detailSidebarRows(input_);
  // With unchanged rows the list is kept and only its selection is corrected.
  if (!shownSidebar_.changes(rows, this)) {
    selectSidebarRow();
    return;
  }
  // Clearing the list and setting the current item both emit currentItemChanged. Without the flag,
  // a rebuild could report a page nobody chose.
  updatingSidebar_ = true;
  sidebar_->clear();
  for (const DetailSidebarRow& row : rows) {
    auto* item = new QListWidgetItem(qs(row.title), sidebar_);
    switch (row.kind) {
      case DetailSidebarRow::Kind::sectionHeader: {
        // Without flags a header can be neither selected nor clicked. It also gets no page code,
        // by which the other methods tell it from a page row.
        item->setFlags(Qt::NoItemFlags);
        QFont font = item->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setBold(true);
        item->setFont(font);
        break;
      }
      case DetailSidebarRow::Kind::page: {
        // A row of this kind must carry a tag, which is read here unchecked.
        item->setData(kPageRole, pageCode(*row.tag));
        if (row.provider) {
          item->setIcon(serviceDot(row, palette()));
          if (row.offBadge) item->setText(qs(row.title + "  " + *row.offBadge));
          // A provider that is switched off stays selectable and is only greyed.
          if (!row.enabled) item->setForeground(DetailWindowStyle::tintColor(PageTint::secondary, palette()));
        } else {
          item->setIcon(
              DetailWindowStyle::symbolIcon(row.symbol, DetailWindowStyle::tintColor(PageTint::blue, palette())));
        }
        if (*row.tag == input_.selectedDetailTab) sidebar_->setCurrentItem(item);
        break;
      }
    }
  }
  updatingSidebar_ = false;
}

void DetailWindowView::selectSidebarRow() {
  // A row clicked but not taken up by the controller goes back to the controller's selection.
  const int wanted = pageCode(input_.selectedDetailTab);
  for (int i = 0; i < sidebar_->count(); ++i) {
    QListWidgetItem* item = sidebar_->item(i);
    // Headers are skipped by their missing code. The validity test is needed because an absent
    // value reads as 0, which could be a real code.
    if (!item->data(kPageRole).isValid() || item->data(kPageRole).toInt() != wanted) continue;
    if (sidebar_->currentItem() != item) {
      updatingSidebar_ = true;
      sidebar_->setCurrentItem(item);
      updatingSidebar_ = false;
    }
    return;
  }
}

void DetailWindowView::showPage() {
  // An unchanged selection keeps the page widget and with it what the person has scrolled or typed
  // there. A changed one builds the page anew, so pages hold no state across switches.
  if (shownPage_ == input_.selectedDetailTab) return;
  shownPage_ = input_.selectedDetailTab;
  while (detail_->count() > 0) {
    QWidget* old = detail_->widget(0);
    // removeWidget takes the page out of the stack but leaves it a child, hence the separate step
    // that clears the parent.
    detail_->removeWidget(old);
    old->setParent(nullptr);
    // Deletion waits for the event loop, as the switch may have been set off by a signal of this
    // very page, whose code is then still running.
    old->deleteLater();
  }
  QWidget* page = nullptr;
  switch (input_.selectedDetailTab.kind) {
    case DetailWindowPage::Case::dashboard:
      page = pages_.dashboard ? pages_.dashboard() : nullptr;
      break;
    case DetailWindowPage::Case::settings:
      page = pages_.settings ? pages_.settings() : nullptr;
      break;
    case DetailWindowPage::Case::diagnostics:
      page = pages_.diagnostics ? pages_.diagnostics() : nullptr;
      break;
    case DetailWindowPage::Case::provider:
      page = pages_.provider ? pages_.provider(input_.selectedDetailTab.provider) : nullptr;
      break;
  }
  // A page without a factory, or a factory that returns null, gives an empty widget, so the stack
  // always has a current page.
  if (page == nullptr) page = new QWidget();
  detail_->addWidget(page);
  detail_->setCurrentWidget(page);
}

void DetailWindowView::syncSheets() {
  // A sheet closed from here (the controller dropped or replaced its item) must not clear the
  // controller's item again; one closed by its buttons or by the person does.
  const auto closeQuietly = [](QDialog* sheet) {
    // Disconnecting comes before closing because close emits finished, whose handler would clear
    // the controller's item. That handler also does the deleting, so it must be done here instead.
    sheet->disconnect();
    sheet->close();
    sheet->deleteLater();
  };

  const auto& preview = input_.activeStatusLinePreview;
  // A change of language builds the open sheet anew in the new language.
  if (statusLineSheet_ && (!preview || statusLineSheet_->model().preview().id() != preview->id() ||
                           statusLineSheet_->model().language() != input_.language)) {
    closeQuietly(statusLineSheet_);
    statusLineSheet_ = nullptr;
  }
  // Runs after the closing step, so a replaced item is handled in one pass: when the preview's id
  // goes from A to B, the sheet for A is closed above and the one for B opened here.
  if (preview && !statusLineSheet_) {
    auto* sheet = new StatusLinePreviewSheet(StatusLinePreviewSheetModel(*preview, input_.language),
                                             sheetActions_.confirmStatusLineConnect, this);
    sheet->setWindowModality(Qt::WindowModal);
    DetailWindowStyle::applyWindowAppearance(sheet, input_.appAppearance);
    connect(sheet, &QDialog::finished, this, [this, sheet](int) {
      sheet->deleteLater();
      // The pointer is dropped before the action runs, since the action may lead straight back
      // here with a new input, and the finished sheet must not be taken for an open one. The
      // comparison keeps an old sheet from clearing the pointer to its successor.
      if (statusLineSheet_ == sheet) statusLineSheet_ = nullptr;
      if (actions_.clearActiveStatusLinePreview) actions_.clearActiveStatusLinePreview();
    });
    statusLineSheet_ = sheet;
    sheet->open();
  }

  const auto& script = input_.activeAgyInstallPreview;
  // The install sheet follows the same rules as the preview sheet, with its own item and pointer,
  // so either can open or close without the other.
  if (installScriptSheet_ && (!script || installScriptSheet_->model().script().id != script->id ||
                              installScriptSheet_->model().language() != input_.language)) {
    closeQuietly(installScriptSheet_);
    installScriptSheet_ = nullptr;
  }
  if (script && !installScriptSheet_) {
    auto* sheet =
        new InstallScriptSheet(InstallScriptSheetModel(*script, input_.language), actions_.clearActiveAgyInstallPreview,
                               sheetActions_.confirmAgyCLIInstall, this);
    sheet->setWindowModality(Qt::WindowModal);
    DetailWindowStyle::applyWindowAppearance(sheet, input_.appAppearance);
    connect(sheet, &QDialog::finished, this, [this, sheet](int) {
      sheet->deleteLater();
      if (installScriptSheet_ == sheet) installScriptSheet_ = nullptr;
      if (actions_.clearActiveAgyInstallPreview) actions_.clearActiveAgyInstallPreview();
    });
    installScriptSheet_ = sheet;
    // open returns at once, unlike exec, so the window goes on taking inputs while the sheet is
    // up; the result arrives through finished.
    sheet->open();
  }
  // Sheets that stay open follow a change of appearance.
  if (statusLineSheet_) DetailWindowStyle::applyWindowAppearance(statusLineSheet_, input_.appAppearance);
  if (installScriptSheet_) DetailWindowStyle::applyWindowAppearance(installScriptSheet_, input_.appAppearance);
}

}  // namespace brelt
