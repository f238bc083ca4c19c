/*
 * Drives AppState's refreshes on a virtual clock: how overlapping requests join or wait, which
 * runs the scheduler records, when the next tick is planned, and how sleep, status-line readings
 * and widget requests bear on it. A test starts a controller, starts a request or posts an event,
 * then advances or settles executor_ before it checks the outcome. Changes of refreshingProviders
 * stand for runs: a run of its own makes two, one at its start and one at its end. Tests with a
 * table of cases shut the controller down and release it after each case.
 */
#include "ControllerTestSupport.h"
#include "snapshot/WidgetRefreshTokenStore.h"
#include "support/MachineHome.h"

namespace brelt::testing {
namespace app_state_refresh_test {
namespace {

class RefreshTest : public ControllerTest {
 protected:
  // With a fresh scheduler, lastSignature() is empty until a refresh is recorded, so tests use it
  // as the sign of a recorded run. Only the scheduler is replaced; the plan published by start()
  // stays as it was.
  AppState& running() {
    AppState& state = start();
    // The start-up refresh is recorded; start each test from a scheduler without a record.
    AppStateTestPeer::scheduler(state) = UsageRefreshScheduler(executor_.now(), 1800, 3600, 60, 5);
    return state;
  }
};

TEST_F(RefreshTest, ARequestCoveredByTheRunningRefreshJoinsIt) {
  AppState& state = running();
  installFakeRun(state, executor_, kAllProviders, 10);
  const auto planBefore = state.nextRefreshPlan.get();
  ChangeCounter refreshing(state.refreshingProviders);

  // The running refresh covers all providers, so this one needs no run. It still has to wait for
  // the full 10 s: not done at 5, done at 10.
  Task<void> request = state.refresh({AIProvider::anthropic}, true, RefreshTrigger::manual);
  request.start();
  executor_.advance(5);
  EXPECT_FALSE(request.isDone());
  executor_.advance(5);
  EXPECT_TRUE(request.isDone());
  EXPECT_EQ(refreshing.changes(), 1);  // only the joined run's end: no run of its own
  // A joining request records nothing and does not re-arm.
  EXPECT_FALSE(AppStateTestPeer::scheduler(state).lastSignature());
  EXPECT_EQ(state.nextRefreshPlan.get(), planBefore);
}

TEST_F(RefreshTest, ARequestNotCoveredWaitsAndThenRunsItsOwnRefresh) {
  AppState& state = running();
  // A run for Google alone cannot answer a request for all providers, so the request waits for its
  // end and then starts over with its full scope.
  installFakeRun(state, executor_, {AIProvider::google}, 10);
  ChangeCounter refreshing(state.refreshingProviders);

  Task<void> request = state.refresh(kAllProviders, false, RefreshTrigger::automatic);
  request.start();
  executor_.advance(9);
  EXPECT_FALSE(request.isDone());
  EXPECT_EQ(refreshing.changes(), 0);
  executor_.advance(1);
  EXPECT_TRUE(settleRefreshes());
  EXPECT_TRUE(request.isDone());
  EXPECT_EQ(refreshing.changes(), 1 + 2);  // the fake's end, then a run of its own
  EXPECT_TRUE(state.refreshingProviders.get().empty());
  EXPECT_FALSE(AppStateTestPeer::refreshRun(state));
  EXPECT_TRUE(AppStateTestPeer::scheduler(state).lastSignature());  // every enabled provider: recorded
  ASSERT_TRUE(state.nextRefreshPlan.get());
  EXPECT_EQ(state.nextRefreshPlan.get()->fireDate, executor_.now().addingTimeInterval(300));  // re-armed after it
}

TEST_F(RefreshTest, TwoWaitingRequestsRunOneAfterTheOther) {
  AppState& state = running();
  installFakeRun(state, executor_, {AIProvider::google}, 10);
  ChangeCounter refreshing(state.refreshingProviders);

  Task<void> first = state.refresh(kAllProviders, false, RefreshTrigger::automatic);
  // The second scope lies within the first, but neither is covered by the Google run, so both
  // wait. The total of 1 + 2 + 2 below shows that each then had its own run; had the second joined
  // the first, it would be 1 + 2.
  Task<void> second = state.refresh({AIProvider::anthropic}, false, RefreshTrigger::automatic);
  first.start();
  second.start();
  executor_.advance(10);
  EXPECT_TRUE(executor_.runUntil([&] { return first.isDone() && second.isDone(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(first.isDone());
  EXPECT_TRUE(second.isDone());
  EXPECT_EQ(refreshing.changes(), 1 + 2 + 2);
}

TEST_F(RefreshTest, OnlyManualOrCompleteRefreshesAreRecordedByTheScheduler) {
  struct Case {
    const char* name;
    std::vector<std::string> enabled;
    std::set<AIProvider> scope;
    RefreshTrigger trigger;
    bool recorded;
  };
  // A run is recorded if it is manual or if its scope holds every enabled provider. What counts is
  // the enabled set, not all known providers: Google alone is partial with three enabled and
  // complete when it is the only one.
  const Case cases[] = {
      {"automatic, one of three",
       {"openai", "anthropic", "google"},
       {AIProvider::google},
       RefreshTrigger::automatic,
       false},
      {"manual, one of three", {"openai", "anthropic", "google"}, {AIProvider::google}, RefreshTrigger::manual, true},
      {"automatic, the only enabled one", {"google"}, {AIProvider::google}, RefreshTrigger::automatic, true},
      {"automatic, more than enabled", {"google"}, kAllProviders, RefreshTrigger::automatic, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the state saved by the previous case's controller would carry over into this
    // one.
    std::filesystem::remove(stateFile());
    patchState({{"enabledProviderIDs", c.enabled}});
    AppState& state = running();
    Task<void> request = state.refresh(c.scope, false, c.trigger);
    request.start();
    EXPECT_TRUE(settleRefreshes());
    ASSERT_TRUE(request.isDone());
    EXPECT_EQ(AppStateTestPeer::scheduler(state).lastSignature().has_value(), c.recorded);
    state.shutdown();
    // The reference `state` points into the controller released here and must not be used after
    // this line. Running the executor idle then clears work still queued before the next case
    // begins.
    state_.reset();
    executor_.runUntilIdle();
  }
}

TEST_F(RefreshTest, WidgetsReloadOnlyWhenWhatTheyShowChanged) {
  AppState& state = running();
  // Forgets the reloads asked for during start-up, so that the counts below start at zero.
  widgets_.reloadedKinds.clear();

  state.reloadWidgetIfNeeded(false);
  EXPECT_TRUE(widgets_.reloadedKinds.empty());  // same content as at start-up
  // The argument true asks for a reload even though the content is the same.
  state.reloadWidgetIfNeeded(true);
  EXPECT_EQ(widgets_.reloadedKinds.size(), 1u);

  ASSERT_TRUE(state.store().settings().setAntigravityDisplayGroups(MenuBarAntigravityGroups::claudeGPT).ok());
  ASSERT_TRUE(state.store().publishSnapshot(executor_.now()).ok());
  state.reloadWidgetIfNeeded(false);
  state.reloadWidgetIfNeeded(false);
  // One entry is from the forced call and one from the first unforced call after the setting
  // changed; the second unforced call finds nothing new and adds none.
  EXPECT_EQ(widgets_.reloadedKinds, (std::vector<std::string>{"OrvumLargeWidget", "OrvumLargeWidget"}));
  // Two runs in a row with nothing new ask nothing more.
  Task<void> first = state.refresh(kAllProviders, true, RefreshTrigger::manual);
  first.start();
  Task<void> second = state.refresh(kAllProviders, true, RefreshTrigger::manual);
  second.start();
  executor_.runUntilIdle();
  EXPECT_EQ(widgets_.reloadedKinds.size(), 2u);
}

TEST_F(RefreshTest, TheBaseIntervalComesFromTheStoredMinutes) {
  struct Case {
    const char* name;
    std::optional<int> minutes;
    double delay;
  };
  // Minutes become seconds: 1 gives 60 and 60 gives 3600. A stored 7 is not one of the offered
  // values and falls back to the same 300 s as an absent one.
  const Case cases[] = {{"absent", std::nullopt, 300}, {"one", 1, 60}, {"an hour", 60, 3600}, {"not offered", 7, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(stateFile());
    patchState(c.minutes ? json::Value{{"refreshIntervalMinutes", *c.minutes}} : json::Value::object());
    AppState& state = create();
    ASSERT_TRUE(state.nextRefreshPlan.get());
    EXPECT_EQ(state.nextRefreshPlan.get()->delay, c.delay);
    state.shutdown();
    state_.reset();
    executor_.runUntilIdle();
  }
}

TEST_F(RefreshTest, TheTimerTickRefreshesAndArmsTheNextTick) {
  AppState& state = running();
  RunCounter runs(state);
  const Date firstFire = state.nextRefreshPlan.get()->fireDate;
  executor_.advanceTo(firstFire.addingTimeInterval(15));  // within the timer's tolerance
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(runs.runs(), 1);
  ASSERT_TRUE(state.nextRefreshPlan.get());
  // A later fire date shows that the run planned the next tick instead of leaving the spent one in
  // place.
  EXPECT_GT(state.nextRefreshPlan.get()->fireDate, firstFire);
  EXPECT_TRUE(AppStateTestPeer::timer(state).scheduled());
}

TEST_F(RefreshTest, ATickThatJoinsARunningRefreshArmsTheTimerItself) {
  AppState& state = running();
  installFakeRun(state, executor_, kAllProviders, 10);
  // A request that joins a running refresh does not re-arm the timer. The tick has already used up
  // its own firing, so it has to plan the next one itself, or automatic refreshes would stop here.
  Task<void> tick = state.handleRefreshTimerTick();
  tick.start();
  executor_.advance(10);
  ASSERT_TRUE(tick.isDone());
  ASSERT_TRUE(state.nextRefreshPlan.get());
  EXPECT_EQ(state.nextRefreshPlan.get()->fireDate, executor_.now().addingTimeInterval(300));
}

TEST_F(RefreshTest, SleepStopsTheTimerAndWakeStartsAFreshHold) {
  AppState& state = running();
  // Hours without change: the scheduler has counted unchanged cycles.
  for (int i = 0; i < 3; ++i) {
    // The records are dated one, two and three hours ahead, beyond the 1800 s hold, while the
    // clock itself stays put. The same snapshot each time makes the later records count as
    // unchanged.
    AppStateTestPeer::scheduler(state).recordRefresh(state.store().snapshot().lastSnapshot(), false,
                                                     executor_.now().addingTimeInterval(3600 * (i + 1)));
  }
  // Without a count above zero here, the zero expected after waking would prove nothing.
  ASSERT_GT(AppStateTestPeer::scheduler(state).unchangedCycles(), 0);

  workspace_.postWillSleep();
  EXPECT_FALSE(state.nextRefreshPlan.get());
  EXPECT_FALSE(AppStateTestPeer::timer(state).scheduled());

  executor_.advance(7200);
  EXPECT_FALSE(state.nextRefreshPlan.get());  // published again only after waking
  RunCounter runs(state);
  // Taken before the wake is posted, because the new hold runs from the moment of waking and not
  // from the end of the refresh that follows.
  const Date wokeAt = executor_.now();
  workspace_.postDidWake();
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(AppStateTestPeer::scheduler(state).unchangedCycles(), 0);
  EXPECT_EQ(AppStateTestPeer::scheduler(state).activeUntil(), wokeAt.addingTimeInterval(1800));
  EXPECT_TRUE(state.nextRefreshPlan.get());
  EXPECT_EQ(runs.runs(), 1);
}

TEST_F(RefreshTest, StatusLineReadingsBringARefreshForwardButNeverPutItOff) {
  struct Case {
    const char* name;
    /// Unchanged refreshes were counted with the back-off on: the plan lies beyond the interval.
    bool backedOff;
  };
  const Case cases[] = {{"a regular plan", false}, {"a backed-off plan", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(stateFile());
    AppPrivateState stored = AppPrivateState::defaultState();
    AccountProfile claude;
    claude.accountKey = "anthropic-a";
    claude.provider = AIProvider::anthropic;
    claude.alias = "Claude";
    claude.externalFingerprint = "hmac-v1:a";
    stored.accounts = {claude};
    stored.activeAccountKeys = {{"anthropic", claude.accountKey}};
    stored.adaptiveRefreshBackoffEnabled = c.backedOff;
    writeFile(stateFile(), json::encode(stored).value());
    AppState& state = running();
    if (c.backedOff) {
      // Refreshes without change since the hold ended an hour ago: the plan is eased.
      const Date now = executor_.now();
      auto& scheduler = AppStateTestPeer::scheduler(state);
      // Starting two hours back puts the records at 60, 20 and 10 minutes ago behind the 30-minute
      // hold, so they can count as unchanged cycles.
      scheduler = UsageRefreshScheduler(now.addingTimeInterval(-7200), 1800, 3600, 60, 5);
      for (const double ago : {3600, 1200, 600}) {
        scheduler.recordRefresh(state.store().snapshot().lastSnapshot(), false, now.addingTimeInterval(-ago));
      }
      // Changing the scheduler does not alter the published plan; this call works out a new one
      // from the counted cycles. The check after it makes sure the plan really is longer than the
      // regular 300 s.
      state.rescheduleRefresh(now);
      ASSERT_GT(state.nextRefreshPlan.get()->delay, 300);
    }
    // A reading of an active Claude Code session every 20 s: the first may bring a backed-off
    // refresh forward to one interval from then, none moves it later.
    RunCounter runs(state);
    std::optional<Date> planned = state.nextRefreshPlan.get()->fireDate;
    // Sixty steps of 20 s span 1200 s, well over one 300 s interval. If each reading planned the
    // refresh 300 s ahead again, it would never come due and the run count after the loop would be
    // 0.
    for (int reading = 0; reading < 60; ++reading) {
      executor_.advance(20);
      ASSERT_TRUE(settleRefreshes());
      // Leaves before another reading is dropped, so `planned` keeps the fire date that this run
      // was due at.
      if (runs.runs() > 0) break;
      // The remaining value falls by one with each reading, so no reading repeats the one before.
      dropIntoInbox(claudeFiveHourReading("hmac-v1:a", std::nullopt, 90 - reading, executor_.now(),
                                          executor_.now().addingTimeInterval(3600)),
                    support());
      state.drainInbox(SnapshotWrite::atOnce);
      ASSERT_TRUE(state.nextRefreshPlan.get());
      const Date fireDate = state.nextRefreshPlan.get()->fireDate;
      // Two limits hold after every reading: the date is no later than the previous plan, and no
      // more than one interval away. The second is what pulls in a backed-off plan at the first
      // reading.
      EXPECT_LE(fireDate, *planned) << "reading " << reading;
      EXPECT_LE(fireDate, executor_.now().addingTimeInterval(300)) << "reading " << reading;
      planned = fireDate;
    }
    // The refresh ran at its planned time, within the timer's tolerance.
    EXPECT_EQ(runs.runs(), 1);
    // The timer may be 15 s late, and the clock moves in steps of 20 s, so the run can be noticed
    // up to 35 s after its planned time.
    EXPECT_LE(executor_.now(), planned->addingTimeInterval(15 + 20));
    state.shutdown();
    state_.reset();
    executor_.runUntilIdle();
  }
}

class RefreshRequestTest : public RefreshTest {
 protected:
  // Puts a token, dated by the virtual clock, into the group folder. A failed ASSERT leaves only
  // this helper, not the calling test.
  void issueToken() { ASSERT_TRUE(WidgetRefreshTokenStore::issueToken(group(), executor_.now()).ok()); }
};

TEST_F(RefreshRequestTest, TheGateAdmitsOneRequestPerTokenAndCooldown) {
  AppState& state = running();
  RunCounter runs(state);

  widgets_.postRefreshRequest();  // no token yet: refused
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(runs.runs(), 0);

  issueToken();
  widgets_.postRefreshRequest();
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(runs.runs(), 1);
  EXPECT_TRUE(AppStateTestPeer::scheduler(state).lastSignature());  // a manual refresh

  executor_.advance(5);
  issueToken();
  widgets_.postRefreshRequest();  // within 15 s of the last: refused
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(runs.runs(), 1);

  // Now 5 + 11 = 16 s have passed since the accepted request, just over the 15 s. This passes only
  // if the refused request neither restarted the cooldown nor used up the token, which is 11 s old
  // here.
  executor_.advance(11);
  widgets_.postRefreshRequest();  // the token of the refused request is still fresh
  EXPECT_TRUE(settleRefreshes());
  EXPECT_EQ(runs.runs(), 2);
}

}  // namespace
}  // namespace app_state_refresh_test
}  // namespace brelt::testing
