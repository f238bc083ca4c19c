// The one publisher on its own, over a real store in a private folder: what the store announces
// and when, and what the publisher makes of it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ReadingFixtures.h"
#include "app/controller/StatePublisher.h"
#include "base/FileManager.h"
#include "core/store/UsageStore.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace brelt::testing {
namespace state_publisher_test {
namespace {

constexpr Date kPublisherStart{1'767'614'400};

class StatePublisherTest : public ::testing::Test {
 protected:
  StatePublisherTest()
      : store(home.home() / "support", home.home() / "group", std::nullopt, FileManager::defaultManager(),
              kPublisherStart, clock),
        publisher(store, StatePublisher::Steps{
                             .publishValues = [this] { record("values"); },
                             .reloadWidgets = [this] { record("widgets"); },
                             .replanRefresh = [this] { record("plan"); },
                             .noteSyncChange = [this] { record("sync"); },
                         }) {}

  /// Each step, with what the widget snapshot in memory showed of the Claude readings then.
  void record(const std::string& step) {
    steps.push_back(step);
    if (step == "values") shownReadings.push_back(claudeRows());
  }
  [[nodiscard]] std::size_t claudeRows() const {
    std::size_t rows = 0;
    for (const auto& section : store.snapshot().lastSnapshot().providers) {
      if (section.provider == AIProvider::anthropic) rows += section.rows.size();
    }
    return rows;
  }
  [[nodiscard]] int rounds() const {
    int n = 0;
    for (const auto& step : steps) n += step == "values" ? 1 : 0;
    return n;
  }
  void storeClaudeReading(const std::string& window) {
    // A bucket of its own: one more row in the snapshot.
    (void)storeReading(store, AIProvider::anthropic, "five_hour", 300, 40, 3600, clock.now(), window);
  }

  ScopedHome home;
  TestExecutor clock{kPublisherStart};
  UsageStore store;
  StatePublisher publisher;
  std::vector<std::string> steps;
  std::vector<std::size_t> shownReadings;
};

TEST_F(StatePublisherTest, AnOperationThatWritesAndPublishesIsPublishedOnceWithEveryStepInOrder) {
  const std::size_t before = claudeRows();
  storeClaudeReading("five_hour");  // persists the state, then writes the snapshot
  EXPECT_EQ(steps, (std::vector<std::string>{"values", "widgets", "plan", "sync"}));
  // The announcement comes once the snapshot holds the reading, not after the state write alone.
  EXPECT_EQ(shownReadings, std::vector<std::size_t>{before + 1});
}

TEST_F(StatePublisherTest, ABatchIsPublishedOnceAtItsOutermostEndWithItsWholeSnapshot) {
  struct Case {
    const char* name;
    bool outerWritesSnapshot;
    bool innerWritesSnapshot;
  };
  for (const Case c : {Case{"both write", true, true}, Case{"the nested batch defers the write", true, false},
                       Case{"the outer batch defers the write", false, true}}) {
    SCOPED_TRACE(c.name);
    steps.clear();
    shownReadings.clear();
    const std::size_t before = claudeRows();
    (void)store.performBatch(clock.now(), c.outerWritesSnapshot, [&]() -> Result<Ok, UsageStoreError> {
      storeClaudeReading(std::string("outer-") + c.name);
      (void)store.performBatch(clock.now(), c.innerWritesSnapshot, [&]() -> Result<Ok, UsageStoreError> {
        storeClaudeReading(std::string("inner-") + c.name);
        (void)store.accounts().addAccount(AIProvider::openai, "", clock.now());
        return Ok{};
      });
      // The nested batch has ended: nothing may be published before the outer one ends.
      EXPECT_EQ(rounds(), 0);
      (void)store.status().setFailure(ProviderFailureInfo{clock.now(), "x"}, AIProvider::google, std::string("x"),
                                      clock.now());
      return Ok{};
    });
    EXPECT_EQ(rounds(), 1);
    // Both readings are in the snapshot the one round saw.
    EXPECT_EQ(shownReadings, std::vector<std::size_t>{before + 2});
  }
}

TEST_F(StatePublisherTest, AHoldDefersEveryAnnouncementAndPublishesOnceWhenTheLastHoldEnds) {
  const std::size_t before = claudeRows();
  {
    const StatePublisher::Hold outer = publisher.hold();
    {
      const StatePublisher::Hold inner = publisher.hold();
      storeClaudeReading("five_hour");
      (void)store.accounts().addAccount(AIProvider::openai, "", clock.now());
    }
    storeClaudeReading("seven_day");
    EXPECT_TRUE(publisher.isHeld());
    EXPECT_TRUE(steps.empty()) << "published while held";
  }
  EXPECT_FALSE(publisher.isHeld());
  EXPECT_EQ(steps, (std::vector<std::string>{"values", "widgets", "plan", "sync"}));
  EXPECT_EQ(shownReadings, std::vector<std::size_t>{before + 2});

  // A hold during which the store announced nothing publishes nothing when it ends.
  steps.clear();
  { const StatePublisher::Hold idle = publisher.hold(); }
  EXPECT_TRUE(steps.empty());

  // A hold moved elsewhere is released once, by its new owner.
  {
    std::optional<StatePublisher::Hold> moved;
    {
      StatePublisher::Hold first = publisher.hold();
      moved.emplace(std::move(first));
    }
    EXPECT_TRUE(publisher.isHeld());
    storeClaudeReading("moved");
  }
  EXPECT_FALSE(publisher.isHeld());
  EXPECT_EQ(rounds(), 1);
}

TEST_F(StatePublisherTest, AStepThatChangesTheStoreIsAnsweredByOneMoreRoundNotFromInsideTheFirst) {
  int depth = 0;
  int deepest = 0;
  int changes = 0;
  StatePublisher::Steps changingSteps{.publishValues =
                                          [&] {
                                            ++depth;
                                            deepest = std::max(deepest, depth);
                                            if (changes++ == 0) {
                                              (void)store.accounts().addAccount(AIProvider::openai, "", clock.now());
                                            }
                                            --depth;
                                          },
                                      .reloadWidgets = {},
                                      .replanRefresh = {},
                                      .noteSyncChange = {}};
  StatePublisher changing(store, std::move(changingSteps));  // takes the store's handler over
  storeClaudeReading("five_hour");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(deepest, 1);
}

TEST_F(StatePublisherTest, AStoppedPublisherPublishesNothingAndLetsTheStoreGo) {
  const StatePublisher::Hold held = publisher.hold();
  storeClaudeReading("five_hour");
  publisher.stop();
  storeClaudeReading("seven_day");
  publisher.publish();
  EXPECT_TRUE(steps.empty());
}

TEST_F(StatePublisherTest, ACountedRepeatOfALoggedProblemIsAnnouncedThoughNothingIsWritten) {
  (void)store.status().recordDiagnostic(std::nullopt, "same", clock.now());
  steps.clear();
  (void)store.status().recordDiagnostic(std::nullopt, "same", clock.now());
  EXPECT_EQ(rounds(), 1);
  EXPECT_EQ(store.state().diagnosticLogs.back().occurrences(), 2);
}

}  // namespace
}  // namespace state_publisher_test
}  // namespace brelt::testing
