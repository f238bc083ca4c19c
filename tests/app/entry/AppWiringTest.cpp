/*
 * Checks how controller changes and operations travel through the wiring. Changes are gathered and
 * delivered as one callback on a later turn, a filter decides which observers hear of sync
 * progress, and launched operations run on the executor. The tests therefore act, check that
 * nothing has happened yet where that matters, and then pump.
 */
#include <QWidget>
#include <memory>

#include "EntryTestSupport.h"

namespace brelt::testing {
namespace app_wiring_test {
namespace {

using AppWiringTest = EntryTest;

TEST_F(AppWiringTest, ChangesInOneTurnGiveOneUpdateAndNoneAfterTheOwnerIsGone) {
  AppState& state = startWired();
  auto owner = std::make_unique<QObject>();
  int updates = 0;
  observeChanges(*owner, wiring_, [&] { ++updates; });

  state.statusBannerMessage.set("one");
  state.statusBannerMessage.set("two");
  // A third signal from a different source joins the two value changes, and still only one update
  // comes.
  wiring_.defaultsChanged->notify();
  EXPECT_EQ(updates, 0) << "an update must wait for the values to be stored";
  pump();
  EXPECT_EQ(updates, 1);

  state.statusBannerMessage.set("three");
  // The update for "three" is already pending when the owner goes, so this covers a queued
  // callback and not just later changes.
  owner.reset();
  pump();
  EXPECT_EQ(updates, 1);
}

// A sync pass sets its status, its time and whether it runs several times a pass: only the views
// that show them hear of it, and a change of anything else with them still reaches every view.
TEST_F(AppWiringTest, SyncProgressReachesOnlyTheViewsThatShowIt) {
  AppState& state = startWired();
  struct Row {
    const char* name;
    std::function<void(AppState&)> change;
    bool reachesEveryView;
  };
  // The rows share one controller and run in order, so the two switches are flipped from their
  // current value to be sure of a real change.
  const Row rows[] = {
      {"running", [](AppState& s) { s.isSyncingCloud.set(!s.isSyncingCloud.get()); }, false},
      {"status", [](AppState& s) { s.cloudSyncStatus.set(CloudSyncStatus::syncing()); }, false},
      {"time", [](AppState& s) { s.lastCloudSyncAt.set(Date(1'800'000'000)); }, false},
      {"whole pass",
       [](AppState& s) {
         s.isSyncingCloud.set(true);
         s.cloudSyncStatus.set(CloudSyncStatus::syncing());
         s.lastCloudSyncAt.set(Date(1'800'000'100));
         s.cloudSyncStatus.set(CloudSyncStatus::synced(Date(1'800'000'100)));
         s.isSyncingCloud.set(false);
       },
       false},
      {"with a banner",
       [](AppState& s) {
         s.isSyncingCloud.set(true);
         s.statusBannerMessage.set("synced");
         s.isSyncingCloud.set(false);
       },
       true},
      {"sync switched", [](AppState& s) { s.iCloudSyncEnabled.set(!s.iCloudSyncEnabled.get()); }, true},
      {"whole object", [](AppState& s) { s.announceWillChange(); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new owner for each row ends the previous row's observers, so the counts start from zero.
    QObject owner;
    int elsewhere = 0, syncPage = 0;
    observeChanges(owner, wiring_, [&] { ++elsewhere; });
    observeChanges(
        owner, wiring_, [&] { ++syncPage; }, SyncProgress::shown);
    // The counters are not reset after this, so a callback caused by merely subscribing would fail
    // the row.
    pump();
    row.change(state);
    pump();
    // The whole pass sets five values and must still give exactly one update.
    EXPECT_EQ(syncPage, 1);
    EXPECT_EQ(elsewhere, row.reachesEveryView ? 1 : 0);
  }
}

TEST_F(AppWiringTest, LaunchRunsTheOperationOnTheExecutorAndSkipsAGoneController) {
  startWired();
  bool ran = false;
  wiring_.launch([&](AppState&) -> Task<void> {
    ran = true;
    co_return;
  });
  EXPECT_FALSE(ran) << "never inside the caller";
  pump();
  EXPECT_TRUE(ran);

  // Only the copy loses its controller; the fixture's own wiring keeps working.
  AppWiring orphan = wiring_;
  orphan.appState.reset();
  bool ranOrphan = false;
  orphan.launch([&](AppState&) -> Task<void> {
    ranOrphan = true;
    co_return;
  });
  // Without this turn the check below would hold even for an operation that was merely queued.
  pump();
  EXPECT_FALSE(ranOrphan);
}

}  // namespace
}  // namespace app_wiring_test
}  // namespace brelt::testing
