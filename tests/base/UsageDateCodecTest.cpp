/*
 * Checks how dates are read from and written to JSON, both through the codec's own functions and
 * through a small record passed to json::decode and json::encode. Reading accepts a full ISO 8601
 * date-time with a zone, or a bare number of seconds since 1970, and refuses everything else with
 * a fixed message and the key's path. Writing gives UTC text in whole seconds, clamps very large
 * values and fails for non-finite ones. The round-trip test ties both directions together, and the
 * last test decodes from several threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/Json.h"
#include "base/UsageDateCodec.h"

namespace brelt {
namespace usage_date_codec_test {
namespace {

struct Stamped {
  Date at;
  std::string name;

  static Stamped decodeJson(const json::ObjectReader& r) {
    return {r.required<Date>("at"), r.required<std::string>("name")};
  }
  void encodeJson(json::ObjectWriter& w) const {
    // Written in the reverse of sorted order, so an encoded text that begins with "at" shows that
    // the writer sorts the keys.
    w.required("name", name);
    w.required("at", at);
  }
};

// The argument is raw JSON placed straight into the object: 86400 is a number, and a string must
// bring its own quotes. A decoding error is handed on unchanged, so tests can look at its message
// and path.
Result<Date, json::DecodingError> decodeAt(const std::string& value) {
  auto r = json::decode<Stamped>(R"({"name":"x","at":)" + value + "}");
  if (!r) return r.error();
  return r->at;
}

TEST(UsageDateCodecTest, DecodesTextsAndNumbers) {
  struct Case {
    const char* name;
    std::string json;
    double expected;
  };
  // The first three rows are one instant: 13:05:06 less 9 hours, and 23:05:06 plus 5 hours, are
  // both 04:05:06 UTC on 1 March.
  const Case cases[] = {
      {"UTC", R"("2025-03-01T04:05:06Z")", 1740801906},
      {"offset +09:00 is the same instant", R"("2025-03-01T13:05:06+09:00")", 1740801906},
      {"negative offset", R"("2025-02-28T23:05:06-05:00")", 1740801906},
      {"fraction read", R"("2025-03-01T04:05:06.789Z")", 1740801906.789},
      {"epoch seconds", "86400", 86400},
      {"epoch seconds with fraction", "86400.5", 86400.5},
      {"milliseconds land far from 1970", "1740801906000", 1740801906000.0},
      {"negative seconds", "-1", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto date = decodeAt(c.json);
    ASSERT_TRUE(date.ok()) << date.error().description;
    // A fraction such as .789 has no exact double, so the comparison allows a small tolerance.
    EXPECT_NEAR(date->secondsSince1970, c.expected, 1e-6);
  }
}

TEST(UsageDateCodecTest, RefusesWithMessages) {
  struct Case {
    const char* name;
    std::string json;
    std::string description;
  };
  // The JSON type decides the path: 86400 as a number is accepted, but the same digits in quotes
  // go to the ISO parser and fail there. The two messages keep a wrong type apart from an
  // unreadable text.
  const Case cases[] = {
      {"digits in quotes", R"("86400")", "Invalid ISO8601 date string: 86400"},
      {"boolean", "true", "Expected ISO8601 string or epoch seconds"},
      {"object", "{}", "Expected ISO8601 string or epoch seconds"},
      {"array", "[1]", "Expected ISO8601 string or epoch seconds"},
      {"date only", R"("2025-03-01")", "Invalid ISO8601 date string: 2025-03-01"},
      {"no zone", R"("2025-03-01T04:05:06")", "Invalid ISO8601 date string: 2025-03-01T04:05:06"},
      {"impossible day", R"("2025-02-30T04:05:06Z")", "Invalid ISO8601 date string: 2025-02-30T04:05:06Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto date = decodeAt(c.json);
    ASSERT_FALSE(date.ok());
    EXPECT_EQ(date.error().description, c.description);
    // The path names the key that failed, so the error can be traced to a field of the record.
    EXPECT_EQ(date.error().codingPath, "at");
  }
}

TEST(UsageDateCodecTest, ParseRequiresFullDateTimeWithZone) {
  for (const char* text :
       {"2025-03-01", "04:05:06Z", "2025-03-01T04:05:06", " 2025-03-01T04:05:06Z", "2025-03-01T04:05:06Z ",
        "2025-03-01T04:05:06.Z", "2025-13-01T04:05:06Z", "2025-03-01T24:00:00Z", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(UsageDateCodec::parseISO8601(text).has_value());
  }
  // The counterpart to the refusals: 29 February exists in 2024, so the day check has to know leap
  // years.
  EXPECT_TRUE(UsageDateCodec::parseISO8601("2024-02-29T00:00:00Z").has_value());
}

TEST(UsageDateCodecTest, EncodesUTCWithoutFraction) {
  EXPECT_EQ(UsageDateCodec::encodeISO8601UTC(Date(1740801906.789)), "2025-03-01T04:05:06Z");
  EXPECT_EQ(UsageDateCodec::encodeISO8601UTC(Date(86400)), "1970-01-02T00:00:00Z");
  // The fraction is dropped downwards, not towards zero. Cutting -0.5 to 0 would give midnight of
  // 1970-01-01, half a second too late.
  EXPECT_EQ(UsageDateCodec::encodeISO8601UTC(Date(-0.5)), "1969-12-31T23:59:59Z");
  // A millisecond count taken as seconds still encodes, without overflow.
  EXPECT_EQ(UsageDateCodec::encodeISO8601UTC(Date(1740801906000.0)), "57133-10-26T05:00:00Z");
  // Only the first digit of the clamped year is checked, so the test does not fix the exact limit.
  EXPECT_EQ(UsageDateCodec::encodeISO8601UTC(Date(1e300)).substr(0, 1), "3");
}

TEST(UsageDateCodecTest, RecordEncodesOnOneLineWithSortedKeys) {
  auto text = json::encode(Stamped{Date(1740801906.789), "a/b"});
  ASSERT_TRUE(text.ok());
  // The slash stays unescaped and the .789 is gone, since the record writes dates in whole
  // seconds.
  EXPECT_EQ(*text, R"({"at":"2025-03-01T04:05:06Z","name":"a/b"})");
  EXPECT_EQ(text->find('\n'), std::string::npos);
}

TEST(UsageDateCodecTest, EveryDateItWritesReadsBack) {
  // Whole seconds round-trip exactly; dates beyond the clamp (some 30 million years) read back as
  // the clamped text.
  struct Case {
    // A double holds whole numbers exactly up to 2^53, about 9e15, so all the values below can be
    // compared with plain equality.
    double seconds;
    const char* text;
  };
  // A year has at least four digits and grows without a plus sign. Year 0000 exists, and the
  // second before it belongs to year -0001.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {1'700'000'000'000, "55840-11-08T22:13:20Z"},  // milliseconds taken for seconds
      {-62167219200, "0000-01-01T00:00:00Z"},
      {-62167219201, "-0001-12-31T23:59:59Z"},
      {1e15, "31690708-07-05T01:46:40Z"},
  };
  for (const auto& c : cases) {
    const std::string text = UsageDateCodec::encodeISO8601UTC(Date(c.seconds));
    EXPECT_EQ(text, c.text);
    // The JSON writer appends the same text in place.
    const auto written = json::encode(Stamped{Date(c.seconds), "x"});
    ASSERT_TRUE(written) << text;
    EXPECT_EQ(*written, R"({"at":")" + text + R"(","name":"x"})");
    const auto back = UsageDateCodec::parseISO8601(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->secondsSince1970, c.seconds) << text;
    // Reads the text through the record as well, because the codec's parser and the JSON path must
    // agree on extended and negative years.
    const auto decoded = json::decode<Stamped>(R"({"at":")" + text + R"(","name":"x"})");
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(decoded->at, Date(c.seconds));
  }
  // Texts the writer never writes stay refused.
  for (const char* text : {"02025-01-01T00:00:00Z", "202-01-01T00:00:00Z", "+2025-01-01T00:00:00Z",
                           "1234567890-01-01T00:00:00Z", "--2025-01-01T00:00:00Z"}) {
    // Refused are a padded five-digit year, a three-digit year, a plus sign, a ten-digit year and
    // a double minus. Accepting 02025 would give one date two spellings.
    EXPECT_FALSE(UsageDateCodec::parseISO8601(text)) << text;
  }
}

TEST(UsageDateCodecTest, NonFiniteDateCannotBeEncoded) {
  // A finite value such as 1e300 is clamped, but NaN and infinity have no nearest date, so the
  // whole encode call reports failure.
  EXPECT_FALSE(json::encode(Stamped{Date(std::numeric_limits<double>::quiet_NaN()), "x"}).ok());
  EXPECT_FALSE(json::encode(Stamped{Date(std::numeric_limits<double>::infinity()), "x"}).ok());
}

TEST(UsageDateCodecTest, ThreadsDecodeAtTheSameTime) {
  std::vector<std::thread> threads;
  // The workers only count failures in this shared atomic; the one expectation on it runs in the
  // main thread.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        auto date = decodeAt(R"("2025-03-01T13:05:06+09:00")");
        // The error check comes first, so the date is never read from a failed result. The instant
        // is a whole second, which makes exact comparison possible.
        if (!date.ok() || date->secondsSince1970 != 1740801906) ++failures;
      }
    });
  }
  // Joining first makes the count final, and the lambdas refer to locals of this function, which
  // must not go away while a thread runs.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace usage_date_codec_test
}  // namespace brelt
