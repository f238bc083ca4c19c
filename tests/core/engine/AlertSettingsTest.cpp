/*
 * Checks how underuse and overuse alert rules turn stored numbers into usable values and text.
 * Decoding a rule fills in absent keys and pulls out-of-range numbers to a permitted value, while
 * a wrong type is an error. The settings around the rules are stricter and need an entry for all
 * three providers. Labels are made from the raw number, without snapping it to an option first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/engine/OveruseAlertSettings.h"
#include "core/engine/UnderuseAlertSettings.h"

namespace brelt {
namespace alert_settings_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;
// The ends of the input range show that finding the nearest option does not overflow.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(AlertSettingsTest, UnderuseRuleDecodingClamps) {
  struct Case {
    const char* name;
    const char* json;
    ProviderUnderuseRule expected;
  };
  // The constructor takes enabled, minimum percent, five-hour minutes and weekly hours. The
  // percent is held to 10 to 95, and the five-hour lead moves to the nearest option, so 100 gives
  // 120 (20 away) and not 60 (40 away). Weekly hours have a floor of 0, and 500 passes unchanged.
  const Case cases[] = {
      {"empty object is the default", "{}", ProviderUnderuseRule()},
      {"minimum 5 becomes 10", R"({"minRemainingPercent":5})", ProviderUnderuseRule(false, 10, 60, 24)},
      {"minimum 99 becomes 95", R"({"minRemainingPercent":99})", ProviderUnderuseRule(false, 95, 60, 24)},
      {"weekly -3 becomes 0", R"({"weeklyLeadHours":-3})", ProviderUnderuseRule(false, 50, 60, 0)},
      {"five-hour 45 becomes 30", R"({"fiveHourLeadMinutes":45})", ProviderUnderuseRule(false, 50, 30, 24)},
      {"five-hour 100 becomes 120", R"({"fiveHourLeadMinutes":100})", ProviderUnderuseRule(false, 50, 120, 24)},
      {"everything given", R"({"enabled":true,"minRemainingPercent":70,"fiveHourLeadMinutes":0,"weeklyLeadHours":500})",
       ProviderUnderuseRule(true, 70, 0, 500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = json::decode<ProviderUnderuseRule>(c.json);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    EXPECT_EQ(*decoded, c.expected);
  }
  // The empty-object case compares one default with another and would pass whatever the defaults
  // were, so the numbers are spelled out here.
  const ProviderUnderuseRule defaults;
  EXPECT_EQ(defaults.minRemainingPercent, 50);
  EXPECT_EQ(defaults.fiveHourLeadMinutes, 60);
  EXPECT_EQ(defaults.weeklyLeadHours, 24);
  EXPECT_FALSE(defaults.enabled);
  // A number written as a string is refused; it is neither converted nor replaced by the default.
  EXPECT_FALSE(json::decode<ProviderUnderuseRule>(R"({"minRemainingPercent":"50"})").ok());
}

TEST(AlertSettingsTest, OveruseRuleDecodingClamps) {
  struct Case {
    const char* name;
    const char* json;
    ProviderOveruseRule expected;
  };
  // The percent floor is 30 here against 10 for underuse, with the same ceiling of 95.
  const Case cases[] = {
      {"empty object is the default", "{}", ProviderOveruseRule()},
      {"minimum 10 becomes 30", R"({"minUsedPercent":10})", ProviderOveruseRule(false, 30, 180, 72)},
      {"minimum 100 becomes 95", R"({"minUsedPercent":100})", ProviderOveruseRule(false, 95, 180, 72)},
      {"weekly -1 becomes 0", R"({"weeklyMinRemainingHours":-1})", ProviderOveruseRule(false, 70, 180, 0)},
      {"five-hour 210 becomes 180", R"({"fiveHourMinRemainingMinutes":210})", ProviderOveruseRule(false, 70, 180, 72)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = json::decode<ProviderOveruseRule>(c.json);
    ASSERT_TRUE(decoded.ok()) << decoded.error().description;
    EXPECT_EQ(*decoded, c.expected);
  }
  const ProviderOveruseRule defaults;
  EXPECT_EQ(defaults.minUsedPercent, 70);
  EXPECT_EQ(defaults.fiveHourMinRemainingMinutes, 180);
  EXPECT_EQ(defaults.weeklyMinRemainingHours, 72);
}

TEST(AlertSettingsTest, FiveHourValuesSnapToTheOptions) {
  struct Case {
    std::int64_t in, lead, remaining;
  };
  // The lead options are 0, 30, 60, 120 and 180, the remaining options 0, 120, 180 and 240. The
  // nearest wins and a tie goes down: 45 is 15 from both 30 and 60 and gives 30, while 46 gives
  // 60. Zero means off, so a small positive value is not rounded to it: 1 gives 30 and 120.
  const Case cases[] = {
      {kMin, 0, 0},    {-5, 0, 0},      {0, 0, 0},       {1, 30, 120},     {30, 30, 120},   {45, 30, 120},
      {46, 60, 120},   {90, 60, 120},   {91, 120, 120},  {150, 120, 120},  {151, 180, 180}, {180, 180, 180},
      {210, 180, 180}, {211, 180, 240}, {240, 180, 240}, {kMax, 180, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ProviderUnderuseRule::normalizedFiveHourLeadMinutes(c.in), c.lead);
    EXPECT_EQ(ProviderOveruseRule::normalizedFiveHourMinRemainingMinutes(c.in), c.remaining);
  }
}

TEST(AlertSettingsTest, SettingsNeedAllThreeProviders) {
  // An empty object is enough for a provider, but its key must be present.
  EXPECT_FALSE(json::decode<UnderuseAlertSettings>(R"({"openai":{},"anthropic":{}})").ok());
  EXPECT_FALSE(json::decode<OveruseAlertSettings>(R"({"openai":{},"google":{}})").ok());

  auto under = json::decode<UnderuseAlertSettings>(R"({"openai":{},"anthropic":{"enabled":true},"google":{}})");
  ASSERT_TRUE(under.ok());
  EXPECT_TRUE(under->isAnyEnabled());
  EXPECT_TRUE((*under)[AIProvider::anthropic].enabled);
  EXPECT_FALSE((*under)[AIProvider::openai].enabled);
  EXPECT_FALSE(UnderuseAlertSettings().isAnyEnabled());

  OveruseAlertSettings over;
  EXPECT_FALSE(over.isAnyEnabled());
  // Writing through the index and reading through the named field shows that both reach the same
  // rule.
  over[AIProvider::google].enabled = true;
  EXPECT_TRUE(over.google.enabled);
  EXPECT_TRUE(over.isAnyEnabled());

  // Every key is written, and reading it back gives the same settings.
  EXPECT_EQ(json::encode(ProviderOveruseRule()).value(),
            R"({"enabled":false,"fiveHourMinRemainingMinutes":180,"minUsedPercent":70,"weeklyMinRemainingHours":72})");
  // The google rule is switched on by now, so a decoder that returned plain defaults would be
  // caught.
  auto roundTrip = json::decode<OveruseAlertSettings>(json::encode(over).value());
  ASSERT_TRUE(roundTrip.ok());
  EXPECT_EQ(*roundTrip, over);
}

TEST(AlertSettingsTest, Labels) {
  struct Case {
    const char* name;
    // A plain function pointer fits the four label functions because they are static and share
    // this signature.
    std::string (*label)(std::int64_t, ResolvedAppLanguage);
    std::int64_t value;
    const char* english;
    const char* korean;
  };
  const auto underFive = &ProviderUnderuseRule::fiveHourLeadLabel;
  const auto underWeek = &ProviderUnderuseRule::weeklyLeadLabel;
  const auto overFive = &ProviderOveruseRule::fiveHourRemainingLabel;
  const auto overWeek = &ProviderOveruseRule::weeklyRemainingLabel;
  // Whole hours replace minutes, so 60 is 1 hour but 90 stays in minutes. Whole days replace hours
  // and keep them in brackets, so 120 hours is 5 days while 30 stays in hours.
  const Case cases[] = {
      {"under 5h off", underFive, 0, "Off", "알림 끔"},
      {"under 5h negative", underFive, -30, "Off", "알림 끔"},
      {"under 5h 30", underFive, 30, "30 min before", "30분 전"},
      {"under 5h 60", underFive, 60, "1 hour before", "1시간 전"},
      {"under 5h 120", underFive, 120, "2 hours before", "2시간 전"},
      {"under week off", underWeek, 0, "Off", "알림 끔"},
      {"under week 1", underWeek, 1, "1 hour before", "1시간 전"},
      {"under week 6", underWeek, 6, "6 hours before", "6시간 전"},
      {"under week 24", underWeek, 24, "1 day before (24h)", "1일 전 (24시간)"},
      {"under week 48", underWeek, 48, "2 days before (48h)", "2일 전 (48시간)"},
      {"under week 72", underWeek, 72, "3 days before (72h)", "3일 전 (72시간)"},
      {"over 5h off", overFive, 0, "Off", "알림 끔"},
      {"over 5h 90", overFive, 90, "90+ min left", "90분 이상 남음"},
      {"over 5h 60", overFive, 60, "1+ hour left", "1시간 이상 남음"},
      {"over 5h 180", overFive, 180, "3+ hours left", "3시간 이상 남음"},
      {"over week 1", overWeek, 1, "1+ hour left", "1시간 이상 남음"},
      {"over week 30", overWeek, 30, "30+ hours left", "30시간 이상 남음"},
      {"over week 24", overWeek, 24, "1+ day left (24h)", "1일 이상 남음 (24시간)"},
      {"over week 120", overWeek, 120, "5+ days left (120h)", "5일 이상 남음 (120시간)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.label(c.value, en), c.english);
    EXPECT_EQ(c.label(c.value, ko), c.korean);
  }
}

}  // namespace
}  // namespace alert_settings_test
}  // namespace brelt
