/*
 * Checks the glue behind the diagnostics page: the input read from the controller and its store,
 * the actions behind the widget buttons, and the page built over both. A test starts a wired
 * controller, makes a change through the store, the controller or an action, and compares the
 * binding's answer with the same value read directly. Time comes from the virtual clock, so
 * instants compare exactly.
 */
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <string>

#include "EntryTestSupport.h"
#include "app/entry/DiagnosticsBinding.h"
#include "app/windows/qt/DiagnosticsPageWidget.h"

namespace brelt::testing {
namespace diagnostics_binding_test {
namespace {

class DiagnosticsBindingTest : public EntryTest {
 protected:
  void logDiagnostic(AppState& state, std::optional<AIProvider> provider, const std::string& code) {
    ASSERT_TRUE(state.store().status().recordDiagnostic(provider, code, executor_.now()).ok());
    // The row went straight into the store, past the controller, so the published state is loaded
    // again before a page that follows the controller can show it.
    state.reloadPublishedState();
  }

  static bool showsText(const QWidget& page, const std::string& text) {
    for (const QLabel* label : page.findChildren<QLabel*>()) {
      if (label->text().toStdString() == text) return true;
    }
    return false;
  }
};

TEST_F(DiagnosticsBindingTest, InputCarriesTheControllerAndTheStore) {
  AppState& state = startWired();
  state.setLanguage(AppLanguage::en);
  logDiagnostic(state, AIProvider::anthropic, "older_code");
  // A minute of virtual time separates the two rows, so that newest first has one possible answer.
  executor_.advance(60);
  logDiagnostic(state, std::nullopt, "newer_code");

  const DiagnosticsPage::Input input = diagnosticsInput(state, executor_.now());
  EXPECT_EQ(input.language, ResolvedAppLanguage::en);
  EXPECT_EQ(input.appSupportDirectory, support());
  EXPECT_EQ(input.lastAppGroupWriteError, state.store().snapshot().lastAppGroupWriteError());
  EXPECT_EQ(input.snapshotGeneratedAt, state.snapshot.get().generatedAt);
  EXPECT_EQ(input.isCloudKitProvisioned, state.isCloudKitProvisioned());
  EXPECT_EQ(input.cloudSyncStatus.kind, state.cloudSyncStatus.get().kind);
  EXPECT_EQ(input.cloudSyncKeyID, state.cloudSyncKeyID());
  EXPECT_TRUE(startsWith(input.cloudSyncDeviceID, "brelt-")) << input.cloudSyncDeviceID;
  EXPECT_EQ(input.lastCloudSyncAt, state.lastCloudSyncAt.get());
  // Stops here if rows are missing, since the indexed reads below would go past the end.
  ASSERT_GE(input.diagnosticLogs.size(), 2U);
  EXPECT_EQ(input.diagnosticLogs[0].code, "newer_code") << "newest first";
  EXPECT_EQ(input.diagnosticLogs[1].code, "older_code");
  EXPECT_EQ(input.now, executor_.now());
}

TEST_F(DiagnosticsBindingTest, TheWidgetButtonsReachTheControllersWidgetCentre) {
  AppState& state = startWired();
  state.setLanguage(AppLanguage::en);
  const DiagnosticsPage::Actions actions = diagnosticsActions(wiring_);
  const Path snapshotFile = support() / "snapshot-v1.json";
  ASSERT_TRUE(std::filesystem::exists(snapshotFile));

  // Taken as a baseline, because starting the controller may already have reloaded some kinds.
  const auto kindsBefore = widgets_.reloadedKinds.size();
  const auto writtenBefore = std::filesystem::last_write_time(snapshotFile);
  actions.reloadAllTimelines();
  EXPECT_EQ(widgets_.reloadedKinds.size(), kindsBefore + 1);
  EXPECT_EQ(std::filesystem::last_write_time(snapshotFile), writtenBefore) << "the file is left as it is";
  EXPECT_FALSE(state.statusBannerMessage.get());

  actions.forceSyncSnapshotToWidget();
  // A total, not a difference: it also shows that reloadAllTimelines() above was not counted as a
  // reload of all, though it added an entry to reloadedKinds.
  EXPECT_EQ(widgets_.reloadAllCount, 1);
  EXPECT_EQ(state.statusBannerMessage.get(), "Synced the current usage to the widget storage.");
  EXPECT_EQ(actions.lastAppGroupWriteError(), state.store().snapshot().lastAppGroupWriteError());
  EXPECT_EQ(actions.currentTime(), executor_.now());

  const DiagnosticsPage::Locations locations = actions.locate();
  EXPECT_EQ(locations.bridgeURL, state.bridgeHelperExecutableURL());
  EXPECT_EQ(locations.appGroupId, DiagnosticsPage::appGroupLocations(BundleInfo::main()).appGroupId);
}

TEST_F(DiagnosticsBindingTest, ThePageFollowsTheLogAndShowsItsButtonsResult) {
  AppState& state = startWired();
  state.setLanguage(AppLanguage::en);
  std::unique_ptr<DiagnosticsPageWidget> page(makeDiagnosticsPage(wiring_));
  EXPECT_EQ(page->title(), "Diagnostics · Storage");
  // Absent at first, so that the row found after pump() must have come through the page's update
  // and not from its construction.
  EXPECT_FALSE(showsText(*page, "fresh_code"));
  logDiagnostic(state, AIProvider::google, "fresh_code");
  pump();
  EXPECT_TRUE(showsText(*page, "fresh_code"));

  page->findChild<QPushButton*>("forceWidgetSync")->click();
  // click() runs the handler before it returns, so the result is read without pump(); the check
  // also guards the dereference below.
  ASSERT_TRUE(page->widgetActionResult());
  EXPECT_NE(page->widgetActionResult()->find("Rewrote the snapshot"), std::string::npos) << *page->widgetActionResult();
}

TEST_F(DiagnosticsBindingTest, ActionsDoNothingOnceTheControllerIsGone) {
  AppState& state = startWired();
  // The copy loses its controller while the fixture keeps the real one running, so the counters
  // and the banner can show that nothing reached it.
  AppWiring orphan = wiring_;
  orphan.appState.reset();
  const DiagnosticsPage::Actions actions = diagnosticsActions(orphan);
  const int reloadsBefore = widgets_.reloadAllCount;
  const auto kindsBefore = widgets_.reloadedKinds.size();
  actions.forceSyncSnapshotToWidget();
  actions.reloadAllTimelines();
  EXPECT_FALSE(actions.lastAppGroupWriteError());
  EXPECT_FALSE(actions.locate().bridgeURL);
  EXPECT_EQ(widgets_.reloadAllCount, reloadsBefore);
  EXPECT_EQ(widgets_.reloadedKinds.size(), kindsBefore);
  EXPECT_FALSE(state.statusBannerMessage.get());
}

}  // namespace
}  // namespace diagnostics_binding_test
}  // namespace brelt::testing
