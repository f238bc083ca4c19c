/*
 * Checks which notices a finished refresh gives rise to and how the outcome behind them is worked
 * out. Most tests write a failure or a sign-in state straight into the store, then call
 * `finishRefresh` with the current time as the start of the refresh, and look at the notifications
 * the harness recorded. The clock moves only when a test advances it, and that matters because a
 * failure counts only if it is not older than the refresh. Later tests ask `refreshOutcome`
 * directly, or follow a failure event on to the cloud.
 */
#include <gtest/gtest.h>

#include "ControllerHarness.h"
#include "ReadingFixtures.h"
#include "app/controller/RefreshNotifier.h"
#include "support/TempDir.h"

namespace brelt {
namespace refresh_notices_test {
namespace {

using testing::ControllerHarness;

class RefreshNoticesTest : public ::testing::Test {
 protected:
  // These tests finish refreshes themselves: the timer's automatic refreshes, due as the clock
  // moves, would add outcomes of their own.
  RefreshNoticesTest() { h.state->handleWillSleep(); }

  ControllerHarness h;
  AppState& state() { return *h.state; }

  // Stamps the failure with the current time. A `finishRefresh` called before the clock moves
  // starts at that same instant, so the failure counts as its own.
  void fail(AIProvider provider, const std::string& code) {
    ASSERT_TRUE(h.store()
                    .status()
                    .setFailure(ProviderFailureInfo{h.executor.now(), code}, provider, code, h.executor.now())
                    .ok());
  }
  // Takes both steps: the stored failure is cleared and the provider is marked as connected, since
  // an outcome without a failure is decided by the sign-in state.
  void succeed(AIProvider provider) {
    ASSERT_TRUE(h.store().status().setFailure(std::nullopt, provider, std::nullopt, h.executor.now()).ok());
    ASSERT_TRUE(h.store()
                    .status()
                    .setAuthState(ProviderAuthState::connectedSubscription("plus"), provider, h.executor.now())
                    .ok());
  }
  /// One automatic refresh of OpenAI that starts now, a minute after the last one.
  void automaticRefresh() {
    // Nothing new is stored here, so a failure written before the call is 60 seconds older than
    // this refresh and is not taken as its result.
    h.executor.advance(60);
    state().finishRefresh(RefreshTrigger::automatic, {AIProvider::openai}, h.executor.now());
  }
  void setFlag(std::string_view key, bool on) { ASSERT_TRUE(h.defaults.setBoolean(key, on).ok()); }
};

// The steps build on each other and must keep their order: a code stays silent while it repeats, a
// different code is announced, and a success clears the memory, so that `codex_timeout` is
// announced again in the last step.
TEST_F(RefreshNoticesTest, AnAutomaticFailureIsAnnouncedOncePerCode) {
  setFlag("notifySyncFailure", true);
  struct Step {
    const char* name;
    std::optional<std::string> failure;  // none: a successful read
    bool announced;
  };
  // The fourth step has no failure and announces nothing; it is there for its effect on the fifth.
  const Step steps[] = {
      {"first time-out", "codex_timeout", true},
      {"same time-out again", "codex_timeout", false},
      {"another code", "codex_rate_limited", true},
      {"a successful read", std::nullopt, false},
      {"the time-out after the success", "codex_timeout", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Cleared for each step, so that the count below covers this step's refresh alone.
    h.notifications.clear();
    h.executor.advance(60);
    if (step.failure) {
      fail(AIProvider::openai, *step.failure);
    } else {
      succeed(AIProvider::openai);
    }
    state().finishRefresh(RefreshTrigger::automatic, {AIProvider::openai}, h.executor.now());
    // ASSERT, because the block below reads the first request.
    ASSERT_EQ(h.notifications.requests().size(), step.announced ? 1u : 0u);
    if (step.announced) {
      const auto& request = h.notifications.requests()[0];
      // The identifier names the provider and not the failure code, so both codes are announced
      // under the same one.
      EXPECT_EQ(request.identifier, "sync-failure-openai");
      EXPECT_EQ(request.threadIdentifier, "refresh");
      EXPECT_TRUE(request.playsDefaultSound);
      EXPECT_EQ(request.userInfo, RefreshNotifier::userInfo(AIProvider::openai));
      EXPECT_EQ(request.openActionTitle, "Open");
      EXPECT_EQ(request.title,
                RefreshNotificationText::syncFailureMessage(AIProvider::openai, *step.failure, ResolvedAppLanguage::en)
                    .title);
    }
  }
}

// Shows that a failure held back by the schedule is not remembered as announced. If it were, the
// once-per-code rule would silence the same code at 13:00 as well.
TEST_F(RefreshNoticesTest, FailuresOutsideTheAllowedHoursWaitForTheFirstRefreshInsideThem) {
  setFlag("notifySyncFailure", true);
  // Noon is outside 13:00-14:00; 13:00 is inside.
  ASSERT_TRUE(h.store().settings().setNotificationSchedule(true, 780, 840).ok());
  // The schedule is given in minutes after midnight, 780 being 13 * 60 and 840 being 14 * 60, and
  // the harness clock stands at noon.
  fail(AIProvider::openai, "codex_timeout");
  state().finishRefresh(RefreshTrigger::automatic, {AIProvider::openai}, h.executor.now());
  EXPECT_TRUE(h.notifications.requests().empty());

  // 3600 seconds move the clock from 12:00 to exactly 13:00, so the start of the allowed hours
  // counts as inside.
  h.executor.advance(3600);
  // Stored again because the failure from noon would be older than the refresh that starts now.
  fail(AIProvider::openai, "codex_timeout");
  state().finishRefresh(RefreshTrigger::automatic, {AIProvider::openai}, h.executor.now());
  EXPECT_EQ(h.notifications.identifiers(), std::vector<std::string>{"sync-failure-openai"});
}

// Only the failure notice is switched on, so the manual refresh shows nothing itself. It still
// records the code, and the automatic refresh that later meets the same code stays silent.
TEST_F(RefreshNoticesTest, AManualRefreshRemembersItsFailuresEvenWithItsSummaryOff) {
  setFlag("notifySyncFailure", true);
  fail(AIProvider::openai, "codex_timeout");
  state().finishRefresh(RefreshTrigger::manual, {AIProvider::openai}, h.executor.now());
  // A refresh without a fresh failure comes in between and the code is still remembered after it:
  // unlike a successful read, it does not clear the memory.
  automaticRefresh();
  fail(AIProvider::openai, "codex_timeout");
  state().finishRefresh(RefreshTrigger::automatic, {AIProvider::openai}, h.executor.now());
  // Nothing was cleared on the way, so this covers all three refreshes.
  EXPECT_TRUE(h.notifications.requests().empty());
}

// A manual refresh gives one summary whatever its scope. It carries a provider in its user info
// only if the scope holds exactly one, and plays a sound only if a refresh in it failed.
TEST_F(RefreshNoticesTest, TheManualSummaryNamesASingleProviderAndSoundsOnlyOnFailure) {
  setFlag("notifyManualRefresh", true);
  // Outside the allowed hours too: the summary ignores them.
  ASSERT_TRUE(h.store().settings().setNotificationSchedule(true, 780, 840).ok());
  struct Case {
    const char* name;
    std::set<AIProvider> scope;
    bool openaiFails;
    // A default `json::Value` stands for a summary that names no provider.
    json::Value userInfo;
    bool sound;
  };
  const Case cases[] = {
      {"one provider, failed", {AIProvider::openai}, true, RefreshNotifier::userInfo(AIProvider::openai), true},
      {"one provider, fine", {AIProvider::anthropic}, false, RefreshNotifier::userInfo(AIProvider::anthropic), false},
      {"all providers", {AIProvider::openai, AIProvider::anthropic, AIProvider::google}, false, json::Value(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.notifications.clear();
    h.executor.advance(60);
    if (c.openaiFails) {
      fail(AIProvider::openai, "codex_timeout");
    } else {
      // Also runs in the rows that do not have to do with OpenAI alone, and clears the failure
      // which the first row left in the shared store.
      succeed(AIProvider::openai);
    }
    state().finishRefresh(RefreshTrigger::manual, c.scope, h.executor.now());
    // The list must hold exactly one entry, so the row with three providers shows that they share
    // a summary.
    ASSERT_EQ(h.notifications.identifiers(), std::vector<std::string>{"manual-refresh"});
    EXPECT_EQ(h.notifications.requests()[0].userInfo, c.userInfo);
    EXPECT_EQ(h.notifications.requests()[0].playsDefaultSound, c.sound);
  }
}

// A failure at or after the start decides first. Otherwise the sign-in state does: connected gives
// updated, logged out gives skipped, and no state at all gives skipped with another text.
TEST_F(RefreshNoticesTest, OutcomesComeFromThisRefreshsFailureOrTheSignInState) {
  const Date started = h.executor.now();
  struct Case {
    const char* name;
    std::optional<Date> failureAt;
    std::optional<ProviderAuthState> auth;
    RefreshOutcome expected;
  };
  // The first row's failure falls exactly on the start and still counts; one second earlier, as in
  // the second row, it no longer does. The updated outcome has no figure because no reading is
  // stored.
  const Case cases[] = {
      {"failure of this refresh", started, ProviderAuthState::connectedSubscription(),
       RefreshOutcome::failed("x_code")},
      {"older failure, signed in", started.addingTimeInterval(-1), ProviderAuthState::connectedSubscription(),
       RefreshOutcome::updated(std::nullopt)},
      {"older failure, never signed in", started.addingTimeInterval(-1), ProviderAuthState::loggedOut(),
       RefreshOutcome::skipped("Not signed in")},
      {"nothing known yet", std::nullopt, std::nullopt, RefreshOutcome::skipped("Connection not checked yet")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state with Google off, so that the start-up refresh leaves it as this row sets it.
    ControllerHarness local;
    // Noted before the controller is taken down, as the path is needed to write the file in
    // between.
    const Path stateFile = local.store().stateFile().url();
    // Shut down, drained and destroyed before the file is written, so that nothing left over from
    // the first controller writes over the prepared state.
    local.state->shutdown();
    local.executor.runUntilIdle();
    local.state.reset();
    AppPrivateState initial = AppPrivateState::defaultState();
    initial.enabledProviderIDs = std::vector<std::string>{"openai", "anthropic"};
    testing::writeFile(stateFile, json::encode(initial).value());
    local.makeController();
    auto& store = local.store();
    // Rows without a value skip the write, which leaves the store with nothing known about that
    // part.
    if (c.failureAt) {
      ASSERT_TRUE(
          store.status()
              .setFailure(ProviderFailureInfo{*c.failureAt, "x_code"}, AIProvider::google, std::nullopt, started)
              .ok());
    }
    if (c.auth) {
      ASSERT_TRUE(store.status().setAuthState(*c.auth, AIProvider::google, started).ok());
    }
    EXPECT_EQ(local.state->refreshOutcome(AIProvider::google, started, UsageValueBasis::remaining), c.expected);
  }
}

// The tighter window decides: 30 percent left in the five hour window against 80 in the seven day
// one gives 30. In the used basis the same window gives 100 - 30 = 70.
TEST_F(RefreshNoticesTest, ASignedInProviderReportsItsBindingFigureInTheBasis) {
  testing::storeReading(h.store(), AIProvider::anthropic, "five_hour", 300, 30, 3600, h.executor.now());
  testing::storeReading(h.store(), AIProvider::anthropic, "seven_day", 10080, 80, 86400, h.executor.now());
  ASSERT_TRUE(h.store()
                  .status()
                  .setAuthState(ProviderAuthState::connectedSubscription(), AIProvider::anthropic, h.executor.now())
                  .ok());
  // The readings went straight into the store, so its last snapshot is handed to the state by hand
  // before the outcomes are asked for.
  state().snapshot.set(h.store().snapshot().lastSnapshot());
  EXPECT_EQ(state().refreshOutcome(AIProvider::anthropic, h.executor.now(), UsageValueBasis::remaining),
            RefreshOutcome::updated(30));
  EXPECT_EQ(state().refreshOutcome(AIProvider::anthropic, h.executor.now(), UsageValueBasis::used),
            RefreshOutcome::updated(70));
}

// The first half runs with sync off and the second builds a controller with sync on. The local
// notice appears without sync too; only the cloud event depends on it.
TEST_F(RefreshNoticesTest, FailureEventsGoToTheCloudOnlyWithSyncOn) {
  setFlag("notifySyncFailure", true);
  fail(AIProvider::openai, "codex_timeout");
  state().finishRefresh(RefreshTrigger::automatic, {AIProvider::openai}, h.executor.now());
  // Well past the one second after which a pass would run, so an empty cloud here means that none
  // was scheduled.
  h.executor.advance(5);
  EXPECT_EQ(h.notifications.requests().size(), 1u);
  EXPECT_TRUE(h.cloud->alertEvents().empty());
  EXPECT_FALSE(state().lastCloudSyncAt.get().has_value());

  ControllerHarness synced;
  ASSERT_TRUE(synced.defaults.setBoolean("notifySyncFailure", true).ok());
  ASSERT_TRUE(synced.store().settings().setICloudSyncEnabled(true).ok());
  // Made again after the settings are stored, so that this controller starts up with sync already
  // on.
  synced.makeController();
  // Keeps the timer's automatic refreshes out, as the fixture's constructor does for its own
  // harness.
  synced.state->handleWillSleep();
  // Events the start-up refresh queued go with the next pass.
  const std::size_t eventsBefore = synced.cloud->alertEvents().size();
  const Date now = synced.executor.now();
  ASSERT_TRUE(synced.store()
                  .status()
                  .setFailure(ProviderFailureInfo{now, "codex_timeout"}, AIProvider::openai, std::nullopt, now)
                  .ok());
  synced.state->finishRefresh(RefreshTrigger::automatic, {AIProvider::openai}, now);
  synced.executor.advance(0.5);
  EXPECT_EQ(synced.cloud->alertEvents().size(), eventsBefore);  // the pass comes one second later
  // The clock now stands 1.5 seconds after the refresh, past the pass that was due at 1 second.
  // The call below then runs the executor until the events have arrived.
  synced.executor.advance(1);
  synced.executor.runUntil([&] { return synced.cloud->alertEvents().size() > eventsBefore; });
  // The pass also carries what the start-up refresh queued (its CLI was not found): one event for
  // this failure among them.
  const auto& events = synced.cloud->alertEvents();
  ASSERT_GT(events.size(), eventsBefore);
  // Counts by code rather than by total, because events of the start-up refresh may arrive in the
  // same pass.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const SyncAlertEvent& e) { return e.failureCode == "codex_timeout"; }),
            1);
  // Exactly one second after the refresh and not 1.5: the time recorded is the moment the pass
  // ran, not where the clock ended up.
  EXPECT_EQ(synced.state->lastCloudSyncAt.get(), now.addingTimeInterval(1));
}

}  // namespace
}  // namespace refresh_notices_test
}  // namespace brelt
