/*
 * Checks the sample data set that SampleCompanionData::make builds, at a fixed moment and in UTC,
 * so that exact values can be expected. The tests cover which provider sections appear and in what
 * order, the completed cycles and their ids, and the daily records with their shift over time.
 * They go through one local helper that varies only the order, the enabled set and the moment.
 */
#include <gtest/gtest.h>

#include "base/TimeZone.h"
#include "core/sync/SampleCompanionData.h"

namespace brelt {
namespace sample_companion_data_test {
namespace {

// Day keys depend on the calendar's zone; UTC keeps them the same on every machine.
const Calendar kUTC(TimeZone::utc());
const Date kNow(1'767'787'200);  // 2026-01-07T12:00:00Z, a Wednesday

SampleCompanionDataset make(std::vector<AIProvider> order, std::set<AIProvider> enabled, Date now = kNow) {
  return SampleCompanionData::make(now, ResolvedAppLanguage::en, AppAppearance::dark, ProviderColorStyle::outline,
                                   UsageValueBasis::used, MenuBarAntigravityGroups::claudeGPT, order, enabled, kUTC);
}

TEST(SampleCompanionDataTest, SectionsFollowTheOrderAndTheEnabledSet) {
  // An empty enabled set shows all three providers. The order names only Google, which comes
  // first, and the other two follow.
  auto all = make({AIProvider::google}, {});
  ASSERT_EQ(all.snapshot.providers.size(), 3u);
  EXPECT_EQ(all.snapshot.providers[0].provider, AIProvider::google);
  EXPECT_EQ(all.snapshot.providers[1].provider, AIProvider::openai);
  EXPECT_EQ(all.snapshot.providers[2].provider, AIProvider::anthropic);
  EXPECT_EQ(all.snapshot.providers[0].accountKey, "sample-google");
  EXPECT_EQ(all.snapshot.appAppearanceID, "dark");
  EXPECT_EQ(all.snapshot.providerColorStyleID, "outline");
  EXPECT_EQ(all.snapshot.usageValueBasisID, "used");
  EXPECT_EQ(all.snapshot.antigravityDisplayGroupsID, "claudeGPT");
  EXPECT_EQ(all.snapshot.appLanguageID, "en");
  EXPECT_EQ(all.snapshot.refreshIntervalMinutes, 5);

  // The enabled set narrows only the sections: cycles and daily records equal those of the full
  // set.
  auto one = make({}, {AIProvider::anthropic});
  ASSERT_EQ(one.snapshot.providers.size(), 1u);
  EXPECT_EQ(one.snapshot.providers[0].provider, AIProvider::anthropic);
  EXPECT_EQ(one.completedCycles, all.completedCycles);
  EXPECT_EQ(one.dailyUsageRecords, all.dailyUsageRecords);
}

TEST(SampleCompanionDataTest, CyclesFollowTheTable) {
  auto data = make({}, {});
  ASSERT_EQ(data.completedCycles.size(), 9u);
  const auto& first = data.completedCycles[0];
  EXPECT_EQ(first.accountKey, "sample-openai");
  // Six hours before noon, so the reset is at 06:00:00Z. The two percentages below add up to 100.
  EXPECT_EQ(first.resetsAt, kNow.addingTimeInterval(-6 * 3600));
  EXPECT_EQ(first.wastedPercent, 18);
  EXPECT_EQ(first.usedPercent, 82);
  EXPECT_EQ(first.lastObservedAt, first.resetsAt.addingTimeInterval(-300));
  EXPECT_EQ(first.recordedAt, first.resetsAt.addingTimeInterval(60));
  EXPECT_EQ(first.id,
            CompletedUsageCycle::cycleID("sample-openai", AIProvider::openai, "codex", "five_hour", first.resetsAt));
  EXPECT_EQ(data.completedCycles[2].scope, UsageScope::code);
  // The cycle id moves only when the reset crosses a five-minute slot.
  EXPECT_EQ(make({}, {}, kNow.addingTimeInterval(100)).completedCycles[0].id, first.id);
  // The first reset, 1,767,765,600, is exactly 5,892,552 × 300 seconds. The id holds at +100 and
  // changes at +200, which fits rounding to the nearest slot; rounding down would keep the same
  // slot until +300.
  EXPECT_NE(make({}, {}, kNow.addingTimeInterval(200)).completedCycles[0].id, first.id);
}

TEST(SampleCompanionDataTest, DailyRecordsAreDeterministic) {
  auto data = make({}, {});
  // Two separate calls must agree in every compared field, so the values may not depend on chance
  // or on the real clock.
  EXPECT_EQ(data, make({}, {}));
  // d = 1 is Tuesday 2026-01-06: OpenAI with N = 31.
  const auto it = std::find_if(
      data.dailyUsageRecords.begin(), data.dailyUsageRecords.end(),
      [](const DailyUsageRecord& r) { return r.dayKey == "2026-01-06" && r.provider == AIProvider::openai; });
  ASSERT_NE(it, data.dailyUsageRecords.end());
  EXPECT_EQ(it->peakUsedPercent, 95);
  EXPECT_EQ(it->latestUsedPercent, 82);
  EXPECT_EQ(it->observationCount, 10);
  // One day back and six hours on from noon: 2026-01-06T18:00:00Z.
  EXPECT_EQ(it->lastObservedAt, Date(kNow.secondsSince1970 - 86'400 + 6 * 3600));
  // d = 2, Google: N = 96.
  const auto google = std::find_if(
      data.dailyUsageRecords.begin(), data.dailyUsageRecords.end(),
      [](const DailyUsageRecord& r) { return r.dayKey == "2026-01-05" && r.provider == AIProvider::google; });
  ASSERT_NE(google, data.dailyUsageRecords.end());
  EXPECT_EQ(google->peakUsedPercent, 74);
  EXPECT_EQ(google->latestUsedPercent, 68);
  EXPECT_EQ(google->observationCount, 3);
  // Compares only the two ends. Text order is date order here, because the keys are year-month-day
  // with leading zeros.
  EXPECT_EQ(data.dailyUsageRecords.front().dayKey <= data.dailyUsageRecords.back().dayKey, true);
  // d = 110, OpenAI: N = 10, never recorded.
  EXPECT_EQ(std::count_if(
                data.dailyUsageRecords.begin(), data.dailyUsageRecords.end(),
                [](const DailyUsageRecord& r) { return r.dayKey == "2025-09-19" && r.provider == AIProvider::openai; }),
            0);
  // A day later every record moves by one day.
  auto later = make({}, {}, kNow.addingTimeInterval(86'400));
  // back() on an empty list is undefined, so the test stops here if there are no records.
  ASSERT_FALSE(later.dailyUsageRecords.empty());
  EXPECT_EQ(later.dailyUsageRecords.back().lastObservedAt,
            data.dailyUsageRecords.back().lastObservedAt.addingTimeInterval(86'400));
  EXPECT_EQ(data.underuseAlerts, UnderuseAlertSettings{});
  EXPECT_FALSE(data.notificationSchedule.restrictToAllowedHours);
}

}  // namespace
}  // namespace sample_companion_data_test
}  // namespace brelt
