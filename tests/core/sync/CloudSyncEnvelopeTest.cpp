/*
 * Pins down how a sync envelope is turned into JSON and read back, together with the texts shown
 * for sync states and errors. The size, version and missing-key tests check the plain encoder and
 * decoder directly. The tests of the stateful head decoder, piece encoder and piece cache instead
 * run each input a second time through something that holds nothing from earlier work, and require
 * the same result, failures included. In the head and piece encoder tests one object lives through
 * a whole table, so the order of the rows is part of what is tested. The tests share no mutable
 * state with one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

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
  // The base size is measured with one empty key already in the list, so its quotes are counted.
  // Each 'x' needs no escaping and adds exactly one byte, so size - base of them reach the target.
  // The subtraction is unsigned, so size must not be below base. The padded envelope is not
  // encoded here, which lets a caller ask for one over the limit.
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
  // Sorted order puts "state" before "syncKeyID" and "updatedAt", so this prefix already fixes the
  // places of the first three keys.
  EXPECT_TRUE(bytes->starts_with("{\"schemaVersion\":1,\"sourceDeviceID\":\"dev\",\"state\":{"));
  auto back = CloudSyncEnvelope::decodedJSON(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, e);
}

// The limit is inclusive: a payload of exactly maxPayloadBytes can be written and read, and one
// byte more is refused in both directions.
TEST(CloudSyncEnvelopeTest, SizeLimitHoldsOnBothSides) {
  auto exact = envelopeOfSize(CloudSyncSchema::maxPayloadBytes);
  auto bytes = exact.encodedJSON();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), CloudSyncSchema::maxPayloadBytes);
  EXPECT_TRUE(CloudSyncEnvelope::decodedJSON(*bytes));

  auto over = envelopeOfSize(CloudSyncSchema::maxPayloadBytes + 1);
  auto tooLarge = over.encodedJSON();
  ASSERT_FALSE(tooLarge);
  // The error carries the limit, not the size found: the payload would be 2,097,153 bytes. Writing
  // the number out also makes this test fail if the schema constant changes.
  EXPECT_EQ(tooLarge.error(), CloudSyncError(CloudSyncTransportError::payloadTooLarge(2'097'152)));
  // Reading refuses the size before parsing: even garbage of that size says payloadTooLarge.
  auto read = CloudSyncEnvelope::decodedJSON(std::string(CloudSyncSchema::maxPayloadBytes + 1, '{'));
  ASSERT_FALSE(read);
  EXPECT_EQ(std::get<CloudSyncTransportError>(read.error()), CloudSyncTransportError::payloadTooLarge(2'097'152));
}

TEST(CloudSyncEnvelopeTest, OtherSchemaVersionsAndMissingKeysAreRefused) {
  // Version 2 is written; version 1, what earlier versions wrote, is still read.
  CloudSyncEnvelope e(2, kNow, "dev", "k", SyncState{});
  // Versions 0 and 3 sit just outside the accepted range on either side. For 1 and 2 the result is
  // compared with an envelope of that same version, so reading must leave an old version number as
  // it was.
  for (const std::int64_t version : {0, 1, 2, 3}) {
    SCOPED_TRACE(version);
    e.schemaVersion = version;
    auto read = CloudSyncEnvelope::decodedJSON(*json::encode(e));
    if (version == 1 || version == 2) {
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, e);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(std::get<CloudSyncTransportError>(read.error()),
                CloudSyncTransportError::unsupportedSchemaVersion(version));
    }
  }

  // The loop leaves the version at 3, which is refused by itself. Going back to an accepted one
  // makes the erased key the only reason to fail, which must then show as a decoding error and not
  // as a transport error.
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
  // One decoder reads every row in turn, so whatever it keeps from earlier heads is present when
  // it meets the next. Each row must still give the value or the error that the stateless decoder
  // gives for the same text.
  CloudSyncEnvelope e(1, kNow, "dev", "abcd1234", SyncState{});
  // The third reading's account text holds a quote and ends in a backslash, so its JSON contains
  // an escaped quote and an escaped backslash right before the closing quote. Finding where a
  // reading ends by looking at quotes alone would go wrong here.
  e.state.observations = {observation("a", AIProvider::anthropic, "b", "five_hour", 40, kNow),
                          observation("a", AIProvider::anthropic, "b", "seven_day", 60, kNow),
                          observation("c", AIProvider::openai, "co\"dex\\", "five_hour", 70, kNow)};
  // The three texts build on each other: the second differs from the first in one reading's value,
  // and the third also repeats reading 0 at the end, giving four readings.
  const std::string first = *json::encode(e);
  e.state.observations[1].remaining->value = 55;
  const std::string second = *json::encode(e);
  e.state.observations.push_back(e.state.observations[0]);
  const std::string repeated = *json::encode(e);
  // Changes the first occurrence only, on a copy. The searched text has to be present: otherwise
  // find returns npos and replace throws std::out_of_range, so a renamed key cannot quietly turn a
  // row into an unchanged one.
  const auto replaced = [](std::string text, const std::string& what, const std::string& by) {
    text.replace(text.find(what), what.size(), by);
    return text;
  };
  // Most rows are small edits of the second text, so they closely resemble what the decoder has
  // just read. The final row returns to the first text after rows with broken input, to show that
  // these leave nothing behind that alters a later result.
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
      {"another device", replaced(second, "\"sourceDeviceID\":\"dev\"", "\"sourceDeviceID\":\"other\"")},
      {"a notified key", replaced(second, "\"notifiedUnderuseCycleKeys\":[]", "\"notifiedUnderuseCycleKeys\":[\"k\"]")},
      {"a notified key and another reading",
       replaced(replaced(first, "\"notifiedUnderuseCycleKeys\":[]", "\"notifiedUnderuseCycleKeys\":[\"k\"]"),
                "\"sourceDeviceID\":\"dev\"", "\"sourceDeviceID\":\"b\"")},
      {"a state member that does not decode",
       replaced(second, "\"notifiedUnderuseCycleKeys\":[]", "\"notifiedUnderuseCycleKeys\":7")},
      {"text after the head", second + "]"},
      {"the first readings again", first},
  };
  CloudSyncEnvelopeHeadDecoder decoder;
  for (const auto& h : heads) {
    SCOPED_TRACE(h.name);
    const auto whole = CloudSyncEnvelope::decodedJSON(h.head);
    const auto kept = decoder.decode(h.head);
    // Stops here on a mismatch, because the branches below take the value or the error from both
    // results.
    ASSERT_EQ(kept.ok(), whole.ok());
    if (whole.ok()) {
      EXPECT_EQ(*kept, *whole);
    } else {
      EXPECT_EQ(kept.error(), whole.error());
    }
  }
}

// Takes one envelope through a series of edits and encodes it after each, once with an encoder
// that lives through them all and once with a new one. Anything reused from an earlier step that
// no longer fits shows as a difference between the two.
TEST(CloudSyncEnvelopeTest, AnEncoderThatKeepsTextsGivesWhatAFreshOneGives) {
  using namespace synctest;
  CloudSyncEnvelope e(1, kNow, "dev", "abcd1234", SyncState{});
  e.state.profiles = {profile("a", AIProvider::anthropic, "sync-v1:k:a")};
  for (const char* window : {"five_hour", "seven_day", "seven_day_opus"})
    e.state.observations.push_back(observation("a", AIProvider::anthropic, "b", window, 40, kNow));
  // The cycles run from newest to oldest, 18,000 seconds (five hours) apart.
  for (int i = 0; i < 200; ++i)
    e.state.completedCycles.push_back(cycle("a", Date(kNow.secondsSince1970 - 18'000.0 * i)));
  // Starting the number at 1000 keeps every day key equally long, from "2025-1000" to "2025-1199",
  // so list order is also text order and back() has the highest key.
  for (int i = 0; i < 200; ++i) {
    e.state.dailyUsageRecords.push_back(
        daily("2025-" + std::to_string(1000 + i), "a", 50, 20, 3, Date(kNow.secondsSince1970 - 86'400.0 * i)));
  }
  const UsageObservation extra = observation("c", AIProvider::openai, "codex", "five_hour", 70, kNow);
  // The edits accumulate, so indexes refer to what the steps before left. The readings, for
  // example, number 3, 3, 4, 4, 3, 0 and 2 over the first seven steps. Inserting or moving a step
  // changes what later ones act on.
  const struct {
    const char* name;
    std::function<void(SyncState&)> change;
  } steps[] = {
      {"as it is", [](SyncState&) {}},
      {"a reading changed", [](SyncState& s) { s.observations[1].remaining->value = 35; }},
      {"a reading added at the front", [&](SyncState& s) { s.observations.insert(s.observations.begin(), extra); }},
      {"the readings reordered", [](SyncState& s) { std::reverse(s.observations.begin(), s.observations.end()); }},
      {"a reading gone", [](SyncState& s) { s.observations.erase(s.observations.begin() + 1); }},
      {"no readings", [](SyncState& s) { s.observations.clear(); }},
      {"readings again",
       [&](SyncState& s) {
         // Two equal readings, so identical entries must both be written.
         s.observations = {extra, extra};
       }},
      {"a profile", [](SyncState& s) { s.profiles[0].alias = "Work"; }},
      {"a key", [](SyncState& s) { s.notifiedOveruseCycleKeys.push_back("overuse::a::x"); }},
      {"a setting", [](SyncState& s) { s.settings.appAppearanceID = stamped(std::string("dark"), 5); }},
      {"the deletions",
       [](SyncState& s) {
         s.deletedAccounts = {SyncAccountTombstone{AIProvider::openai, "sync-v1:k:z", kNow}};
         s.completedCyclesClearedAt = kNow;
         s.deletedObservations = {SyncObservationTombstone{AIProvider::openai, "sync-v1:k:z", "b", "w", kNow, kNow}};
         s.accountCyclesCleared = {SyncAccountCyclesClear{AIProvider::openai, "sync-v1:k:z", kNow}};
       }},
      {"the newest daily record changed", [](SyncState& s) { s.dailyUsageRecords.back().latestUsedPercent = 31; }},
      {"two cycles far apart changed",
       [](SyncState& s) {
         s.completedCycles[10].lastObservedAt = kNow;
         s.completedCycles[150].lastObservedAt = kNow;
       }},
      {"a cycle added at the end",
       [](SyncState& s) { s.completedCycles.push_back(cycle("a", kNow.addingTimeInterval(300))); }},
      {"the oldest daily record gone", [](SyncState& s) { s.dailyUsageRecords.erase(s.dailyUsageRecords.begin()); }},
      {"two pieces swapped",
       [](SyncState& s) {
         // The list has 201 cycles by now, so entries 100 to 200 move to the front and 0 to 99
         // follow. The contents stay the same and only the positions change.
         std::rotate(s.completedCycles.begin(), s.completedCycles.begin() + 100, s.completedCycles.end());
       }},
      {"the histories gone",
       [](SyncState& s) {
         s.completedCycles.clear();
         s.dailyUsageRecords.clear();
       }},
  };
  CloudSyncEnvelopePieceEncoder kept;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(e.state);
    // The time moves on even when the state does not, so the head differs at every step and cannot
    // be reused whole.
    e.updatedAt = e.updatedAt.addingTimeInterval(2);
    const auto again = kept.encode(e);
    const auto fresh = CloudSyncEnvelopePieceEncoder().encode(e);
    ASSERT_TRUE(again);
    ASSERT_TRUE(fresh);
    // The head is the envelope's JSON with the two long lists empty.
    CloudSyncEnvelope head = e;
    // Clears a copy, since the next step goes on from e. The head is thus compared with the plain
    // JSON encoder, while the pieces are compared with those of the fresh encoder.
    head.state.completedCycles.clear();
    head.state.dailyUsageRecords.clear();
    EXPECT_EQ(again->head, *json::encode(head));
    for (const auto& lists : {std::pair{&again->cyclePieces, &fresh->cyclePieces},
                              std::pair{&again->dailyRecordPieces, &fresh->dailyRecordPieces}}) {
      // Equal counts must be certain before the loop indexes both lists.
      ASSERT_EQ(lists.first->size(), lists.second->size());
      for (std::size_t i = 0; i < lists.first->size(); ++i) {
        const auto& a = (*lists.first)[i];
        const auto& b = (*lists.second)[i];
        EXPECT_EQ(std::tie(a.name, a.text, a.first, a.count), std::tie(b.name, b.text, b.first, b.count)) << i;
      }
    }
  }
}

TEST(CloudSyncEnvelopeTest, APieceReadBesideTheOneItReplacesReadsAsAWholeDecodeDoes) {
  using synctest::daily;
  std::vector<DailyUsageRecord> records;
  for (int i = 0; i < 5; ++i) records.push_back(daily("2025-100" + std::to_string(i), "a", 50, 20, 3, kNow));
  const std::string before = *json::encode(records);
  auto changed = records;
  changed[2].latestUsedPercent = 9;
  auto shifted = records;
  // Inserting at the front gives six entries, and each old one moves by one place, so matching by
  // position would pair the wrong records.
  shifted.insert(shifted.begin(), daily("2024-0001", "a", 5, 5, 1, kNow));
  const std::string changedText = *json::encode(changed);
  std::string undecodable = changedText;
  // The nine characters replaced are the key with its quotes and colon. The first record becomes
  // "dayKey":7,"x":"2025-1000", which is still valid JSON but has a number where the key's text
  // belongs.
  undecodable.replace(undecodable.find("\"dayKey\":"), 9, "\"dayKey\":7,\"x\":");
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"the same", before},
      {"one changed", changedText},
      {"one added at the front", *json::encode(shifted)},
      {"written with spaces and line breaks", json::parse(changedText).value().dump(2)},
      {"an entry that does not decode", undecodable},
      {"not a list", "{}"},
      {"text after the list", before + " x"},
      {"no entries", "[]"},
  };
  // A new cache for each row holds only the original list when the new text arrives, so no row can
  // profit from another.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CloudSyncEnvelopePieceCache cache;
    ASSERT_TRUE(cache.addDailyRecords("held", before, 0));
    cache.keepOnly({}, {"held"});
    const bool read = cache.addDailyRecords("new", row.text, 0);
    const auto whole = json::decode<std::vector<DailyUsageRecord>>(row.text);
    // Acceptance has to agree with the whole decode first; the records are compared only when the
    // text was accepted.
    ASSERT_EQ(read, whole.ok());
    if (read) {
      EXPECT_EQ(cache.dailyRecords({"new"}), *whole);
    }
  }
}

TEST(CloudSyncTextsTest, AvailabilityStatusAndErrorTexts) {
  using L = ResolvedAppLanguage;
  EXPECT_EQ(CloudSyncAvailability::error("x").description(L::en), "Sync database check failed (x)");
  EXPECT_EQ(CloudSyncAvailability::error("x").description(L::ko), "동기화 데이터베이스 확인 오류 (x)");
  // An error with an empty message still counts as unavailable.
  EXPECT_FALSE(CloudSyncAvailability::error("").isAvailable());
  EXPECT_EQ(CloudSyncTransportError::payloadTooLarge(2'097'152).errorDescription(L::en),
            "Sync payload exceeds the 2097152-byte limit.");
  EXPECT_EQ(CloudSyncTransportError::unsupportedSchemaVersion(2).errorDescription(L::ko),
            "지원하지 않는 동기화 스키마 버전(2)입니다.");
  EXPECT_EQ(CloudSyncTransportError::unsupportedSchemaVersion(2).localizedDescription(),
            "지원하지 않는 동기화 스키마 버전(2)입니다.");
  // The status and the transport error below both wrap the same availability and must show the
  // same sentence for it.
  EXPECT_EQ(CloudSyncStatus::unavailable(CloudSyncAvailability::noAccount()).summary(kNow, L::en),
            "Set up a sync database account on this machine");
  EXPECT_EQ(CloudSyncTransportError::unavailable(CloudSyncAvailability::noAccount()).errorDescription(L::en),
            "Set up a sync database account on this machine");
  EXPECT_EQ(CloudSyncStatus::failed("boom").summary(kNow, L::ko), "기기 간 동기화 실패: boom");
  EXPECT_EQ(CloudSyncStatus::failed("boom").summary(kNow, L::en), "Device sync failed: boom");
  // Only the opening is checked, which leaves the wording of the time free.
  EXPECT_TRUE(CloudSyncStatus::synced(kNow).summary(kNow, L::en).starts_with("Synced "));
  // The message takes part in equality, so two errors with different texts are different states.
  EXPECT_NE(CloudSyncAvailability::error("a"), CloudSyncAvailability::error("b"));
}

}  // namespace
}  // namespace cloud_sync_envelope_test
}  // namespace brelt
