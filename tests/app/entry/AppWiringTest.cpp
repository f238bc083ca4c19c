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
  wiring_.defaultsChanged->notify();
  EXPECT_EQ(updates, 0) << "an update must wait for the values to be stored";
  pump();
  EXPECT_EQ(updates, 1);

  state.statusBannerMessage.set("three");
  owner.reset();
  pump();
  EXPECT_EQ(updates, 1);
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

  AppWiring orphan = wiring_;
  orphan.appState.reset();
  bool ranOrphan = false;
  orphan.launch([&](AppState&) -> Task<void> {
    ranOrphan = true;
    co_return;
  });
  pump();
  EXPECT_FALSE(ranOrphan);
}

}  // namespace
}  // namespace app_wiring_test
}  // namespace brelt::testing
