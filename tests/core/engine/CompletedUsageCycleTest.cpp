/*
 * Checks the record of one finished usage window: its key, its clamped percentages, whether it
 * counts as weekly, whether it is worth keeping as valid, and its JSON form. Most tests build
 * records through one helper that places the last reading and the recording relative to a fixed
 * reset time. The constructor cleans its input, but decoding does not, so a stored record may hold
 * values that the constructor would not produce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/engine/CompletedUsageCycle.h"

namespace brelt {
namespace completed_usage_cycle_test {
namespace {

// Being a multiple of 300 puts it exactly on a slot (5890752), so the offsets in the tests measure
// the distance to the rounding border directly.
constexpr double R = 1'767'225'600;  // a multiple of 300

// Both offsets are in seconds from the reset. A negative recordedAfterReset puts the recording
// before the reset, and the absent first argument makes the constructor derive the id.
CompletedUsageCycle cycle(const std::string& windowKey, std::optional<std::int64_t> duration, double remaining,
                          double lastObservedBeforeReset, double recordedAfterReset = 10) {
  return CompletedUsageCycle(std::nullopt, "anthropic-local-1", AIProvider::anthropic, UsageScope::shared,
                             "plan-all-models", std::nullopt, windowKey, "5h", duration, remaining, Date(R),
                             Date(R - lastObservedBeforeReset), Date(R + recordedAfterReset));
}

TEST(CompletedUsageCycleTest, CycleKeysRoundToFiveMinuteSlots) {
  struct Case {
    const char* name;
    double resetsAt;
    std::string slot;
  };
  const std::int64_t n = static_cast<std::int64_t>(R / 300);
  // The slot is the reset time divided by 300, rounded to nearest, so reset times a few seconds
  // apart share a key. -150 / 300 is -0.5 and gives -1; -149 / 300 rounds to a negative zero that
  // must print without its sign. 3e21 / 300 is 1e19, above the int64 maximum of about 9.2e18, so
  // the slot cannot pass through an integer of that type.
  const Case cases[] = {
      {"on a slot", R, std::to_string(n)},
      {"149 s later, same slot", R + 149, std::to_string(n)},
      {"150 s later rounds up", R + 150, std::to_string(n + 1)},
      {"149 s earlier, same slot", R - 149, std::to_string(n)},
      {"before 1970, half rounds away from zero", -150, "-1"},
      {"just before 1970 rounds to 0, not -0", -149, "0"},
      {"beyond the int64 range, every digit", 3e21, "10000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompletedUsageCycle::cycleID("acc", AIProvider::openai, "codex", "seven_day", Date(c.resetsAt)),
              "acc::openai::codex::seven_day::" + c.slot);
  }
}

TEST(CompletedUsageCycleTest, InitialiserClampsAndFillsTheKey) {
  struct Case {
    const char* name;
    double remaining;
    double wasted, used;
  };
  // Used is 100 minus the clamped remainder. A remainder that is not a number counts as 0, which
  // makes the window fully used.
  const Case cases[] = {
      {"in range", 37.5, 37.5, 62.5},
      {"above 100", 120, 100, 0},
      {"below 0", -5, 0, 100},
      {"not a number", std::nan(""), 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = cycle("five_hour", 300, c.remaining, 60);
    EXPECT_EQ(made.wastedPercent, c.wasted);
    EXPECT_EQ(made.usedPercent, c.used);
  }
  EXPECT_EQ(cycle("five_hour", 300, 0, 60).id, "anthropic-local-1::anthropic::plan-all-models::five_hour::" +
                                                   std::to_string(static_cast<std::int64_t>(R / 300)));
  // An id that is passed in is kept as it is, even when it does not have the form of a derived
  // key.
  const CompletedUsageCycle given("kept", "a", AIProvider::google, UsageScope::code, "b", "Label", "w", "W",
                                  std::nullopt, 50, Date(R), Date(R - 1), Date(R));
  EXPECT_EQ(given.id, "kept");
}

TEST(CompletedUsageCycleTest, WindowClass) {
  struct Case {
    const char* name;
    const char* key;
    std::optional<std::int64_t> duration;
    bool weekly;
  };
  // The keys seven_day and five_hour settle the class alone. For other keys a duration decides if
  // there is one, with weekly meaning more than 1440 minutes, and the word week in the key, in
  // either case, counts only when the duration is absent.
  const Case cases[] = {
      {"seven_day with 60 minutes: the key decides", "seven_day", 60, true},
      {"five_hour with 10080 minutes: the key decides", "five_hour", 10080, false},
      {"WEEK in capitals, no duration", "premium_WEEKLY", std::nullopt, true},
      {"no week, no duration", "monthly", std::nullopt, false},
      {"week in the key, 1440 minutes", "premium_WEEKLY", 1440, false},
      {"week in the key, 1441 minutes", "premium_WEEKLY", 1441, true},
      {"unknown key, 1441 minutes", "x", 1441, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompletedUsageCycle::isWeeklyWindow(c.key, c.duration), c.weekly);
    // The member must agree with the static function, so both run on the same table.
    EXPECT_EQ(cycle(c.key, c.duration, 0, 60).isWeekly(), c.weekly);
  }
}

TEST(CompletedUsageCycleTest, ValidityBorders) {
  constexpr double kWeek = 10080 * 60;
  constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    CompletedUsageCycle cycle;
    bool valid;
  };
  // The last reading must come before the reset, and a five-hour window needs at least 0.01
  // percent used. An untouched week counts only if it was read more than 300 s after it began: a
  // reading kWeek - 300 before the reset is exactly 300 s in and fails, and kWeek - 301 passes.
  // seven_day without a duration is taken as 10080 minutes. With a length of zero, below zero or
  // too large for seconds, that early-reading test does not apply.
  const Case cases[] = {
      {"last reading at the reset", cycle("five_hour", 300, 50, 0), false},
      {"recorded 1800 s before the reset", cycle("five_hour", 300, 50, 3600, -1800), true},
      {"recorded 1801 s before the reset", cycle("five_hour", 300, 50, 3600, -1801), false},
      {"five-hour used 0.01", cycle("five_hour", 300, 99.99, 60), true},
      {"five-hour used 0.009", cycle("five_hour", 300, 99.991, 60), false},
      {"untouched five-hour window", cycle("five_hour", 300, 100, 60), false},
      {"untouched week, last reading in its first five minutes", cycle("seven_day", std::nullopt, 100, kWeek - 300),
       false},
      {"untouched week, one second later", cycle("seven_day", std::nullopt, 100, kWeek - 301), true},
      {"untouched week, read before it began", cycle("seven_day", 10080, 100, kWeek + 60), false},
      {"used week read early still counts", cycle("seven_day", std::nullopt, 50, kWeek - 10), true},
      {"untouched seven_day window of 0 minutes", cycle("seven_day", 0, 100, 1e9), true},
      {"untouched seven_day window of negative length", cycle("seven_day", -5, 100, 1e9), true},
      {"untouched window too long to count in seconds", cycle("premium_week", kHuge, 100, 1e9), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cycle.isValidCycle(), c.valid);
  }
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    auto c = cycle("five_hour", 300, 50, 60);
    // The field is changed after construction, so validity has to be judged from the current
    // fields and not from what the constructor was given.
    c.resetsAt = Date(bad);
    EXPECT_FALSE(c.isValidCycle());
  }
}

TEST(CompletedUsageCycleTest, JSONKeepsWhatIsStored) {
  // The two percentages add up to 161 and the id is no derived key, so recomputing or clamping
  // during decoding would show.
  const std::string stored =
      R"({"accountKey":"a","bucketId":"b","id":"not-a-key","lastObservedAt":"2026-01-01T00:00:00Z",)"
      R"("provider":"google","recordedAt":"2026-01-01T06:00:00Z","resetsAt":"2026-01-01T05:00:00Z",)"
      R"("scope":"code","usedPercent":80.5,"wastedPercent":80.5,"windowKey":"w","windowLabel":"W"})";
  auto decoded = json::decode<CompletedUsageCycle>(stored);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  EXPECT_EQ(decoded->id, "not-a-key");
  EXPECT_EQ(decoded->usedPercent, 80.5);
  EXPECT_EQ(decoded->wastedPercent, 80.5);
  EXPECT_FALSE(decoded->bucketLabel);
  // Exact text equality also fixes the key order, which is alphabetical, and the omission of
  // absent optional fields.
  EXPECT_EQ(json::encode(*decoded).value(), stored);

  auto full = cycle("five_hour", 300, 25, 60);
  full.bucketLabel = "All models";
  auto roundTrip = json::decode<CompletedUsageCycle>(json::encode(full).value());
  ASSERT_TRUE(roundTrip.ok());
  EXPECT_EQ(*roundTrip, full);
  // Equal records must hash equally, or lookups in hashed containers would miss them.
  EXPECT_EQ(roundTrip->hashValue(), full.hashValue());

  for (const char* key : {"\"id\"", "\"windowLabel\"", "\"recordedAt\""}) {
    SCOPED_TRACE(key);
    std::string missing = stored;
    // The key is renamed and not cut out, so the text stays well-formed JSON. Searching with the
    // quotes keeps "id" from matching inside "bucketId".
    missing.replace(missing.find(key), std::string(key).size(), "\"ignored\"");
    EXPECT_FALSE(json::decode<CompletedUsageCycle>(missing).ok());
  }
}

}  // namespace
}  // namespace completed_usage_cycle_test
}  // namespace brelt
