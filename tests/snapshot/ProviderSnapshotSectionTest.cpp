/*
 * Checks what ProviderSnapshotSection derives from its rows: the newest reading, whether a refresh
 * is delayed, the lowest value of a bucket, and the filtered and grouped rows of the Google
 * section. Plan label formatting and the JSON form are covered too. Sections are put together from
 * small row and window helpers, with times given as offsets through at(). The GroupedRowsTest
 * fixture holds one mixed section whose row order matters to its tests, and those that need a
 * variant change a copy.
 */
#include <gtest/gtest.h>

#include "SnapshotTestValues.h"
#include "snapshot/ProviderSnapshotSection.h"

namespace brelt {
namespace provider_snapshot_section_test {
namespace {

using namespace brelt::testing;

// A missing reading alone is no delay; it takes a recorded failure, as the "failed and never read"
// row of a later table shows. Both a section without rows and a row without windows are tried.
TEST(ProviderSnapshotSectionTest, SectionWithoutWindowsHasNoReadingAndIsNotDelayed) {
  for (const auto& s :
       {section(AIProvider::google, {}), section(AIProvider::google, {row("a", "google-antigravity-code", {})})}) {
    EXPECT_EQ(s.latestObservationDate(), std::nullopt);
    EXPECT_FALSE(s.isRefreshDelayed());
    // The bucket of the second section belongs to neither model group, so its row passes whichever
    // group is chosen.
    EXPECT_EQ(s.googleFilteredRows(MenuBarAntigravityGroups::claudeGPT), s.rows);
    EXPECT_EQ(s.groupedRows(MenuBarAntigravityGroups::gemini, ResolvedAppLanguage::en), s.rows);
  }
  EXPECT_EQ(section(AIProvider::openai, {}).id(), "openai");
}

TEST(ProviderSnapshotSectionTest, LatestObservationIsTheNewestWindowOfAnyRow) {
  auto older = fiveHour(10);
  older.observedAt = at(-500);
  auto newer = weekly(10);
  newer.observedAt = at(-5);
  // The newest window opens the second row and is followed by an older one. Looking at the first
  // row alone, or at the last window, would give -500 instead of -5.
  auto s = section(AIProvider::openai, {row("a", "codex", {older}), row("b", "codex", {newer, older})});
  EXPECT_EQ(s.latestObservationDate(), at(-5));
}

TEST(ProviderSnapshotSectionTest, PlanLabelFormatting) {
  struct Case {
    const char* name;
    std::optional<std::string> label;
    std::optional<std::string> full;
    std::optional<std::string> compact;
  };
  // Surrounding white space goes first, and a label with nothing left counts as absent. Some plan
  // names get a fixed spelling, others keep their case. The compact form then drops a leading
  // Google word in any case: " Google One Premium " becomes "Google One Premium" and, compact,
  // "One Premium". A lone "google" stays, since nothing would be left after it.
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt, std::nullopt},
      {"only blanks", " \t\n ", std::nullopt, std::nullopt},
      {"capitals", "PRO", "Pro", "Pro"},
      {"blanks and a line break around", "  pro\n", "Pro", "Pro"},
      {"google ai ultra in any case", "gOOgle AI ulTRA", "Google AI Ultra", "AI Ultra"},
      {"google ai pro", "Google AI Pro", "Google AI Pro", "AI Pro"},
      {"other google plan", " Google One Premium ", "Google One Premium", "One Premium"},
      {"google prefix in capitals keeps the rest's case", "GOOGLE Workspace", "GOOGLE Workspace", "Workspace"},
      {"single word google", "google", "google", "google"},
      {"unknown plan keeps its case", "Business Seat", "Business Seat", "Business Seat"},
      {"non-breaking space is white space", "\u00a0Max\u00a0", "Max", "Max"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = section(AIProvider::google, {});
    s.planLabel = c.label;
    EXPECT_EQ(s.formattedPlanLabel(false), c.full);
    EXPECT_EQ(s.formattedPlanLabel(true), c.compact);
  }
}

TEST(ProviderSnapshotSectionTest, RefreshDelayedWhenAFailureIsNotOlderThanTheLastReading) {
  struct Case {
    const char* name;
    std::optional<Date> observed;
    std::optional<Date> failed;
    bool delayed;
  };
  // A failure counts when it is at or after the last reading: -10 against -10 is a delay, -11
  // against -10 is not. Without a reading any failure counts, however old, hence the extreme -1e9.
  const Case cases[] = {
      {"failed at the moment of the last reading", at(-10), at(-10), true},
      {"failed after the last reading", at(-10), at(-5), true},
      {"failed before the last reading", at(-10), at(-11), false},
      {"failed and never read", std::nullopt, at(-1e9), true},
      {"never failed", at(-10), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto failing = row("b", "codex", {});
    failing.lastObservedAt = c.observed;
    failing.lastFailureAt = c.failed;
    // This row was read at -1, later than every failure in the table. The delay must be judged row
    // by row: setting the failures against the newest reading of the section would hide the
    // failing row behind this one.
    auto healthy = row("a", "codex", {fiveHour(50)});
    healthy.lastObservedAt = at(-1);
    EXPECT_EQ(section(AIProvider::openai, {healthy, failing}).isRefreshDelayed(), c.delayed);
  }
}

TEST(ProviderSnapshotSectionTest, GoogleSectionWithoutModelGroupRowsIsNeverFiltered) {
  auto s = section(AIProvider::google, {row("google-antigravity-code", "google-antigravity-code", {fiveHour(40)})});
  // Even a setting that names one group must neither hide this row nor wrap it in a group row,
  // because its bucket matches no group.
  for (auto setting : allCases<MenuBarAntigravityGroups>()) {
    SCOPED_TRACE(std::string(rawValue(setting)));
    EXPECT_EQ(s.googleFilteredRows(setting), s.rows);
    EXPECT_EQ(s.groupedRows(setting, ResolvedAppLanguage::en), s.rows);
  }
}

// Holds two Gemini rows, one third-party row and one row outside both groups, mixed on purpose so
// that sorting and regrouping become visible. One Gemini bucket is in capitals to show that
// grouping ignores case.
class GroupedRowsTest : public ::testing::Test {
 protected:
  GroupedRowsTest() {
    // The weekly row comes first so that the group row's window order shows the sort.
    auto geminiWeekly = row("google-code-gemini-weekly", "gemini-weekly", {weekly(60)});
    geminiWeekly.lastObservedAt = at(-30);
    geminiWeekly.failureCode = "first_failure";
    auto gemini5h = row("google-code-gemini-5h", "GEMINI-5h", {fiveHour(80)});
    gemini5h.lastObservedAt = at(-10);
    gemini5h.lastFailureAt = at(-20);
    gemini5h.failureCode = "second_failure";
    auto thirdParty = row("google-code-3p-5h", "3p-5h", {fiveHour(20)});
    auto other = row("google-antigravity-code", "google-antigravity-code", {fiveHour(70)});
    // ChosenGroupWithoutRows removes rows by position, so the ungrouped row has to stay second and
    // the third-party row last.
    section_ = section(AIProvider::google, {geminiWeekly, other, gemini5h, thirdParty});
  }
  ProviderSnapshotSection section_;
};

TEST_F(GroupedRowsTest, GeminiGroupGathersItsRowsShortestWindowFirst) {
  auto rows = section_.groupedRows(MenuBarAntigravityGroups::gemini, ResolvedAppLanguage::en);
  // The combined row goes ahead of the ungrouped one, and the third-party row disappears because
  // this setting does not include its group.
  ASSERT_EQ(idsOf(rows), (std::vector<std::string>{"google::group::gemini", "google-antigravity-code"}));
  const auto& group = rows[0];
  EXPECT_EQ(group.provider, AIProvider::google);
  EXPECT_EQ(group.scope, UsageScope::code);
  EXPECT_EQ(group.title, "Antigravity · Gemini models");
  EXPECT_EQ(group.bucketId, "antigravity-group-gemini");
  ASSERT_EQ(group.windows.size(), 2u);
  // 300 minutes are five hours and 10080 are seven days. The weekly row comes first in the
  // section, so this order can only come from sorting by duration.
  EXPECT_EQ(group.windows[0].windowDurationMinutes, 300);
  EXPECT_EQ(group.windows[1].windowDurationMinutes, 10080);
  // The newer of the two readings, -30 and -10, is taken.
  EXPECT_EQ(group.lastObservedAt, at(-10));
  EXPECT_EQ(group.lastFailureAt, at(-20));
  // The code comes from the first Gemini row in section order, the weekly one, while the failure
  // date above comes from the five-hour row, the only one that has a date.
  EXPECT_EQ(group.failureCode, "first_failure");

  // Filtering uses the same choice of groups but keeps the original rows in section order; merging
  // and reordering belong to groupedRows.
  EXPECT_EQ(
      idsOf(section_.googleFilteredRows(MenuBarAntigravityGroups::gemini)),
      (std::vector<std::string>{"google-code-gemini-weekly", "google-antigravity-code", "google-code-gemini-5h"}));
}

TEST_F(GroupedRowsTest, BothGroupsComeInTheSettingsOrderAndTitlesFollowTheLanguageOnly) {
  auto en = section_.groupedRows(MenuBarAntigravityGroups::geminiAndClaudeGPT, ResolvedAppLanguage::en);
  auto ko = section_.groupedRows(MenuBarAntigravityGroups::geminiAndClaudeGPT, ResolvedAppLanguage::ko);
  // The ids are built from the group's raw name and not from its title, so a change of language
  // leaves a row's identity alone.
  const std::vector<std::string> ids{"google::group::gemini", "google::group::claudeGPT", "google-antigravity-code"};
  EXPECT_EQ(idsOf(en), ids);
  EXPECT_EQ(idsOf(ko), ids);
  EXPECT_EQ(en[1].title, "Antigravity · Claude·GPT models");
  EXPECT_EQ(ko[0].title, "Antigravity · Gemini 모델");
  EXPECT_EQ(ko[1].title, "Antigravity · Claude·GPT 모델");
  EXPECT_EQ(ko[1].bucketId, "antigravity-group-claudeGPT");
  // The fixture sets no reading time on the one third-party row, and the group row passes that
  // absence on.
  EXPECT_EQ(en[1].lastObservedAt, std::nullopt);
}

TEST_F(GroupedRowsTest, ChosenGroupWithoutRowsLeavesOnlyTheOtherRows) {
  auto noThirdParty = section_;
  // Takes away the third-party row, which the fixture puts last. Choosing claudeGPT then creates
  // no empty group row.
  noThirdParty.rows.pop_back();
  EXPECT_EQ(idsOf(noThirdParty.groupedRows(MenuBarAntigravityGroups::claudeGPT, ResolvedAppLanguage::en)),
            (std::vector<std::string>{"google-antigravity-code"}));
  // Position 1 is the ungrouped row. What remains are the two Gemini rows, hidden by this setting,
  // so the result is empty although the section still has rows.
  noThirdParty.rows.erase(noThirdParty.rows.begin() + 1);
  EXPECT_TRUE(noThirdParty.groupedRows(MenuBarAntigravityGroups::claudeGPT, ResolvedAppLanguage::en).empty());
}

TEST_F(GroupedRowsTest, OtherProvidersKeepTheirRows) {
  auto openai = section_;
  // The rows keep their Gemini and third-party buckets, so the provider alone must switch grouping
  // off.
  openai.provider = AIProvider::openai;
  EXPECT_EQ(openai.groupedRows(MenuBarAntigravityGroups::claudeGPT, ResolvedAppLanguage::en), openai.rows);
}

TEST(ProviderSnapshotSectionTest, BucketWindowMinimumComparesExactlyAndTakesTheFirstCodeRow) {
  // Each row but "first" would give a wrong answer if used: "shared" has another scope, "upper"
  // differs in case, which matters here unlike in grouping, and "second" comes later although its
  // 10 is lower.
  auto s =
      section(AIProvider::google,
              {row("shared", "gemini-5h", {fiveHour(5)}, UsageScope::shared), row("upper", "GEMINI-5h", {fiveHour(6)}),
               row("first", "gemini-5h", {fiveHour(40), fiveHour(30), weekly(1), percentWindow("other", 2, 300)}),
               row("second", "gemini-5h", {fiveHour(10)})});
  // The row has two five_hour windows, 40 and 30, and the lower wins. The window with the value 2
  // does not count, because windows are picked by name and it is called "other".
  EXPECT_EQ(s.bucketWindowMinimum("gemini-5h", "five_hour", kNow), 30);
  EXPECT_EQ(s.bucketWindowMinimum("gemini-5h", "seven_day", kNow), 1);
  EXPECT_EQ(s.bucketWindowMinimum("gemini-5h", "five_hour", at(3600)), std::nullopt);  // expired
  EXPECT_EQ(s.bucketWindowMinimum("3p-5h", "five_hour", kNow), std::nullopt);
}

TEST(ProviderSnapshotSectionTest, JsonLeavesOutAbsentTextsAndRefusesUnknownProviders) {
  auto s = section(AIProvider::anthropic, {row("anthropic-shared", "plan-all-models", {fiveHour(12.5)},
                                               UsageScope::shared, AIProvider::anthropic)});
  auto encoded = json::encode(s);
  ASSERT_TRUE(encoded.ok());
  // An absent text must leave its key out altogether; writing it as null would fail here, since
  // the search is for the bare key name. Reading is more lenient and takes a null as absent, as
  // the JSON below shows.
  EXPECT_EQ(encoded->find("planLabel"), std::string::npos);
  EXPECT_EQ(encoded->find("authNotice"), std::string::npos);
  auto decoded = json::decode<ProviderSnapshotSection>(*encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, s);
  EXPECT_EQ(decoded->hashValue(), s.hashValue());

  auto withTexts = json::decode<ProviderSnapshotSection>(
      R"({"provider":"google","accountKey":"k","accountAlias":"a","planLabel":"Pro","authNotice":null,"rows":[]})");
  ASSERT_TRUE(withTexts.ok());
  EXPECT_EQ(withTexts->planLabel, "Pro");
  EXPECT_EQ(withTexts->authNotice, std::nullopt);

  // "gemini" names a model group, not a provider, so the whole section is refused instead of
  // falling back to some default. The same goes for the missing accountAlias below.
  EXPECT_FALSE(
      json::decode<ProviderSnapshotSection>(R"({"provider":"gemini","accountKey":"k","accountAlias":"a","rows":[]})")
          .ok());
  EXPECT_FALSE(json::decode<ProviderSnapshotSection>(R"({"provider":"google","accountKey":"k","rows":[]})").ok());
}

}  // namespace
}  // namespace provider_snapshot_section_test
}  // namespace brelt
