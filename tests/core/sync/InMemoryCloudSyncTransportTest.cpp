#include <gtest/gtest.h>

#include "core/sync/InMemoryCloudSyncTransport.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace in_memory_cloud_sync_transport_test {
namespace {

using synctest::await;
using synctest::kNow;

CloudSyncEnvelope envelope(std::string device) {
  return CloudSyncEnvelope(1, kNow, std::move(device), "k", SyncState{});
}

RemoteSyncKey key(char fill, std::size_t length = 32) {
  return RemoteSyncKey(SecretBytes(std::string(length, fill)), std::nullopt, kNow, "dev");
}

SyncAlertEvent event(std::string id, double createdAt) {
  SyncAlertEvent e;
  e.id = std::move(id);
  e.createdAt = Date(createdAt);
  e.sourceDeviceID = "dev";
  return e;
}

TEST(InMemoryCloudSyncTransportTest, StartsEmpty) {
  InMemoryCloudSyncTransport t(CloudSyncAvailability::available());
  EXPECT_FALSE(await(t.fetchSyncKey()).value());
  EXPECT_FALSE(await(t.fetchEnvelope()).value());
  EXPECT_TRUE(await(t.fetchAlertEvents(Date(0))).value().empty());
  EXPECT_EQ(t.saveAttempts(), 0);
  EXPECT_EQ(t.subscriptionSetupCount(), 0);
}

TEST(InMemoryCloudSyncTransportTest, UnavailableRefusesEveryOperationAndChangesNothing) {
  InMemoryCloudSyncTransport t(CloudSyncAvailability::noAccount());
  EXPECT_EQ(await(t.availability()), CloudSyncAvailability::noAccount());
  const CloudSyncError expected(CloudSyncTransportError::unavailable(CloudSyncAvailability::noAccount()));
  EXPECT_EQ(await(t.publishAlertEvents({})).error(), expected);
  EXPECT_EQ(await(t.saveEnvelope(envelope("a"), std::nullopt)).error(), expected);
  EXPECT_EQ(await(t.createSyncKeyIfAbsent(key('a', 3))).error(), expected);  // availability first
  EXPECT_EQ(await(t.ensureSubscriptions()).error(), expected);
  EXPECT_EQ(t.saveAttempts(), 0);
  EXPECT_EQ(t.subscriptionSetupCount(), 0);
  t.setAvailability(CloudSyncAvailability::available());
  EXPECT_TRUE(await(t.publishAlertEvents({})));
}

TEST(InMemoryCloudSyncTransportTest, FirstKeyWinsAndBadLengthsAreRefused) {
  InMemoryCloudSyncTransport t(CloudSyncAvailability::available());
  EXPECT_EQ(await(t.createSyncKeyIfAbsent(key('a'))).value(), key('a'));
  EXPECT_EQ(await(t.createSyncKeyIfAbsent(key('b'))).value(), key('a'));
  EXPECT_EQ(t.syncKey(), key('a'));
  for (std::size_t length : {31u, 33u}) {
    EXPECT_EQ(await(t.createSyncKeyIfAbsent(key('c', length))).error(),
              CloudSyncError(CloudSyncTransportError::invalidSyncKey()));
  }
}

TEST(InMemoryCloudSyncTransportTest, ConditionalSavesAndInjectedConflicts) {
  InMemoryCloudSyncTransport t(CloudSyncAvailability::available());
  EXPECT_EQ(await(t.saveEnvelope(envelope("e1"), std::nullopt)).value(), "rev-1");
  EXPECT_EQ(await(t.saveEnvelope(envelope("e2"), std::nullopt)).error(),
            CloudSyncError(CloudSyncTransportError::conflict(envelope("e1"), "rev-1")));
  EXPECT_EQ(await(t.saveEnvelope(envelope("e2"), "rev-1")).value(), "rev-2");
  EXPECT_EQ(t.saveAttempts(), 3);

  t.injectNextSaveConflict(envelope("x"));
  EXPECT_EQ(await(t.saveEnvelope(envelope("e"), "rev-2")).error(),
            CloudSyncError(CloudSyncTransportError::conflict(envelope("x"), "rev-3")));
  EXPECT_EQ(t.storedEnvelope(), envelope("x"));
  EXPECT_EQ(await(t.saveEnvelope(envelope("e"), "rev-3")).value(), "rev-4");
  auto fetched = await(t.fetchEnvelope()).value();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->envelope, envelope("e"));
  EXPECT_EQ(fetched->changeTag, "rev-4");
}

TEST(InMemoryCloudSyncTransportTest, OversizedSaveCountsButKeepsThePendingConflict) {
  InMemoryCloudSyncTransport t(CloudSyncAvailability::available());
  t.injectNextSaveConflict(envelope("x"));
  CloudSyncEnvelope huge = envelope("big");
  huge.state.notifiedUnderuseCycleKeys = {std::string(2'100'000, 'x')};
  EXPECT_EQ(await(t.saveEnvelope(huge, std::nullopt)).error(),
            CloudSyncError(CloudSyncTransportError::payloadTooLarge(2'097'152)));
  EXPECT_EQ(t.saveAttempts(), 1);
  EXPECT_FALSE(t.storedEnvelope());
  EXPECT_FALSE(await(t.saveEnvelope(envelope("e"), std::nullopt)));  // the conflict is still pending
  EXPECT_EQ(t.storedEnvelope(), envelope("x"));
}

TEST(InMemoryCloudSyncTransportTest, AlertEventsKeepTheNewestHundredSortedAndReplaceById) {
  InMemoryCloudSyncTransport t(CloudSyncAvailability::available());
  std::vector<SyncAlertEvent> events;
  for (int i = 0; i < 150; ++i) events.push_back(event("e" + std::to_string(i), 1000.0 + i));
  ASSERT_TRUE(await(t.publishAlertEvents(events)));
  ASSERT_EQ(t.alertEvents().size(), 100u);
  EXPECT_EQ(t.alertEvents().front().id, "e50");

  ASSERT_TRUE(await(t.publishAlertEvents({event("e60", 5000)})));
  EXPECT_EQ(t.alertEvents().size(), 100u);
  EXPECT_EQ(t.alertEvents().back(), event("e60", 5000));
  auto since = await(t.fetchAlertEvents(Date(1140))).value();
  ASSERT_EQ(since.size(), 11u);  // e140...e149 and the moved e60, oldest first
  EXPECT_EQ(since.front().id, "e140");
  EXPECT_EQ(since.back().id, "e60");
}

TEST(InMemoryCloudSyncTransportTest, SubscriptionsCountEachCall) {
  InMemoryCloudSyncTransport t(CloudSyncAvailability::available());
  ASSERT_TRUE(await(t.ensureSubscriptions()));
  ASSERT_TRUE(await(t.ensureSubscriptions()));
  EXPECT_EQ(t.subscriptionSetupCount(), 2);
}

}  // namespace
}  // namespace in_memory_cloud_sync_transport_test
}  // namespace brelt
