// The general settings' "Checks and Sync" section on its own, in every state its status row can
// show, in English and Korean: each text is whole (no label narrower or shorter than its text),
// the limit checks' rows and the device-sync rows carry their own names, and the drawings are kept
// as PNGs beside the pages' drawings when BRELT_RENDER_DIR is set.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <string>
#include <vector>

#include "app/windows/GeneralSettingsPage.h"
#include "app/windows/qt/SyncSettingsWidget.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/RenderChecks.h"

namespace brelt {
namespace sync_settings_render_test {
namespace {

using namespace brelt::testing;

constexpr double kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

/// Why the label's text does not fit it, or nothing.
std::string cutOff(const QLabel* label) {
  if (label->wordWrap()) {
    if (label->hasHeightForWidth() && label->height() + 1 < label->heightForWidth(label->width())) {
      return "wrapped text taller than the label";
    }
    return {};
  }
  if (label->width() + 1 < label->minimumSizeHint().width()) return "narrower than its text";
  return {};
}

TEST(SyncSettingsRenderTest, EveryStatusIsDrawnWholeInBothLanguages) {
  qtTestApplication();
  struct State {
    const char* name;
    bool on;
    CloudSyncStatus status;
    bool planned;  // the next check is known
  };
  const std::vector<State> states = {
      {"off", false, CloudSyncStatus::disabled(), true},
      {"synced", true, CloudSyncStatus::synced(Date(kNow - 120), 1), true},
      {"syncing", true, CloudSyncStatus::syncing(), false},
      {"failed", true, CloudSyncStatus::failed("could not connect to server: Connection refused"), true},
      // The server's own two lines, as the client library reports a refused connection.
      {"failed-two-lines", true,
       CloudSyncStatus::failed("connection to server on socket \"/run/postgresql/.s.PGSQL.5432\" failed: No such "
                               "file or directory\n\tIs the server running locally and accepting connections on that "
                               "socket?"),
       true},
      {"not-in-this-build", true, CloudSyncStatus::unavailable(CloudSyncAvailability::entitlementMissing()), true},
  };
  for (const auto language : {ResolvedAppLanguage::en, ResolvedAppLanguage::ko}) {
    const std::string lang = language == ResolvedAppLanguage::en ? "en" : "ko";
    for (const State& state : states) {
      const std::string shot = "sync-settings-" + lang + "-" + state.name;
      SCOPED_TRACE(shot);
      auto* picker = new QComboBox();
      picker->addItem(language == ResolvedAppLanguage::en ? "5 min" : "5분");
      SyncSettingsWidget widget(SyncSettingsSection::Actions{}, picker);
      SyncSettingsSection::Input input;
      input.language = language;
      input.now = Date(kNow);
      input.snapshotGeneratedAt = Date(kNow - 60);
      input.timeZone = TimeZone::utc();
      input.iCloudSyncEnabled = state.on;
      input.isSyncingCloud = state.status.kind == CloudSyncStatus::Case::syncing;
      input.cloudSyncStatus = state.status;
      if (state.planned) {
        input.nextRefreshPlan =
            UsageRefreshPlan{Date(kNow + 300), 300, UsageRefreshScheduleReason::adaptiveBackoff(3600)};
      }
      widget.setInput(input, GeneralSettingsPage::sectionHeaders(language).at(3));
      widget.resize(760, widget.heightForWidth(760) > 0 ? widget.heightForWidth(760) : widget.sizeHint().height());
      widget.show();
      QApplication::processEvents();
      keepDrawing(widget.grab().toImage(), QString::fromStdString(shot));

      const SyncSettingsSection::Model m = SyncSettingsSection::model(input);
      QStringList shown;
      for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&widget) || label->text().isEmpty()) continue;
        shown << label->text();
        const std::string why = cutOff(label);
        EXPECT_TRUE(why.empty()) << "\"" << label->text().toStdString() << "\": " << why;
      }
      const QString all = shown.join(QLatin1Char('\n'));
      for (const std::string& text : {m.intervalLabel, m.iCloudTitle, m.statusLabel, m.statusText}) {
        if (!state.on && text == m.statusText) continue;
        EXPECT_TRUE(all.contains(QString::fromStdString(text))) << text << " is not shown";
      }
      if (state.planned) {
        EXPECT_TRUE(all.contains(QString::fromStdString(m.nextSyncLabel))) << m.nextSyncLabel;
      }
    }
  }
}

}  // namespace
}  // namespace sync_settings_render_test
}  // namespace brelt
