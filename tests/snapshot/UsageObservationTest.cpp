/*
 * Pins down how a usage observation is identified, compared, hashed and turned into JSON.
 * minimal() leaves the optional fields unset and full() sets them on top of it, and most tests
 * change a field or two from there. Identity rests on account, provider, bucket and window, while
 * equality also covers the time of the reading. Encoded values must decode to equal ones, and
 * hand-written texts show which input is refused.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "snapshot/UsageObservation.h"

namespace brelt {
namespace usage_observation_test {
namespace {

UsageObservation minimal() {
  UsageObservation o;
  o.accountKey = "google-local-1";
  o.provider = AIProvider::google;
  o.scope = UsageScope::code;
  o.bucketId = "gemini-5h";
  o.windowKey = "five_hour";
  o.source = ObservationSource::antigravityStatusLine;
  o.observedAt = Date(1'741'352'400);
  return o;
}

// The reset lies 18,000 s after the reading, which matches the 300-minute window. The nested
// earlier reading has a source of its own and no unit, so the round trip also covers an absent
// field inside a present one.
UsageObservation full() {
  UsageObservation o = minimal();
  o.bucketLabel = "Gemini 5h";
  o.windowDurationMinutes = 300;
  o.remaining = RemainingValue{RemainingKind::amount, 12.5, "credits"};
  o.providerStatus = "ok";
  o.resetsAt = Date(1'741'370'400);
  o.resetBasis = ResetBasis::relative;
  o.previousNumericObservation = PreviousNumericSnapshot{
      {RemainingKind::percent, 37, std::nullopt}, Date(1'741'340'000), ObservationSource::claudeUsageCommand};
  return o;
}

TEST(UsageObservationTest, IdentityAndRecordKey) {
  const UsageObservation a = minimal();
  EXPECT_EQ(a.id(), "google-local-1::google::gemini-5h::five_hour");
  UsageObservation b = a;
  // Only the time of the reading moves, so the record key and its hash must stay the same while
  // equality must not. Equal keys with different hashes could be stored twice in a hash container.
  b.observedAt = a.observedAt.addingTimeInterval(1);
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(a.recordKey(), b.recordKey());
  EXPECT_EQ(std::hash<ObservationRecordKey>{}(a.recordKey()), std::hash<ObservationRecordKey>{}(b.recordKey()));
  EXPECT_NE(a, b);
  UsageObservation c = a;
  c.windowKey = "seven_day";
  EXPECT_NE(a.recordKey(), c.recordKey());
}

TEST(UsageObservationTest, RoundTripsWithAndWithoutOptionalFields) {
  const UsageObservation cases[] = {minimal(), full()};
  for (const auto& o : cases) {
    auto bytes = json::encode(o);
    ASSERT_TRUE(bytes.ok());
    auto back = json::decode<UsageObservation>(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ(*back, o);
    EXPECT_EQ(back->hashValue(), o.hashValue());
  }
  auto bytes = json::encode(minimal());
  // The text is compared exactly: keys in alphabetical order, the date in UTC, and no entry for an
  // optional field that is unset. A new field that is written every time would change it.
  EXPECT_EQ(
      *bytes,
      R"({"accountKey":"google-local-1","bucketId":"gemini-5h","observedAt":"2025-03-07T13:00:00Z","provider":"google",)"
      R"("schemaVersion":1,"scope":"code","source":"antigravityStatusLine","windowKey":"five_hour"})");
}

TEST(UsageObservationTest, DecodingFailures) {
  // The shared part leaves out the braces, provider, source and schemaVersion, so that a case can
  // omit or spoil one of them.
  const std::string base =
      R"("accountKey":"a","bucketId":"b","observedAt":"2025-03-07T13:00:00Z","scope":"code","windowKey":"w")";
  struct Case {
    const char* name;
    std::string json;
    bool ok;
  };
  // A null optional reads as absent, but an optional with a bad value fails the whole decode
  // instead of being dropped: a duration of "300" as a string and one of 1.5 are both refused.
  const Case cases[] = {
      {"valid", "{" + base + R"(,"provider":"openai","source":"manualCheck","schemaVersion":1})", true},
      {"null optionals read as absent",
       "{" + base +
           R"(,"provider":"openai","source":"manualCheck","remaining":null,"resetsAt":null,"schemaVersion":1})",
       true},
      {"unknown keys ignored",
       "{" + base + R"(,"provider":"openai","source":"manualCheck","extra":[1],"schemaVersion":1})", true},
      {"schemaVersion is not checked", "{" + base + R"(,"provider":"openai","source":"manualCheck","schemaVersion":7})",
       true},
      {"schemaVersion is required", "{" + base + R"(,"provider":"openai","source":"manualCheck"})", false},
      {"unknown source", "{" + base + R"(,"provider":"openai","source":"telepathy","schemaVersion":1})", false},
      {"provider differs in case", "{" + base + R"(,"provider":"OpenAI","source":"manualCheck","schemaVersion":1})",
       false},
      {"missing provider", "{" + base + R"(,"source":"manualCheck","schemaVersion":1})", false},
      {"optional of the wrong type",
       "{" + base + R"(,"provider":"openai","source":"manualCheck","windowDurationMinutes":"300","schemaVersion":1})",
       false},
      {"fractional duration",
       "{" + base + R"(,"provider":"openai","source":"manualCheck","windowDurationMinutes":1.5,"schemaVersion":1})",
       false},
      {"unknown remaining kind",
       "{" + base +
           R"(,"provider":"openai","source":"manualCheck","remaining":{"kind":"tokens","value":1},"schemaVersion":1})",
       false},
      {"unknown reset basis",
       "{" + base + R"(,"provider":"openai","source":"manualCheck","resetBasis":"sometime","schemaVersion":1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = json::decode<UsageObservation>(c.json);
    EXPECT_EQ(decoded.ok(), c.ok) << (decoded.ok() ? "" : decoded.error().description);
  }
}

TEST(UsageObservationTest, NonFiniteValuesCannotBeEncoded) {
  UsageObservation o = minimal();
  o.remaining = RemainingValue{RemainingKind::percent, std::numeric_limits<double>::quiet_NaN(), std::nullopt};
  EXPECT_FALSE(json::encode(o).ok());
  // A finite value is put back first, so that the infinite date is the only reason left for the
  // failure.
  o.remaining->value = 50;
  o.resetsAt = Date(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(json::encode(o).ok());
}

TEST(UsageObservationTest, CanonicallyEquivalentTextsAreEqual) {
  UsageObservation a = minimal();
  UsageObservation b = minimal();
  a.bucketLabel = "\u00e9";   // é composed
  b.bucketLabel = "e\u0301";  // e + combining acute
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashValue(), b.hashValue());
  // The set ends up with one element only if the hashes agree and the comparison then finds the
  // two equal.
  std::unordered_set<UsageObservation> set{a, b};
  EXPECT_EQ(set.size(), 1u);
}

TEST(UsageObservationTest, SourcesAndScopes) {
  // A source added to allCases() is expected to read Auto and not to count as a status line until
  // this test says otherwise.
  for (ObservationSource s : allCases<ObservationSource>()) {
    SCOPED_TRACE(rawValue(s));
    const bool manual = s == ObservationSource::manualCheck;
    EXPECT_EQ(displayBadge(s, ResolvedAppLanguage::ko), manual ? "직접 확인" : "자동");
    EXPECT_EQ(displayBadge(s, ResolvedAppLanguage::en), manual ? "Manual" : "Auto");
    EXPECT_EQ(isAutomaticStatusLine(s),
              s == ObservationSource::claudeCodeStatusLine || s == ObservationSource::antigravityStatusLine);
  }
  EXPECT_EQ(badgeLabel(UsageScope::code, ResolvedAppLanguage::ko), "코딩");
  EXPECT_EQ(badgeLabel(UsageScope::shared, ResolvedAppLanguage::en), "Shared");
  EXPECT_EQ(badgeLabel(UsageScope::chat, ResolvedAppLanguage::en), "Chat");
}

}  // namespace
}  // namespace usage_observation_test
}  // namespace brelt
