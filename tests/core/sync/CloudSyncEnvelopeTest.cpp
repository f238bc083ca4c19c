#include <gtest/gtest.h>

#include "core/sync/CloudSyncEnvelope.h"
#include "core/sync/CloudSyncSchema.h"
#include "core/sync/CloudSyncStatus.h"
#include "core/sync/CloudSyncTransportError.h"
#include "tests/core/sync/SyncTestSupport.h"

namespace brelt {
namespace cloud_sync_envelope_test {
namespace {

using synctest::kNow;

/// An envelope whose JSON is exactly `size` bytes long, padded through one notified key.
CloudSyncEnvelope envelopeOfSize(std::size_t size) {
  CloudSyncEnvelope e(1, kNow, "dev", "abcd1234", SyncState{});
  e.state.notifiedUnderuseCycleKeys = {""};
  const std::size_t base = e.encodedJSON()->size();
  e.state.notifiedUnderuseCycleKeys = {std::string(size - base, 'x')};
  return e;
}

TEST(CloudSyncEnvelopeTest, JsonRoundTripsWithSortedKeys) {
  CloudSyncEnvelope e(1, kNow, "dev", "abcd1234", SyncState{});
  e.state.settings.refreshIntervalMinutes = SyncStamped<std::int64_t>{15, kNow};
  auto bytes = e.encodedJSON();
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->starts_with("{\"schemaVersion\":1,\"sourceDeviceID\":\"dev\",\"state\":{"));
  auto back = CloudSyncEnvelope::decodedJSON(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, e);
}

TEST(CloudSyncEnvelopeTest, SizeLimitHoldsOnBothSides) {
  auto exact = envelopeOfSize(CloudSyncSchema::maxPayloadBytes);
  auto bytes = exact.encodedJSON();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), CloudSyncSchema::maxPayloadBytes);
  EXPECT_TRUE(CloudSyncEnvelope::decodedJSON(*bytes));

  auto over = envelopeOfSize(CloudSyncSchema::maxPayloadBytes + 1);
  auto tooLarge = over.encodedJSON();
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error(), CloudSyncError(CloudSyncTransportError::payloadTooLarge(2'097'152)));
  // Reading refuses the size before parsing: even garbage of that size says payloadTooLarge.
  auto read = CloudSyncEnvelope::decodedJSON(std::string(CloudSyncSchema::maxPayloadBytes + 1, '{'));
  ASSERT_FALSE(read);
  EXPECT_EQ(std::get<CloudSyncTransportError>(read.error()), CloudSyncTransportError::payloadTooLarge(2'097'152));
}

TEST(CloudSyncEnvelopeTest, OtherSchemaVersionsAndMissingKeysAreRefused) {
  CloudSyncEnvelope e(2, kNow, "dev", "k", SyncState{});
  auto read = CloudSyncEnvelope::decodedJSON(*json::encode(e));
  ASSERT_FALSE(read);
  EXPECT_EQ(std::get<CloudSyncTransportError>(read.error()), CloudSyncTransportError::unsupportedSchemaVersion(2));

  e.schemaVersion = 1;
  for (const char* key : {"schemaVersion", "updatedAt", "sourceDeviceID", "syncKeyID", "state"}) {
    SCOPED_TRACE(key);
    auto value = json::parse(*json::encode(e)).value();
    value.erase(key);
    auto missing = CloudSyncEnvelope::decodedJSON(*json::dump(value));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<json::DecodingError>(missing.error()));
  }
}

TEST(CloudSyncTextsTest, AvailabilityStatusAndErrorTexts) {
  using L = ResolvedAppLanguage;
  EXPECT_EQ(CloudSyncAvailability::error("x").description(L::en), "Sync database check failed (x)");
  EXPECT_EQ(CloudSyncAvailability::error("x").description(L::ko), "동기화 데이터베이스 확인 오류 (x)");
  EXPECT_FALSE(CloudSyncAvailability::error("").isAvailable());
  EXPECT_EQ(CloudSyncTransportError::payloadTooLarge(2'097'152).errorDescription(L::en),
            "Sync payload exceeds the 2097152-byte limit.");
  EXPECT_EQ(CloudSyncTransportError::unsupportedSchemaVersion(2).errorDescription(L::ko),
            "지원하지 않는 동기화 스키마 버전(2)입니다.");
  EXPECT_EQ(CloudSyncTransportError::unsupportedSchemaVersion(2).localizedDescription(),
            "지원하지 않는 동기화 스키마 버전(2)입니다.");
  EXPECT_EQ(CloudSyncStatus::unavailable(CloudSyncAvailability::noAccount()).summary(kNow, L::en),
            "Set up a sync database account on this machine");
  EXPECT_EQ(CloudSyncTransportError::unavailable(CloudSyncAvailability::noAccount()).errorDescription(L::en),
            "Set up a sync database account on this machine");
  EXPECT_EQ(CloudSyncStatus::failed("boom").summary(kNow, L::ko), "기기 간 동기화 실패: boom");
  EXPECT_EQ(CloudSyncStatus::failed("boom").summary(kNow, L::en), "Device sync failed: boom");
  EXPECT_TRUE(CloudSyncStatus::synced(kNow).summary(kNow, L::en).starts_with("Synced "));
  EXPECT_NE(CloudSyncAvailability::error("a"), CloudSyncAvailability::error("b"));
}

}  // namespace
}  // namespace cloud_sync_envelope_test
}  // namespace brelt
