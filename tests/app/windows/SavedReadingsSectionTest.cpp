/*
 * Checks how saved limit readings turn into the section's titles, notices and hidden tags, and
 * which id a removal sends. Two helpers build a reading and a snapshot section around one fixed
 * instant; the tests place them in an Input and compare what model() returns, or what remove()
 * hands to its action. No time zone is set on the Input here, so the hours in the expected texts
 * are the UTC ones.
 */
#include <gtest/gtest.h>

#include "app/windows/SavedReadingsSection.h"

namespace brelt {
namespace saved_readings_section_test {
namespace {

using namespace SavedReadingsSection;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;
constexpr double kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

// The account key is fixed, so the id of a reading varies only with provider, bucket and window:
// openai, "codex" and "seven_day" give "acct::openai::codex::seven_day".
UsageObservation reading(AIProvider provider, std::string bucketId, std::string windowKey,
                         std::optional<std::string> bucketLabel = std::nullopt) {
  UsageObservation o;
  o.accountKey = "acct";
  o.provider = provider;
  o.scope = UsageScope::code;
  o.bucketId = std::move(bucketId);
  o.bucketLabel = std::move(bucketLabel);
  o.windowKey = std::move(windowKey);
  o.observedAt = Date(kNow - 60);
  o.remaining = RemainingValue{RemainingKind::percent, 40, std::nullopt};
  return o;
}

// What makes the section delayed is a failure newer than the last reading: the failure lies at
// kNow - 60 (22:12), the reading at kNow - 7200 (20:13). Without the failure the same two-hour-old
// reading gives no delay line, so age alone is not enough.
ProviderSnapshotSection delayedSection(bool delayed) {
  ProviderSnapshotSection section;
  DisplayRowSnapshot row;
  DisplayWindowSnapshot window;
  window.windowKey = "five_hour";
  window.observedAt = Date(kNow - 7200);
  row.windows = {window};
  row.lastObservedAt = Date(kNow - 7200);
  if (delayed) row.lastFailureAt = Date(kNow - 60);
  section.rows = {row};
  return section;
}

TEST(SavedReadingsSectionTest, EmptyListShowsOnlyTheEmptyTextEvenWhenDelayed) {
  Input input;
  input.language = en;
  // The section is delayed on purpose: the missing delay line can then only come from the empty
  // list of observations.
  input.snapshotSection = delayedSection(true);
  const auto m = model(input);
  EXPECT_EQ(m.groupTitle, "Latest saved limit readings (0)");
  EXPECT_EQ(m.emptyText, "No limits received yet. Finish the account OAuth connection and automatic checks above.");
  EXPECT_FALSE(m.delayLine.has_value());
  EXPECT_TRUE(m.rows.empty());
  EXPECT_EQ(groupTitle(3, ko), "저장된 최신 한도 관측 (3건)");
}

TEST(SavedReadingsSectionTest, DelayLineOnlyForADelayedSectionWithReadings) {
  Input input;
  input.language = en;
  input.now = Date(kNow);
  input.observations = {reading(AIProvider::anthropic, "claude-shared", "five_hour")};
  input.snapshotSection = delayedSection(false);
  EXPECT_FALSE(model(input).delayLine.has_value());
  input.snapshotSection = delayedSection(true);
  // The time is that of the last reading, 22:13:20 less 7200 seconds, not that of the failure at
  // 22:12.
  EXPECT_EQ(model(input).delayLine, "Delayed · Checked 20:13");
  input.language = ko;
  EXPECT_EQ(model(input).delayLine, "조회 지연 · 20:13 확인");
}

TEST(SavedReadingsSectionTest, CaptionsAndHiddenTags) {
  struct Case {
    const char* name;
    UsageObservation observation;
    std::optional<std::string> groups;
    std::string title;
    bool hidden;
  };
  // A title is the bucket's caption, " · " and the window's label. Hiding applies to the google
  // gemini and 3p buckets: with no stored choice the 3p ones are hidden, "claudeGPT" hides the
  // gemini ones, and "geminiAndClaudeGPT" shows 3p as well. The last case keeps a 3p id under
  // another provider visible, so the id prefix alone must not decide.
  const Case cases[] = {
      {"gemini group shown by default", reading(AIProvider::google, "gemini-5h", "five_hour"), std::nullopt,
       "Gemini models · 5h", false},
      {"3p hidden by default", reading(AIProvider::google, "3p-5h", "five_hour"), std::nullopt,
       "Claude·GPT models · 5h", true},
      {"gemini hidden under claudeGPT", reading(AIProvider::google, "gemini-5h", "five_hour"), "claudeGPT",
       "Gemini models · 5h", true},
      {"3p shown under both", reading(AIProvider::google, "3p-weekly", "seven_day"), "geminiAndClaudeGPT",
       "Claude·GPT models · Weekly", false},
      {"other google bucket never hidden", reading(AIProvider::google, "antigravity-default", "daily"), "claudeGPT",
       "Antigravity coding · Daily", false},
      {"the Claude plan by its name, not its id", reading(AIProvider::anthropic, "plan-all-models", "five_hour"),
       std::nullopt, "Claude chat + Claude Code shared · 5h", false},
      {"an unknown Claude bucket names the AI", reading(AIProvider::anthropic, "opus-only", "seven_day", "Opus"),
       std::nullopt, "Claude (Opus) · Weekly", false},
      {"the Codex bucket by its name", reading(AIProvider::openai, "codex", "seven_day"), std::nullopt,
       "Codex · Weekly", false},
      {"bucket label wins over id", reading(AIProvider::openai, "codex", "five_hour", "Codex"), "claudeGPT",
       "Codex · 5h", false},
      {"non-google 3p id is not hidden", reading(AIProvider::anthropic, "3p-5h", "five_hour"), "gemini",
       "Claude (3p-5h) · 5h", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    input.language = en;
    input.provider = c.observation.provider;
    input.observations = {c.observation};
    input.antigravityDisplayGroupsID = c.groups;
    const auto m = model(input);
    // A hidden reading still yields a row and is only tagged. The assertion ends the test before
    // rows[0] could be read from an empty list.
    ASSERT_EQ(m.rows.size(), 1u);
    EXPECT_EQ(m.rows[0].title, c.title);
    EXPECT_EQ(m.rows[0].isHidden, c.hidden);
    EXPECT_EQ(m.rows[0].id, c.observation.id());
    // Takes what follows the last separator, so "Claude·GPT models · 5h" gives "5h"; the dot
    // without spaces does not match. The size is taken from the string because it counts bytes:
    // the dot has two in UTF-8, which makes four in all.
    EXPECT_EQ(m.rows[0].window.windowLabel, c.title.substr(c.title.rfind(" · ") + std::string(" · ").size()));
  }
}

TEST(SavedReadingsSectionTest, PreviousLineRoundsHalfAwayFromZero) {
  struct Case {
    const char* name;
    double value;
    ResolvedAppLanguage language;
    std::string expected;
  };
  // Cutting off the fraction would turn 49.5 into 49. The value 1e300 fits no built-in integer
  // type, and converting it to one would be undefined behaviour, so a dash takes the number's
  // place while the rest of the line stays.
  const Case cases[] = {
      {"49.5 rounds up", 49.5, en, "Previous: 50% (Checked 22:13)"},
      {"12.4 rounds down", 12.4, en, "Previous: 12% (Checked 22:13)"},
      {"Korean", 7, ko, "이전 수치: 7% (22:13 확인)"},
      {"beyond whole numbers", 1e300, en, "Previous: –% (Checked 22:13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = reading(AIProvider::openai, "codex", "five_hour");
    o.previousNumericObservation =
        PreviousNumericSnapshot{{RemainingKind::amount, c.value, "req"}, Date(kNow), o.source};
    Input input;
    input.language = c.language;
    input.now = Date(kNow);
    input.observations = {o};
    // at() throws when there is no row, which fails the test instead of reading past the end.
    EXPECT_EQ(model(input).rows.at(0).previousLine, c.expected);
  }
  Input plain;
  plain.observations = {reading(AIProvider::openai, "codex", "five_hour")};
  EXPECT_FALSE(model(plain).rows.at(0).previousLine.has_value());
}

TEST(SavedReadingsSectionTest, RemovePassesTheObservationId) {
  Input input;
  input.observations = {reading(AIProvider::openai, "codex", "five_hour"),
                        reading(AIProvider::openai, "codex", "seven_day")};
  std::vector<std::string> removed;
  Actions actions;
  actions.deleteObservation = [&](const std::string& id) { removed.push_back(id); };
  remove(input, actions, 1);
  // With two readings the valid indexes are 0 and 1. Index 2 must be ignored, so the list of
  // removed ids holds just the one from the call before.
  remove(input, actions, 2);
  EXPECT_EQ(removed, (std::vector<std::string>{"acct::openai::codex::seven_day"}));
}

}  // namespace
}  // namespace saved_readings_section_test
}  // namespace brelt
