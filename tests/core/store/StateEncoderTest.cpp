/*
 * Checks StateEncoder against a dump of the whole state's value while one state goes through a
 * chain of edits to its cycles, daily records and diagnostics. The edits add up, so a step's
 * expected count depends on what the encoder saw in earlier steps as well as on the edit itself.
 * The last test breaks one entry's text, compares the errors, and encodes again with the same
 * encoder after the text is restored.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Json.h"
#include "core/store/StateEncoder.h"

namespace brelt {
namespace {

constexpr Date kNow{1'767'236'400};

// Builds a cycle whose values depend only on n, so equal n gives equal entries. The quotes and the
// newline in the plan name need escaping in JSON, and the window label is not ASCII.
CompletedUsageCycle cycle(int n, double remaining = 40) {
  // A higher n resets later: cycle(0) is 100 hours before kNow, cycle(100) is at kNow, and
  // cycle(-5) is 105 hours before, older than the rest.
  const Date reset = kNow.addingTimeInterval(-(100 - n) * 3600.0);
  return CompletedUsageCycle(std::nullopt, "anthropic-local-" + std::to_string(n % 3), AIProvider::anthropic,
                             UsageScope::shared, "plan-all-models", std::string("Plan \"Max\"\n"), "five_hour", "5시간",
                             300, remaining, reset, reset.addingTimeInterval(-300), reset);
}

// For n from 0 to 39 the pair of date and account is unique: the day runs from 10 to 29 and the
// account changes at 20, so day(25) is 2025-10-15 for acct-1.
DailyUsageRecord day(int n, std::int64_t count = 3) {
  return DailyUsageRecord("2025-10-" + std::to_string(10 + n % 20), "acct-" + std::to_string(n / 20),
                          AIProvider::openai, 64.25, 40.5, count, kNow.addingTimeInterval(-n * 86'400.0));
}

DiagnosticLogEntry diagnostic(int n) {
  DiagnosticLogEntry entry;
  entry.id = "entry-" + std::to_string(n);
  entry.timestamp = kNow.addingTimeInterval(n * 60.0);
  // Even entries have a provider and odd ones have none, so both forms get encoded.
  entry.provider = n % 2 == 0 ? std::optional<AIProvider>(AIProvider::google) : std::nullopt;
  entry.code = "claude_usage_timeout";
  return entry;
}

// Holds 40 cycles, 40 daily records and 20 diagnostics, the 100 entries that the first step
// expects.
AppPrivateState history() {
  AppPrivateState state = AppPrivateState::defaultState();
  state.completedCycles.emplace();
  for (int i = 0; i < 40; ++i) state.completedCycles->push_back(cycle(i));
  state.dailyUsageRecords.emplace();
  for (int i = 0; i < 40; ++i) state.dailyUsageRecords->push_back(day(i));
  for (int i = 0; i < 20; ++i) state.diagnosticLogs.push_back(diagnostic(i));
  state.appLanguageID = "ko";
  return state;
}

// One encoder follows a state through a run of changes; after each, its bytes must be the bytes of
// dumping the whole state's value, and only the changed entries are encoded again.
TEST(StateEncoderTest, GivesTheBytesOfAWholeEncodingAndEncodesOnlyChangedEntries) {
  struct Step {
    const char* name;
    std::function<void(AppPrivateState&)> change;
    std::size_t encoded;
  };
  // Entries are matched by content, not by id or position: a changed percentage under the same id
  // expects 1, while swapped or repeated cycles expect 0.
  const std::vector<Step> steps{
      {"first encoding", [](AppPrivateState&) {}, 100},
      {"nothing changed", [](AppPrivateState&) {}, 0},
      {"a figure of the current day", [](AppPrivateState& s) { s.dailyUsageRecords->back().observationCount += 1; }, 1},
      {"a cycle in the middle, same id", [](AppPrivateState& s) { (*s.completedCycles)[17].usedPercent = 99; }, 1},
      {"the oldest cycle dropped for a new one",
       [](AppPrivateState& s) {
         // The remaining 39 cycles each move down one index and are still reused.
         s.completedCycles->erase(s.completedCycles->begin());
         s.completedCycles->push_back(cycle(100));
       },
       1},
      {"a diagnostic's repeat counted", [](AppPrivateState& s) { s.diagnosticLogs.back().repeatCount = 2; }, 1},
      {"a setting outside the lists", [](AppPrivateState& s) { s.refreshIntervalMinutes = 30; }, 0},
      {"the daily records gone", [](AppPrivateState& s) { s.dailyUsageRecords.reset(); }, 0},
      {"the daily records back, one new",
       [](AppPrivateState& s) {
         // The step before encoded a state without this list, yet 39 of the 40 records are reused
         // here. Only the last differs, with a count of 9 where the encoder last saw 4.
         s.dailyUsageRecords.emplace();
         for (int i = 0; i < 40; ++i) s.dailyUsageRecords->push_back(day(i));
         s.dailyUsageRecords->back().observationCount = 9;
       },
       1},
      {"every diagnostic cleared", [](AppPrivateState& s) { s.diagnosticLogs.clear(); }, 0},
      {"a cycle in front", [](AppPrivateState& s) { s.completedCycles->insert(s.completedCycles->begin(), cycle(-5)); },
       1},
      {"a cycle repeated at the end", [](AppPrivateState& s) { s.completedCycles->push_back((*s.completedCycles)[5]); },
       0},
      {"two cycles swapped", [](AppPrivateState& s) { std::swap((*s.completedCycles)[3], (*s.completedCycles)[4]); },
       0},
      {"a cycle's id changed in place", [](AppPrivateState& s) { (*s.completedCycles)[8].id = "renamed"; }, 1},
      {"a day changed in place", [](AppPrivateState& s) { (*s.dailyUsageRecords)[10].observationCount = 7; }, 1},
      {"the oldest day dropped", [](AppPrivateState& s) { s.dailyUsageRecords->erase(s.dailyUsageRecords->begin()); },
       0},
      {"the day changed before moves back", [](AppPrivateState& s) { (*s.dailyUsageRecords)[9].observationCount = 3; },
       1},
  };
  // The final three steps follow one record: day(10) goes from 3 to 7, moves from index 10 to 9,
  // and returns to 3. That return expects 1, so the encoding from before the change is no longer
  // reused.
  AppPrivateState state = history();
  StateEncoder encoder;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(state);
    auto bytes = encoder.encode(state);
    ASSERT_TRUE(bytes);
    // Built from the state afresh at each step, with nothing taken from the encoder under test.
    auto whole = json::dump(json::encodeValue(state));
    ASSERT_TRUE(whole);
    EXPECT_EQ(*bytes, *whole);
    EXPECT_EQ(encoder.lastReuse().encoded, step.encoded);
  }
}

TEST(StateEncoderTest, AnEntryThatCannotBeEncodedFailsTheStateAndIsNotRemembered) {
  AppPrivateState state = history();
  StateEncoder encoder;
  ASSERT_TRUE(encoder.encode(state));

  (*state.completedCycles)[3].windowLabel = "\xFF";  // not UTF-8
  // The other 99 entries are unchanged and already encoded, but one bad label must still fail the
  // whole state.
  auto failed = encoder.encode(state);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), json::dump(json::encodeValue(state)).error());

  (*state.completedCycles)[3].windowLabel = "5시간";
  // The label is back to the text cycle() gives, so the state equals the one encoded first, and
  // the failed call must have left nothing behind that alters its bytes.
  auto mended = encoder.encode(state);
  ASSERT_TRUE(mended);
  EXPECT_EQ(*mended, *json::dump(json::encodeValue(state)));
}

}  // namespace
}  // namespace brelt
