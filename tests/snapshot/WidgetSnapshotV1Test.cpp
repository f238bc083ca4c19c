/*
 * Pins down the snapshot the widget reads: its JSON form, how stored identifiers turn into typed
 * settings, when two snapshots show the same content, and which reset times lie ahead. The typed
 * getters fall back to defaults, whereas decoding rejects wrong types, so an unknown setting text
 * is harmless but a number in its place is not. Times are built around the fixed kNow, which keeps
 * the expected texts and limits exact. The log entry's JSON form is tested at the end by the same
 * means.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SnapshotTestValues.h"
#include "snapshot/DiagnosticLogEntry.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {
namespace widget_snapshot_v1_test {
namespace {

using namespace brelt::testing;

// Returns the keys in the order the parsed object yields them. A parse failure is recorded as a
// test failure and gives an empty list, so the caller's comparison fails too instead of crashing.
std::vector<std::string> topLevelKeys(const std::string& encoded) {
  auto parsed = json::parse(encoded);
  EXPECT_TRUE(parsed.ok());
  std::vector<std::string> keys;
  if (parsed) {
    for (const auto& [key, value] : parsed->items()) keys.push_back(key);
  }
  return keys;
}

std::size_t windowCount(const WidgetSnapshotV1& s) {
  std::size_t n = 0;
  for (const auto& section : s.providers) {
    for (const auto& r : section.rows) n += r.windows.size();
  }
  return n;
}

TEST(WidgetSnapshotV1Test, PreviewSampleAtAFixedMomentSurvivesTheFileForm) {
  for (auto language : allCases<ResolvedAppLanguage>()) {
    SCOPED_TRACE(std::string(rawValue(language)));
    const auto sample = WidgetSnapshotV1::previewSample(kNow, language);
    auto encoded = json::encode(sample);
    ASSERT_TRUE(encoded.ok());
    // The file form is a single line.
    EXPECT_EQ(encoded->find('\n'), std::string::npos);
    EXPECT_NE(encoded->find(R"("generatedAt":"2023-11-14T22:13:20Z")"), std::string::npos);
    // Settings the sample leaves unset must not appear at all, not even as null; the language is
    // the one optional setting written here.
    EXPECT_EQ(topLevelKeys(*encoded),
              (std::vector<std::string>{"appLanguageID", "generatedAt", "providers", "schemaVersion"}));

    auto decoded = json::decode<WidgetSnapshotV1>(*encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    // Equality after the round trip needs whole-second times, since the date text has no place for
    // a fraction; kNow is exactly 22:13:20.
    EXPECT_EQ(*decoded, sample);
    EXPECT_EQ(decoded->hashValue(), sample.hashValue());
    // Encoding the decoded value must give the same bytes, so the form depends on the content
    // alone and two files can be compared as text.
    EXPECT_EQ(json::encode(*decoded).value(), *encoded);
  }
}

TEST(WidgetSnapshotV1Test, PreviewSampleContent) {
  const auto en = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en);
  EXPECT_TRUE(en.hasAnyObservationData());
  // Counted over all sections and rows, so a window that moves between rows keeps the total and
  // one that is lost changes it.
  EXPECT_EQ(windowCount(en), 6u);
  ASSERT_EQ(en.providers.size(), 3u);
  EXPECT_EQ(en.providers[0].planLabel, "Plus");
  EXPECT_EQ(en.providers[1].planLabel, "Pro");
  EXPECT_EQ(en.providers[2].planLabel, "Google AI Pro");
  EXPECT_EQ(en.providers[2].rows.size(), 2u);
  EXPECT_EQ(en.language(), ResolvedAppLanguage::en);
  const auto& codex5h = en.providers[0].rows[0].windows[0];
  // The status depends on the moment asked about. At kNow the window is still running, as it
  // resets 9000 s (two and a half hours) later and was observed a minute earlier.
  EXPECT_EQ(codex5h.effectiveStatus(kNow), EffectiveWindowStatus::availablePercent(74));
  EXPECT_EQ(codex5h.resetsAt, at(9000));
  EXPECT_EQ(codex5h.observedAt, at(-60));

  const auto ko = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::ko);
  EXPECT_EQ(ko.providers[0].accountAlias, "개인 계정");
  EXPECT_EQ(ko.providers[2].rows[1].title, "주간");
  EXPECT_EQ(ko.providers[1].rows[0].windows[0].windowLabel, "5시간");
}

// A row without windows does not count as observation data, which is how a placeholder is told
// from a real snapshot although it has sections and rows.
TEST(WidgetSnapshotV1Test, PlaceholderHasThreeEmptyRows) {
  const auto ko = WidgetSnapshotV1::placeholder(kNow, ResolvedAppLanguage::ko);
  EXPECT_EQ(ko.generatedAt, kNow);
  EXPECT_EQ(ko.appLanguageID, "ko");
  EXPECT_FALSE(ko.hasAnyObservationData());
  ASSERT_EQ(ko.providers.size(), 3u);
  const std::vector<std::string> keys{"openai-local-1", "anthropic-local-1", "google-local-1"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ko.providers[i].accountKey, keys[i]);
    EXPECT_EQ(ko.providers[i].accountAlias, "개인 계정");
    ASSERT_EQ(ko.providers[i].rows.size(), 1u);
    EXPECT_TRUE(ko.providers[i].rows[0].windows.empty());
  }
  EXPECT_EQ(ko.providers[1].rows[0].title, "Claude 채팅 + Claude Code 공유");
  // Asking from a moment 1e9 s before kNow would let in any reset time the placeholder carried, so
  // the empty result shows that it has none.
  EXPECT_EQ(ko.upcomingResetDates(at(-1e9), 6), std::vector<Date>{});
  EXPECT_EQ(WidgetSnapshotV1::placeholder(kNow, ResolvedAppLanguage::en).providers[2].rows[0].title,
            "Antigravity coding");
}

// The defaults are schema version 1 and no sections. An empty section list is still written as [],
// because decoding requires the key, while unset settings are left out.
TEST(WidgetSnapshotV1Test, AbsentSettingsWriteOnlyTheRequiredKeys) {
  WidgetSnapshotV1 empty;
  empty.generatedAt = kNow;
  auto encoded = json::encode(empty);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(*encoded, R"({"generatedAt":"2023-11-14T22:13:20Z","providers":[],"schemaVersion":1})");
  auto decoded = json::decode<WidgetSnapshotV1>(*encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_FALSE(decoded->hasAnyObservationData());
  EXPECT_TRUE(decoded->upcomingResetDates(kNow, 6).empty());
}

TEST(WidgetSnapshotV1Test, DecodingIsStrictAboutTypesButNotAboutAbsence) {
  struct Case {
    const char* name;
    std::string_view json;
    bool decodes;
  };
  // Null equals absence for an optional setting but fails for the required generatedAt. That field
  // also accepts a number, as the 0 in these rows shows. A single section with an unknown provider
  // fails the whole snapshot rather than being skipped.
  const Case cases[] = {
      {"null identifier reads as absent",
       R"({"schemaVersion":1,"generatedAt":0,"providers":[],"appAppearanceID":null})", true},
      {"unknown keys are ignored", R"({"schemaVersion":1,"generatedAt":0,"providers":[],"extra":{"a":1}})", true},
      {"interval as a string", R"({"schemaVersion":1,"generatedAt":0,"providers":[],"refreshIntervalMinutes":"5"})",
       false},
      {"interval with a fraction", R"({"schemaVersion":1,"generatedAt":0,"providers":[],"refreshIntervalMinutes":5.5})",
       false},
      {"identifier as a number", R"({"schemaVersion":1,"generatedAt":0,"providers":[],"usageValueBasisID":1})", false},
      {"providers missing", R"({"schemaVersion":1,"generatedAt":0})", false},
      {"generatedAt null", R"({"schemaVersion":1,"generatedAt":null,"providers":[]})", false},
      {"schemaVersion as text", R"({"schemaVersion":"1","generatedAt":0,"providers":[]})", false},
      {"section with unknown provider",
       R"({"schemaVersion":1,"generatedAt":0,"providers":[{"provider":"x","accountKey":"k","accountAlias":"a","rows":[]}]})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::decode<WidgetSnapshotV1>(c.json).ok(), c.decodes);
  }
}

TEST(WidgetSnapshotV1Test, EveryCutOfAValidFileFailsToDecodeWithoutCrashing) {
  const std::string full = json::encode(WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::ko)).value();
  // Runs from the empty text to one character short of the whole. The closing brace comes last, so
  // every cut leaves the object open and must be reported as an error, wherever it falls in a key,
  // number or string.
  for (std::size_t length = 0; length < full.size(); ++length) {
    auto cut = json::decode<WidgetSnapshotV1>(std::string_view(full).substr(0, length));
    ASSERT_FALSE(cut.ok()) << "length " << length;
  }
}

TEST(WidgetSnapshotV1Test, TypedGettersMapEveryIdentifierToAValue) {
  WidgetSnapshotV1 s;
  // With nothing stored, each getter gives its default; the language defaults to Korean.
  EXPECT_EQ(s.refreshInterval(), UsageRefreshInterval::fiveMinutes);
  EXPECT_EQ(s.providerColorStyle(), ProviderColorStyle::background);
  EXPECT_EQ(s.antigravityDisplayGroups(), MenuBarAntigravityGroups::gemini);
  EXPECT_EQ(s.usageValueBasis(), UsageValueBasis::remaining);
  EXPECT_EQ(s.appAppearance(), AppAppearance::system);
  EXPECT_EQ(s.language(), ResolvedAppLanguage::ko);

  // Unknown values fall back to the same defaults instead of failing. 15 is not an offered
  // interval and reads as five minutes, and matching is case-sensitive, so EN reads as Korean and
  // Dark as the system appearance.
  s.refreshIntervalMinutes = 15;
  s.appLanguageID = "EN";
  s.antigravityDisplayGroupsID = "claudeGPT";
  s.usageValueBasisID = "used";
  s.appAppearanceID = "Dark";
  s.providerColorStyleID = "outline";
  EXPECT_EQ(s.refreshInterval(), UsageRefreshInterval::fiveMinutes);
  EXPECT_EQ(s.language(), ResolvedAppLanguage::ko);
  EXPECT_EQ(s.antigravityDisplayGroups(), MenuBarAntigravityGroups::claudeGPT);
  EXPECT_EQ(s.usageValueBasis(), UsageValueBasis::used);
  EXPECT_EQ(s.appAppearance(), AppAppearance::system);
  EXPECT_EQ(s.providerColorStyle(), ProviderColorStyle::outline);

  s.refreshIntervalMinutes = 60;
  // The word system is no resolved language, so it too falls back to Korean.
  s.appLanguageID = "system";
  EXPECT_EQ(s.refreshInterval(), UsageRefreshInterval::oneHour);
  EXPECT_EQ(s.language(), ResolvedAppLanguage::ko);
  s.appLanguageID = "en";
  EXPECT_EQ(s.language(), ResolvedAppLanguage::en);
}

TEST(WidgetSnapshotV1Test, WidgetContentComparison) {
  const auto base = WidgetSnapshotV1::previewSample(kNow, ResolvedAppLanguage::en);
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer; one that captures would not
    // compile here.
    void (*change)(WidgetSnapshotV1&);
    bool sameContent;
  };
  // Settings are compared in two ways. Appearance, groups and language count by the value they
  // resolve to, so absent and system are equal. Colour style and interval count as stored, so
  // absent and 5 differ although both read as five minutes. The build time is ignored, while
  // section order and every other change listed here count.
  const Case cases[] = {
      {"only the build time", [](WidgetSnapshotV1& s) { s.generatedAt = at(1); }, true},
      {"absent appearance and system", [](WidgetSnapshotV1& s) { s.appAppearanceID = "system"; }, true},
      {"absent groups and an unknown groups identifier",
       [](WidgetSnapshotV1& s) { s.antigravityDisplayGroupsID = "both"; }, true},
      {"en in capitals reads as ko", [](WidgetSnapshotV1& s) { s.appLanguageID = "EN"; }, false},
      {"absent colour style and background", [](WidgetSnapshotV1& s) { s.providerColorStyleID = "background"; }, false},
      {"absent interval and 5", [](WidgetSnapshotV1& s) { s.refreshIntervalMinutes = 5; }, false},
      {"value basis", [](WidgetSnapshotV1& s) { s.usageValueBasisID = "used"; }, false},
      {"schema version", [](WidgetSnapshotV1& s) { s.schemaVersion = 2; }, false},
      {"a window's observation time", [](WidgetSnapshotV1& s) { s.providers[0].rows[0].windows[0].observedAt = at(0); },
       false},
      {"a row's failure code", [](WidgetSnapshotV1& s) { s.providers[2].rows[1].failureCode = "x"; }, false},
      {"section order", [](WidgetSnapshotV1& s) { std::swap(s.providers[0], s.providers[1]); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = base;
    c.change(changed);
    // Asked in both directions, because the comparison must be symmetric.
    EXPECT_EQ(changed.hasSameWidgetContent(base), c.sameContent);
    EXPECT_EQ(base.hasSameWidgetContent(changed), c.sameContent);
    // Full equality has to notice every change, including the build time; otherwise a row
    // expecting the same content could pass with a change that did nothing.
    EXPECT_NE(changed, base);
  }

  auto a = base;
  auto b = base;
  // Both texts are made up, yet they differ, since the colour style is compared as stored text.
  a.providerColorStyleID = "neon";
  b.providerColorStyleID = "pastel";
  EXPECT_FALSE(a.hasSameWidgetContent(b));
  a.appLanguageID = std::nullopt;
  // Copying a first makes the colour styles agree again, leaving the language as the one
  // difference: absent against ko, which both resolve to Korean.
  b = a;
  b.appLanguageID = "ko";
  EXPECT_TRUE(a.hasSameWidgetContent(b));
}

// Builds one section with one row per inner list and one window per entry, an absent entry giving
// a window without a reset time. All else is the same everywhere, so the reset times alone decide
// the result.
WidgetSnapshotV1 withResets(std::vector<std::vector<std::optional<Date>>> sections) {
  WidgetSnapshotV1 s;
  s.generatedAt = kNow;
  for (const auto& resets : sections) {
    std::vector<DisplayWindowSnapshot> windows;
    for (const auto& reset : resets) windows.push_back(percentWindow("five_hour", 50, 300, reset));
    s.providers.push_back(section(AIProvider::openai, {row("r", "codex", windows)}));
  }
  return s;
}

TEST(WidgetSnapshotV1Test, UpcomingResetDates) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<std::vector<std::optional<Date>>> sections;
    std::size_t limit;
    // Seconds after the starting moment; absent means no upper limit.
    std::optional<double> within;
    std::vector<Date> expected;
  };
  // A reset counts when it lies after the start and no later than the horizon: 0 is out, 86400 in,
  // 86401 out. Duplicates are found by rounded second: 100.2 and 100.4 both give 100, so the first
  // met stays with its fraction. 100.5 must round to 101 to collide with 101.4; rounding halves to
  // even would give 100 and keep both. The limit applies after sorting, so 3, 1, 2 with limit 2
  // gives 1, 2.
  const Case cases[] = {
      {"same whole second keeps the first met, unrounded", {{at(100.2)}, {at(100.4)}}, 6, 86400, {at(100.2)}},
      {"one second apart gives two", {{at(100.4), at(101.4)}}, 6, 86400, {at(100.4), at(101.4)}},
      {"a half second rounds away from zero", {{at(100.5), at(101.4)}}, 6, std::nullopt, {at(100.5)}},
      {"at after is left out, at the horizon included, a second later left out",
       {{at(0), at(86400), at(86401)}},
       6,
       86400,
       {at(86400)}},
      {"no horizon counts every later reset", {{at(86401), at(1e9), at(-1)}}, 6, std::nullopt, {at(86401), at(1e9)}},
      {"the same time in two sections once, ascending",
       {{at(500), at(300)}, {at(300), at(100)}},
       6,
       86400,
       {at(100), at(300), at(500)}},
      {"limit keeps the earliest", {{at(3), at(1), at(2)}}, 2, std::nullopt, {at(1), at(2)}},
      {"limit zero", {{at(3)}}, 0, std::nullopt, {}},
      {"absent resets", {{std::nullopt, at(10)}}, 6, 86400, {at(10)}},
      {"not finite or beyond a 64-bit second count is left out",
       {{Date(inf), Date(std::nan("")), Date(1e300), Date(9.3e18), at(7)}},
       6,
       std::nullopt,
       {at(7)}},
      {"a non-finite horizon", {{at(7)}}, 6, std::nan(""), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rounding to whole seconds is why huge values are left out: 9.3e18 exceeds the largest 64-bit
    // integer, about 9.22e18, and converting such a double is undefined. A NaN horizon yields no
    // dates, unlike an absent one.
    EXPECT_EQ(withResets(c.sections).upcomingResetDates(kNow, c.limit, c.within), c.expected);
  }
}

TEST(WidgetSnapshotV1Test, ANonFiniteDateCannotBeWritten) {
  // One reset time without a date text makes the whole snapshot fail to encode, rather than being
  // written as null or dropped.
  auto s = withResets({{Date(std::numeric_limits<double>::infinity())}});
  EXPECT_FALSE(json::encode(s).ok());
}

TEST(DiagnosticLogEntryTest, JsonForm) {
  DiagnosticLogEntry entry{"0D0F6C9E-3B5A-4C1E-9A77-2F1B3C4D5E6F", kNow, std::nullopt, "codex_not_installed"};
  auto encoded = json::encode(entry);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(
      *encoded,
      R"({"code":"codex_not_installed","id":"0D0F6C9E-3B5A-4C1E-9A77-2F1B3C4D5E6F","timestamp":"2023-11-14T22:13:20Z"})");

  // The same entry in other spellings: a lower-case id, the time as a number of seconds and a null
  // provider. It must equal the original, and equal entries must share a hash.
  auto lower = json::decode<DiagnosticLogEntry>(
      R"({"code":"codex_not_installed","id":"0d0f6c9e-3b5a-4c1e-9a77-2f1b3c4d5e6f","timestamp":1700000000,"provider":null})");
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(*lower, entry);
  EXPECT_EQ(lower->hashValue(), entry.hashValue());

  auto withProvider = json::decode<DiagnosticLogEntry>(
      R"({"code":"x","id":"0D0F6C9E-3B5A-4C1E-9A77-2F1B3C4D5E6F","timestamp":0,"provider":"google"})");
  ASSERT_TRUE(withProvider.ok());
  EXPECT_EQ(withProvider->provider, AIProvider::google);

  // Codes stored by earlier versions under the other platform's name read under today's names.
  for (const auto& [stored, today] : {std::pair<std::string, std::string>{"icloud_sync_failed", "device_sync_failed"},
                                      {"icloud_sync_key_adopted", "device_sync_key_adopted"},
                                      {"device_sync_failed", "device_sync_failed"}}) {
    // The last pair checks that a current name passes through unchanged, so a log that mixes old
    // and new codes reads the same way.
    auto old = json::decode<DiagnosticLogEntry>(R"({"code":")" + stored +
                                                R"(","id":"0D0F6C9E-3B5A-4C1E-9A77-2F1B3C4D5E6F","timestamp":0})");
    ASSERT_TRUE(old.ok()) << stored;
    EXPECT_EQ(old->code, today);
  }

  // Three refusals: an id that is no UUID, a missing timestamp, and a provider name in the wrong
  // case.
  EXPECT_FALSE(json::decode<DiagnosticLogEntry>(R"({"code":"x","id":"not-a-uuid","timestamp":0})").ok());
  EXPECT_FALSE(json::decode<DiagnosticLogEntry>(R"({"code":"x","id":"0D0F6C9E-3B5A-4C1E-9A77-2F1B3C4D5E6F"})").ok());
  EXPECT_FALSE(json::decode<DiagnosticLogEntry>(
                   R"({"code":"x","id":"0D0F6C9E-3B5A-4C1E-9A77-2F1B3C4D5E6F","timestamp":0,"provider":"Google"})")
                   .ok());
}

}  // namespace
}  // namespace widget_snapshot_v1_test
}  // namespace brelt
