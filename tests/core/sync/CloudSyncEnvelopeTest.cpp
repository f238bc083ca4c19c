#include <gtest/gtest.h>

#include "core/sync/CloudSyncEnvelope.h"
#include "core/sync/CloudSyncEnvelopePieces.h"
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

TEST(CloudSyncEnvelopeTest, AHeadDecodesAsTheWholeDecoderDoesWhileKeepingItsReadings) {
  using synctest::observation;
  CloudSyncEnvelope e(1, kNow, "dev", "abcd1234", SyncState{});
  e.state.observations = {observation("a", AIProvider::anthropic, "b", "five_hour", 40, kNow),
                          observation("a", AIProvider::anthropic, "b", "seven_day", 60, kNow),
                          observation("c", AIProvider::openai, "codex", "five_hour", 70, kNow)};
  const std::string first = *json::encode(e);
  e.state.observations[1].remaining->value = 55;
  const std::string second = *json::encode(e);
  e.state.observations.push_back(e.state.observations[0]);
  const std::string repeated = *json::encode(e);
  const auto replaced = [](std::string text, const std::string& what, const std::string& by) {
    text.replace(text.find(what), what.size(), by);
    return text;
  };
  const struct {
    const char* name;
    std::string head;
  } heads[] = {
      {"readings", first},
      {"one reading changed", second},
      {"one reading twice", repeated},
      {"no readings", *json::encode(CloudSyncEnvelope(1, kNow, "dev", "k", SyncState{}))},
      {"written with spaces and line breaks", json::parse(second).value().dump(2)},
      {"the key written with an escape", replaced(second, "\"observations\"", "\"observ\\u0061tions\"")},
      {"the key twice", replaced(second, "\"observations\":", "\"observations\":[],\"observations\":")},
      {"a reading that does not decode", replaced(second, "\"windowKey\":\"seven_day\"", "\"windowKey\":7")},
      {"a reading cut short", replaced(second, "\"windowKey\":\"seven_day\"}", "\"windowKey\":\"seven_day\"")},
      {"another schema version", replaced(second, "\"schemaVersion\":1", "\"schemaVersion\":2")},
      {"text after the head", second + "]"},
      {"the first readings again", first},
  };
  CloudSyncEnvelopeHeadDecoder decoder;
  for (const auto& h : heads) {
    SCOPED_TRACE(h.name);
    const auto whole = CloudSyncEnvelope::decodedJSON(h.head);
    const auto kept = decoder.decode(h.head);
    ASSERT_EQ(kept.ok(), whole.ok());
    if (whole.ok()) {
      EXPECT_EQ(*kept, *whole);
    } else {
      EXPECT_EQ(kept.error(), whole.error());
    }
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
