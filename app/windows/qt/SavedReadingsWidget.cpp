/*
 * Lists the saved readings, each with its scope badge, title, value and a remove button, or shows
 * a single text when there are none. `setInput` stores the input and `rebuild` turns it into a
 * model, which decides the texts and the rows. The holder is built anew only when the model,
 * language, time or palette has changed. The badges come from the caller's functions where these
 * are set, otherwise from plain labels.
 */
#include "app/windows/qt/SavedReadingsWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/menubar/qt/PlainTextLabel.h"
#include "app/windows/qt/DetailWindowStyle.h"
#include "app/windows/qt/SettingsFormSupport.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {

using namespace SettingsFormSupport;
namespace SRS = SavedReadingsSection;

SavedReadingsWidget::SavedReadingsWidget(SRS::Actions actions, SavedReadingsBadges badges, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), badges_(std::move(badges)) {
  rebuild();
}

void SavedReadingsWidget::setInput(SRS::Input input) {
  input_ = std::move(input);
  rebuild();
}

void SavedReadingsWidget::rebuild() {
  const auto m = SRS::model(input_);
  // The badges also read the language and the time.
  if (!shown_.changes({m, input_.language, input_.now}, this)) return;
  QWidget* content = replaceContent(this, content_);
  auto* stack = new QVBoxLayout(content);
  // The empty text stands alone: delay line and rows are skipped, and with no controls in the
  // holder there is no use to watch for.
  if (m.emptyText) {
    stack->setContentsMargins(10, 10, 10, 10);
    auto* empty = secondaryLabel(*m.emptyText, content);
    empty->setObjectName("emptyText");
    empty->setWordWrap(true);
    stack->addWidget(empty);
    return;
  }
  stack->setContentsMargins(6, 6, 6, 6);
  stack->setSpacing(8);
  if (m.delayLine) {
    auto* delay = plainTextLabel(qs(*m.delayLine), content);
    delay->setObjectName("delayLine");
    delay->setWordWrap(true);
    // The label already has `content` as its parent here, and the tint is adjusted to that
    // parent's background.
    setTextTint(delay, orange());
    stack->addWidget(delay);
  }
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    const auto& row = m.rows[i];
    // The primary (text) colour at 0.03, corner radius 6.
    auto* frame = new DetailWindowStyle::RoundedPanel(PageTint::primary, 0.03, 6, content);
    frame->setObjectName("readingRow");
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(10);
    // The caller's function has to make a new widget on each call, because the badge is deleted
    // with its row at the next rebuild.
    if (badges_.scopeBadge) {
      line->addWidget(badges_.scopeBadge(row.scope, input_.language, frame));
    } else {
      line->addWidget(SettingsFormSupport::badgeLabel(brelt::badgeLabel(row.scope, input_.language),
                                                      QColor(128, 128, 128), 0.16, true, frame));
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    auto* title = plainTextLabel(qs(row.title), frame);
    title->setObjectName("readingTitle");
    QFont f = title->font();
    f.setWeight(QFont::Medium);
    title->setFont(f);
    titleRow->addWidget(title);
    // A hidden reading still gets a full row and can be removed; the tag is the only difference.
    if (row.isHidden) {
      auto* tag = SettingsFormSupport::badgeLabel(m.hiddenTag, QColor(128, 128, 128), 0.16, false, frame);
      tag->setObjectName("hiddenTag");
      titleRow->addWidget(tag);
    }
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    if (row.previousLine) texts->addWidget(captionLabel(*row.previousLine, frame));
    // The texts take the spare width, so the values and remove buttons line up at the right edge.
    line->addLayout(texts, 1);
    // Either form is computed for `input_.now`, so a new time redraws the list even when the
    // readings are the same.
    if (badges_.windowSummaryBadge) {
      line->addWidget(badges_.windowSummaryBadge(row.window, input_.now, input_.language, frame));
    } else {
      line->addWidget(plainTextLabel(
          qs(row.window.formattedPrimaryValue(input_.now, UsageValueBasis::remaining, input_.language)), frame));
    }
    auto* trash = new QToolButton(frame);
    trash->setObjectName("removeReading");
    trash->setAutoRaise(true);
    trash->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    // Passes the row's position, 0 for the first, along with the current input. The rows must stay
    // in the order by which `remove` counts.
    QObject::connect(trash, &QToolButton::clicked, frame, [this, i] { SRS::remove(input_, actions_, i); });
    line->addWidget(trash);
    stack->addWidget(frame);
  }
  shown_.forgetOnUse(content);
}

}  // namespace brelt
