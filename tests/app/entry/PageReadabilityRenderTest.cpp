// Every page of the detail window and the popover, drawn in light and dark and in both languages at
// the size they open with on the screen the test runs on (registered twice: a full-HD screen and a
// 1366×768 one): each window opens inside the screen's available area, each visible text must be
// readable on what is actually drawn behind it (links by the colour they are drawn in), a check
// box's outline and the chosen segment of a segmented picker must stand out, and no text or button
// may be cut off or overlap another. The drawings are kept as PNGs when BRELT_RENDER_DIR is set.

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "app/controller/ReadingFixtures.h"
#include "app/entry/BreltApp.h"
#include "app/entry/MenuBarExtra.h"
#include "app/menubar/qt/ReadableColor.h"
#include "app/menubar/qt/SettingPickerWidget.h"
#include "app/windows/qt/DetailWindowView.h"
#include "support/qt/RenderChecks.h"

namespace brelt::testing {
namespace page_readability_render_test {
namespace {

/// The widget whose drawing holds `widget` whole: the content of the nearest scroll area (drawn in
/// full, also where it is scrolled out of view), else the window.
QWidget* drawingRoot(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
        area != nullptr && area->widget() == w) {
      return w;
    }
    if (w->isWindow()) return w;
  }
  return widget->window();
}

QString textOf(const QWidget* w) {
  if (const auto* label = qobject_cast<const QLabel*>(w)) return label->pixmap().isNull() ? label->text() : QString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (const auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
  return {};
}

QString describe(const QWidget* w) {
  return QStringLiteral("%1 \"%2\" (%3)")
      .arg(QString::fromLatin1(w->metaObject()->className()), textOf(w).left(40), w->objectName());
}

/// The widget's rectangle in `root`'s coordinates.
QRect rectIn(const QWidget* w, const QWidget* root) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); }

/// Why the widget's text does not fit its place, or nothing when it fits.
QString cutOff(const QWidget* w, const QWidget* root) {
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->wordWrap()) {
      if (label->width() + 1 < label->minimumSizeHint().width())
        return QStringLiteral("narrower than its longest word");
      if (label->hasHeightForWidth() && label->height() + 1 < label->heightForWidth(label->width())) {
        return QStringLiteral("wrapped text taller (%1) than the label (%2)")
            .arg(label->heightForWidth(label->width()))
            .arg(label->height());
      }
    } else if (label->width() + 1 < label->minimumSizeHint().width() ||
               label->height() + 1 < label->minimumSizeHint().height()) {
      return QStringLiteral("%1x%2 smaller than its text %3x%4")
          .arg(label->width())
          .arg(label->height())
          .arg(label->minimumSizeHint().width())
          .arg(label->minimumSizeHint().height());
    }
  } else if (qobject_cast<const QAbstractButton*>(w) != nullptr) {
    const QSize hint = w->sizeHint();
    if (w->width() + 1 < hint.width() || w->height() + 1 < w->minimumSizeHint().height()) {
      return QStringLiteral("%1x%2 smaller than its text %3x%4")
          .arg(w->width())
          .arg(w->height())
          .arg(hint.width())
          .arg(hint.height());
    }
  }
  // Whole inside every parent up to the drawing's root: nothing of it hidden behind a parent's edge.
  for (const QWidget* parent = w->parentWidget(); parent != nullptr && parent != root->parentWidget();
       parent = parent->parentWidget()) {
    const QRect inParent(w->mapTo(parent, QPoint(0, 0)), w->size());
    if (!parent->rect().adjusted(-1, -1, 1, 1).contains(inParent)) {
      return QStringLiteral("runs past the edge of its parent %1").arg(describe(parent));
    }
    if (parent == root) break;
  }
  return {};
}

/// The drawn colour in `rect` that stands out most from `background`: the ink of a text or line.
QColor inkIn(const QImage& image, const QRect& rect, const QColor& background) {
  QColor ink = background;
  double best = 1;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (const double ratio = ReadableColor::contrastRatio(c, background); ratio > best) {
        best = ratio;
        ink = c;
      }
    }
  }
  return ink;
}

/// The drawing's size in pixels of `rect` in widget units.
QRect scaled(const QRect& rect, double ratio) {
  return {int(rect.x() * ratio), int(rect.y() * ratio), int(rect.width() * ratio), int(rect.height() * ratio)};
}

/// The outline of a check box's box against what is around the check box: the weakest of its four
/// sides, each side taken at its strongest pixel within two pixels of the edge.
double checkBoxOutlineContrast(const QCheckBox* box, const QImage& drawing, const QRect& boxInRoot, double ratio) {
  QStyleOptionButton option;
  option.initFrom(box);
  option.rect = box->rect();
  const QRect indicator =
      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(boxInRoot.topLeft());
  const QRect r = scaled(indicator, ratio);
  const QColor around = mostCommonColour(drawing, scaled(boxInRoot, ratio));
  const int band = int(2 * ratio);
  const QRect sides[] = {
      {r.left(), r.top() + r.height() / 3, band + 1, r.height() / 3},
      {r.right() - band, r.top() + r.height() / 3, band + 1, r.height() / 3},
      {r.left() + r.width() / 3, r.top(), r.width() / 3, band + 1},
      {r.left() + r.width() / 3, r.bottom() - band, r.width() / 3, band + 1},
  };
  double weakest = 21;
  for (const QRect& side : sides) {
    weakest = std::min(weakest, ReadableColor::contrastRatio(inkIn(drawing, side, around), around));
  }
  return weakest;
}

/// The screen the test runs on, for the drawings' names: "1366x768".
QString screenName() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height())
                           : QStringLiteral("noscreen");
}

struct PageCheck {
  int texts = 0;
  std::vector<std::string> faults;          ///< cut off or overlapping
  std::vector<std::string> contrastFaults;  ///< text too faint on its background
};

/// The luminance above which a fill reads as light: white is 1, the dark look's controls stay far
/// below, its accent and warning fills below 0.3.
constexpr double kLightFill = 0.5;
/// The contrast a provider's dot keeps against the page around it.
constexpr double kDotContrast = 2.0;

/// Checks every visible text of `window` and saves the drawings under `name`; in a `dark` look no
/// button may be drawn light.
PageCheck checkWindow(QWidget* window, const QString& name, bool dark) {
  PageCheck check;
  QHash<QWidget*, QImage> drawings;
  const auto drawingOf = [&](QWidget* root) -> const QImage& {
    if (!drawings.contains(root)) drawings.insert(root, root->grab().toImage());
    return drawings[root];
  };
  keepDrawing(drawingOf(window), name);
  // Whole inside the screen's available area, as it was opened there.
  if (const QScreen* screen = window->screen()) {
    if (!screen->availableGeometry().contains(window->frameGeometry())) {
      check.faults.push_back(QStringLiteral("%1: the window %2,%3 %4x%5 does not fit the available area %6x%7")
                                 .arg(name)
                                 .arg(window->frameGeometry().x())
                                 .arg(window->frameGeometry().y())
                                 .arg(window->frameGeometry().width())
                                 .arg(window->frameGeometry().height())
                                 .arg(screen->availableGeometry().width())
                                 .arg(screen->availableGeometry().height())
                                 .toStdString());
    }
  }
  const auto pixelRatio = [](const QImage& image) { return image.devicePixelRatio(); };

  // Check boxes: the box must read as a box, checked or not.
  for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
    if (!box->isVisibleTo(window) || !box->isEnabled()) continue;
    QWidget* root = drawingRoot(box);
    const QImage& drawing = drawingOf(root);
    const double contrast = checkBoxOutlineContrast(box, drawing, rectIn(box, root), pixelRatio(drawing));
    if (contrast < ReadableColor::kSegmentContrast) {
      check.contrastFaults.push_back(
          (name + ": " + describe(box) +
           QStringLiteral(": the box's outline has contrast %1 on its background").arg(contrast, 0, 'f', 2))
              .toStdString());
    }
  }
  // Segmented pickers: the chosen segment is told from the others by its fill.
  for (QWidget* child : window->findChildren<QWidget*>()) {
    auto* picker = dynamic_cast<SettingPickerWidget*>(child);  // it has no meta-object of its own
    if (picker == nullptr || !picker->isVisibleTo(window) || picker->segments().size() < 2) continue;
    QWidget* root = drawingRoot(picker);
    const QImage& drawing = drawingOf(root);
    std::optional<QColor> chosen;
    std::vector<QColor> others;
    for (QAbstractButton* segment : picker->segments()) {
      const QColor fill =
          mostCommonColour(drawing, scaled(rectIn(segment, root).adjusted(2, 2, -2, -2), pixelRatio(drawing)));
      if (segment->isChecked()) {
        chosen = fill;
      } else {
        others.push_back(fill);
      }
    }
    if (!chosen) {
      check.faults.push_back((name + ": " + describe(picker) + ": no segment is chosen").toStdString());
      continue;
    }
    for (const QColor& other : others) {
      if (const double ratio = ReadableColor::contrastRatio(*chosen, other); ratio < ReadableColor::kSegmentContrast) {
        check.contrastFaults.push_back((name + ": " + describe(picker) +
                                        QStringLiteral(": the chosen segment %1 against %2: contrast %3")
                                            .arg(chosen->name(), other.name())
                                            .arg(ratio, 0, 'f', 2))
                                           .toStdString());
      }
    }
  }

  // In the dark look, a button is drawn dark, whatever draws it and whenever it was made.
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!dark || !button->isVisibleTo(window) || qobject_cast<QCheckBox*>(button) != nullptr) continue;
    QWidget* root = drawingRoot(button);
    const QImage& drawing = drawingOf(root);
    const QColor fill =
        mostCommonColour(drawing, scaled(rectIn(button, root).adjusted(2, 2, -2, -2), pixelRatio(drawing)));
    if (ReadableColor::relativeLuminance(fill) > kLightFill) {
      check.contrastFaults.push_back(
          (name + ": " + describe(button) + QStringLiteral(": drawn light (%1) in the dark look").arg(fill.name()))
              .toStdString());
    }
  }
  // The provider's dot stands out from what is around it: drawn in the colour of the page's look
  // (the ChatGPT dot is the text colour), whatever look the page was made in. The providers' own
  // colours reach 2.8 at the least (Claude's orange on the light page); a dot in the other look's
  // text colour stays under 1.5.
  for (QWidget* dot : window->findChildren<QWidget*>(QStringLiteral("providerDot"))) {
    if (!dot->isVisibleTo(window)) continue;
    QWidget* root = drawingRoot(dot);
    const QImage& drawing = drawingOf(root);
    const QRect at = scaled(rectIn(dot, root), pixelRatio(drawing));
    const QColor around = mostCommonColour(drawing, at.adjusted(-at.width(), -at.height(), at.width(), at.height()));
    if (const double ratio = ReadableColor::contrastRatio(inkIn(drawing, at, around), around); ratio < kDotContrast) {
      check.contrastFaults.push_back(
          (name + QStringLiteral(": the provider's dot has contrast %1 on %2").arg(ratio, 0, 'f', 2).arg(around.name()))
              .toStdString());
    }
  }

  std::vector<std::pair<QWidget*, QWidget*>> placed;  // widget, root
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || textOf(w).trimmed().isEmpty()) continue;
    QWidget* root = drawingRoot(w);
    ++check.texts;
    const QString where = name + ": " + describe(w) + ": ";
    if (const QString why = cutOff(w, root); !why.isEmpty()) check.faults.push_back((where + why).toStdString());
    placed.emplace_back(w, root);
    if (!w->isEnabled()) continue;  // a control that cannot be used need not stand out
    const QRect area = qobject_cast<QGroupBox*>(w) != nullptr ? QRect(rectIn(w, root).topLeft(), QSize(w->width(), 14))
                                                              : rectIn(w, root);
    const QImage& drawing = drawingOf(root);
    const QColor background = mostCommonColour(drawing, scaled(area, pixelRatio(drawing)));
    std::vector<QColor> colours{w->palette().color(w->foregroundRole())};
    if (const auto* label = qobject_cast<const QLabel*>(w);
        label != nullptr && label->text().contains(QStringLiteral("<a "))) {
      // A link by the colour it is drawn in: rich text need not take the label's palette.
      colours = {inkIn(drawing, scaled(area, pixelRatio(drawing)), background)};
    }
    for (const QColor& colour : colours) {
      const double ratio = ReadableColor::contrastRatio(colour, background);
      if (ratio < ReadableColor::kMinimumContrast) {
        check.contrastFaults.push_back(
            (where + QStringLiteral("text %1 on %2: contrast %3")
                         .arg(ReadableColor::composite(colour, background).name(), background.name())
                         .arg(ratio, 0, 'f', 2))
                .toStdString());
      }
    }
  }
  // No two texts on top of each other.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      auto [a, rootA] = placed[i];
      auto [b, rootB] = placed[j];
      if (rootA != rootB || a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      const QRect overlap = rectIn(a, rootA).intersected(rectIn(b, rootB));
      if (overlap.width() > 1 && overlap.height() > 1) {
        check.faults.push_back((name + ": " + describe(a) + " overlaps " + describe(b)).toStdString());
      }
    }
  }
  return check;
}

class PageReadabilityRenderTest : public ControllerTest {
 protected:
  PageReadabilityRenderTest() { qtTestApplication(); }

  /// The application with its controller (the first refresh run) and readings of every kind, so
  /// that the pages show their rows, charts and labels.
  BreltApp& build() {
    app_ = std::make_unique<BreltApp>(services());
    state_ = app_->appState();
    app_->buildScenes(/*showDetailWindow=*/false);
    EXPECT_TRUE(executor_.runUntil([this] { return AppStateTestPeer::startUpTaskFinished(*state_); },
                                   std::chrono::seconds(20)));
    const Date now = executor_.now();
    storeReading(state_->store(), AIProvider::anthropic, "five_hour", 300, 35, 3600, now, "plan-all-models");
    storeReading(state_->store(), AIProvider::anthropic, "seven_day", 10'080, 60, 200'000, now, "plan-all-models");
    storeReading(state_->store(), AIProvider::openai, "five_hour", 300, 80, 7200, now, "codex");
    storeReading(state_->store(), AIProvider::google, "five_hour", 300, 50, 7200, now, "gemini-5h");
    state_->reloadPublishedState();
    // The status line connected: its step then offers the red "Disconnect Status Line".
    state_->isClaudeStatusLineConnected.set(true);
    pump();
    return *app_;
  }

  /// Switches the language and appearance as a person does in the settings.
  void lookLike(AppLanguage language, AppAppearance appearance) {
    state_->setLanguage(language);
    state_->setAppearance(appearance);
    pump();
  }

  void pump() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      executor_.runUntilIdle();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void expectReadable(const PageCheck& check, const QString& name, bool checkContrast = true) {
    EXPECT_GT(check.texts, 3) << name.toStdString() << " shows almost no text";
    for (const std::string& fault : check.faults) ADD_FAILURE() << fault;
    for (const std::string& fault : check.contrastFaults) {
      if (checkContrast) {
        ADD_FAILURE() << fault;
      } else {
        std::cout << "contrast (not checked here): " << fault << std::endl;
      }
    }
  }

  std::unique_ptr<BreltApp> app_;
};

struct Look {
  const char* name;
  AppLanguage language;
  AppAppearance appearance;
};
constexpr Look kLooks[] = {
    {"light-en", AppLanguage::en, AppAppearance::light},
    {"dark-en", AppLanguage::en, AppAppearance::dark},
    {"light-ko", AppLanguage::ko, AppAppearance::light},
    {"dark-ko", AppLanguage::ko, AppAppearance::dark},
};

/// One look a test: every page of one look takes a good part of a test's time limit.
class PageLookTest : public PageReadabilityRenderTest, public ::testing::WithParamInterface<Look> {};

TEST_P(PageLookTest, EveryPageIsReadableAndWholeAtTheDefaultSize) {
  BreltApp& app = build();
  app.openWindow();
  ASSERT_NE(app.detailWindow(), nullptr);
  app.detailWindow()->show();  // at the size it opens with
  pump();
  {
    const Look& look = GetParam();
    // The first page is shown before the look changes and keeps showing: what it set up in the
    // other look must follow.
    lookLike(look.language, look.appearance == AppAppearance::dark ? AppAppearance::light : AppAppearance::dark);
    state_->selectedDetailTab.set(DetailSidebarSelection::forProvider(AIProvider::anthropic));
    pump();
    lookLike(look.language, look.appearance);
    QWidget* window = app.detailWindow();
    ASSERT_NE(window, nullptr);
    const std::pair<const char*, DetailSidebarSelection> pages[] = {
        {"claude", DetailSidebarSelection::forProvider(AIProvider::anthropic)},
        {"dashboard", DetailSidebarSelection::dashboard()},
        {"settings", DetailSidebarSelection::settings()},
        {"chatgpt", DetailSidebarSelection::forProvider(AIProvider::openai)},
        {"gemini", DetailSidebarSelection::forProvider(AIProvider::google)},
        {"diagnostics", DetailSidebarSelection::diagnostics()},
    };
    for (const auto& [page, selection] : pages) {
      state_->selectedDetailTab.set(selection);
      pump();
      const QString name =
          QStringLiteral("%1-%2-%3").arg(screenName(), QString::fromLatin1(look.name), QString::fromLatin1(page));
      expectReadable(checkWindow(window, name, look.appearance == AppAppearance::dark), name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, PageLookTest, ::testing::ValuesIn(kLooks), [](const ::testing::TestParamInfo<Look>& param) {
      return QString::fromLatin1(param.param.name).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
    });

TEST_F(PageReadabilityRenderTest, ThePopoverIsReadableAndWholeInEveryLook) {
  BreltApp& app = build();
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    lookLike(look.language, look.appearance);
    ASSERT_NE(app.menuBarExtra(), nullptr);
    app.menuBarExtra()->showPopover();
    pump();
    QWidget* popup = app.menuBarExtra()->popupWindow();
    ASSERT_NE(popup, nullptr);
    const QString name = QStringLiteral("%1-%2-popover").arg(screenName(), QString::fromLatin1(look.name));
    expectReadable(checkWindow(popup, name, look.appearance == AppAppearance::dark), name);
    app.menuBarExtra()->hidePopover();
    pump();
  }
}

}  // namespace
}  // namespace page_readability_render_test
}  // namespace brelt::testing
