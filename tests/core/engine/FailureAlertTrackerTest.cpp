/*
 * Checks that a refresh failure is announced once per provider and error code, not on every
 * refresh. A single tracker is fed a sequence of outcomes and remembers the last announced code
 * for each provider; a success erases it, while a skip or an absence leaves it.
 */
#include <gtest/gtest.h>

#include "core/engine/RefreshOutcome.h"

namespace brelt {
namespace failure_alert_tracker_test {
namespace {

using Announced = std::vector<std::pair<AIProvider, std::string>>;

TEST(FailureAlertTrackerTest, AnnouncesAFailureOnceUntilItsCodeChangesOrAReadSucceeds) {
  struct Step {
    const char* name;
    std::map<AIProvider, RefreshOutcome> outcomes;
    bool recordFailures;
    Announced expected;
  };
  // The steps build on each other and cannot be reordered. With recording off, o2 is neither
  // announced nor remembered, which is why the following step still announces it.
  const Step steps[] = {
      {"two new failures, in provider order",
       {{AIProvider::google, RefreshOutcome::failed("g1")}, {AIProvider::openai, RefreshOutcome::failed("o1")}},
       true,
       {{AIProvider::openai, "o1"}, {AIProvider::google, "g1"}}},
      {"the same codes again", {{AIProvider::openai, RefreshOutcome::failed("o1")}}, true, {}},
      {"a skipped provider keeps its code", {{AIProvider::google, RefreshOutcome::skipped("signed out")}}, true, {}},
      {"google still failing the same way", {{AIProvider::google, RefreshOutcome::failed("g1")}}, true, {}},
      {"a new code while not recording", {{AIProvider::openai, RefreshOutcome::failed("o2")}}, false, {}},
      {"the new code recorded",
       {{AIProvider::openai, RefreshOutcome::failed("o2")}},
       true,
       {{AIProvider::openai, "o2"}}},
      {"a success forgets", {{AIProvider::openai, RefreshOutcome::updated(42)}}, true, {}},
      {"the old code is new again",
       {{AIProvider::openai, RefreshOutcome::failed("o2")}},
       true,
       {{AIProvider::openai, "o2"}}},
  };
  FailureAlertTracker tracker;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(tracker.record(step.outcomes, step.recordFailures), step.expected);
  }
  // g1 dates from the first step: it survived a skip and several steps without google.
  EXPECT_EQ(tracker.notifiedCodes,
            (std::map<AIProvider, std::string>{{AIProvider::openai, "o2"}, {AIProvider::google, "g1"}}));
}

}  // namespace
}  // namespace failure_alert_tracker_test
}  // namespace brelt
