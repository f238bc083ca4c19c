// The small setting enumerations: refresh interval, Antigravity model groups, appearance, colour
// style, value basis, and the provider colours.
#include <gtest/gtest.h>

#include "snapshot/AntigravityModelGroup.h"
#include "snapshot/AppAppearance.h"
#include "snapshot/ProviderColors.h"
#include "snapshot/UsageRefreshInterval.h"
#include "snapshot/UsageValueBasis.h"

namespace brelt {
namespace settings_values_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;
using Saved = std::optional<std::string>;

// Saved minutes have to match an offered interval exactly. Nothing is rounded or clamped: 2 does
// not become 1 or 3, and 120 does not become 60; both fall back to five minutes.
TEST(UsageRefreshIntervalTest, SavedMinutesAndTitles) {
  struct Case {
    const char* name;
    // Saved counts are 64 bits wide, so they must be checked before any narrowing: cut to 32 bits,
    // 4294967297 would pass for 1.
    std::optional<std::int64_t> saved;
    UsageRefreshInterval expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, UsageRefreshInterval::fiveMinutes},
      {"0", 0, UsageRefreshInterval::fiveMinutes},
      {"2", 2, UsageRefreshInterval::fiveMinutes},
      {"15", 15, UsageRefreshInterval::fiveMinutes},
      {"120", 120, UsageRefreshInterval::fiveMinutes},
      {"negative", -60, UsageRefreshInterval::fiveMinutes},
      {"huge", INT64_MAX, UsageRefreshInterval::fiveMinutes},
      {"1", 1, UsageRefreshInterval::oneMinute},
      {"30", 30, UsageRefreshInterval::thirtyMinutes},
      {"60", 60, UsageRefreshInterval::oneHour},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usageRefreshIntervalFromSavedMinutes(c.saved), c.expected);
  }
  // The raw conversion reports an unknown number as nullopt. The five-minute default belongs to
  // the conversion from saved minutes.
  EXPECT_EQ(usageRefreshIntervalFromRawValue(2), std::nullopt);
  EXPECT_EQ(usageRefreshIntervalFromRawValue(10), UsageRefreshInterval::tenMinutes);
  EXPECT_EQ(title(UsageRefreshInterval::tenMinutes, en), "10 min");
  EXPECT_EQ(title(UsageRefreshInterval::tenMinutes, ko), "10분");
  // Sixty minutes are worded as an hour, so the title cannot be made by putting the raw value in
  // front of a unit.
  EXPECT_EQ(title(UsageRefreshInterval::oneHour, en), "1 hour");
  EXPECT_EQ(title(UsageRefreshInterval::oneHour, ko), "1시간");
  EXPECT_EQ(seconds(UsageRefreshInterval::thirtyMinutes), 1800.0);
  std::vector<int> minutes;
  for (auto i : allUsageRefreshIntervals()) minutes.push_back(rawValue(i));
  // The list comes in ascending order, and its contents are compared as plain numbers so that a
  // changed raw value is noticed too.
  EXPECT_EQ(minutes, (std::vector<int>{1, 3, 5, 10, 30, 60}));
}

TEST(AntigravityModelGroupTest, FilterBySetting) {
  using G = MenuBarAntigravityGroups;
  struct Case {
    const char* bucket;
    bool gemini, both, claudeGPT;
  };
  // A bucket belongs to a group by its prefix, in any case: "3P-weekly" counts as claudeGPT.
  // "x-gemini" has the name in the wrong place and so belongs to neither group. Buckets of neither
  // group, the empty id among them, are included under each of the three settings, so the filter
  // hides a row only if it is known to be in a group that was not chosen.
  const Case cases[] = {
      {"GEMINI-weekly", true, true, false}, {"gemini-5h", true, true, false},          {"3p-5h", false, true, true},
      {"3P-weekly", false, true, true},     {"antigravity-default", true, true, true}, {"", true, true, true},
      {"x-gemini", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bucket);
    EXPECT_EQ(includes(G::gemini, c.bucket), c.gemini);
    EXPECT_EQ(includes(G::geminiAndClaudeGPT, c.bucket), c.both);
    EXPECT_EQ(includes(G::claudeGPT, c.bucket), c.claudeGPT);
  }
  // An absent value and an unknown text such as "both" give gemini. The "Gemini" line therefore
  // expects the same result whether the text matches or falls back.
  EXPECT_EQ(menuBarAntigravityGroupsFromSavedValue(std::nullopt), G::gemini);
  EXPECT_EQ(menuBarAntigravityGroupsFromSavedValue(Saved("Gemini")), G::gemini);
  EXPECT_EQ(menuBarAntigravityGroupsFromSavedValue(Saved("both")), G::gemini);
  EXPECT_EQ(menuBarAntigravityGroupsFromSavedValue(Saved("claudeGPT")), G::claudeGPT);
  EXPECT_EQ(menuBarAntigravityGroupsFromSavedValue(Saved("geminiAndClaudeGPT")), G::geminiAndClaudeGPT);
  // The order counts as well as the contents: the grouped rows of a section are listed in this
  // order.
  EXPECT_EQ(groups(G::geminiAndClaudeGPT),
            (std::vector<AntigravityModelGroup>{AntigravityModelGroup::gemini, AntigravityModelGroup::claudeGPT}));
  EXPECT_EQ(title(G::claudeGPT, ko), "Claude·GPT 모델");
  EXPECT_EQ(title(G::geminiAndClaudeGPT, en), "Gemini + Claude·GPT");
  EXPECT_EQ(title(AntigravityModelGroup::claudeGPT), "Claude·GPT");
  EXPECT_EQ(fiveHourBucketId(AntigravityModelGroup::claudeGPT), "3p-5h");
  EXPECT_EQ(weeklyBucketId(AntigravityModelGroup::gemini), "gemini-weekly");
  EXPECT_TRUE(matches(AntigravityModelGroup::claudeGPT, "3P-anything"));
  // The key is fixed by its text, because a choice already saved under it would no longer be found
  // after a change.
  EXPECT_EQ(kMenuBarAntigravityGroupsStorageKey, "menuBarAntigravityGroups");
}

TEST(AppearanceTest, SavedValuesAreExact) {
  EXPECT_EQ(providerColorStyleFromSavedValue(Saved("outline")), ProviderColorStyle::outline);
  // Saved texts are compared with their case, unlike bucket prefixes, so "Outline" is unknown and
  // yields the default style.
  EXPECT_EQ(providerColorStyleFromSavedValue(Saved("Outline")), ProviderColorStyle::background);
  EXPECT_EQ(providerColorStyleFromSavedValue(Saved("")), ProviderColorStyle::background);
  EXPECT_EQ(providerColorStyleFromSavedValue(std::nullopt), ProviderColorStyle::background);
  EXPECT_EQ(appAppearanceFromSavedValue(Saved("dark")), AppAppearance::dark);
  EXPECT_EQ(appAppearanceFromSavedValue(Saved("Dark")), AppAppearance::system);
  EXPECT_EQ(appAppearanceFromSavedValue(Saved("")), AppAppearance::system);
  EXPECT_EQ(appAppearanceFromSavedValue(Saved("light")), AppAppearance::light);
  // system states no scheme of its own, which is what nullopt stands for; dark below names one.
  EXPECT_EQ(preferredColorScheme(AppAppearance::system), std::nullopt);
  EXPECT_EQ(preferredColorScheme(AppAppearance::dark), ColorScheme::dark);
  EXPECT_EQ(title(AppAppearance::system, ko), "시스템");
  EXPECT_EQ(title(ProviderColorStyle::outline, ko), "테두리");
  EXPECT_EQ(title(ProviderColorStyle::background, en), "Background");
  EXPECT_EQ(usageValueBasisFromSavedValue(Saved("used")), UsageValueBasis::used);
  // Wrong case gives remaining, the same default as an absent value.
  EXPECT_EQ(usageValueBasisFromSavedValue(Saved("Used")), UsageValueBasis::remaining);
  EXPECT_EQ(usageValueBasisFromSavedValue(std::nullopt), UsageValueBasis::remaining);
  EXPECT_EQ(title(UsageValueBasis::used, ko), "사용량");
  EXPECT_EQ(kUsageValueBasisStorageKey, "menuBarValueBasis");
}

TEST(AppearanceTest, TheDesktopSettingDecidesWhenItStatesAPreference) {
  struct Case {
    std::optional<std::uint32_t> setting;
    ColorScheme palette;
    ColorScheme expected;
  };
  // For 1 (dark) and 2 (light) the palette is set to the opposite scheme, which proves that the
  // setting wins. An absent setting, 0 and the unknown 7 state no preference, so the palette's
  // scheme is passed through.
  const Case cases[] = {
      {std::nullopt, ColorScheme::light, ColorScheme::light},
      {std::nullopt, ColorScheme::dark, ColorScheme::dark},
      {0u, ColorScheme::dark, ColorScheme::dark},
      {1u, ColorScheme::light, ColorScheme::dark},
      {2u, ColorScheme::dark, ColorScheme::light},
      {7u, ColorScheme::light, ColorScheme::light},
  };
  for (const Case& c : cases) {
    // An absent setting shows up as -1 in a failure message, which none of the numbers in the
    // table can be confused with.
    SCOPED_TRACE(c.setting ? int(*c.setting) : -1);
    EXPECT_EQ(systemColorScheme(c.setting, c.palette), c.expected);
  }
}

TEST(ProviderColorsTest, DotsAccentsAndSectionBackground) {
  EXPECT_EQ(menuBarDotRGB(AIProvider::openai, false), (RGBColor{0.10, 0.10, 0.10}));
  // This dot turns from near-black to white between the two variants, while the google dot only
  // moves to a lighter blue.
  EXPECT_EQ(menuBarDotRGB(AIProvider::openai, true), (RGBColor{1, 1, 1}));
  EXPECT_EQ(menuBarDotRGB(AIProvider::anthropic, true), (RGBColor{0.91, 0.53, 0.38}));
  EXPECT_EQ(menuBarDotRGB(AIProvider::google, true), (RGBColor{0.36, 0.65, 1.00}));
  EXPECT_EQ(menuBarDotRGB(AIProvider::google, false), (RGBColor{0.24, 0.50, 0.95}));
  // This accent is the primary colour and not a fixed RGB value, unlike the two below.
  EXPECT_TRUE(accentColor(AIProvider::openai).isPrimary);
  EXPECT_EQ(accentColor(AIProvider::anthropic), (AccentColor{false, {0.85, 0.47, 0.34}}));
  EXPECT_EQ(accentColor(AIProvider::google), (AccentColor{false, {0.26, 0.52, 0.96}}));

  // The background style is a tint of the provider's accent without a border. Its opacity depends
  // on the scheme: 0.17 in dark, 0.11 in light.
  ProviderSectionBackground section{AIProvider::google, ProviderColorStyle::background, 10, ColorScheme::dark};
  EXPECT_EQ(section.fill().opacity, 0.17);
  EXPECT_EQ(section.fill().color, accentColor(AIProvider::google));
  EXPECT_EQ(section.border(), std::nullopt);
  // The scheme is changed on the existing object, so fill() has to work from the current field and
  // not from something computed at construction.
  section.colorScheme = ColorScheme::light;
  EXPECT_EQ(section.fill().opacity, 0.11);
  // The outline style moves the provider's accent from the fill to the border and leaves a faint
  // primary tint inside. The scheme must make no difference, so both passes expect the same
  // numbers.
  for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
    ProviderSectionBackground outline{AIProvider::anthropic, ProviderColorStyle::outline, 12, scheme};
    EXPECT_EQ(outline.fill(), (ProviderSectionBackground::Fill{AccentColor{true, {}}, 0.045}));
    ASSERT_TRUE(outline.border().has_value());
    EXPECT_EQ(*outline.border(),
              (ProviderSectionBackground::Border{accentColor(AIProvider::anthropic), 0.85, 1.25, 10}));
  }
}

}  // namespace
}  // namespace settings_values_test
}  // namespace brelt
