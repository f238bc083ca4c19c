/*
 * Checks the per-day usage record: how an instant becomes a day key, how the constructor clamps,
 * how JSON is kept as stored, and how a record is matched to an identifier. The day key depends on
 * the zone of the calendar passed in, so one instant can belong to two different days. The
 * identifier joins day, account and provider with a double colon, and the matching test relies on
 * that join being ambiguous.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "base/UsageDateCodec.h"
#include "core/engine/DailyUsageRecord.h"

namespace brelt {
namespace daily_usage_record_test {
namespace {

// The result is unwrapped without a check, so the text must be valid ISO 8601.
Date at(const char* iso) { return UsageDateCodec::parseISO8601(iso).value(); }

Calendar calendarIn(const char* zone) { return Calendar(TimeZone::fromIdentifier(zone).value()); }

TEST(DailyUsageRecordTest, DayKeyInTheCalendarsZone) {
  struct Case {
    const char* name;
    const char* zone;
    Date date;
    const char* key;
  };
  // 15:30Z is 00:30 the next day at nine hours ahead, hence the 2nd in Seoul. Etc zone names carry
  // an inverted sign, so Etc/GMT-9 is ahead of UTC. An instant that cannot be placed in a calendar
  // gives 1970-01-01 and no error, and years are padded to four digits but may grow longer.
  const Case cases[] = {
      {"UTC", "UTC", at("2026-01-01T15:30:00Z"), "2026-01-01"},
      {"nine hours ahead (Seoul)", "Asia/Seoul", at("2026-01-01T15:30:00Z"), "2026-01-02"},
      {"nine hours ahead (fixed offset)", "Etc/GMT-9", at("2026-01-01T14:59:59Z"), "2026-01-01"},
      {"nine hours ahead, one second later", "Etc/GMT-9", at("2026-01-01T15:00:00Z"), "2026-01-02"},
      // New York springs forward on 2026-03-08 at 07:00Z: midnight is still 05:00Z that day ...
      {"before the change, last second of the 7th", "America/New_York", at("2026-03-08T04:59:59Z"), "2026-03-07"},
      {"before the change, first second of the 8th", "America/New_York", at("2026-03-08T05:00:00Z"), "2026-03-08"},
      // ... and the next midnight is 04:00Z, a day of 23 hours.
      {"after the change, last second of the 8th", "America/New_York", at("2026-03-09T03:59:59Z"), "2026-03-08"},
      {"after the change, first second of the 9th", "America/New_York", at("2026-03-09T04:00:00Z"), "2026-03-09"},
      {"falling back: a day of 25 hours", "America/New_York", at("2026-11-02T04:59:59Z"), "2026-11-01"},
      {"year 987 is padded", "UTC", at("0987-06-15T12:00:00Z"), "0987-06-15"},
      {"five-digit year", "UTC", Date(253402300800.0), "10000-01-01"},
      {"a date no calendar can place", "UTC", Date(std::nan("")), "1970-01-01"},
      {"millions of years away", "UTC", Date(1e300), "1970-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DailyUsageRecord::dayKeyFor(c.date, calendarIn(c.zone)), c.key);
  }
}

TEST(DailyUsageRecordTest, InitialiserClamps) {
  struct Case {
    const char* name;
    double percent;
    std::int64_t count;
    double expectedPercent;
    std::int64_t expectedCount;
  };
  // Percentages are held to 0 to 100, with not-a-number read as 0. The count has a floor of 1,
  // since a constructed record stands for at least one observation.
  const Case cases[] = {
      {"in range", 42.5, 1, 42.5, 1},
      {"above 100", 150, 0, 100, 1},
      {"below 0", -1, -3, 0, 1},
      {"not a number", std::nan(""), 7, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same percent goes in as peak and as latest, which shows that both are clamped.
    const DailyUsageRecord r("2026-01-02", "anthropic-local-1", AIProvider::anthropic, c.percent, c.percent, c.count,
                             Date(0));
    EXPECT_EQ(r.peakUsedPercent, c.expectedPercent);
    EXPECT_EQ(r.latestUsedPercent, c.expectedPercent);
    EXPECT_EQ(r.observationCount, c.expectedCount);
    EXPECT_EQ(r.id(), "2026-01-02::anthropic-local-1::anthropic");
  }
}

TEST(DailyUsageRecordTest, JSONKeepsWhatIsStored) {
  // These values lie outside what the constructor allows: it would turn 140.5 into 100, a count of
  // 0 into 1 and -2.5 into 0. Decoding must leave them alone so that encoding gives back the same
  // text.
  const std::string stored =
      R"({"accountKey":"a","dayKey":"2026-01-02","lastObservedAt":"2026-01-02T03:04:05Z",)"
      R"("latestUsedPercent":140.5,"observationCount":0,"peakUsedPercent":-2.5,"provider":"openai"})";
  auto decoded = json::decode<DailyUsageRecord>(stored);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  EXPECT_EQ(decoded->observationCount, 0);
  EXPECT_EQ(decoded->peakUsedPercent, -2.5);
  EXPECT_EQ(decoded->latestUsedPercent, 140.5);
  EXPECT_EQ(json::encode(*decoded).value(), stored);

  std::string missing = stored;
  // 18 is the length of the key with its two quotes. The renamed key leaves the count missing,
  // which is an error and not a default.
  missing.replace(missing.find("\"observationCount\""), 18, "\"observationCounts\"");
  EXPECT_FALSE(json::decode<DailyUsageRecord>(missing).ok());
}

}  // namespace
}  // namespace daily_usage_record_test
}  // namespace brelt

namespace brelt {
namespace {

// The store finds a day's record by its identifier without making one per record; the answer must
// be the identifiers' equality, also where a part holds the separator.
TEST(DailyUsageRecordTest, HasIDAnswersAsTheIdentifiersCompare) {
  const DailyUsageRecord plain("2026-01-02", "anthropic-local-1", AIProvider::anthropic, 10, 10, 1, Date(0));
  // This record and the next have different fields but the same identifier,
  // 2026-01-02::anthropic::local-1::anthropic. Each must therefore accept the other's, which a
  // comparison that cut the identifier at its separators could get wrong.
  const DailyUsageRecord split("2026-01-02::anthropic", "local-1", AIProvider::anthropic, 10, 10, 1, Date(0));
  const DailyUsageRecord joined("2026-01-02", "anthropic::local-1", AIProvider::anthropic, 10, 10, 1, Date(0));
  // The literals are near misses of the plain identifier: a trailing separator, a missing
  // provider, nothing at all and another provider.
  const std::string ids[] = {plain.id(),
                             split.id(),
                             joined.id(),
                             "2026-01-02::anthropic-local-1::anthropic::",
                             "2026-01-02::anthropic-local-1::",
                             "",
                             "2026-01-02::anthropic-local-1::openai"};
  for (const auto* record : {&plain, &split, &joined}) {
    for (const auto& id : ids) {
      SCOPED_TRACE(record->id() + " / " + id);
      // The expected answer comes from building the full identifier, the slow way that hasID has
      // to agree with.
      EXPECT_EQ(record->hasID(id), record->id() == id);
    }
  }
}

}  // namespace
}  // namespace brelt
