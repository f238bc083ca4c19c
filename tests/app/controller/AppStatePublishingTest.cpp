/*
 * Checks how the stored state reaches the properties AppState publishes: grouped by provider,
 * limited to the active account, sorted, and announced when their content differs. The fixture
 * writes one state file before each test, and create() builds the controller from it, so the first
 * tests only read what start-up published. The later ones change the store through state.store(),
 * call reloadPublishedState(), and then compare the properties or count their changes.
 */
#include "ControllerTestSupport.h"
#include "ReadingFixtures.h"
#include "base/Text.h"

namespace brelt::testing {
namespace app_state_publishing_test {
namespace {

AccountProfile profile(AIProvider provider, std::string key) {
  AccountProfile p;
  p.accountKey = std::move(key);
  p.provider = provider;
  p.alias = "Work";
  return p;
}

// Each reading has 40 percent left, was observed ten minutes before kStart and resets an hour
// after it, so its window is still open at kStart. Only the account, bucket and window tell two
// readings of one provider apart.
UsageObservation reading(AIProvider provider, std::string accountKey, std::string bucketId, std::string windowKey,
                         std::int64_t minutes) {
  UsageObservation o;
  o.accountKey = std::move(accountKey);
  o.provider = provider;
  o.scope = provider == AIProvider::google ? UsageScope::code : UsageScope::shared;
  o.bucketId = std::move(bucketId);
  o.windowKey = std::move(windowKey);
  o.windowDurationMinutes = minutes;
  o.remaining = RemainingValue{RemainingKind::percent, 40, std::string("%")};
  o.source = ObservationSource::claudeUsageCommand;
  o.observedAt = kStart.addingTimeInterval(-600);
  o.resetsAt = kStart.addingTimeInterval(3600);
  o.resetBasis = ResetBasis::absolute;
  return o;
}

// Cycles made here differ only in bucket and dates, so a test can give the expected order as a
// list of bucket names.
CompletedUsageCycle cycle(std::string bucket, Date reset) {
  return CompletedUsageCycle(std::nullopt, "anthropic-a", AIProvider::anthropic, UsageScope::shared, std::move(bucket),
                             std::nullopt, "five_hour", "5h", 300, 30, reset, reset.addingTimeInterval(-600), reset);
}

class PublishingTest : public ControllerTest {
 protected:
  // The file has to exist before a test calls create(). Its lists are stored out of the expected
  // order, so publishing them unsorted or unfiltered would fail the tests. The active account is
  // the second one listed, which also rules out simply taking the first.
  void SetUp() override {
    AppPrivateState state = AppPrivateState::defaultState();
    state.accounts = {profile(AIProvider::anthropic, "anthropic-a"), profile(AIProvider::anthropic, "anthropic-b")};
    state.activeAccountKeys = {{"anthropic", "anthropic-b"}};
    // The reading of the inactive anthropic-a sits between the two of anthropic-b, and the
    // seven-day window comes before the five-hour one: both the filter and the sort have work to
    // do.
    state.observations = {
        reading(AIProvider::anthropic, "anthropic-b", "plan-all-models", "seven_day", 10080),
        reading(AIProvider::anthropic, "anthropic-a", "plan-all-models", "five_hour", 300),
        reading(AIProvider::anthropic, "anthropic-b", "plan-all-models", "five_hour", 300),
    };
    const Date early = kStart.addingTimeInterval(-7200);
    const Date late = kStart.addingTimeInterval(-3600);
    // Two cycles share the early reset, so the test also fixes how ties come out: in stored order,
    // first-early before second-early.
    state.completedCycles = {cycle("first-early", early), cycle("late", late), cycle("second-early", early)};
    state.diagnosticLogs = {DiagnosticLogEntry{makeUUIDString(), early, std::nullopt, "older"},
                            DiagnosticLogEntry{makeUUIDString(), late, std::nullopt, "newer"}};
    writeFile(stateFile(), json::encode(state).value());
  }
};

TEST_F(PublishingTest, EveryProviderHasAnEntryEvenWithoutReadings) {
  AppState& state = create();
  // The stored accounts are all Anthropic ones, yet each provider needs its key in all three maps:
  // readers use at(), which throws on a missing key.
  for (AIProvider provider : kAllProviders) {
    SCOPED_TRACE(id(provider));
    EXPECT_EQ(state.accountsByProvider.get().count(provider), 1u);
    EXPECT_EQ(state.activeAccountByProvider.get().count(provider), 1u);
    EXPECT_EQ(state.observationsByProvider.get().count(provider), 1u);
  }
  ASSERT_EQ(state.accountsByProvider.get().at(AIProvider::openai).size(), 1u);  // the store's stand-by profile
  EXPECT_EQ(state.activeAccountByProvider.get().at(AIProvider::openai).accountKey, "openai-local-1");
  EXPECT_TRUE(state.observationsByProvider.get().at(AIProvider::openai).empty());
}

TEST_F(PublishingTest, OnlyTheActiveAccountsReadingsAreShownInBucketOrder) {
  AppState& state = create();
  EXPECT_EQ(state.activeAccountByProvider.get().at(AIProvider::anthropic).accountKey, "anthropic-b");
  const auto& shown = state.observationsByProvider.get().at(AIProvider::anthropic);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].accountKey, "anthropic-b");
  EXPECT_EQ(shown[0].windowKey, "five_hour");  // the shorter window first
  EXPECT_EQ(shown[1].windowKey, "seven_day");
}

TEST_F(PublishingTest, CyclesComeLatestFirstAndLogsNewestFirst) {
  AppState& state = create();
  std::vector<std::string> buckets;
  for (const auto& c : state.completedCycles.get()) buckets.push_back(c.bucketId);
  EXPECT_EQ(buckets, (std::vector<std::string>{"late", "first-early", "second-early"}));
  // The log may hold further entries, but none of them may come ahead of "newer".
  ASSERT_GE(state.diagnosticLogs.get().size(), 2u);
  EXPECT_EQ(state.diagnosticLogs.get().front().code, "newer");
}

TEST_F(PublishingTest, AnUnchangedStoreAnnouncesNothing) {
  AppState& state = create();
  int announcements = 0;
  auto subscription = state.subscribeWillChange([&] { ++announcements; });
  state.reloadPublishedState();
  EXPECT_EQ(announcements, 0);

  // One changed list announces only its own property.
  ChangeCounter cycles(state.completedCycles);
  ChangeCounter accounts(state.accountsByProvider);
  // The three stored cycles go and no account is touched, so the reload must change one property
  // once and leave the other alone.
  ASSERT_TRUE(state.store().history().clearCompletedCycles(std::nullopt).ok());
  state.reloadPublishedState();
  EXPECT_EQ(cycles.changes(), 1);
  EXPECT_EQ(accounts.changes(), 0);
}

// A day's record changes in place (a reading on the latest day, a merge of an earlier one): the list
// keeps its length and the published one follows it all the same.
TEST_F(PublishingTest, ADailyRecordChangedInPlaceIsPublished) {
  AppState& state = create();
  UsageStore& store = state.store();
  // Two readings 86,400 s apart fall on different days and give two records, the starting point
  // for both changes below.
  storeReading(store, AIProvider::anthropic, "five_hour", 300, 80, 3600, kStart.addingTimeInterval(-86'400));
  storeReading(store, AIProvider::anthropic, "five_hour", 300, 70, 3600, kStart);
  state.reloadPublishedState();
  ASSERT_EQ(state.dailyUsageRecords.get().size(), 2u);
  ASSERT_EQ(state.dailyUsageRecords.get(), store.state().dailyUsageRecordsOrEmpty());

  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"a reading on the latest day",
       [&] { storeReading(store, AIProvider::anthropic, "five_hour", 300, 55, 3600, kStart.addingTimeInterval(60)); }},
      {"a merged record of an earlier day",
       [&] {
         SyncState merged(store.state());
         merged.dailyUsageRecords.front().peakUsedPercent = 95;
         // A failed ASSERT here leaves only the lambda; the ASSERT_NE in the loop below then ends
         // the test, because the records did not change.
         ASSERT_TRUE(store.applySyncedState(std::move(merged), std::nullopt, kStart).ok());
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // This must be a copy: a reference would follow the change, and the comparison below could not
    // see it.
    const std::vector<DailyUsageRecord> before = store.state().dailyUsageRecordsOrEmpty();
    change.make();
    // Same length but different content is the case that a check of the list's size alone would
    // miss.
    ASSERT_EQ(store.state().dailyUsageRecordsOrEmpty().size(), before.size());
    ASSERT_NE(store.state().dailyUsageRecordsOrEmpty(), before);
    state.reloadPublishedState();
    EXPECT_EQ(state.dailyUsageRecords.get(), store.state().dailyUsageRecordsOrEmpty());
  }
}

}  // namespace
}  // namespace app_state_publishing_test
}  // namespace brelt::testing
