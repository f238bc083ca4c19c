/*
 * Checks what the menu bar shows: the display mode taken from saved settings, the entries built
 * from a widget snapshot, and the figures of each entry. Settings resolve to a mode, which decides
 * the window selection; content then walks the snapshot's sections, leaves out hidden providers
 * and reduces the windows of each to a five-hour and a weekly value. Those values are stored as
 * percent left and turned into used percent just for display. Snapshots are built in memory, and
 * one test reads a defaults file in a temporary folder.
 */
#include <gtest/gtest.h>

#include "SnapshotTestValues.h"
#include "base/FileUserDefaults.h"
#include "snapshot/MenuBarContent.h"
#include "support/TempDir.h"

namespace brelt {
namespace menu_bar_content_test {
namespace {

using namespace brelt::testing;
using Mode = MenuBarDisplayMode;

// A valid saved mode wins over the older flag. The older window choice can still narrow a saved
// full or compact to one window, but it leaves off, weekly and fiveHour alone. Without a valid
// saved mode the flag is asked first, so false gives off whatever the window choice says; after
// that weekly or fiveHour gives the mode of that name and the rest gives full. Spelling is exact,
// so Full or an empty text counts as not saved.
TEST(MenuBarDisplayModeTest, ResolutionFromSavedAndOlderSettings) {
  struct Case {
    const char* name;
    std::optional<std::string> saved;
    std::optional<std::string> legacyWindows;
    bool legacyShows;
    Mode expected;
  };
  const Case cases[] = {
      {"nothing saved", std::nullopt, std::nullopt, true, Mode::full},
      {"older flag off", std::nullopt, std::nullopt, false, Mode::off},
      {"older flag off beats the older window choice", std::nullopt, "weekly", false, Mode::off},
      {"older window choice weekly", std::nullopt, "weekly", true, Mode::weekly},
      {"older window choice fiveHour", std::nullopt, "fiveHour", true, Mode::fiveHour},
      {"older window choice both", std::nullopt, "both", true, Mode::full},
      {"saved compact narrowed by fiveHour", "compact", "fiveHour", true, Mode::fiveHour},
      {"saved full narrowed by weekly", "full", "weekly", false, Mode::weekly},
      {"saved compact with both", "compact", "both", true, Mode::compact},
      {"saved compact with an unknown choice", "compact", "Weekly", true, Mode::compact},
      {"saved off is never narrowed", "off", "fiveHour", true, Mode::off},
      {"saved weekly ignores the older choice", "weekly", "fiveHour", true, Mode::weekly},
      {"saved fiveHour ignores the older flag", "fiveHour", std::nullopt, false, Mode::fiveHour},
      {"a capitalised mode counts as not saved", "Full", std::nullopt, false, Mode::off},
      {"an empty mode counts as not saved", "", "weekly", true, Mode::weekly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolveMenuBarDisplayMode(c.saved, c.legacyWindows, c.legacyShows), c.expected);
  }
}

TEST(MenuBarDisplayModeTest, ResolutionReadsTheUserDefaults) {
  // The steps below share one store and build on each other, so their order matters.
  TempDir dir;
  FileUserDefaults defaults(dir / "Brelt/defaults.json");
  EXPECT_EQ(resolveMenuBarDisplayMode(defaults), Mode::full);

  // The older flag counts only when stored as a flag.
  ASSERT_TRUE(defaults.setString("showMenuBarInlineSummary", "false").ok());
  // The text false is not a stored flag, so the flag keeps its default of on and the result is
  // still full.
  EXPECT_EQ(resolveMenuBarDisplayMode(defaults), Mode::full);
  ASSERT_TRUE(defaults.setBoolean("showMenuBarInlineSummary", false).ok());
  EXPECT_EQ(resolveMenuBarDisplayMode(defaults), Mode::off);

  ASSERT_TRUE(defaults.setString("menuBarSummaryMode", "compact").ok());
  ASSERT_TRUE(defaults.setString("menuBarWindowSelection", "fiveHour").ok());
  // The older flag is still stored as false here, yet the result is not off: the saved compact
  // overrides it, and the window choice then narrows compact to fiveHour.
  EXPECT_EQ(resolveMenuBarDisplayMode(defaults), Mode::fiveHour);

  // The picker saves the mode and removes the older window choice: the saved mode then holds.
  ASSERT_TRUE(defaults.setString(kMenuBarDisplayModeStorageKey, "compact").ok());
  // Without this removal the leftover fiveHour would go on narrowing the compact that was just
  // picked.
  ASSERT_TRUE(defaults.removeObject(kMenuBarLegacyWindowSelectionKey).ok());
  EXPECT_EQ(resolveMenuBarDisplayMode(defaults), Mode::compact);
}

// Only full shows two figures. Compact also looks at both windows but shows one figure, and off
// keeps the selection at both because it draws no figures at all.
TEST(MenuBarDisplayModeTest, ModeProperties) {
  struct Case {
    Mode mode;
    bool figures, two;
    MenuBarWindowSelection windows;
    std::string_view symbol;
    const char* ko;
    const char* en;
  };
  const Case cases[] = {
      {Mode::full, true, true, MenuBarWindowSelection::both, "percent", "5시간 · 주간", "5h · Weekly"},
      {Mode::compact, true, false, MenuBarWindowSelection::both, "number", "간단 (임박 한도)",
       "Compact (binding limit)"},
      {Mode::fiveHour, true, false, MenuBarWindowSelection::fiveHour, "clock", "5시간만", "5h only"},
      {Mode::weekly, true, false, MenuBarWindowSelection::weekly, "calendar", "주간만", "Weekly only"},
      {Mode::off, false, false, MenuBarWindowSelection::both, "gauge.medium", "끔 (아이콘만)", "Off (icon only)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.mode)));
    EXPECT_EQ(showsFigures(c.mode), c.figures);
    EXPECT_EQ(showsTwoFigures(c.mode), c.two);
    EXPECT_EQ(windowSelection(c.mode), c.windows);
    EXPECT_EQ(symbolName(c.mode), c.symbol);
    EXPECT_EQ(title(c.mode, ResolvedAppLanguage::ko), c.ko);
    EXPECT_EQ(title(c.mode, ResolvedAppLanguage::en), c.en);
  }
  EXPECT_EQ(title(MenuBarWindowSelection::both, ResolvedAppLanguage::ko), "5시간·주간");
  EXPECT_EQ(title(MenuBarWindowSelection::both, ResolvedAppLanguage::en), "5h · Weekly");
  EXPECT_EQ(menuBarWindowSelectionFromSavedValue("weekly"), MenuBarWindowSelection::weekly);
  // A choice that is misspelt or absent falls back to both, so a bad saved value hides no window.
  EXPECT_EQ(menuBarWindowSelectionFromSavedValue("FiveHour"), MenuBarWindowSelection::both);
  EXPECT_EQ(menuBarWindowSelectionFromSavedValue(std::nullopt), MenuBarWindowSelection::both);
}

TEST(MenuBarContentTest, HiddenProvidersAsText) {
  using P = AIProvider;
  // The text comes out in a fixed order: google was given first, yet openai is written first.
  EXPECT_EQ(MenuBarContent::encodeHiddenProviders({P::google, P::openai}), "openai,google");
  EXPECT_EQ(MenuBarContent::encodeHiddenProviders({}), "");
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::set<P> expected;
  };
  // Pieces are matched exactly and without trimming, so " anthropic", "Google" and "openai " are
  // all skipped, as is the unknown gemini. One bad piece does not spoil the others.
  const Case cases[] = {
      {"absent", std::nullopt, {}},
      {"empty", "", {}},
      {"empty pieces dropped, order free", "google,,openai", {P::google, P::openai}},
      {"blank or capitalised pieces ignored", " anthropic,Google,openai ,gemini", {}},
      {"repeats harmless", "anthropic,anthropic,", {P::anthropic}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MenuBarContent::decodeHiddenProviders(c.text), c.expected);
  }

  // The windows can come from a resolved mode, as here, or from the older saved text, as in the
  // next call. An absent group choice becomes gemini.
  auto content = MenuBarContent::fromSavedValues("anthropic", Mode::weekly, std::optional<std::string>("claudeGPT"));
  // The outer parentheses are needed: the preprocessor would otherwise split the macro arguments
  // at the commas inside the braces.
  EXPECT_EQ(content,
            (MenuBarContent{{P::anthropic}, MenuBarWindowSelection::weekly, MenuBarAntigravityGroups::claudeGPT}));
  EXPECT_EQ(MenuBarContent::fromSavedValues(std::nullopt, std::optional<std::string>("fiveHour"), std::nullopt),
            (MenuBarContent{{}, MenuBarWindowSelection::fiveHour, MenuBarAntigravityGroups::gemini}));
}

WidgetSnapshotV1 snapshotOf(std::vector<ProviderSnapshotSection> sections) {
  WidgetSnapshotV1 s;
  s.generatedAt = kNow;
  s.providers = std::move(sections);
  return s;
}

// The openai section has a window, but with a status and no percent, so it gives no entry. The
// google section has no rows and still gives an entry for each chosen group, with empty values.
TEST(MenuBarContentTest, EntriesFollowTheSectionsAndGoogleAlwaysAddsItsGroups) {
  const auto snapshot = snapshotOf({
      section(AIProvider::openai, {row("openai-codex", "codex", {statusWindow("five_hour", 300, "unavailable")})}),
      section(AIProvider::anthropic, {row("anthropic-shared", "plan-all-models", {fiveHour(40), weekly(70)},
                                          UsageScope::shared, AIProvider::anthropic)}),
      section(AIProvider::google, {}),
  });
  using G = AntigravityModelGroup;
  MenuBarContent content{{}, MenuBarWindowSelection::both, MenuBarAntigravityGroups::geminiAndClaudeGPT};
  EXPECT_EQ(content.entries(snapshot, kNow), (std::vector<MenuBarEntry>{{AIProvider::anthropic, std::nullopt, {40, 70}},
                                                                        {AIProvider::google, G::gemini, {}},
                                                                        {AIProvider::google, G::claudeGPT, {}}}));

  // Hiding a provider removes all of its group entries at once, while the other entries keep their
  // values and order.
  content.hiddenProviders = {AIProvider::google};
  EXPECT_EQ(content.entries(snapshot, kNow),
            (std::vector<MenuBarEntry>{{AIProvider::anthropic, std::nullopt, {40, 70}}}));
  EXPECT_TRUE(content.entries(snapshotOf({}), kNow).empty());

  // An entry whose only value the window limit drops still stays.
  auto weeklyOnly = snapshotOf(
      {section(AIProvider::anthropic, {row("a", "plan", {weekly(70)}, UsageScope::shared, AIProvider::anthropic)})});
  // Whether an entry exists is decided before the window limit is applied, so the 70 percent
  // weekly value keeps the entry although it is then dropped.
  content.windows = MenuBarWindowSelection::fiveHour;
  EXPECT_EQ(content.entries(weeklyOnly, kNow), (std::vector<MenuBarEntry>{{AIProvider::anthropic, std::nullopt, {}}}));
}

// A window counts as five-hour or weekly by its key or its duration, so a key of five_hour with
// 10080 minutes counts as both and gives 15 twice. The lowest unexpired percent over all rows is
// taken for each kind: of 50 and 30 it is 30. A window whose reset equals kNow is expired, so 10
// is passed over for 45.
TEST(MenuBarContentTest, RemainingOfAnOtherProviderTakesTheLowestUsableWindow) {
  struct Case {
    const char* name;
    std::vector<DisplayRowSnapshot> rows;
    MenuBarRemaining expected;
  };
  const Case cases[] = {
      {"lowest over rows", {row("a", "x", {fiveHour(50)}), row("b", "y", {fiveHour(30)})}, {30, std::nullopt}},
      {"a duration of 300 under another key counts",
       {row("a", "x", {percentWindow("primary", 20, 300)})},
       {20, std::nullopt}},
      {"a weekly key without duration counts", {row("a", "x", {percentWindow("seven_day", 60)})}, {std::nullopt, 60}},
      {"an expired window does not count", {row("a", "x", {fiveHour(10, kNow), fiveHour(45)})}, {45, std::nullopt}},
      {"a window that is both counts in both", {row("a", "x", {percentWindow("five_hour", 15, 10080)})}, {15, 15}},
      {"a status-only window gives nothing", {row("a", "x", {statusWindow("five_hour", 300, "limited")})}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The group argument is varied just for google; here it is claudeGPT and does not affect the
    // result.
    EXPECT_EQ(menuBarRemaining(section(AIProvider::anthropic, c.rows), kNow, AntigravityModelGroup::claudeGPT),
              c.expected);
  }
}

// Here the bucket decides, not the lowest value. The row with shared scope and the one spelt
// Gemini-5h are passed over, and the first exact match gives 55 even though a later row of the
// same bucket has 4. The weekly 3 inside the five-hour bucket is ignored, because the weekly value
// is read from the weekly bucket.
TEST(MenuBarContentTest, RemainingOfGoogleUsesTheGroupsExactBuckets) {
  const auto google =
      section(AIProvider::google,
              {row("shared", "gemini-5h", {fiveHour(1)}, UsageScope::shared), row("caps", "Gemini-5h", {fiveHour(2)}),
               row("g5", "gemini-5h", {fiveHour(55), weekly(3)}), row("g5-later", "gemini-5h", {fiveHour(4)}),
               row("gw", "gemini-weekly", {weekly(65), percentWindow("five_hour_alt", 5, 10080)}),
               row("p5", "3p-5h", {fiveHour(25)})});
  EXPECT_EQ(menuBarRemaining(google, kNow, AntigravityModelGroup::gemini), (MenuBarRemaining{55, 65}));
  // No row has a weekly bucket for this group, so that value stays empty and does not borrow the
  // 65 of the other group.
  EXPECT_EQ(menuBarRemaining(google, kNow, AntigravityModelGroup::claudeGPT), (MenuBarRemaining{25, std::nullopt}));
}

// The third figure is the single one to show when there is room for one. With 40 and 70 left it is
// 40, and in used terms it becomes 100 - 40 = 60, so it keeps to the same window and does not
// switch to the smaller 30. With one value present it repeats that value, and with none all three
// stay empty.
TEST(MenuBarContentTest, FiguresInEachBasis) {
  struct Case {
    const char* name;
    MenuBarRemaining remaining;
    MenuBarFigures remainingBasis;
    MenuBarFigures usedBasis;
  };
  const Case cases[] = {
      {"both values", {40, 70}, {40, 70, 40}, {60, 30, 60}},
      {"weekly only", {std::nullopt, 70}, {std::nullopt, 70, 70}, {std::nullopt, 30, 30}},
      {"five-hour only", {12.5, std::nullopt}, {12.5, std::nullopt, 12.5}, {87.5, std::nullopt, 87.5}},
      {"none", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.remaining.figures(UsageValueBasis::remaining), c.remainingBasis);
    EXPECT_EQ(c.remaining.figures(UsageValueBasis::used), c.usedBasis);
  }
  const MenuBarRemaining r{40, 70};
  // Limiting to one window empties the other value and leaves the kept one as it was; both changes
  // nothing.
  EXPECT_EQ(r.limited(MenuBarWindowSelection::both), r);
  EXPECT_EQ(r.limited(MenuBarWindowSelection::fiveHour), (MenuBarRemaining{40, std::nullopt}));
  EXPECT_EQ(r.limited(MenuBarWindowSelection::weekly), (MenuBarRemaining{std::nullopt, 70}));
  EXPECT_EQ(r.values(), (std::array<std::optional<double>, 2>{40, 70}));
}

}  // namespace
}  // namespace menu_bar_content_test
}  // namespace brelt
