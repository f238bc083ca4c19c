/*
 * Takes one SnapshotEncoder through a run of edits to one preview snapshot and checks its bytes
 * against json::encode of the same snapshot, so reuse may save work but not alter the output. Each
 * step starts from what the step before left, so moving or removing one can change the counts
 * expected later. A second test makes an encoding fail, compares the error with the plain
 * encoder's, and then uses the same encoder again on valid text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "core/store/SnapshotEncoder.h"

namespace brelt {
namespace snapshot_encoder_test {
namespace {

constexpr Date kNow{1'767'236'400};

// Returns a reference, so a step edits the snapshot itself. Neither index is checked; the section
// and the row must exist at that step.
DisplayRowSnapshot& row(WidgetSnapshotV1& s, std::size_t section, std::size_t at) {
  return s.providers[section].rows[at];
}

// One encoder follows the snapshot through a run of publishes; after each, its bytes must be the
// bytes of encoding the whole snapshot, and only the changed rows are encoded again.
TEST(SnapshotEncoderTest, GivesTheBytesOfAWholeEncodingAndEncodesOnlyChangedRows) {
  struct Step {
    const char* name;
    std::function<void(WidgetSnapshotV1&)> change;
    // Rows encoded by this step's call alone, not a running total. Edits outside the rows expect
    // 0.
    std::size_t encoded;
  };
  // The sample holds 1, 1 and 2 rows in sections 0 to 2, hence the first 4. Swapping the two rows
  // of section 2 expects 0, but swapping sections 0 and 1 expects 2, one row from each: rows are
  // reused within a section's place, not across places.
  const std::vector<Step> steps{
      {"first encoding", [](WidgetSnapshotV1&) {}, 4},
      {"nothing changed", [](WidgetSnapshotV1&) {}, 0},
      {"only the build time", [](WidgetSnapshotV1& s) { s.generatedAt = kNow.addingTimeInterval(2); }, 0},
      {"a reading of one window",
       [](WidgetSnapshotV1& s) {
         // Two fields of one row change and the step expects 1, as the count goes by row.
         auto& window = row(s, 1, 0).windows[0];
         window.remaining->value = 12.5;
         window.observedAt = kNow.addingTimeInterval(2);
       },
       1},
      {"a failure on another row",
       [](WidgetSnapshotV1& s) {
         row(s, 0, 0).failureCode = "codex_not_installed";
         row(s, 0, 0).lastFailureAt = kNow;
       },
       1},
      {"a section's own field", [](WidgetSnapshotV1& s) { s.providers[2].accountAlias = "Work \"main\""; }, 0},
      {"a setting", [](WidgetSnapshotV1& s) { s.providerColorStyleID = "outline"; }, 0},
      {"a row added in front",
       [](WidgetSnapshotV1& s) {
         // The other rows shift by one place and still count as unchanged, so reuse must not rest
         // on a row's index.
         DisplayRowSnapshot added = row(s, 2, 0);
         added.id = "google-code-gemini-daily";
         added.title = "일간";
         s.providers[2].rows.insert(s.providers[2].rows.begin(), added);
       },
       1},
      {"a row removed", [](WidgetSnapshotV1& s) { s.providers[2].rows.pop_back(); }, 0},
      {"a row's title in place", [](WidgetSnapshotV1& s) { row(s, 2, 1).title = "Weekly"; }, 1},
      {"two rows swapped", [](WidgetSnapshotV1& s) { std::swap(row(s, 2, 0), row(s, 2, 1)); }, 0},
      {"a section gone", [](WidgetSnapshotV1& s) { s.providers.pop_back(); }, 0},
      {"the sections reordered", [](WidgetSnapshotV1& s) { std::swap(s.providers[0], s.providers[1]); }, 2},
      {"a section with no rows",
       [](WidgetSnapshotV1& s) {
         s.providers.push_back(s.providers[0]);
         s.providers.back().rows.clear();
       },
       0},
      {"every section gone", [](WidgetSnapshotV1& s) { s.providers.clear(); }, 0},
      {"the sections back", [](WidgetSnapshotV1& s) { s = WidgetSnapshotV1::previewSample(kNow, s.language()); }, 4},
  };
  WidgetSnapshotV1 snapshot = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::ko);
  SnapshotEncoder encoder;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(snapshot);
    auto bytes = encoder.encode(snapshot);
    ASSERT_TRUE(bytes);
    auto whole = json::encode(snapshot);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*bytes, *whole);
    // Equal bytes alone would also pass if each row were encoded again; this count shows the
    // reuse.
    EXPECT_EQ(encoder.lastReuse().encoded, step.encoded);
  }
}

TEST(SnapshotEncoderTest, TextThatCannotBeEncodedFailsTheSnapshotAndIsNotRemembered) {
  struct Case {
    const char* name;
    std::function<void(WidgetSnapshotV1&, const char*)> set;
  };
  // One text inside a row, one in a section but outside its rows, and one at the top level.
  const Case cases[] = {
      {"a row's title", [](WidgetSnapshotV1& s, const char* text) { row(s, 1, 0).title = text; }},
      {"a section's alias", [](WidgetSnapshotV1& s, const char* text) { s.providers[1].accountAlias = text; }},
      {"a setting", [](WidgetSnapshotV1& s, const char* text) { s.appAppearanceID = text; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WidgetSnapshotV1 snapshot = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en);
    SnapshotEncoder encoder;
    // The encoder must already hold reusable rows before the failing call.
    ASSERT_TRUE(encoder.encode(snapshot));

    c.set(snapshot, "\xFF");  // not UTF-8
    auto failed = encoder.encode(snapshot);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), json::encode(snapshot).error());

    c.set(snapshot, "dark");
    // The same encoder as in the failed call, so anything kept from the bad text would show up
    // here.
    auto mended = encoder.encode(snapshot);
    ASSERT_TRUE(mended);
    EXPECT_EQ(*mended, *json::encode(snapshot));
  }
}

}  // namespace
}  // namespace snapshot_encoder_test
}  // namespace brelt
