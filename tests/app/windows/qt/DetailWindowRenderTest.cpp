/*
 * Builds the real Qt widgets without a visible screen, draws them to images and drives them
 * through their buttons, keys and sheets. The window and the pages take their state only through
 * setInput() and report through action callbacks, so the tests play the controller: they record
 * the calls, then publish the next input themselves. Pictures are checked only roughly, by size
 * and number of colours, while texts and call order are checked exactly. The fixture supplies the
 * application, a clock that the tests can move, and the search for widgets by text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>

#include "app/windows/qt/DetailWindowStyle.h"
#include "app/windows/qt/DetailWindowView.h"
#include "app/windows/qt/InstallScriptSheet.h"
#include "app/windows/qt/MenuBarStatusLabelView.h"
#include "app/windows/qt/ProviderPageView.h"
#include "app/windows/qt/StatusLinePreviewSheet.h"
#include "support/qt/QtTestApplication.h"

namespace brelt {
namespace detail_window_render_test {
namespace {

// The value is public so that a test can move time on while a page uses the clock.
class FixedClock final : public Clock {
 public:
  Date value{1'700'000'000};
  [[nodiscard]] Date now() const override { return value; }
};

class WindowsRenderTest : public ::testing::Test {
 protected:
  // Qt reads the platform name when the application object is created, so it has to be set first.
  // The last argument, 0, keeps a value that the environment already holds, which lets a person
  // run the tests on a real display.
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::qtTestApplication();
  }
  // Qt allows one application object per process, so a core one cannot be exchanged here, and
  // creating a widget without a QApplication aborts the program. Skipping in SetUp keeps the test
  // body from running.
  void SetUp() override {
    // Another test of this program may have started a core application without widgets.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) GTEST_SKIP() << "no widget application";
  }

  /// Renders the widget; PNGs go to BRELT_RENDER_DIR when it is set, for a person to look at.
  static QImage render(QWidget& widget, const char* name, bool fitContent = true) {
    // Tests that chose a size themselves pass false; adjustSize() would replace it with the size
    // hint.
    if (fitContent) widget.adjustSize();
    const QImage image = widget.grab().toImage();
    if (const char* dir = std::getenv("BRELT_RENDER_DIR")) image.save(QDir(dir).filePath(QString(name) + ".png"));
    return image;
  }

  // Tells a drawn widget from a blank one: a plain fill gives 1. Only every third pixel in each
  // direction is read, so fine lines may be missed, and the callers ask for no more than a low
  // minimum.
  static int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
  }

  // Returns the first child, at any depth, whose text matches exactly, or null if there is none.
  // The text depends on the language, so the input's language has to fit the text searched for.
  template <class W>
  static W* findByText(QWidget& root, const QString& text) {
    for (W* w : root.findChildren<W*>()) {
      if (w->text() == text) return w;
    }
    return nullptr;
  }

  FixedClock clock;
};

TEST_F(WindowsRenderTest, DetailWindowSidebarSelectsPagesAndShowsTheSheetsItHolds) {
  std::vector<std::string> calls;
  DetailWindowActions actions;
  // The kind is written as its number, directly followed by the provider's id, hence "select
  // 2google" further down.
  actions.setSelectedDetailTab = [&](DetailWindowPage p) {
    calls.push_back("select " + std::to_string(static_cast<int>(p.kind)) + id(p.provider));
  };
  actions.clearActiveStatusLinePreview = [&] { calls.push_back("clearStatusLine"); };
  actions.clearActiveAgyInstallPreview = [&] { calls.push_back("clearInstall"); };
  DetailWindowSheetActions sheetActions;
  sheetActions.confirmStatusLineConnect = [&](StatusLineChangePreview) { calls.push_back("connect"); };
  DetailWindowPages pages;
  pages.dashboard = [] { return new QLabel(QStringLiteral("dashboard page")); };
  pages.provider = [](AIProvider p) { return new QLabel(QString::fromStdString("page of " + id(p))); };

  DetailWindowInput input;
  input.language = ResolvedAppLanguage::en;
  // Only openai is enabled, which is why the Claude row carries "Off".
  input.enabledProviderIDs = std::vector<std::string>{"openai"};
  DetailWindowView window(actions, sheetActions, pages, input);
  window.resize(900, 600);
  EXPECT_GE(window.minimumWidth(), 740);
  EXPECT_GE(window.minimumHeight(), 540);
  EXPECT_EQ(window.sidebar()->count(), 8);
  // The address of the item is the evidence: a rebuilt list would hold new items, even with the
  // same texts.
  QListWidgetItem* const firstRow = window.sidebar()->item(0);
  window.setInput(input);
  EXPECT_EQ(window.sidebar()->item(0), firstRow) << "an update that changes no row keeps the sidebar";
  EXPECT_EQ(window.sidebar()->item(4)->text(), QStringLiteral("Claude  Off"));
  EXPECT_EQ(qobject_cast<QLabel*>(window.currentPage())->text(), QStringLiteral("dashboard page"));
  // The window keeps the 900 × 600 set above, since fitContent is false.
  const QImage image = render(window, "detail-window", false);
  EXPECT_GT(distinctColours(image), 4);

  // A click on a row asks the controller; the page follows once it publishes the selection.
  window.sidebar()->setCurrentRow(5);
  EXPECT_EQ(calls, std::vector<std::string>{"select 2google"});
  // Plays the controller's part: the click only asked for the page, and this published selection
  // is what makes the window show it.
  input.selectedDetailTab = DetailWindowPage::forProvider(AIProvider::google);
  window.setInput(input);
  EXPECT_EQ(qobject_cast<QLabel*>(window.currentPage())->text(), QStringLiteral("page of google"));
  EXPECT_EQ(window.sidebar()->currentRow(), 5);

  // The status-line sheet opens for the controller's item; Apply connects, closes and clears it.
  calls.clear();
  StatusLineChangePreview preview;
  preview.settingsPath = "/home/me/.claude/settings.json";
  preview.beforeSnippet = "{}";
  preview.afterSnippet = "{}";
  input.activeStatusLinePreview = preview;
  window.setInput(input);
  ASSERT_NE(window.statusLineSheet(), nullptr);
  window.statusLineSheet()->pressApplyAndConnect();
  // The order matters: the change is connected before the item is cleared. Both calls and the
  // closing happen within the press, with no event loop in between.
  EXPECT_EQ(calls, (std::vector<std::string>{"connect", "clearStatusLine"}));
  EXPECT_EQ(window.statusLineSheet(), nullptr);

  // The controller dropping its item closes the sheet without clearing again.
  calls.clear();
  // The input still holds the preview that was just applied, because nobody has taken it out.
  // Publishing it again therefore opens a new sheet.
  window.setInput(input);
  ASSERT_NE(window.statusLineSheet(), nullptr);
  // An open sheet follows the language; Return alone does not apply the change.
  input.language = ResolvedAppLanguage::ko;
  window.setInput(input);
  ASSERT_NE(window.statusLineSheet(), nullptr);
  EXPECT_EQ(window.statusLineSheet()->model().language(), ResolvedAppLanguage::ko);
  // A QDialog presses its default button on Return, so this fails as soon as Apply becomes the
  // default. The key is sent straight to the sheet and does not depend on focus.
  QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(window.statusLineSheet(), &returnKey);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "connect"), 0);
  input.language = ResolvedAppLanguage::en;
  calls.clear();
  window.setInput(input);
  ASSERT_NE(window.statusLineSheet(), nullptr);
  // Here the close comes from the controller's side. Reporting it back would clear an item that is
  // already gone, so no call may be recorded.
  input.activeStatusLinePreview.reset();
  window.setInput(input);
  EXPECT_EQ(window.statusLineSheet(), nullptr);
  EXPECT_TRUE(calls.empty());

  // Closing a sheet with the cancel key clears the controller's item too.
  VerifiedInstallScript script;
  script.id = script.sha256Hex = std::string(64, 'b');
  input.activeAgyInstallPreview = script;
  window.setInput(input);
  ASSERT_NE(window.installScriptSheet(), nullptr);
  // reject() is what QDialog runs for the Escape key. Unlike the close before, this one starts
  // with the person, so the controller has to be told.
  window.installScriptSheet()->reject();
  EXPECT_EQ(calls, std::vector<std::string>{"clearInstall"});
  EXPECT_EQ(window.installScriptSheet(), nullptr);
}

TEST_F(WindowsRenderTest, ProviderPageDrawsFrameAndConnectionAndCallsTheController) {
  std::vector<std::string> calls;
  ProviderPageActions actions;
  actions.setProviderEnabled = [&](AIProvider p, bool on) {
    calls.push_back("enable " + id(p) + (on ? " on" : " off"));
  };
  actions.clearStatusBannerMessage = [&] { calls.push_back("clearBanner"); };
  actions.launchClaudeInTerminal = [&] { calls.push_back("terminal"); };
  actions.setExecutablePath = [&](std::optional<std::string> path, AIProvider) {
    calls.push_back("path " + path.value_or(""));
  };
  actions.renameAccount = [&](std::string key, std::string alias) { calls.push_back("rename " + key + " " + alias); };
  actions.refresh = [&](std::set<AIProvider>, bool, RefreshTrigger) { calls.push_back("refresh"); };

  // Passed in as the last of the five sections; the page puts it into its saved readings group,
  // which the parent check below confirms.
  auto* readings = new QLabel(QStringLiteral("saved readings section"));
  ProviderPageView page(AIProvider::anthropic, actions, {nullptr, nullptr, nullptr, nullptr, readings}, clock);
  // Stands in for the file dialog, which would wait for a person. It also checks the prompt and
  // returns a fixed path.
  page.setExecutableChooser([](AIProvider, const std::string& message) -> std::optional<std::string> {
    EXPECT_EQ(message, "Choose the Claude Code executable");
    return "/opt/claude";
  });
  ProviderPageInput input;
  input.language = ResolvedAppLanguage::en;
  // The page's own provider is missing from the list, so the page is in its off state: that brings
  // the off banner, the "Turn On" button and a disabled refresh.
  input.enabledProviderIDs = std::vector<std::string>{"openai"};
  input.statusBannerMessage = "<b>Opened</b> Claude Code in a terminal.";
  input.detectedClaudePath = "/opt/claude";
  input.authStates[AIProvider::anthropic] = ProviderAuthState::connectedSubscription("max");
  page.setInput(input);
  page.resize(720, 1200);
  const QImage image = render(page, "provider-page-claude", false);
  EXPECT_GT(distinctColours(image), 6);

  EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("connectionStatus"))->text(),
            QStringLiteral("Plan connected (max)"));
  EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("offBanner")), nullptr);
  // The label is looked up inside the status banner, so that a "message" label elsewhere on the
  // page cannot be taken for it.
  auto* banner =
      page.findChild<QWidget*>(QStringLiteral("statusBanner"))->findChild<QLabel*>(QStringLiteral("message"));
  EXPECT_EQ(banner->textFormat(), Qt::PlainText) << "outside text is never read as markup";
  EXPECT_EQ(page.findChild<QGroupBox*>(QStringLiteral("savedReadingsGroup"))->title(),
            QStringLiteral("Latest saved limit readings (0)"));
  EXPECT_EQ(readings->parentWidget(), page.findChild<QGroupBox*>(QStringLiteral("savedReadingsGroup")));

  // No new input is published between the clicks, so the page stays off and the banner stays in
  // place until the last one. The path in the third call is the one the chooser returned.
  findByText<QPushButton>(page, QStringLiteral("Turn On"))->click();
  findByText<QPushButton>(page, QStringLiteral("Run in a Terminal"))->click();
  findByText<QPushButton>(page, QStringLiteral("Choose Executable"))->click();
  findByText<QPushButton>(page, QStringLiteral("×"))->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"enable anthropic on", "terminal", "path /opt/claude", "clearBanner"}));

  // Off: the refresh button is disabled; pressing it programmatically asks for nothing.
  calls.clear();
  EXPECT_FALSE(page.findChild<QToolButton*>(QStringLiteral("refresh"))->isEnabled());
  // 100 seconds later than before: the page must take its time from the clock it was given, even
  // though the press starts no refresh.
  clock.value = Date(1'700'000'100);
  page.pressRefresh();
  // Runs queued work first, so that a refresh asked for with a delay would be recorded before the
  // check.
  QApplication::processEvents();
  EXPECT_EQ(page.now(), Date(1'700'000'100));
  EXPECT_TRUE(calls.empty());

  // The rename alert starts from the alias as shown (a default one in the page's language) and
  // saves what was typed.
  page.showRenameAccountAlert();
  // The test puts no account into the input, so the key "anthropic-local-1" and the alias
  // "Personal" are the page's own defaults.
  ASSERT_NE(page.openAlert(), nullptr);
  auto* field = page.openAlert()->findChild<QLineEdit*>(QStringLiteral("alias"));
  EXPECT_EQ(field->text().toStdString(), "Personal");
  field->setText(QStringLiteral("Home"));
  page.openAlert()->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"rename anthropic-local-1 Home"}));
}

// Covers a page that is deleted while its own button click is still running. The click waits in
// the file dialog's event loop; meanwhile the page loses that button and is then replaced. After
// the dialog ends, the code must notice that the page is gone and touch nothing of it.
TEST_F(WindowsRenderTest, SwitchingPagesWhileTheExecutableChooserIsOpenClosesItSafely) {
  std::vector<std::string> calls;
  ProviderPageActions actions;
  actions.setExecutablePath = [&](std::optional<std::string> path, AIProvider) {
    calls.push_back("path " + path.value_or(""));
  };
  ProviderPageInput pageInput;
  pageInput.language = ResolvedAppLanguage::en;
  pageInput.enabledProviderIDs = std::vector<std::string>{"anthropic"};
  // A QPointer turns null when its object is deleted, so the test can ask whether the page still
  // exists without holding a dangling pointer.
  QPointer<ProviderPageView> page;
  DetailWindowPages pages;
  pages.dashboard = [] { return new QLabel(QStringLiteral("dashboard page")); };
  // The window asks for the page when it is built and later deletes it; the test keeps only the
  // QPointer. The page gets its input here, before the window shows it.
  pages.provider = [&](AIProvider p) {
    page = new ProviderPageView(p, actions, {}, clock);
    page->setInput(pageInput);
    return page.data();
  };
  DetailWindowInput input;
  input.language = ResolvedAppLanguage::en;
  input.selectedDetailTab = DetailWindowPage::forProvider(AIProvider::anthropic);
  DetailWindowView window({}, {}, pages, input);
  window.show();
  ASSERT_FALSE(page.isNull());

  // While the real file dialog runs, the page rebuilds (the pressed button goes) and then the
  // controller selects another page.
  QTimer::singleShot(0, &window, [&] {
    if (page) page->setInput(pageInput);
    input.selectedDetailTab = DetailWindowPage::dashboard();
    window.setInput(input);
  });
  // Should the page outlive the loop, the dialog is closed rather than left waiting.
  QTimer::singleShot(3000, &window, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
    }
  });
  QPushButton* choose = findByText<QPushButton>(*page, QStringLiteral("Choose Executable"));
  ASSERT_NE(choose, nullptr);
  // No chooser is set on this page, so the real dialog opens and this call does not return until
  // it has closed.
  choose->click();
  QApplication::processEvents();
  EXPECT_TRUE(page.isNull());
  EXPECT_TRUE(calls.empty()) << "a chooser closed with its page picks nothing";
  EXPECT_EQ(qobject_cast<QLabel*>(window.currentPage())->text(), QStringLiteral("dashboard page"));
}

TEST_F(WindowsRenderTest, TheWindowFitsAPanelThatReservesItsPlaceLaterUntilThePersonSizesIt) {
  DetailWindowInput input;
  input.language = ResolvedAppLanguage::en;
  DetailWindowView window({}, {}, {}, input);
  const QSize minimum = window.minimumSize();
  // Opened on the whole of a 1366 × 768 screen; the panel's strut arrives afterwards.
  const QRect whole(0, 0, 1366, 768);
  // The opening size is 1100 × 720, as 768 - 48 leaves 720 of the default 740. With the panel in
  // place, 737 - 48 gives 689.
  window.refit(whole);
  ASSERT_EQ(window.geometry(), DetailWindowView::openingGeometry(whole, minimum));
  const QRect underPanel(0, 31, 1366, 737);
  window.refit(underPanel);
  EXPECT_EQ(window.geometry(), DetailWindowView::openingGeometry(underPanel, minimum))
      << "it opens as it would have with the panel there";
  // A size the person chose stays theirs.
  window.resize(900, 600);
  // Left to itself the window would go back to 1100 × 720 here. Keeping 900 × 600 shows that a
  // size other than the one refit() set counts as the person's choice.
  window.refit(QRect(0, 0, 1366, 768));
  EXPECT_EQ(window.size(), QSize(900, 600));
}

TEST_F(WindowsRenderTest, SheetsRenderTheirTextsAndKeepTheirWidth) {
  StatusLineChangePreview preview;
  preview.provider = BridgeProvider::antigravity;
  // 300 letters without a space offer no place to break a line, and the 40 line breaks further
  // down make a tall snippet. The sheet is fitted to its content before the width check, so either
  // could stretch it if the width were not fixed.
  preview.settingsPath = std::string(300, 'p');
  preview.hadExistingStatusLine = true;
  preview.existingCommand = "  ~/bin/line.sh  ";
  preview.beforeSnippet = std::string(40, '\n');
  preview.afterSnippet = "{}";
  StatusLinePreviewSheet statusSheet(StatusLinePreviewSheetModel(preview, ResolvedAppLanguage::ko), nullptr);
  const QImage statusImage = render(statusSheet, "status-line-sheet");
  EXPECT_EQ(statusSheet.width(), 640);
  EXPECT_GT(distinctColours(statusImage), 4);
  // The command is shown without the spaces around it.
  EXPECT_EQ(statusSheet.findChild<QLabel*>(QStringLiteral("chainedCommand"))->text(), QStringLiteral("~/bin/line.sh"));

  VerifiedInstallScript script;
  script.sourceURL = "https://example.invalid/" + std::string(200, 'a');
  script.finalURL = script.sourceURL;
  script.data = "#!/bin/sh\n" + std::string(3000, '\n');
  script.scriptText = script.data;
  script.sha256Hex = std::string(64, 'f');
  script.id = script.sha256Hex;
  std::vector<std::string> calls;
  // The first callback clears the controller's item, the second installs. Pressing Install must
  // run only the second, as the last check shows.
  InstallScriptSheet installSheet(
      InstallScriptSheetModel(script, ResolvedAppLanguage::en), [&] { calls.push_back("clear"); },
      [&](VerifiedInstallScript) { calls.push_back("install"); });
  const QImage installImage = render(installSheet, "install-script-sheet");
  EXPECT_EQ(installSheet.width(), 680);
  EXPECT_GT(distinctColours(installImage), 4);
  // open() shows the sheet and returns at once, while exec() would wait for an answer. The sheet
  // has to be visible first, or the check that it has closed would prove nothing.
  installSheet.open();
  installSheet.pressInstall();
  EXPECT_FALSE(installSheet.isVisible());
  EXPECT_EQ(calls, std::vector<std::string>{"install"});
}

TEST_F(WindowsRenderTest, MenuBarLabelAndWindowAppearance) {
  WidgetSnapshotV1 snapshot;
  snapshot.appLanguageID = "en";
  const auto label = MenuBarStatusLabel::make(snapshot, std::string("off"), std::nullopt, true, std::nullopt);
  const auto view = MenuBarStatusLabelView::render(label.rendering(Date(0)), true);
  EXPECT_EQ(view.image.size(), QSize(16, 18));
  EXPECT_EQ(view.accessibleText, QStringLiteral("Brelt"));

  QWidget window;
  // The colour is kept before any change, so that the last check can compare with the true
  // starting point.
  const QColor systemWindow = window.palette().color(QPalette::Window);
  DetailWindowStyle::applyWindowAppearance(&window, AppAppearance::dark);
  EXPECT_EQ(DetailWindowStyle::currentWindowAppearance(&window), WindowAppearanceName::dark);
  // Lightness runs from 0 to 255, so anything below 80 is clearly dark, whatever the exact shade.
  EXPECT_LT(window.palette().color(QPalette::Window).lightness(), 80);
  // Going back to the system look must remove the override, not set a light one: no appearance is
  // reported and the first colour returns.
  DetailWindowStyle::applyWindowAppearance(&window, AppAppearance::system);
  EXPECT_EQ(DetailWindowStyle::currentWindowAppearance(&window), std::nullopt);
  EXPECT_EQ(window.palette().color(QPalette::Window), systemWindow);
}

}  // namespace
}  // namespace detail_window_render_test
}  // namespace brelt
