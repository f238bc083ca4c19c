#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ControllerHarness.h"
#include "ReadingFixtures.h"
#include "app/controller/CloudSyncController.h"
#include "app/controller/RefreshNotifier.h"
#include "base/AccountHasher.h"
#include "base/ContainerLocator.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "support/UsageReadings.h"

namespace brelt {
namespace cloud_sync_trigger_test {
namespace {

using testing::ControllerHarness;

/// The in-memory cloud behind a slow line: once `answerAt` is set, the availability check answers
/// only when that time has come; with `failsFetch`, fetching the envelope fails.
class LateCloudTransport final : public CloudSyncTransport {
 public:
  LateCloudTransport(std::shared_ptr<InMemoryCloudSyncTransport> cloud, Executor& executor)
      : cloud_(std::move(cloud)), executor_(executor) {}

  std::optional<Date> answerAt;
  bool failsFetch = false;

  Task<CloudSyncAvailability> availability() override {
    if (answerAt) (void)co_await sleepUntil(executor_, *answerAt);
    co_return co_await cloud_->availability();
  }
  Task<Result<std::optional<RemoteSyncKey>, CloudSyncError>> fetchSyncKey() override {
    co_return co_await cloud_->fetchSyncKey();
  }
  Task<Result<RemoteSyncKey, CloudSyncError>> createSyncKeyIfAbsent(RemoteSyncKey key) override {
    co_return co_await cloud_->createSyncKeyIfAbsent(std::move(key));
  }
  Task<Result<std::optional<StoredCloudSyncEnvelope>, CloudSyncError>> fetchEnvelope() override {
    if (failsFetch) co_return CloudSyncError(CloudSyncTransportError::transportFailure("offline"));
    co_return co_await cloud_->fetchEnvelope();
  }
  Task<Result<std::optional<std::string>, CloudSyncError>> saveEnvelope(
      CloudSyncEnvelope envelope, std::optional<std::string> expectedChangeTag) override {
    co_return co_await cloud_->saveEnvelope(std::move(envelope), std::move(expectedChangeTag));
  }
  Task<Result<Ok, CloudSyncError>> publishAlertEvents(std::vector<SyncAlertEvent> events) override {
    co_return co_await cloud_->publishAlertEvents(std::move(events));
  }
  Task<Result<std::vector<SyncAlertEvent>, CloudSyncError>> fetchAlertEvents(Date since) override {
    co_return co_await cloud_->fetchAlertEvents(since);
  }
  Task<Result<Ok, CloudSyncError>> ensureSubscriptions() override { co_return co_await cloud_->ensureSubscriptions(); }

 private:
  std::shared_ptr<InMemoryCloudSyncTransport> cloud_;
  Executor& executor_;
};

/// A controller with cloud sync switched on before it was made (as a later start would find it).
class CloudSyncTriggerTest : public ::testing::Test {
 protected:
  CloudSyncTriggerTest() : h(testing::kNoon, false) {
    h.makeController();
    EXPECT_TRUE(h.store().settings().setICloudSyncEnabled(true).ok());
    h.state.reset();
    h.makeController();
  }

  bool diagnosed(const std::string& code) {
    for (const auto& entry : h.store().state().diagnosticLogs) {
      if (entry.code == code) return true;
    }
    return false;
  }

  /// Passes counted by their changes of `isSyncingCloud` to true.
  int passes = 0;
  void countPasses() {
    subscription_ = h.state->isSyncingCloud.subscribe([this] {
      if (!h.state->isSyncingCloud.get()) ++passes;  // about to become true
    });
  }

  ControllerHarness h;

 private:
  std::optional<ChangeHandlers::Subscription> subscription_;
};

TEST_F(CloudSyncTriggerTest, WithSyncOffNothingRuns) {
  ControllerHarness off;
  off.state->scheduleCloudSync(1);
  EXPECT_TRUE(off.await(off.state->syncCloudNow(RefreshTrigger::manual)));
  off.executor.advance(5);
  EXPECT_EQ(off.state->cloudSyncStatus.get(), CloudSyncStatus::disabled());
  EXPECT_FALSE(off.state->statusBannerMessage.get().has_value());
  EXPECT_EQ(off.cloud->subscriptionSetupCount(), 0);
}

TEST_F(CloudSyncTriggerTest, AReportedPassEndsSyncedWithTheSuccessLine) {
  EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::manual)));
  EXPECT_EQ(h.state->cloudSyncStatus.get(), CloudSyncStatus::synced(h.executor.now()));
  EXPECT_EQ(h.state->lastCloudSyncAt.get(), h.executor.now());
  EXPECT_EQ(h.store().state().lastCloudSyncAt, h.executor.now());
  EXPECT_EQ(h.state->statusBannerMessage.get(), "Finished syncing with the sync database.");
  EXPECT_FALSE(h.state->isSyncingCloud.get());

  // A quiet pass updates the status only.
  h.state->statusBannerMessage.set(std::nullopt);
  h.executor.advance(10);
  EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::automatic)));
  EXPECT_EQ(h.state->cloudSyncStatus.get(), CloudSyncStatus::synced(h.executor.now()));
  EXPECT_FALSE(h.state->statusBannerMessage.get().has_value());
}

TEST_F(CloudSyncTriggerTest, AQuietPassShowsItsTimeWithoutReloadingThePublishedState) {
  EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::automatic)));
  // Held by the store but not yet published: a reload of the published values would show it.
  h.store().status().appendDiagnostic(std::nullopt, "unpublished", h.executor.now());
  h.executor.advance(10);
  int announced = 0;
  const auto watch = h.state->subscribeWillChange([&announced] { ++announced; });

  EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::automatic)));
  EXPECT_EQ(h.state->cloudSyncStatus.get(), CloudSyncStatus::synced(h.executor.now()));
  EXPECT_EQ(h.state->lastCloudSyncAt.get(), h.executor.now());
  EXPECT_GT(announced, 0);  // what shows the sync time is told
  EXPECT_EQ(h.store().state().lastCloudSyncAt, h.executor.now());
  for (const auto& entry : h.state->diagnosticLogs.get()) EXPECT_NE(entry.code, "unpublished");
}

TEST_F(CloudSyncTriggerTest, AnUnavailableCloudIsAStatusNotAFailure) {
  h.cloud->setAvailability(CloudSyncAvailability::noAccount());
  EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::manual)));
  EXPECT_EQ(h.state->cloudSyncStatus.get(), CloudSyncStatus::unavailable(CloudSyncAvailability::noAccount()));
  EXPECT_EQ(h.state->statusBannerMessage.get(),
            CloudSyncAvailability::noAccount().description(ResolvedAppLanguage::en));
  EXPECT_FALSE(diagnosed("device_sync_failed"));
}

// A database that cannot be reached (a server down when Brelt starts) is tried again on a short
// back-off until it answers; a cloud that answers "no account" is a status and waits for the next
// trigger.
TEST_F(CloudSyncTriggerTest, AnUnreachableDatabaseIsTriedAgainUntilItAnswers) {
  struct Case {
    const char* name;
    CloudSyncAvailability availability;
    /// The seconds after the first pass at which the next ones start.
    std::vector<double> retriesAt;
  };
  const Case cases[] = {
      {"unreachable", CloudSyncAvailability::error("connection refused"), {1, 3, 7, 12, 17, 22}},
      {"no account", CloudSyncAvailability::noAccount(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.cloud->setAvailability(c.availability);
    std::vector<double> startedAt;
    const Date first = h.executor.now();
    auto subscription = h.state->isSyncingCloud.subscribe([&] {
      if (!h.state->isSyncingCloud.get()) startedAt.push_back(h.executor.now().timeIntervalSince(first));
    });
    EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::automatic)));
    for (int step = 0; step < 45; ++step) h.executor.advance(0.5);
    ASSERT_FALSE(startedAt.empty());
    EXPECT_EQ(std::vector<double>(startedAt.begin() + 1, startedAt.end()), c.retriesAt);
    EXPECT_NE(h.state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::synced);

    // The database answers again: the next try passes, and no pass follows it.
    h.cloud->setAvailability(CloudSyncAvailability::available());
    startedAt.clear();
    for (int step = 0; step < 120; ++step) h.executor.advance(0.5);
    EXPECT_EQ(startedAt.size(), c.retriesAt.empty() ? 0u : 1u);
    EXPECT_EQ(h.state->cloudSyncStatus.get().kind,
              c.retriesAt.empty() ? CloudSyncStatus::Case::unavailable : CloudSyncStatus::Case::synced);
  }
}

TEST_F(CloudSyncTriggerTest, AStoreThatCannotTakeTheMergedStateFailsThePass) {
  const auto statePath = h.store().stateFile().url();
  std::filesystem::remove(statePath);
  std::filesystem::create_directories(statePath / "occupied");
  const auto lastSyncBefore = h.state->lastCloudSyncAt.get();  // the start-up pass
  h.executor.advance(10);
  EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::manual)));
  EXPECT_EQ(h.state->cloudSyncStatus.get().kind, CloudSyncStatus::Case::failed);
  EXPECT_TRUE(diagnosed("device_sync_failed"));
  ASSERT_TRUE(h.state->statusBannerMessage.get().has_value());
  EXPECT_TRUE(h.state->statusBannerMessage.get()->starts_with("Device sync failed: "));
  EXPECT_EQ(h.state->lastCloudSyncAt.get(), lastSyncBefore);
  EXPECT_FALSE(h.state->isSyncingCloud.get());
}

TEST_F(CloudSyncTriggerTest, CallsCloserThanTheDelayMakeOnePassAfterTheLast) {
  countPasses();
  const Date start = h.executor.now();
  h.state->scheduleCloudSync(3);
  h.executor.advance(1);
  h.state->scheduleCloudSync(3);
  h.executor.advance(1);
  h.state->scheduleCloudSync(3);
  h.executor.advance(10);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(h.state->lastCloudSyncAt.get(), start.addingTimeInterval(5));
}

TEST_F(CloudSyncTriggerTest, ARequestWhileAPassRunsIsDropped) {
  countPasses();
  auto first = h.state->syncCloudNow(RefreshTrigger::automatic);
  h.state->isSyncingCloud.set(true);  // as while the first pass waits for the cloud
  EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::manual)));
  EXPECT_FALSE(h.state->statusBannerMessage.get().has_value());
  h.state->isSyncingCloud.set(false);
  passes = 0;
  EXPECT_TRUE(h.await(std::move(first)));
  EXPECT_EQ(passes, 1);
}

TEST_F(CloudSyncTriggerTest, TurningSyncOffCancelsTheWaitingPassAndOnStartsAReportedOne) {
  countPasses();
  h.state->scheduleCloudSync(3);
  h.state->setICloudSyncEnabled(false);
  EXPECT_EQ(h.state->cloudSyncStatus.get(), CloudSyncStatus::disabled());
  h.executor.advance(5);
  EXPECT_EQ(passes, 0);

  h.state->setICloudSyncEnabled(true);
  EXPECT_EQ(h.state->cloudSyncStatus.get(), CloudSyncStatus::idle());
  h.executor.runUntilIdle();
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(h.state->statusBannerMessage.get(), "Finished syncing with the sync database.");
  EXPECT_TRUE(h.store().state().iCloudSyncEnabled.value_or(false));
}

TEST_F(CloudSyncTriggerTest, TurningSyncOffWhileAPassWaitsLeavesItOff) {
  auto late = std::make_shared<LateCloudTransport>(h.cloud, h.executor);
  h.cloudTransport = late;
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the pass fails" : "the pass succeeds");
    late->answerAt.reset();
    late->failsFetch = false;
    ASSERT_TRUE(h.store().settings().setICloudSyncEnabled(true).ok());
    h.state.reset();
    h.makeController();      // on the late transport, which answers at once for now
    h.executor.advance(10);  // past the pass that follows the start-up refresh
    const auto lastSyncBefore = h.state->lastCloudSyncAt.get();
    const auto storedSyncBefore = h.store().state().lastCloudSyncAt;
    ASSERT_TRUE(lastSyncBefore.has_value());

    late->answerAt = h.executor.now().addingTimeInterval(5);
    late->failsFetch = fails;
    spawn(h.executor, h.state->syncCloudNow(RefreshTrigger::manual));
    h.executor.runUntilIdle();
    ASSERT_TRUE(h.state->isSyncingCloud.get());

    h.state->setICloudSyncEnabled(false);
    h.executor.advance(10);  // the cloud answers
    EXPECT_FALSE(h.state->isSyncingCloud.get());
    EXPECT_EQ(h.state->cloudSyncStatus.get(), CloudSyncStatus::disabled());
    EXPECT_EQ(h.state->lastCloudSyncAt.get(), lastSyncBefore);
    EXPECT_EQ(h.store().state().lastCloudSyncAt, storedSyncBefore);
    EXPECT_FALSE(h.state->statusBannerMessage.get().has_value());
    EXPECT_FALSE(diagnosed("device_sync_failed"));
  }
}

TEST_F(CloudSyncTriggerTest, ASettingChangedWhileAPassWaitsIsKeptAndSentByTheNextPass) {
  auto late = std::make_shared<LateCloudTransport>(h.cloud, h.executor);
  h.cloudTransport = late;
  h.state.reset();
  h.makeController();
  h.executor.advance(10);  // past the pass that follows the start-up refresh

  late->answerAt = h.executor.now().addingTimeInterval(5);
  spawn(h.executor, h.state->syncCloudNow(RefreshTrigger::automatic));
  h.executor.runUntilIdle();
  ASSERT_TRUE(h.state->isSyncingCloud.get());
  h.state->setRefreshInterval(UsageRefreshInterval::thirtyMinutes);
  late->answerAt.reset();

  h.executor.advance(10);  // the pass ends, and the one it schedules runs
  EXPECT_FALSE(h.state->isSyncingCloud.get());
  EXPECT_EQ(h.store().state().refreshInterval(), UsageRefreshInterval::thirtyMinutes);
  ASSERT_TRUE(h.cloud->storedEnvelope());
  const auto& sent = h.cloud->storedEnvelope()->state.settings.refreshIntervalMinutes;
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->value, rawValue(UsageRefreshInterval::thirtyMinutes));
}

/// The remaining share of the newest Claude five-hour reading the cloud holds, if any.
std::optional<double> sentClaudeShare(const InMemoryCloudSyncTransport& cloud) {
  const auto& stored = cloud.storedEnvelope();
  if (!stored) return std::nullopt;
  std::optional<UsageObservation> newest;
  for (const auto& o : stored->state.observations) {
    if (o.provider == AIProvider::anthropic && (!newest || o.observedAt > newest->observedAt)) newest = o;
  }
  if (!newest || !newest->remaining) return std::nullopt;
  return newest->remaining->value;
}

/// Gives the active Claude profile its signed-in account, as the first refresh of a signed-in CLI
/// does: only the readings of an account known on every machine travel.
void signInClaude(ControllerHarness& h) {
  const std::string key = h.store().accounts().activeAccount(AIProvider::anthropic).accountKey;
  const auto& keys = h.store().appSupportDirectory();
  ASSERT_TRUE(h.store()
                  .accounts()
                  .updateAccountIdentity(
                      key, AccountHasher::fingerprint("anthropic", "person@example.com", keys), std::nullopt,
                      AccountHasher::syncFingerprint("anthropic", "person@example.com", keys), h.executor.now())
                  .ok());
}

TEST_F(CloudSyncTriggerTest, WhatSyncCarriesIsSentAboutASecondAfterItChanged) {
  h.executor.advance(10);  // past the pass that follows the start-up refresh
  signInClaude(h);
  h.executor.advance(10);
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<bool()> sent;
  };
  const Case cases[] = {
      {"a reading",
       [&] { testing::storeReading(h.store(), AIProvider::anthropic, "five_hour", 300, 42, 3600, h.executor.now()); },
       [&] { return sentClaudeShare(*h.cloud) == 42.0; }},
      {"a setting", [&] { h.state->setRefreshInterval(UsageRefreshInterval::thirtyMinutes); },
       [&] {
         const auto& sent = h.cloud->storedEnvelope()->state.settings.refreshIntervalMinutes;
         return sent && sent->value == rawValue(UsageRefreshInterval::thirtyMinutes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    h.executor.advance(CloudSyncController::storeChangeDelaySeconds);
    EXPECT_TRUE(c.sent());
  }
  // What sync does not carry (a diagnostic entry) starts no pass.
  countPasses();
  (void)h.store().status().recordDiagnostic(std::nullopt, "anything", h.executor.now());
  h.executor.advance(10);
  EXPECT_EQ(passes, 0);
}

TEST_F(CloudSyncTriggerTest, AStreamOfReadingsDoesNotPutTheSendOff) {
  h.executor.advance(10);
  signInClaude(h);
  h.executor.advance(10);
  // A reading every half second for twenty seconds, each re-arming the refresh timer as the inbox
  // does. At every moment the cloud holds a reading made at most the longest wait (plus the
  // delay of a pass) ago.
  const Date start = h.executor.now();
  std::map<double, Date> madeAt;
  double worstLag = 0;
  for (int i = 0; i < 40; ++i) {
    const double share = 50 - i * 0.5;
    testing::storeReading(h.store(), AIProvider::anthropic, "five_hour", 300, share, 3600, h.executor.now());
    h.state->rescheduleRefresh(h.executor.now());
    madeAt[share] = h.executor.now();
    h.executor.advance(0.5);
    const auto sent = sentClaudeShare(*h.cloud);
    const Date sentMadeAt = sent && madeAt.contains(*sent) ? madeAt[*sent] : start;
    worstLag = std::max(worstLag, h.executor.now().timeIntervalSince(sentMadeAt));
  }
  EXPECT_LE(worstLag, CloudSyncController::maxCloudSyncWaitSeconds + 1.0);
  h.executor.advance(10);
  EXPECT_EQ(sentClaudeShare(*h.cloud), 50 - 39 * 0.5);
}

TEST(CloudSyncProvisioningTest, FollowsTheBundleTheControllerWasGiven) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "cloud enabled" : "cloud not enabled");
    ControllerHarness local(testing::kNoon, false);
    local.bundle.emplace(json::Value::object({{std::string(BundleInfo::cloudKitEnabledKey), enabled}}));
    local.makeController();
    EXPECT_EQ(local.state->isCloudKitProvisioned(), enabled);
  }
}

// A reading another device merged in counts as a reading here: a window of it that resets before
// the planned refresh brings the refresh forward (to shortly after that reset), never later.
TEST_F(CloudSyncTriggerTest, AMergedReadingThatResetsEarlierBringsTheRefreshForward) {
  h.executor.advance(10);  // past the pass that follows the start-up refresh
  signInClaude(h);
  h.executor.advance(10);
  const auto planned = h.state->nextRefreshPlan.get();
  ASSERT_TRUE(planned);
  const Date now = h.executor.now();
  ASSERT_GT(planned->fireDate, now.addingTimeInterval(200));

  struct Case {
    const char* name;
    const char* window;
    double resetIn;
    bool forward;
  };
  const Case cases[] = {{"a window that resets after the planned refresh", "seven_day_opus", 3 * 3600, false},
                        {"a window that resets before it", "seven_day_sonnet", 30, true}};
  testing::TempDir otherKeys;
  CloudSyncCoordinator other(CloudSyncRole::collector, "brelt-otherdevice", h.cloud, otherKeys.path(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = h.state->nextRefreshPlan.get();
    ASSERT_TRUE(before);
    SyncState there(h.store().state());
    UsageObservation reading = testing::observation(
        AIProvider::anthropic, h.store().accounts().activeAccount(AIProvider::anthropic).accountKey, c.window, c.window,
        10080, 55, h.executor.now(), h.executor.now().addingTimeInterval(c.resetIn));
    there.observations.push_back(reading);
    EXPECT_TRUE(h.await([](CloudSyncCoordinator& device, SyncState local, Date at) -> Task<void> {
      auto done = co_await device.synchronize(std::move(local), NotificationScheduleSettings{}, at);
      EXPECT_TRUE(done.ok());
    }(other, there, h.executor.now())));

    EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::automatic)));
    ASSERT_EQ(std::count(h.store().state().observations.begin(), h.store().state().observations.end(), reading), 1);
    const auto after = h.state->nextRefreshPlan.get();
    ASSERT_TRUE(after);
    if (c.forward) {
      EXPECT_LT(after->fireDate, before->fireDate);
      EXPECT_LE(after->fireDate, reading.resetsAt->addingTimeInterval(120));
    } else {
      EXPECT_EQ(after->fireDate, before->fireDate);
    }
  }
}

TEST_F(CloudSyncTriggerTest, EventsOfAnotherDeviceArePostedInTheOrderReceived) {
  // Another device publishes two failure notices through the same cloud.
  testing::TempDir otherKeys;
  CloudSyncCoordinator other(CloudSyncRole::collector, "brelt-otherdevice", h.cloud, otherKeys.path(), 3);
  // Both come after the start-up pass, which read the cloud's events up to its own time.
  h.state->handleWillSleep();
  h.executor.advance(180);
  const Date now = h.executor.now();
  other.enqueueOutgoingAlerts({SyncAlertEvent::syncFailure(AIProvider::anthropic, "claude_usage_timeout",
                                                           "brelt-otherdevice", now.addingTimeInterval(-120)),
                               SyncAlertEvent::syncFailure(AIProvider::google, "antigravity_usage_exit",
                                                           "brelt-otherdevice", now.addingTimeInterval(-60))});
  EXPECT_TRUE(h.await([](CloudSyncCoordinator& c, SyncState local, Date at) -> Task<void> {
    auto done = co_await c.synchronize(std::move(local), NotificationScheduleSettings{}, at);
    EXPECT_TRUE(done.ok());
  }(other, SyncState{}, now)));
  ASSERT_EQ(h.cloud->alertEvents().size(), 2u);

  EXPECT_TRUE(h.await(h.state->syncCloudNow(RefreshTrigger::automatic)));
  ASSERT_EQ(h.notifications.requests().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& event = h.cloud->alertEvents()[i];
    const auto& request = h.notifications.requests()[i];
    EXPECT_EQ(request.identifier, "cloud-alert-" + event.id);
    EXPECT_EQ(request.userInfo, RefreshNotifier::userInfo(event.provider));
    EXPECT_EQ(request.threadIdentifier, "refresh");
    EXPECT_EQ(request.title, event.notificationMessage(now, ResolvedAppLanguage::en).title);
  }
}

}  // namespace
}  // namespace cloud_sync_trigger_test
}  // namespace brelt
