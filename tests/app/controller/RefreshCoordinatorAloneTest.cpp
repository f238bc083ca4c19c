// The refresh coordinator built on its own: its reads, detections, notices and sync pass are
// stand-ins that record their calls, over a real store and a publisher that counts its rounds.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ReadingFixtures.h"
#include "app/controller/RefreshCoordinator.h"
#include "app/controller/StatePublisher.h"
#include "base/AccountHasher.h"
#include "core/engine/RefreshOutcome.h"
#include "support/MachineHome.h"
#include "support/controller/FakeControllerContext.h"

namespace brelt::testing {
namespace refresh_coordinator_alone_test {
namespace {

constexpr Date kAloneStart{1'767'614'400};
constexpr std::string_view kEmail = "person@example.com";

// Each link appends what it was asked to do to a plain list, and a test compares the whole list
// with what it expects, so a missing, extra or reordered call fails. Work moves only when the test
// executor is driven.
class RefreshCoordinatorAloneTest : public ::testing::Test {
 protected:
  RefreshCoordinatorAloneTest() {
    // The links capture `this` and write into the lists below, so the coordinator must not outlive
    // the fixture's other members. The services are left empty.
    coordinator = std::make_unique<RefreshCoordinator>(
        *context, publisher, RefreshCoordinator::Services{},
        RefreshCoordinator::Links{
            .readCLIUsage = [this](BridgeProvider cli, std::stop_token) -> Task<void> {
              // The name goes into the list before the reading is stored, so the list shows the
              // order in which reads started.
              calls.push_back(cli == BridgeProvider::claude ? "claude" : "antigravity");
              storeInRun(cli == BridgeProvider::claude ? AIProvider::anthropic : AIProvider::google);
              co_return;
            },
            .readCodex = [this](CodexCache cache, std::stop_token) -> Task<void> {
              calls.push_back(cache == CodexCache::bypassed ? "codex, past the cache" : "codex");
              storeInRun(AIProvider::openai);
              // Taken after this read has stored its reading, so a round published by that write
              // would already be counted. Only the Codex read sets it.
              roundsDuringRun = rounds;
              co_return;
            },
            .checkGoogleSignIn =
                [this](SnapshotWrite write) {
                  // The write mode is part of the recorded text, so one comparison checks both
                  // that the check ran and which mode it was handed.
                  calls.push_back(write == SnapshotWrite::atOnce ? "google check, written at once"
                                                                 : "google check, with the run");
                },
            .detectStatusLines = [this] { calls.push_back("detect status lines"); },
            .detectEnvironment = [this] { calls.push_back("detect environment"); },
            .finishRefresh = [this](RefreshTrigger, std::set<AIProvider> scope, Date) { finished.push_back(scope); },
            .evaluateUsageAlerts = [this](Date) { calls.push_back("alerts"); },
            .scheduleCloudSync = [this](double after) { syncPasses.push_back(after); },
        });
  }
  ~RefreshCoordinatorAloneTest() override {
    // Stop comes first, then the executor is drained, so that work still queued runs out while the
    // lists the links write to exist.
    coordinator->stop();
    context->testExecutor().runUntilIdle();
  }

  /// A reading stored as a read of a run stores it: its batch leaves the snapshot file to the run.
  void storeInRun(AIProvider provider) {
    // The figures are fixed, 40 percent left of a 300 minute window that resets in an hour,
    // because these tests count rounds and do not look at the value.
    UsageStore& store = context->store();
    (void)store.performBatch(context->currentDate(), false, [&]() -> Result<Ok, UsageStoreError> {
      (void)storeReading(store, provider, "five_hour", 300, 40, 3600, context->currentDate());
      // The batch itself reports success in each case; a failed ingest shows up through the
      // expectation inside `storeReading`.
      return Ok{};
    });
  }

  // Drives the task until the executor has nothing left to run. False means that the task was
  // still waiting then, so callers assert on the result.
  bool run(Task<void> task) {
    // The flag is shared with the coroutine, so it stays valid if the task is still suspended when
    // this function returns.
    auto done = std::make_shared<bool>(false);
    // The task and the flag are passed as parameters, which a coroutine keeps in its frame.
    // Captures would belong to the temporary lambda, which is gone after this statement.
    auto runner = [](Task<void> t, std::shared_ptr<bool> flag) -> Task<void> {
      co_await std::move(t);
      *flag = true;
    }(std::move(task), done);
    runner.start();
    context->testExecutor().runUntilIdle();
    return *done;
  }

  // Declaration order matters: the publisher is built from the context's store, and the
  // coordinator, declared last, is destroyed before all that it refers to.
  std::shared_ptr<FakeControllerContext> context = FakeControllerContext::make(kAloneStart);
  int rounds = 0;
  // -1 means that no Codex read took place, which keeps that case apart from a read that saw 0
  // rounds.
  int roundsDuringRun = -1;
  // Only the step that publishes values is filled in, so `rounds` rises by one for each time the
  // publisher runs it.
  StatePublisher publisher{
      context->store(),
      StatePublisher::Steps{
          .publishValues = [this] { ++rounds; }, .reloadWidgets = {}, .replanRefresh = {}, .noteSyncChange = {}}};
  std::vector<std::string> calls;
  std::vector<std::set<AIProvider>> finished;
  std::vector<double> syncPasses;
  std::unique_ptr<RefreshCoordinator> coordinator;
};

// The scope decides which reads run, and status line detection comes before them. With all three
// in scope the order is Claude, Antigravity, Codex, whatever order the set was written in. Only
// the forced case asks for Codex past the cache.
TEST_F(RefreshCoordinatorAloneTest, ARunReadsItsScopeOnlyAndPublishesOnceAtItsEnd) {
  struct Case {
    const char* name;
    std::set<AIProvider> scope;
    bool force;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"Claude and OpenAI, forced",
       {AIProvider::anthropic, AIProvider::openai},
       true,
       {"detect status lines", "claude", "codex, past the cache"}},
      {"Google alone", {AIProvider::google}, false, {"detect status lines", "antigravity"}},
      {"every provider",
       {AIProvider::openai, AIProvider::anthropic, AIProvider::google},
       false,
       {"detect status lines", "claude", "antigravity", "codex"}},
  };
  // The cases share one fixture, so whatever the links recorded is cleared before each run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    finished.clear();
    syncPasses.clear();
    rounds = 0;
    roundsDuringRun = -1;
    ASSERT_TRUE(run(coordinator->refresh(c.scope, c.force, RefreshTrigger::manual)));
    EXPECT_EQ(calls, c.calls);
    // Each read stored a reading in a batch of its own; none of them published.
    if (c.scope.contains(AIProvider::openai)) {
      // Skipped for the Google case, where no Codex read happens and the count stays at -1.
      EXPECT_EQ(roundsDuringRun, 0);
    }
    // The number of reads makes no difference: three stored readings still give one round, as one
    // does.
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(finished, std::vector<std::set<AIProvider>>{c.scope});
    EXPECT_EQ(syncPasses, std::vector<double>{3.0});
    // Once the run is over no provider may still be marked as refreshing.
    EXPECT_TRUE(context->published().refreshingProviders.get().empty());
  }
}

// Drains the inbox directly, without a run around it, once for each choice of snapshot write.
TEST_F(RefreshCoordinatorAloneTest, AStatusLineReadingIsTakenInWithOneRoundAndItsFollowUpsAsAsked) {
  UsageStore& store = context->store();
  const Path appSupport = store.appSupportDirectory();
  auto added = store.accounts().addAccount(AIProvider::anthropic, "Work", context->currentDate());
  ASSERT_TRUE(added.ok());
  // The account gets a fingerprint made from the same address and directory as the reading dropped
  // in below, which is what lets the two be matched.
  ASSERT_TRUE(store.accounts().updateAccountIdentity(added->accountKey,
                                                     AccountHasher::fingerprint("anthropic", kEmail, appSupport), "pro",
                                                     std::nullopt, context->currentDate()));
  struct Case {
    const char* name;
    SnapshotWrite write;
    std::vector<std::string> calls;
  };
  // Only the drain that writes at once goes on to evaluate the alerts; the one that belongs to a
  // run leaves them out.
  const Case cases[] = {
      {"the inbox watch", SnapshotWrite::atOnce, {"google check, written at once", "alerts"}},
      {"a run's first drain", SnapshotWrite::withRun, {"google check, with the run"}},
  };
  // Goes 40, 35, 30: each case expects a value of its own, so the second cannot pass on what the
  // first one stored.
  double remaining = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    rounds = 0;
    const Date now = context->currentDate();
    remaining -= 5;
    dropIntoInbox(claudeStatusLineReading(kEmail, appSupport, remaining, now, now.addingTimeInterval(3600)),
                  appSupport);
    coordinator->drainInbox(c.write);
    // The Google check runs inside the drain's batch, with the drain's own choice of snapshot write.
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(rounds, 1);
    // Still one observation after the second case: a newer reading of the same window takes the
    // place of the old one. ASSERT guards the `front()` calls that follow.
    ASSERT_EQ(store.state().observations.size(), 1u);
    ASSERT_TRUE(store.state().observations.front().remaining);
    EXPECT_EQ(store.state().observations.front().remaining->value, remaining);
  }
}

}  // namespace
}  // namespace refresh_coordinator_alone_test
}  // namespace brelt::testing
