/*
 * Checks which of a row's usage windows the widget shows and how a row survives JSON. Two helpers
 * build windows and rows with fixed filler values, so a test names just the fields that decide its
 * result. The choice runs in stages: unexpired percents first, then an amount, then a status or
 * reset, and at the end the first window when all have expired. Times are offsets from one fixed
 * instant, so the real clock plays no part.
 */
#include <gtest/gtest.h>

#include "snapshot/DisplayRowSnapshot.h"

namespace brelt {
namespace display_row_snapshot_test {
namespace {

const Date kNow(1'741'352'400);

// Without a percent the window has neither a number nor a status; the tests then add an amount or
// rely on the reset time alone.
DisplayWindowSnapshot win(std::string key, std::optional<double> percentLeft,
                          std::optional<std::int64_t> minutes = std::nullopt,
                          std::optional<Date> resetsAt = std::nullopt) {
  DisplayWindowSnapshot w;
  w.windowKey = std::move(key);
  w.windowLabel = w.windowKey;
  w.windowDurationMinutes = minutes;
  if (percentLeft) w.remaining = RemainingValue{RemainingKind::percent, *percentLeft, std::nullopt};
  w.source = ObservationSource::codexAppServer;
  w.observedAt = kNow.addingTimeInterval(-60);
  w.resetsAt = resetsAt;
  return w;
}

DisplayRowSnapshot row(std::vector<DisplayWindowSnapshot> windows) {
  DisplayRowSnapshot r;
  r.id = "openai-local-1::codex";
  r.provider = AIProvider::openai;
  r.scope = UsageScope::code;
  r.title = "Codex";
  r.bucketId = "codex";
  r.windows = std::move(windows);
  return r;
}

TEST(DisplayRowSnapshotTest, WidgetWindowChoice) {
  const Date soon = kNow.addingTimeInterval(600);
  const Date later = kNow.addingTimeInterval(6000);
  DisplayWindowSnapshot amountWindow = win("amount", std::nullopt);
  amountWindow.remaining = RemainingValue{RemainingKind::amount, 5, "U"};
  DisplayWindowSnapshot statusWindow = win("status", std::nullopt, std::nullopt, later);
  struct Case {
    const char* name;
    std::vector<DisplayWindowSnapshot> windows;
    std::optional<std::string> expected;
  };
  // Percents that differ by very little tie: 30.00005 and 30 do, so the 300-minute window beats
  // the 10080-minute one, but 30.0002 and 30 do not, so the lower wins. A tie falls to the shorter
  // duration, then the earlier reset, then list order; a missing duration or reset loses to a
  // present one. A reset equal to kNow already counts as expired.
  const Case cases[] = {
      {"no windows", {}, std::nullopt},
      {"near tie goes to the shorter window", {win("weekly", 30.00005, 10080), win("five", 30, 300)}, "five"},
      {"near tie, shorter listed first", {win("five", 30.00005, 300), win("weekly", 30, 10080)}, "five"},
      {"lower percent binds", {win("five", 30, 300), win("weekly", 29.9, 10080)}, "weekly"},
      {"just over the tolerance", {win("five", 30.0002, 300), win("weekly", 30, 10080)}, "weekly"},
      {"equal percents, no durations: earlier reset",
       {win("a", 50, std::nullopt, later), win("b", 50, std::nullopt, soon)},
       "b"},
      {"absent duration counts as longer", {win("a", 50), win("b", 50, 10080)}, "b"},
      {"absent reset counts as later", {win("a", 50), win("b", 50, std::nullopt, later)}, "b"},
      {"full tie keeps the first", {win("a", 50), win("b", 50)}, "a"},
      {"amount when no percent", {statusWindow, amountWindow}, "amount"},
      {"status or reset next", {win("expired", 50, 300, kNow), statusWindow}, "status"},
      {"all expired shows the first", {win("x", 50, 300, kNow), win("y", 20, 300, kNow)}, "x"},
      {"an expired lower percent does not bind", {win("x", 10, 300, kNow), win("y", 80, 300, later)}, "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chosen = row(c.windows).primaryWindowForWidget(kNow);
    // The fatal ASSERT leaves the test before an empty expected value could be dereferenced below.
    ASSERT_EQ(chosen.has_value(), c.expected.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->windowKey, *c.expected);
    }
  }
}

TEST(DisplayRowSnapshotTest, JsonRoundTripAndRequiredKeys) {
  DisplayRowSnapshot full = row({win("five_hour", 40, 300, kNow.addingTimeInterval(100)), win("seven_day", 80, 10080)});
  full.lastObservedAt = kNow;
  full.lastFailureAt = kNow.addingTimeInterval(-5);
  full.failureCode = "codex_timeout";
  for (const auto& r : {row({}), full}) {
    auto bytes = json::encode(r);
    ASSERT_TRUE(bytes.ok());
    auto back = json::decode<DisplayRowSnapshot>(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().description;
    EXPECT_EQ(*back, r);
    EXPECT_EQ(back->hashValue(), r.hashValue());
  }
  EXPECT_EQ(
      *json::encode(row({})),
      R"({"bucketId":"codex","id":"openai-local-1::codex","provider":"openai","scope":"code","title":"Codex","windows":[]})");
  // An empty windows list is valid, as the round trip shows, but leaving the key out is not.
  EXPECT_FALSE(
      json::decode<DisplayRowSnapshot>(R"({"bucketId":"b","id":"i","provider":"openai","scope":"code","title":"t"})")
          .ok());
  EXPECT_FALSE(json::decode<DisplayRowSnapshot>(
                   R"({"bucketId":"b","id":"i","provider":"openai","scope":"everything","title":"t","windows":[]})")
                   .ok());
  // A bad window fails the whole row.
  EXPECT_FALSE(
      json::decode<DisplayRowSnapshot>(
          R"({"bucketId":"b","id":"i","provider":"openai","scope":"code","title":"t","windows":[{"windowKey":"w"}]})")
          .ok());
  // Equality reaches into the windows: one changed label in the second window makes the two rows
  // differ.
  DisplayRowSnapshot other = full;
  other.windows[1].windowLabel = "Weekly";
  EXPECT_NE(other, full);
}

}  // namespace
}  // namespace display_row_snapshot_test
}  // namespace brelt
