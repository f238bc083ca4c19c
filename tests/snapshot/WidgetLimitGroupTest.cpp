/*
 * Checks how a provider's section of limit rows is turned into what the widgets show.
 * widgetLimitGroups builds titled groups of labelled windows, googleWidgetRows picks the Google
 * rows that qualify, and googleMediumWidgetPairs reduces them to the two entries of the medium
 * widget. Several tests share one Google section whose rows each stand for a different reason to
 * be kept, grouped or left out. Where windows compete, the one with the lowest percent is the
 * binding one, and the tests pin down how ties and missing percents are settled.
 */
#include <gtest/gtest.h>

#include "SnapshotTestValues.h"
#include "snapshot/WidgetLimitGroup.h"

namespace brelt {
namespace widget_limit_group_test {
namespace {

using namespace brelt::testing;
using Groups = MenuBarAntigravityGroups;
constexpr auto en = ResolvedAppLanguage::en;
constexpr auto ko = ResolvedAppLanguage::ko;

std::vector<std::string> labelsOf(const WidgetLimitGroup& group) {
  std::vector<std::string> labels;
  for (const auto& w : group.windows) labels.push_back(w.label);
  return labels;
}

// Hides the function of the same name in brelt::testing, so the tests that list row ids call that
// one with its qualifier.
std::vector<std::string> idsOf(const std::vector<WidgetLimitGroup>& groups) {
  std::vector<std::string> ids;
  for (const auto& g : groups) ids.push_back(g.id());
  return ids;
}

// Works on its own copy, so the window passed in keeps its label.
DisplayWindowSnapshot labelled(DisplayWindowSnapshot w, std::string label) {
  w.windowLabel = std::move(label);
  return w;
}

TEST(WidgetLimitGroupTest, OtherProvidersFormOneGroupOfEveryWindow) {
  // The weekly window is listed first on purpose: the group has to come out with the five-hour
  // window ahead of it. The row without windows neither forms a group nor counts as a second row,
  // so the labels stay bare.
  auto codex = row("openai-codex", "codex", {labelled(weekly(62), "Weekly"), labelled(fiveHour(74), "5h")},
                   UsageScope::shared, AIProvider::openai);
  auto groups =
      widgetLimitGroups(section(AIProvider::openai, {codex, row("empty", "x", {})}), Groups::gemini, kNow, en);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id(), "openai");
  EXPECT_EQ(groups[0].title(), "ChatGPT");
  EXPECT_EQ(groups[0].group, std::nullopt);
  EXPECT_EQ(labelsOf(groups[0]), (std::vector<std::string>{"5h", "Weekly"}));
  // A window's id joins the row id and the window key with "::", which keeps ids apart when two
  // rows have windows with the same key.
  EXPECT_EQ(groups[0].windows[0].id, "openai-codex::five_hour");
  EXPECT_EQ(groups[0].windows[0].row, codex);

  // With a second row of windows every label names its row.
  auto review = row("openai-review", "review", {labelled(percentWindow("review_week", 90), "Review")}, UsageScope::code,
                    AIProvider::openai);
  review.title = "Code review";
  groups = widgetLimitGroups(section(AIProvider::openai, {codex, review}), Groups::gemini, kNow, en);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(labelsOf(groups[0]), (std::vector<std::string>{"openai-codex title · 5h", "openai-codex title · Weekly",
                                                           "Code review · Review"}));

  // A section whose rows hold no windows gives no group at all, rather than a group with nothing
  // in it.
  EXPECT_TRUE(
      widgetLimitGroups(section(AIProvider::anthropic, {row("a", "plan", {})}), Groups::gemini, kNow, en).empty());
}

class GoogleWidgetTest : public ::testing::Test {
 protected:
  // The chat row fails on scope and "no-windows" on its empty list. "other" has a window, but its
  // bucket belongs to neither model group. The Gemini rows come weekly first and the 3p rows
  // five-hour first, so a result that merely copied the section's order would differ between the
  // two groups.
  ProviderSnapshotSection google_ =
      section(AIProvider::google,
              {row("chat", "gemini-chat", {fiveHour(1)}, UsageScope::chat),
               row("g-weekly", "gemini-weekly", {weekly(60)}), row("g-5h", "gemini-5h", {fiveHour(80)}),
               row("p-5h", "3p-5h", {fiveHour(20)}), row("p-weekly", "3p-weekly", {weekly(45)}),
               row("no-windows", "gemini-extra", {}), row("other", "google-antigravity-code", {fiveHour(70)})});
};

TEST_F(GoogleWidgetTest, RowsForTheWidgetAreCodeRowsWithWindowsOfTheChosenGroups) {
  // The rows keep the order of the section. "other" is returned for both choices, since a choice
  // only filters out rows of the model group that was not chosen.
  EXPECT_EQ(testing::idsOf(googleWidgetRows(google_, Groups::gemini)),
            (std::vector<std::string>{"g-weekly", "g-5h", "other"}));
  EXPECT_EQ(testing::idsOf(googleWidgetRows(google_, Groups::geminiAndClaudeGPT)),
            (std::vector<std::string>{"g-weekly", "g-5h", "p-5h", "p-weekly", "other"}));

  // The bucket is a Gemini one, so the chat scope alone is what excludes this row from all three
  // functions.
  auto chatOnly = section(AIProvider::google, {row("chat", "gemini-5h", {fiveHour(10)}, UsageScope::chat)});
  EXPECT_TRUE(googleWidgetRows(chatOnly, Groups::gemini).empty());
  EXPECT_TRUE(widgetLimitGroups(chatOnly, Groups::gemini, kNow, en).empty());
  EXPECT_TRUE(googleMediumWidgetPairs(chatOnly, Groups::gemini, kNow, en).empty());
}

TEST_F(GoogleWidgetTest, OneGroupPerChosenModelGroupLabelledByPeriod) {
  // "other" drops out here: once rows of a model group exist, only those form groups. Each row is
  // labelled by its period, with five hours first even though the Gemini weekly row comes earlier
  // in the section.
  auto groups = widgetLimitGroups(google_, Groups::geminiAndClaudeGPT, kNow, en);
  EXPECT_EQ(idsOf(groups), (std::vector<std::string>{"google-gemini", "google-claudeGPT"}));
  EXPECT_EQ(groups[0].title(), "Gemini");
  EXPECT_EQ(groups[1].title(), "Claude·GPT");
  EXPECT_EQ(labelsOf(groups[0]), (std::vector<std::string>{"5h", "Weekly"}));
  EXPECT_EQ(labelsOf(groups[1]), (std::vector<std::string>{"5h", "Weekly"}));
  EXPECT_EQ(groups[0].windows[0].id, "g-5h");

  auto korean = widgetLimitGroups(google_, Groups::claudeGPT, kNow, ko);
  EXPECT_EQ(idsOf(korean), (std::vector<std::string>{"google-claudeGPT"}));
  EXPECT_EQ(labelsOf(korean[0]), (std::vector<std::string>{"5시간", "주간"}));
}

TEST_F(GoogleWidgetTest, WithoutModelGroupRowsOneGroupOfRowTitles) {
  // With no model-group row to show, the section falls back to one group with a single window per
  // row, labelled by the row title. Of 30 and 70 percent the lower one binds, so the weekly window
  // stands for the row. The title is "Gemini" even though claudeGPT was chosen.
  auto plain = section(AIProvider::google, {row("other", "google-antigravity-code", {weekly(30), fiveHour(70)})});
  auto groups = widgetLimitGroups(plain, Groups::claudeGPT, kNow, en);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id(), "google");
  EXPECT_EQ(groups[0].title(), "Gemini");
  EXPECT_EQ(labelsOf(groups[0]), (std::vector<std::string>{"other title"}));
  EXPECT_EQ(groups[0].windows[0].window.windowKey, "seven_day");  // the row's binding window
}

TEST(WidgetLimitGroupTest, WindowForAPeriodTakesTheMostBindingMatch) {
  // The ids follow the position, w0, w1 and so on, so an expected id tells which of the windows
  // passed in was picked.
  auto make = [](std::vector<DisplayWindowSnapshot> windows) {
    WidgetLimitGroup group{AIProvider::anthropic, std::nullopt, {}};
    for (std::size_t i = 0; i < windows.size(); ++i) {
      group.windows.push_back({"w" + std::to_string(i), "label", windows[i], row("r", "b", {})});
    }
    return group;
  };
  // Both keys are neutral, so the match comes from the duration of 300 minutes, which is five
  // hours. Of the two matches, 25 percent binds more than 40 and w1 is returned.
  auto byDuration = make({percentWindow("primary", 40, 300), percentWindow("secondary", 25, 300)});
  EXPECT_EQ(byDuration.window(WidgetLimitPeriod::fiveHour, kNow)->id, "w1");
  EXPECT_EQ(byDuration.window(WidgetLimitPeriod::weekly, kNow), std::nullopt);

  // A window that has only a status loses to one with a percent, whichever comes first. If no
  // match has a percent, or the percents are equal, the earliest match wins.
  auto statusSecond = make({fiveHour(40), statusWindow("five_hour", 300, "limited")});
  EXPECT_EQ(statusSecond.window(WidgetLimitPeriod::fiveHour, kNow)->id, "w0");
  auto statusFirst = make({statusWindow("five_hour", 300, "limited"), fiveHour(40)});
  EXPECT_EQ(statusFirst.window(WidgetLimitPeriod::fiveHour, kNow)->id, "w1");
  auto noPercent = make({statusWindow("five_hour", 300, "a"), statusWindow("five_hour", 300, "b")});
  EXPECT_EQ(noPercent.window(WidgetLimitPeriod::fiveHour, kNow)->id, "w0");
  auto ties = make({fiveHour(40), fiveHour(40)});
  EXPECT_EQ(ties.window(WidgetLimitPeriod::fiveHour, kNow)->id, "w0");

  // Without a duration the key must identify the period, and "primary" does not. 10080 minutes are
  // 7 × 24 × 60, one week.
  EXPECT_FALSE(matches(WidgetLimitPeriod::fiveHour, percentWindow("primary", 40)));
  EXPECT_TRUE(matches(WidgetLimitPeriod::weekly, percentWindow("secondary", 40, 10080)));
  EXPECT_EQ(allCases<WidgetLimitPeriod>(),
            (std::array<WidgetLimitPeriod, 2>{WidgetLimitPeriod::fiveHour, WidgetLimitPeriod::weekly}));
}

TEST_F(GoogleWidgetTest, MediumPairsWithBothGroupsPickTheBindingWindowOfEach) {
  // Each model group gives one pair. Gemini has 60 weekly against 80 for five hours; Claude·GPT
  // has 20 for five hours against 45 weekly, so the two pairs show different periods.
  auto pairs = googleMediumWidgetPairs(google_, Groups::geminiAndClaudeGPT, kNow, en);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].label, "Gemini");
  EXPECT_EQ(pairs[0].period, "Weekly");  // 60 % binds more than 80 %
  EXPECT_EQ(pairs[1].label, "Claude·GPT");
  EXPECT_EQ(pairs[1].period, "5h");

  // Equal Gemini percents: the shorter window, then the earlier reset.
  auto equal =
      section(AIProvider::google, {row("g-weekly", "gemini-weekly", {weekly(50)}),
                                   row("g-5h", "gemini-5h", {fiveHour(50.00005)}), row("p", "3p-5h", {fiveHour(10)})});
  // 50 and 50.00005 count as equal, so the length of the window decides. A strict comparison would
  // have picked the weekly window for its slightly lower percent.
  EXPECT_EQ(googleMediumWidgetPairs(equal, Groups::geminiAndClaudeGPT, kNow, en)[0].period, "5h");
  auto sameLength = section(AIProvider::google,
                            {row("late", "gemini-a", {fiveHour(50, at(7200))}),
                             row("early", "gemini-b", {fiveHour(50, at(3600))}), row("p", "3p-5h", {fiveHour(10)})});
  // Both Gemini windows last five hours at 50 percent, so the reset at 3600 beats the one at 7200,
  // although the later one is listed first.
  auto early = googleMediumWidgetPairs(sameLength, Groups::geminiAndClaudeGPT, kNow, en);
  EXPECT_EQ(early[0].window.resetsAt, at(3600));
  EXPECT_EQ(early[0].period, "early title");  // no period caption for this bucket: the row title
}

TEST_F(GoogleWidgetTest, MediumPairsFallBackToGeminiRowsThenClaudeGPTRows) {
  // No Claude·GPT row with a window: the first two Gemini rows, without a period.
  auto noThirdParty = section(AIProvider::google,
                              {row("g-weekly", "gemini-weekly", {weekly(60)}), row("g-5h", "gemini-5h", {fiveHour(80)}),
                               row("g-x", "gemini-x", {fiveHour(10)}), row("p", "3p-5h", {})});
  // The 3p row has no window, so there is no second group to pair with. The Gemini rows are taken
  // by position and not by how much they bind: "g-x" has only 10 percent left out of view because
  // it comes third.
  auto pairs = googleMediumWidgetPairs(noThirdParty, Groups::geminiAndClaudeGPT, kNow, en);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].label, "Weekly");
  EXPECT_EQ(pairs[1].label, "5h");
  EXPECT_EQ(pairs[0].period, std::nullopt);

  // With only Claude·GPT chosen, both pairs carry the same label, so the period is what tells them
  // apart.
  auto thirdParty = googleMediumWidgetPairs(google_, Groups::claudeGPT, kNow, ko);
  ASSERT_EQ(thirdParty.size(), 2u);
  EXPECT_EQ(thirdParty[0].label, "Claude·GPT");
  EXPECT_EQ(thirdParty[0].period, "5시간");
  EXPECT_EQ(thirdParty[1].period, "주간");
}

TEST(WidgetLimitGroupTest, MediumPairsWithoutModelGroupRowsTakeTheFirstTwoWidgetRows) {
  // Every widget row has windows, hence a widget window: a row without windows is not one of
  // the first two, and a status-only row still gives its pair.
  auto plain = section(AIProvider::google,
                       {row("empty", "google-x", {}), row("first", "google-a", {statusWindow("five_hour", 300, "x")}),
                        row("second", "google-b", {fiveHour(30)}), row("third", "google-c", {fiveHour(20)})});
  // Position decides here too: "third" has a lower percent than "second" but is not shown.
  auto pairs = googleMediumWidgetPairs(plain, Groups::gemini, kNow, en);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].label, "first title");
  EXPECT_EQ(pairs[0].window.providerStatus, "x");
  EXPECT_EQ(pairs[1].label, "second title");
  EXPECT_EQ(pairs[1].period, std::nullopt);
}

}  // namespace
}  // namespace widget_limit_group_test
}  // namespace brelt
