/*
 * Checks that inbox envelopes survive the trip to JSON and back, which JSON is accepted, and how
 * envelopes and their items compare and hash. One prepared sample feeds the encoding, equality and
 * hashing tests, while hand-written JSON feeds the decoding tests, so the decoder is also measured
 * against text the encoder did not produce. Tests work on fresh copies of the sample and change
 * only the fields they are about.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "base/BridgeInboxEnvelope.h"

namespace brelt {
namespace bridge_inbox_envelope_test {
namespace {

// The two items contrast: the first has a label and a remaining value, the second leaves both out
// and keeps just its reset details. The instants are whole seconds, so exact equality after a
// round trip does not depend on how a fraction would be written.
BridgeInboxEnvelope sampleEnvelope() {
  BridgeObservationItem fiveHour{"plan-all-models",
                                 "All models",
                                 "five_hour",
                                 300,
                                 BridgeRemainingValue{BridgeRemainingKind::percent, 42.5, "%"},
                                 std::nullopt,
                                 Date(1740801906),
                                 BridgeResetBasis::absolute};
  BridgeObservationItem resetOnly{"plan-all-models", std::nullopt, "seven_day",      std::nullopt,
                                  std::nullopt,      std::nullopt, Date(1741000000), BridgeResetBasis::relative};
  return {1,
          "6F9619FF-8B86-D011-B42D-00C04FC964FF",
          BridgeProvider::claude,
          Date(1740800000),
          "acct-1",
          "hmac-v1:abc",
          "Max",
          std::nullopt,
          {fiveHour, resetOnly},
          std::nullopt};
}

TEST(BridgeInboxEnvelopeTest, RoundTripOmitsAbsentOptionals) {
  const auto envelope = sampleEnvelope();
  auto text = json::encode(envelope);
  ASSERT_TRUE(text.ok());
  // No text in the sample contains these letters, so a hit could only be an absent optional
  // written out as null.
  EXPECT_EQ(text->find("null"), std::string::npos);
  EXPECT_EQ(text->find("configDirHash"), std::string::npos);
  EXPECT_EQ(text->find("\"remaining\"", text->find("seven_day")), std::string::npos);
  auto back = json::decode<BridgeInboxEnvelope>(*text);
  ASSERT_TRUE(back.ok()) << back.error().description;
  EXPECT_EQ(*back, envelope);
}

TEST(BridgeInboxEnvelopeTest, DecodingRules) {
  // Left without its closing brace on purpose: the rows built on it append a provider and then
  // close the object.
  const std::string base =
      R"({"schemaVersion":1,"eventId":"e","observedAt":"2025-03-01T04:05:06Z","items":[{"bucketId":"b","windowKey":"five_hour"}])";
  struct Case {
    const char* name;
    std::string json;
    bool accepted;
  };
  // Provider names must match exactly, including case. Null optionals and unknown keys are
  // tolerated, but a missing items list or an unknown resetBasis fails the whole decode. Instants
  // may be text or a plain number of seconds.
  const Case cases[] = {
      {"antigravity", base + R"(,"provider":"antigravity"})", true},
      {"gemini is no provider", base + R"(,"provider":"gemini"})", false},
      {"capitalised provider", base + R"(,"provider":"Claude"})", false},
      {"null optional", base + R"(,"provider":"claude","planLabel":null})", true},
      {"extra key", base + R"(,"provider":"claude","future":1})", true},
      {"missing items", R"({"schemaVersion":1,"eventId":"e","provider":"claude","observedAt":"2025-03-01T04:05:06Z"})",
       false},
      {"reset basis outside raw values",
       R"({"schemaVersion":1,"eventId":"e","provider":"claude","observedAt":0,"items":[{"bucketId":"b","windowKey":"w","resetBasis":"minutes"}]})",
       false},
      {"reset time as seconds",
       R"({"schemaVersion":1,"eventId":"e","provider":"claude","observedAt":0,"items":[{"bucketId":"b","windowKey":"w","resetsAt":86400}]})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::decode<BridgeInboxEnvelope>(c.json).ok(), c.accepted);
  }
}

TEST(BridgeInboxEnvelopeTest, NullAndMissingOptionalDecodeAlike) {
  const std::string a =
      R"({"schemaVersion":1,"eventId":"e","provider":"claude","observedAt":0,"items":[],"planLabel":null})";
  const std::string b = R"({"schemaVersion":1,"eventId":"e","provider":"claude","observedAt":0,"items":[]})";
  EXPECT_EQ(*json::decode<BridgeInboxEnvelope>(a), *json::decode<BridgeInboxEnvelope>(b));
}

// 86400 seconds is exactly one day after the start of 1970, hence midnight on 2 January. The
// numeric form is accepted on input but not kept for output.
TEST(BridgeInboxEnvelopeTest, SecondsReencodeAsText) {
  auto e = json::decode<BridgeInboxEnvelope>(
      R"({"schemaVersion":1,"eventId":"e","provider":"claude","observedAt":86400,"items":[]})");
  ASSERT_TRUE(e.ok());
  EXPECT_NE(json::encode(*e)->find(R"("observedAt":"1970-01-02T00:00:00Z")"), std::string::npos);
}

TEST(BridgeInboxEnvelopeTest, EqualityAndHashing) {
  auto a = sampleEnvelope();
  auto b = sampleEnvelope();
  b.eventId = "other";
  EXPECT_NE(a, b);

  // Canonically equivalent texts: "é" composed and decomposed.
  auto composed = sampleEnvelope();
  auto decomposed = sampleEnvelope();
  composed.planLabel = "Caf\xc3\xa9";
  decomposed.planLabel = "Cafe\xcc\x81";
  composed.items[0].bucketLabel = "\xea\xb0\x80";                // 가 (NFC)
  decomposed.items[0].bucketLabel = "\xe1\x84\x80\xe1\x85\xa1";  // ᄀ + ᅡ (NFD)
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<BridgeInboxEnvelope>{}(composed), std::hash<BridgeInboxEnvelope>{}(decomposed));

  // 0 and -0 are equal and hash alike.
  auto zero = sampleEnvelope().items[0];
  auto negativeZero = zero;
  // The first sample item is used because its remaining value is present; the second has none to
  // dereference.
  zero.remaining->value = 0.0;
  // The sign bit differs from 0.0 although the two compare equal, so a hash over the raw bytes
  // would break the rule that equal values hash alike.
  negativeZero.remaining->value = -0.0;
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(zero.hashValue(), negativeZero.hashValue());

  // The two spellings collapse into one element, which takes both equal hashes and equality; the
  // third envelope still has the label "Max", so two remain.
  std::unordered_set<BridgeInboxEnvelope> set{composed, decomposed, a};
  EXPECT_EQ(set.size(), 2u);
}

TEST(BridgeInboxEnvelopeTest, NonFiniteValueFailsToEncode) {
  auto e = sampleEnvelope();
  // JSON has no number for infinity, so encoding has to report an error.
  e.items[0].remaining->value = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(json::encode(e).ok());
}

}  // namespace
}  // namespace bridge_inbox_envelope_test
}  // namespace brelt
