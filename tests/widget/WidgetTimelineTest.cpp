/*
 * Checks how a usage snapshot is turned into a widget timeline, and how a host walks through that
 * timeline. The first tests build a snapshot in memory, hand it to a provider whose clock stands
 * at kNow, and compare the entries and the reload time that come back. The last test fills a
 * timeline by hand, so the cursor is checked apart from the provider. Times are written as offsets
 * in seconds from kNow.
 */
#include <gtest/gtest.h>

#include "WidgetTestValues.h"
#include "widget/WidgetTimeline.h"

namespace brelt {
namespace widget_timeline_test {
namespace {

using namespace brelt::testing;

// Puts one window per offset into a single row of a single section. The name is built before the
// push, so windows are called w0, w1 and so on and stay distinct even when two reset in the same
// second. An empty list gives a row without windows.
WidgetSnapshotV1 snapshotWithResets(const std::vector<double>& offsets, std::optional<std::int64_t> minutes) {
  std::vector<DisplayWindowSnapshot> windows;
  for (double offset : offsets)
    windows.push_back(percentWindow("w" + std::to_string(windows.size()), 50, 300, at(offset)));
  WidgetSnapshotV1 snapshot;
  snapshot.generatedAt = kNow;
  snapshot.providers = {
      section(AIProvider::anthropic, {row("r", "b", windows, UsageScope::code, AIProvider::anthropic)})};
  snapshot.refreshIntervalMinutes = minutes;
  return snapshot;
}

OrvumTimelineProvider providerFor(WidgetSnapshotV1 snapshot) {
  return OrvumTimelineProvider([snapshot](Date) { return snapshot; }, [] { return kNow; }, ResolvedAppLanguage::en);
}

TEST(WidgetTimelineTest, PlaceholderSnapshotGivesOneEntryAndFifteenMinutes) {
  // The placeholder is Korean while providerFor uses English, so the gallery checks below also
  // show that the sample follows the provider's language and not the snapshot's.
  const auto placeholder = WidgetSnapshotV1::placeholder(kNow, ResolvedAppLanguage::ko);
  const auto provider = providerFor(placeholder);
  const auto timeline = provider.getTimeline({});
  ASSERT_EQ(timeline.entries.size(), 1u);
  EXPECT_EQ(timeline.entries[0].date, kNow);
  EXPECT_EQ(timeline.entries[0].snapshot, placeholder);
  EXPECT_EQ(timeline.reloadAfter, at(900));

  // In the gallery the snapshot operation shows the sample; the timeline still the placeholder.
  EXPECT_EQ(provider.getSnapshot({true}).snapshot, WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en));
  EXPECT_EQ(provider.getSnapshot({false}).snapshot, placeholder);
  EXPECT_EQ(provider.getTimeline({true}).entries[0].snapshot, placeholder);
  EXPECT_EQ(provider.placeholder().snapshot, WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en));
}

TEST(WidgetTimelineTest, RealSnapshotInGalleryIsShownUnchanged) {
  const auto snapshot = snapshotWithResets({3600}, 5);
  EXPECT_EQ(providerFor(snapshot).getSnapshot({true}).snapshot, snapshot);
}

TEST(WidgetTimelineTest, EntriesAtDistinctResetsWithinADay) {
  struct Case {
    const char* name;
    std::vector<double> offsets;
    std::vector<double> expected;
  };
  // Each expected list starts with 0, the entry for now, which comes on top of the resets. So
  // {-10, 0, 86401, 500} leaves only 500 as a reset and gives two entries.
  const std::vector<Case> cases{
      {"eight resets keep the first six", {100, 200, 300, 400, 500, 600, 700, 800}, {0, 100, 200, 300, 400, 500, 600}},
      {"past, now and beyond a day are left out", {-10, 0, 86401, 500}, {0, 500}},
      {"exactly a day ahead counts", {86400}, {0, 86400}},
      {"same second counts once", {1000, 1000.2, 2000}, {0, 1000, 2000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto timeline = providerFor(snapshotWithResets(c.offsets, 5)).getTimeline({});
    ASSERT_EQ(timeline.entries.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // The tolerance accepts either 1000 or 1000.2 as the entry kept for that second.
      EXPECT_NEAR(timeline.entries[i].date.timeIntervalSince(kNow), c.expected[i], 0.5);
      EXPECT_EQ(timeline.entries[i].snapshot, timeline.entries[0].snapshot);
    }
  }
}

TEST(WidgetTimelineTest, ReloadFollowsTheRefreshInterval) {
  // Intervals under fifteen minutes, and a missing one, give 900 seconds; 30 and 60 minutes are
  // taken as they are, 1800 and 3600 seconds.
  const std::vector<std::pair<std::optional<std::int64_t>, double>> cases{
      {1, 900}, {3, 900}, {5, 900}, {10, 900}, {30, 1800}, {60, 3600}, {std::nullopt, 900}, {7, 900}};
  for (const auto& [minutes, expected] : cases) {
    SCOPED_TRACE(minutes ? std::to_string(*minutes) : "none");
    EXPECT_EQ(providerFor(snapshotWithResets({}, minutes)).getTimeline({}).reloadAfter, at(expected));
  }
}

}  // namespace
}  // namespace widget_timeline_test
}  // namespace brelt

namespace brelt {
namespace widget_timeline_test {
namespace {

TEST(WidgetTimelineCursorTest, StepsThroughEntriesThenReloads) {
  using namespace brelt::testing;
  OrvumWidgetTimeline timeline;
  timeline.entries = {{kNow, {}}, {at(100), {}}, {at(200), {}}};
  // The reload lies between the second and third entries, so nextWake has to weigh the next entry
  // against the reload.
  timeline.reloadAfter = at(150);
  EXPECT_EQ(OrvumTimelineCursor::currentIndex(timeline, at(-5)), 0u);
  EXPECT_EQ(OrvumTimelineCursor::currentIndex(timeline, at(100)), 1u);
  EXPECT_EQ(OrvumTimelineCursor::currentIndex(timeline, at(500)), 2u);
  EXPECT_EQ(OrvumTimelineCursor::nextWake(timeline, kNow), at(100));
  EXPECT_EQ(OrvumTimelineCursor::nextWake(timeline, at(100)), at(150));  // reload before the last entry
  EXPECT_FALSE(OrvumTimelineCursor::isReloadDue(timeline, at(149)));
  EXPECT_TRUE(OrvumTimelineCursor::isReloadDue(timeline, at(150)));
  // Once the reload time has passed, the wake time is the moment asked about, neither the past 150
  // nor the later entry at 200.
  EXPECT_EQ(OrvumTimelineCursor::nextWake(timeline, at(160)), at(160));
}

}  // namespace
}  // namespace widget_timeline_test
}  // namespace brelt
