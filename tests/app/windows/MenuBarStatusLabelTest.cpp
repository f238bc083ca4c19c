/*
 * Checks how a snapshot of provider usage becomes the menu bar label: its segments, layout,
 * warning, spoken text, tooltip lines, display mode and the time of its next change. Small
 * builders make provider sections and wrap them in a snapshot dated kNow; render then runs make
 * and rendering at that same moment, so results don't depend on the clock. Most tests loop over a
 * table of cases and use SCOPED_TRACE so that a failure names its row. The last test is separate
 * and covers which window appearance is chosen and when it must be applied again.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/windows/MenuBarStatusLabel.h"
#include "app/windows/WindowAppearanceApplier.h"
#include "snapshot/SnapshotTestValues.h"

namespace brelt {
namespace menu_bar_status_label_test {
namespace {

using namespace brelt::testing;
using Layout = MenuBarLabelImage::Layout;

// Leaving out the language gives "en", while passing std::nullopt leaves the language unset, which
// the texts below expect to come out in Korean. The basis and groups are unset unless a test names
// them.
WidgetSnapshotV1 snapshotOf(std::vector<ProviderSnapshotSection> sections, std::optional<std::string> language = "en",
                            std::optional<std::string> basis = std::nullopt,
                            std::optional<std::string> groups = std::nullopt) {
  WidgetSnapshotV1 s;
  s.generatedAt = kNow;
  s.providers = std::move(sections);
  s.appLanguageID = std::move(language);
  s.usageValueBasisID = std::move(basis);
  s.antigravityDisplayGroupsID = std::move(groups);
  return s;
}

// All the windows go into one row, so a test for this provider expects at most one segment. An
// empty list still gives a section, only without readings.
ProviderSnapshotSection claude(std::vector<DisplayWindowSnapshot> windows) {
  return section(AIProvider::anthropic,
                 {row("a", "plan", std::move(windows), UsageScope::shared, AIProvider::anthropic)});
}
ProviderSnapshotSection chatgpt(std::vector<DisplayWindowSnapshot> windows) {
  return section(AIProvider::openai, {row("o", "codex", std::move(windows), UsageScope::code, AIProvider::openai)});
}

// Fixes the legacy arguments to "no selection, shown", so the mode string alone decides the
// display mode. The legacy values have their own test below.
MenuBarStatusLabel::Rendering render(const WidgetSnapshotV1& snapshot, std::optional<std::string> mode,
                                     std::optional<std::string> hidden = std::nullopt) {
  return MenuBarStatusLabel::make(snapshot, mode, std::nullopt, true, hidden).rendering(kNow);
}

TEST(MenuBarStatusLabelTest, AccessibilityTextPerModeAndLanguage) {
  // The fractions pin down the rounding: 62.4 reads as 62 and 39.5 as 40. On the used basis 100 -
  // 62.4 = 37.6 reads as 38. Claude has no five-hour window, so its text must say so instead of
  // giving a number.
  const auto sections = std::vector{chatgpt({fiveHour(62.4), weekly(39.5)}), claude({weekly(80)})};
  struct Case {
    const char* name;
    std::optional<std::string> mode;
    std::optional<std::string> language;
    std::optional<std::string> basis;
    std::string expected;
  };
  // The compact rows expect one figure for a provider, the lower of its windows: 62 and 40 give 40
  // for ChatGPT, and Claude's only window gives 80. With no language set the texts are Korean, so
  // the default must not drift to English.
  const Case cases[] = {
      {"full english", "full", "en", std::nullopt,
       "Brelt, ChatGPT 5h 62% left, weekly 40% left, Claude 5h none, weekly 80% left"},
      {"compact english", "compact", "en", std::nullopt, "Brelt, ChatGPT 40% left, Claude 80% left"},
      {"five-hour used", "fiveHour", "en", "used", "Brelt, ChatGPT 5h 38% used, Claude 5h none"},
      {"weekly korean", "weekly", "ko", std::nullopt, "Brelt, ChatGPT 주간 잔여 40%, Claude 주간 잔여 80%"},
      {"no language is korean", "full", std::nullopt, std::nullopt,
       "Brelt, ChatGPT 5시간 잔여 62%, 주간 잔여 40%, Claude 5시간 없음, 주간 잔여 80%"},
      {"off says the name only", "off", "en", std::nullopt, "Brelt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(snapshotOf(sections, c.language, c.basis), c.mode).accessibilityLabel, c.expected);
  }
}

TEST(MenuBarStatusLabelTest, SegmentsLayoutAndWarning) {
  // No providers: no segments, no warning, just the name.
  const auto empty = render(snapshotOf({}), "full");
  EXPECT_TRUE(empty.segments.empty());
  EXPECT_FALSE(empty.showsWarning);
  EXPECT_EQ(empty.accessibilityLabel, "Brelt");
  EXPECT_EQ(empty.layout, Layout::full);

  // Exactly 0 left raises the warning, also in the off mode where no segment shows; 0.4 does not.
  const auto zero = snapshotOf({claude({fiveHour(0), weekly(50)})});
  // The warning is taken from the readings and not from the segments, so it survives a mode that
  // draws none. The layout in this mode is compact, not full.
  const auto off = render(zero, "off");
  EXPECT_TRUE(off.segments.empty());
  EXPECT_TRUE(off.showsWarning);
  EXPECT_EQ(off.layout, Layout::compact);
  // A value of 0.4 would round to 0 as a whole percent, so a warning based on the rounded figure
  // would fail here.
  EXPECT_FALSE(render(snapshotOf({claude({fiveHour(0.4)})}), "full").showsWarning);

  const auto compact = render(zero, "compact");
  // ASSERT ends the test on a wrong count; with EXPECT the next lines would index an empty vector.
  ASSERT_EQ(compact.segments.size(), 1u);
  EXPECT_EQ(compact.segments[0].provider, AIProvider::anthropic);
  // The third figure is the lower of the first two: 0 and 50 give 0. The outer parentheses keep
  // the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(compact.segments[0].figures, (MenuBarFigures{0, 50, 0}));
  EXPECT_EQ(compact.layout, Layout::compact);

  // Hidden providers are left out.
  EXPECT_TRUE(render(zero, "full", "anthropic,bogus").segments.empty());
}

TEST(MenuBarStatusLabelTest, ClaudeGPTGroupIsOutlinedAndNamed) {
  // One provider with two rows, told apart by their row names. Under the "geminiAndClaudeGPT"
  // setting they become two segments of the same provider, and the 0 in the second row alone is
  // enough for the warning.
  const auto google =
      section(AIProvider::google, {row("g", "gemini-5h", {fiveHour(30)}), row("p", "3p-5h", {fiveHour(0)})});
  const auto label = render(snapshotOf({google}, "en", std::nullopt, "geminiAndClaudeGPT"), "fiveHour");
  ASSERT_EQ(label.segments.size(), 2u);
  EXPECT_FALSE(label.segments[0].outlined);
  EXPECT_TRUE(label.segments[1].outlined);
  EXPECT_TRUE(label.showsWarning);
  EXPECT_EQ(label.accessibilityLabel, "Brelt, Gemini 5h 30% left, Gemini Claude·GPT models 5h 0% left");
  // The same descriptions one by one, for the tray's tooltip; none where the label shows no figures.
  EXPECT_EQ(label.descriptions,
            (std::vector<std::string>{"Gemini 5h 30% left", "Gemini Claude·GPT models 5h 0% left"}));
  // The same snapshot and group setting, with only the mode changed, so the empty list can come
  // from nothing but the mode.
  EXPECT_TRUE(render(snapshotOf({google}, "en", std::nullopt, "geminiAndClaudeGPT"), "off").descriptions.empty());
}

TEST(MenuBarStatusLabelTest, TooltipListsEveryProviderThePopoverLists) {
  // ChatGPT has no reading and Gemini is kept out of the menu bar: the label has only Claude, the
  // tooltip ChatGPT as well, in the popover's order.
  const auto snapshot = snapshotOf({chatgpt({}), claude({fiveHour(30), weekly(80)}), section(AIProvider::google, {})});
  struct Case {
    const char* name;
    std::string mode;
    std::optional<std::string> language;
    std::vector<std::string> lines;
  };
  // In Korean compact mode Claude's 30 and 80 shrink to the lower one, 30, and ChatGPT without
  // readings gets a bare "none" with no window name. Full mode names both windows even when
  // neither has a reading.
  const Case cases[] = {
      {"full english", "full", "en", {"ChatGPT 5h none, weekly none", "Claude 5h 30% left, weekly 80% left"}},
      {"compact korean", "compact", "ko", {"ChatGPT 없음", "Claude 잔여 30%"}},
      {"off lists nothing", "off", "en", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copy, so one row's language can't leak into the next.
    WidgetSnapshotV1 in = snapshot;
    in.appLanguageID = c.language;
    const auto label = render(in, c.mode, "google");
    EXPECT_EQ(label.descriptions, c.lines);
    // The off mode draws no segments, so the count of one holds only for the other modes. That one
    // is Claude: ChatGPT has no figures and Gemini is hidden by the last argument of render.
    if (c.mode != "off") {
      EXPECT_EQ(label.segments.size(), 1u) << "the label itself keeps to its entries";
    }
  }
}

TEST(MenuBarStatusLabelTest, DisplayModeComesFromTheStoredValues) {
  struct Case {
    const char* name;
    std::optional<std::string> saved, legacySelection;
    bool legacyShows;
    MenuBarDisplayMode expected;
  };
  // With nothing saved, a legacy flag of false wins over the legacy selection "weekly". A saved
  // "compact" together with the legacy selection "weekly" gives weekly. With neither value and the
  // flag true the result is full.
  const Case cases[] = {
      {"legacy flag off", std::nullopt, "weekly", false, MenuBarDisplayMode::off},
      {"compact narrowed by weekly", "compact", "weekly", true, MenuBarDisplayMode::weekly},
      {"nothing stored", std::nullopt, std::nullopt, true, MenuBarDisplayMode::full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The snapshot is empty because the mode must follow from the stored values alone.
    EXPECT_EQ(MenuBarStatusLabel::make(snapshotOf({}), c.saved, c.legacySelection, c.legacyShows, std::nullopt).mode,
              c.expected);
  }
}

TEST(MenuBarStatusLabelTest, NextChangeIsTheEarliestResetStillToCome) {
  // Only the sections vary between cases; mode, legacy values and hidden list stay fixed.
  const auto label = [](std::vector<ProviderSnapshotSection> sections) {
    return MenuBarStatusLabel::make(snapshotOf(std::move(sections)), "full", std::nullopt, true, std::nullopt);
  };
  struct Case {
    const char* name;
    std::vector<ProviderSnapshotSection> sections;
    std::optional<Date> expected;
  };
  // Only finite times strictly after kNow count. From -60, 0 and 60 seconds the answer is 60; from
  // 900 and 600 in two providers it is 600. An infinite time must give no change at all, since a
  // timer could never be set for it.
  const Case cases[] = {
      {"no window", {}, std::nullopt},
      {"no reset time", {claude({fiveHour(30, std::nullopt)})}, std::nullopt},
      {"the earliest of all providers", {chatgpt({weekly(40, at(900))}), claude({fiveHour(30, at(600))})}, at(600)},
      // A reset already passed changes nothing more; one at this very moment has already changed it.
      {"past and present resets skipped",
       {claude({fiveHour(0, at(-60)), weekly(60, at(0)), fiveHour(5, at(60))})},
       at(60)},
      // A window the label leaves out counts too: a wake for it finds nothing to draw.
      {"hidden windows count", {chatgpt({percentWindow("other", 10, 90, at(120))})}, at(120)},
      {"a reset that cannot come",
       {claude({fiveHour(30, Date(std::numeric_limits<double>::infinity()))})},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(label(c.sections).nextChange(kNow), c.expected);
  }
}

TEST(WindowAppearanceApplierTest, OnlyADifferentAppearanceIsApplied) {
  using N = WindowAppearanceName;
  using W = std::optional<N>;
  // Following the system is expressed as no appearance at all, which is why an empty optional is a
  // real target here and not an error.
  EXPECT_EQ(WindowAppearanceApplier::targetAppearance(AppAppearance::system), std::nullopt);
  EXPECT_EQ(WindowAppearanceApplier::targetAppearance(AppAppearance::light), W(N::light));
  EXPECT_EQ(WindowAppearanceApplier::targetAppearance(AppAppearance::dark), W(N::dark));
  // The current appearance comes first and the wanted one second. An empty value is compared like
  // any other, so going from dark to empty is a change while empty to empty is not.
  EXPECT_TRUE(WindowAppearanceApplier::needsChange(N::dark, std::nullopt)) << "dark to system clears it";
  EXPECT_FALSE(WindowAppearanceApplier::needsChange(std::nullopt, std::nullopt)) << "system to system";
  EXPECT_FALSE(WindowAppearanceApplier::needsChange(N::light, N::light));
}

}  // namespace
}  // namespace menu_bar_status_label_test
}  // namespace brelt
