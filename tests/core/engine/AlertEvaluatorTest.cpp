/*
 * Checks the under-use and over-use alert evaluators against a fixed present moment, kNow, so that
 * every border can be hit to the second. Most tests build a snapshot from fixture windows, rows
 * and sections, pass it to an evaluator with per-provider settings and a set of already notified
 * keys, and inspect the returned candidates. The two border tables also ask the single-window
 * predicate, so predicate and list must agree. The other tests cover what the list adds: cycle
 * keys, suppression, provider and group filters, and ordering. The last one checks candidate
 * titles without running an evaluator.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "core/engine/OveruseAlertEvaluator.h"
#include "core/engine/UnderuseAlertEvaluator.h"

namespace brelt {
namespace alert_evaluator_test {
namespace {

using namespace fixtures;

// In seconds, the unit of the fixtures' reset offsets, while the rules count their limits in
// minutes and hours.
constexpr double kHour = 3600;

// Sets a rule for one provider only; the others keep whatever default-constructed settings hold,
// which the disabled-rules test expects to raise nothing.
UnderuseAlertSettings underuseFor(AIProvider provider, ProviderUnderuseRule rule) {
  UnderuseAlertSettings s;
  s[provider] = rule;
  return s;
}

OveruseAlertSettings overuseFor(AIProvider provider, ProviderOveruseRule rule) {
  OveruseAlertSettings s;
  s[provider] = rule;
  return s;
}

// Enabled, at least 50 % left, and a reset at most 60 minutes away for the five-hour class or 24
// hours for the weekly class. The tables sit on these numbers, so changing one moves the borders
// of many cases.
const ProviderUnderuseRule kUnderuse(true, 50, 60, 24);
// Enabled, at least 70 % used, and at least 180 minutes (five-hour class) or 72 hours (weekly
// class) still to go. Time is a lower limit here, where the under-use rule has an upper one.
const ProviderOveruseRule kOveruse(true, 70, 180, 72);

// The provider and the bucket id chosen here reappear in the expected cycle keys below, so they
// must change together.
WidgetSnapshotV1 oneWindow(const DisplayWindowSnapshot& window) {
  return snapshot({section(AIProvider::anthropic, {row(AIProvider::anthropic, "plan-all-models", {window})})});
}

// Both limits are inclusive: 3600 s passes a 60-minute lead and 3601 s does not. The share has a
// small slack, so 49.99995 counts as 50 but 49.9 fails. A weekly key outranks the duration
// (seven_day of 60 minutes is weekly), while a key such as primary is classed by its minutes. The
// 1440-minute window shows its class by the lead it gets: two hours ahead is too early for 60
// minutes, though well inside 24 hours.
TEST(UnderuseAlertEvaluatorTest, SingleWindowBorders) {
  struct Case {
    const char* name;
    DisplayWindowSnapshot window;
    ProviderUnderuseRule rule;
    bool expected;
  };
  const Case cases[] = {
      {"50 % left, exactly one hour", percentWindow("five_hour", 300, 50, 3600), kUnderuse, true},
      {"one second too early", percentWindow("five_hour", 300, 50, 3601), kUnderuse, false},
      {"within the slack", percentWindow("five_hour", 300, 49.99995, 3600), kUnderuse, true},
      {"below the minimum", percentWindow("five_hour", 300, 49.9, 3600), kUnderuse, false},
      {"reset is now", percentWindow("five_hour", 300, 80, 0), kUnderuse, false},
      {"reset has passed", percentWindow("five_hour", 300, 80, -10), kUnderuse, false},
      {"no reset time", percentWindow("five_hour", 300, 80, std::nullopt), kUnderuse, false},
      {"an amount", amountWindow("five_hour", 80, 600), kUnderuse, false},
      {"a status only", statusWindow("five_hour", 600), kUnderuse, false},
      {"a percent out of range", percentWindow("five_hour", 300, 120, 600), kUnderuse, false},
      {"weekly, exactly 24 h", percentWindow("seven_day", 10080, 60, 24 * kHour), kUnderuse, true},
      {"weekly, 24 h and a second", percentWindow("seven_day", 10080, 60, 24 * kHour + 1), kUnderuse, false},
      {"five-hour lead off", percentWindow("five_hour", 300, 90, 60), ProviderUnderuseRule(true, 50, 0, 24), false},
      {"weekly still on with the five-hour lead off", percentWindow("seven_day", 10080, 90, kHour),
       ProviderUnderuseRule(true, 50, 0, 24), true},
      {"weekly lead off", percentWindow("seven_day", 10080, 90, kHour), ProviderUnderuseRule(true, 50, 60, 0), false},
      {"1440 minutes is five-hour class", percentWindow("window_1440m", 1440, 90, 2 * kHour), kUnderuse, false},
      {"1440 minutes within the five-hour lead", percentWindow("window_1440m", 1440, 90, kHour), kUnderuse, true},
      {"primary of 10080 minutes is weekly", percentWindow("primary", 10080, 90, 20 * kHour), kUnderuse, true},
      {"Weekly without a duration is weekly", percentWindow("Weekly", std::nullopt, 90, 20 * kHour), kUnderuse, true},
      {"seven_day of 60 minutes is still weekly", percentWindow("seven_day", 60, 90, 20 * kHour), kUnderuse, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The predicate takes bare limits and knows nothing of the enabled flag, the provider or the
    // notified keys; those belong to the list function called next.
    EXPECT_EQ(UnderuseAlertEvaluator::isImminentUnderuse(
                  c.window, c.rule.minRemainingPercent, c.rule.fiveHourLeadMinutes, c.rule.weeklyLeadHours, Date(kNow)),
              c.expected);
    // With the rule enabled and no key notified yet, the list must hold the window exactly when
    // the predicate accepts it.
    const auto list = UnderuseAlertEvaluator::underuseCandidates(
        oneWindow(c.window), underuseFor(AIProvider::anthropic, c.rule), {}, Date(kNow));
    EXPECT_EQ(list.size(), c.expected ? 1u : 0u);
  }
}

// The windows are given by share left, and the rule tests the share used: 30 left is 70 used and
// passes, 31 left is 69 used and fails, and 30.00005 left is 69.99995 used and passes through the
// slack. A limit of 0 switches a class off instead of accepting any time; otherwise the five-hour
// window with four hours to go and 90 % used would alert.
TEST(OveruseAlertEvaluatorTest, SingleWindowBorders) {
  struct Case {
    const char* name;
    DisplayWindowSnapshot window;
    ProviderOveruseRule rule;
    bool expected;
  };
  const Case cases[] = {
      {"weekly, 30 % left, exactly 72 h", percentWindow("seven_day", 10080, 30, 72 * kHour), kOveruse, true},
      {"a second less", percentWindow("seven_day", 10080, 30, 72 * kHour - 1), kOveruse, false},
      {"used just under the minimum, within the slack", percentWindow("seven_day", 10080, 30.00005, 100 * kHour),
       kOveruse, true},
      {"used under the minimum", percentWindow("seven_day", 10080, 31, 100 * kHour), kOveruse, false},
      {"five-hour, exactly three hours left", percentWindow("five_hour", 300, 10, 3 * kHour), kOveruse, true},
      {"five-hour, under three hours left", percentWindow("five_hour", 300, 10, 3 * kHour - 1), kOveruse, false},
      {"five-hour class off", percentWindow("five_hour", 300, 10, 4 * kHour), ProviderOveruseRule(true, 70, 0, 72),
       false},
      {"nothing left, far from the reset", percentWindow("seven_day", 10080, 0, 100 * kHour), kOveruse, true},
      // A negative share is no usable percent (the effective status refuses it), so such a window
      // never reaches the used-share test.
      {"-5 % left is no usable percent", percentWindow("seven_day", 10080, -5, 100 * kHour), kOveruse, false},
      {"reset has passed", percentWindow("seven_day", 10080, 0, -1), kOveruse, false},
      {"an amount", amountWindow("seven_day", 0, 100 * kHour), kOveruse, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OveruseAlertEvaluator::isEarlyOveruse(c.window, c.rule.minUsedPercent, c.rule.fiveHourMinRemainingMinutes,
                                                    c.rule.weeklyMinRemainingHours, Date(kNow)),
              c.expected);
    const auto list = OveruseAlertEvaluator::overuseCandidates(
        oneWindow(c.window), overuseFor(AIProvider::anthropic, c.rule), {}, Date(kNow));
    EXPECT_EQ(list.size(), c.expected ? 1u : 0u);
  }
}

TEST(UnderuseAlertEvaluatorTest, CandidateCarriesTheWindowAndItsCycleKey) {
  auto window = percentWindow("five_hour", 300, 62.5, 1800);
  const auto list = UnderuseAlertEvaluator::underuseCandidates(
      oneWindow(window), underuseFor(AIProvider::anthropic, kUnderuse), {}, Date(kNow));
  ASSERT_EQ(list.size(), 1u);
  // The fields are filled by position, so the neighbouring percentages must keep their order: 62.5
  // is the share left and 37.5 the share used, 100 - 62.5.
  const UnderuseAlertCandidate expected{CompletedUsageCycle::cycleID("anthropic-local-1", AIProvider::anthropic,
                                                                     "plan-all-models", "five_hour", Date(kNow + 1800)),
                                        AIProvider::anthropic,
                                        "anthropic-local-1",
                                        "plan-all-models",
                                        "five_hour",
                                        300,
                                        62.5,
                                        37.5,
                                        Date(kNow + 1800)};
  EXPECT_EQ(list[0], expected);
  // The expected value above calls cycleID itself and would follow a change of format; this
  // literal does not. The last part is the number of the reset's five-minute slot: 5892630 × 300 s
  // = 1767789000 s.
  EXPECT_EQ(list[0].cycleKey, "anthropic-local-1::anthropic::plan-all-models::five_hour::5892630");
}

// Over-use keys are the cycle key with a prefix, so an under-use alert already given for a cycle
// does not silence the over-use alert for the same cycle.
TEST(OveruseAlertEvaluatorTest, KeysCarryThePrefixAndOnlyThePrefixedKeySuppresses) {
  const auto window = percentWindow("seven_day", 10080, 10, 100 * kHour);
  const std::string cycleKey = CompletedUsageCycle::cycleID("anthropic-local-1", AIProvider::anthropic,
                                                            "plan-all-models", "seven_day", Date(kNow + 100 * kHour));
  const auto settings = overuseFor(AIProvider::anthropic, kOveruse);

  auto list = OveruseAlertEvaluator::overuseCandidates(oneWindow(window), settings, {}, Date(kNow));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].cycleKey, "overuse::" + cycleKey);
  EXPECT_DOUBLE_EQ(list[0].usedPercent, 90);

  list = OveruseAlertEvaluator::overuseCandidates(oneWindow(window), settings, {cycleKey}, Date(kNow));
  EXPECT_EQ(list.size(), 1u) << "the bare cycle key is an under-use key";
  list = OveruseAlertEvaluator::overuseCandidates(oneWindow(window), settings, {"overuse::" + cycleKey}, Date(kNow));
  EXPECT_TRUE(list.empty());
}

// The reverse of the prefix test: only the exact bare key suppresses, and the over-use key of the
// same cycle leaves the under-use alert standing.
TEST(UnderuseAlertEvaluatorTest, NotifiedKeysAreSkipped) {
  const auto window = percentWindow("five_hour", 300, 80, 600);
  const std::string key = CompletedUsageCycle::cycleID("anthropic-local-1", AIProvider::anthropic, "plan-all-models",
                                                       "five_hour", Date(kNow + 600));
  const auto settings = underuseFor(AIProvider::anthropic, kUnderuse);
  EXPECT_EQ(UnderuseAlertEvaluator::underuseCandidates(oneWindow(window), settings, {"other"}, Date(kNow)).size(), 1u);
  EXPECT_TRUE(UnderuseAlertEvaluator::underuseCandidates(oneWindow(window), settings, {key}, Date(kNow)).empty());
  EXPECT_EQ(
      UnderuseAlertEvaluator::underuseCandidates(oneWindow(window), settings, {"overuse::" + key}, Date(kNow)).size(),
      1u);
}

// The window would alert under kUnderuse, with 80 % left and 600 s to go, so each empty under-use
// list from it is due to the settings alone.
TEST(UnderuseAlertEvaluatorTest, DisabledRulesAndEmptySnapshotsGiveNothing) {
  const auto s = oneWindow(percentWindow("five_hour", 300, 80, 600));
  ProviderUnderuseRule off = kUnderuse;
  off.enabled = false;
  EXPECT_TRUE(UnderuseAlertEvaluator::underuseCandidates(s, UnderuseAlertSettings{}, {}, Date(kNow)).empty());
  EXPECT_TRUE(
      UnderuseAlertEvaluator::underuseCandidates(s, underuseFor(AIProvider::anthropic, off), {}, Date(kNow)).empty());
  EXPECT_TRUE(
      UnderuseAlertEvaluator::underuseCandidates(s, underuseFor(AIProvider::openai, kUnderuse), {}, Date(kNow)).empty())
      << "another provider's rule does not apply";
  EXPECT_TRUE(UnderuseAlertEvaluator::underuseCandidates(snapshot({}), underuseFor(AIProvider::anthropic, kUnderuse),
                                                         {}, Date(kNow))
                  .empty());
  EXPECT_TRUE(OveruseAlertEvaluator::overuseCandidates(s, OveruseAlertSettings{}, {}, Date(kNow)).empty());
}

// The three rows share one window, so only the group choice decides which come through. The
// antigravity-default row passes under every choice listed, and an unknown choice acts like an
// absent one.
TEST(UnderuseAlertEvaluatorTest, GoogleRowsFollowTheSelectedGroups) {
  const auto window = percentWindow("five_hour", 300, 80, 600);
  const std::vector<DisplayRowSnapshot> rows{row(AIProvider::google, "gemini-5h", {window}),
                                             row(AIProvider::google, "3p-5h", {window}),
                                             row(AIProvider::google, "antigravity-default", {window})};
  const auto settings = underuseFor(AIProvider::google, kUnderuse);
  struct Case {
    const char* name;
    std::optional<std::string> groups;
    std::vector<std::string> buckets;
  };
  const Case cases[] = {
      {"absent: Gemini only", std::nullopt, {"antigravity-default", "gemini-5h"}},
      {"unknown text: Gemini only", "everything", {"antigravity-default", "gemini-5h"}},
      {"Claude and GPT", "claudeGPT", {"3p-5h", "antigravity-default"}},
      {"both", "geminiAndClaudeGPT", {"3p-5h", "antigravity-default", "gemini-5h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = UnderuseAlertEvaluator::underuseCandidates(
        snapshot({section(AIProvider::google, rows)}, c.groups), settings, {}, Date(kNow));
    // Collecting the ids in list order checks membership and order at once. The keys first differ
    // at the bucket id, and a digit sorts before letters, so 3p-5h leads although the Gemini row
    // was put in first.
    std::vector<std::string> buckets;
    for (const auto& candidate : list) buckets.push_back(candidate.bucketId);
    EXPECT_EQ(buckets, c.buckets) << "equal resets come out by key";
  }
}

// The rows go in as codex, zeta, alpha, so input order cannot pass for sorting: 21 hours comes
// before 22, and the tie at 21 hours is settled by key.
TEST(UnderuseAlertEvaluatorTest, SoonestResetFirstThenKey) {
  // Resets at 10:00 and 09:00 of the next day (weekly lead 24 h), and two at the same instant.
  const auto s = snapshot({section(
      AIProvider::openai, {row(AIProvider::openai, "codex", {percentWindow("seven_day", 10080, 80, 22 * kHour)}),
                           row(AIProvider::openai, "zeta", {percentWindow("seven_day", 10080, 80, 21 * kHour)}),
                           row(AIProvider::openai, "alpha", {percentWindow("seven_day", 10080, 80, 21 * kHour)})})});
  const auto list =
      UnderuseAlertEvaluator::underuseCandidates(s, underuseFor(AIProvider::openai, kUnderuse), {}, Date(kNow));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].bucketId, "alpha");
  EXPECT_EQ(list[1].bucketId, "zeta");
  EXPECT_EQ(list[2].bucketId, "codex");
}

// All resets are equal, so the used share decides first: 95 for both c rows, then 80 for a and b,
// which fall back to key order. The notified set holds only keys passed in by the caller, so a key
// repeated within one call is not dropped.
TEST(OveruseAlertEvaluatorTest, MostUsedFirstThenKeyAndDuplicatesStay) {
  const auto far = 100 * kHour;
  const auto s = snapshot(
      {section(AIProvider::openai, {row(AIProvider::openai, "b", {percentWindow("seven_day", 10080, 20, far)}),
                                    row(AIProvider::openai, "a", {percentWindow("seven_day", 10080, 20, far)}),
                                    row(AIProvider::openai, "c", {percentWindow("seven_day", 10080, 5, far)}),
                                    row(AIProvider::openai, "c", {percentWindow("seven_day", 10080, 5, far)})})});
  const auto list =
      OveruseAlertEvaluator::overuseCandidates(s, overuseFor(AIProvider::openai, kOveruse), {}, Date(kNow));
  ASSERT_EQ(list.size(), 4u) << "two windows with the same key both stay";
  EXPECT_EQ(list[0].bucketId, "c");
  EXPECT_EQ(list[1].bucketId, "c");
  EXPECT_EQ(list[2].bucketId, "a");
  EXPECT_EQ(list[3].bucketId, "b");
  EXPECT_EQ(list[0].cycleKey, list[1].cycleKey);
}

TEST(OveruseAlertEvaluatorTest, AResetBeyondTheKeyRangeIsSkipped) {
  // Its five-minute slot does not fit a 64-bit integer, so the window has no cycle key.
  auto window = percentWindow("seven_day", 10080, 0, std::nullopt);
  // The share and the time would qualify, with 100 % used and a reset far beyond 72 hours, so only
  // the key can stop this window: 1e22 / 300 is about 3.3e19, above the 64-bit signed maximum of
  // about 9.2e18.
  window.resetsAt = Date(1e22);
  const auto list = OveruseAlertEvaluator::overuseCandidates(
      oneWindow(window), overuseFor(AIProvider::anthropic, kOveruse), {}, Date(kNow));
  EXPECT_TRUE(list.empty());
}

// For Google, a captioned bucket puts its group name before the window name, while
// antigravity-default has no caption and leaves the window name alone. A key without a name of its
// own, such as primary, is titled by its duration, and 90 minutes stays in minutes because it is
// no whole number of hours.
TEST(UnderuseAlertEvaluatorTest, WindowTitleFollowsTheDisplayRule) {
  UnderuseAlertCandidate c;
  c.provider = AIProvider::google;
  c.bucketId = "3p-weekly";
  c.windowKey = "seven_day";
  EXPECT_EQ(c.windowTitle(ResolvedAppLanguage::en), "Claude·GPT · Weekly");
  c.bucketId = "antigravity-default";
  c.windowKey = "five_hour";
  EXPECT_EQ(c.windowTitle(ResolvedAppLanguage::ko), "5시간");
  OveruseAlertCandidate o;
  o.provider = AIProvider::openai;
  o.bucketId = "gemini-5h";  // a caption only counts for Google
  o.windowKey = "primary";
  o.windowDurationMinutes = 90;
  EXPECT_EQ(o.windowTitle(ResolvedAppLanguage::en), "90m");
}

}  // namespace
}  // namespace alert_evaluator_test
}  // namespace brelt
