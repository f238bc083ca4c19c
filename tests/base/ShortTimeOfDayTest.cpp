#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/ShortTimeOfDay.h"

namespace brelt {
namespace short_time_of_day_test {
namespace {

constexpr auto ko = ResolvedAppLanguage::ko;
constexpr auto en = ResolvedAppLanguage::en;

TEST(ShortTimeOfDayTest, IsTheShortTimeOfTheLanguagesLocaleInTheZone) {
  const Date afternoon(1'700'000'000 - 8 * 3600);  // 14:13 UTC
  const std::string english = formatShortTimeOfDay(afternoon, en, TimeZone::utc());
  EXPECT_NE(english.find("2:13"), std::string::npos) << english;
  EXPECT_NE(english.find("PM"), std::string::npos) << english;
  EXPECT_EQ(formatShortTimeOfDay(afternoon, ko, TimeZone::utc()), "오후 2:13");
  EXPECT_EQ(formatShortTimeOfDay(afternoon, ko, *TimeZone::fromIdentifier("Asia/Seoul")), "오후 11:13");
}

TEST(ShortTimeOfDayTest, IsEmptyForADateThatCannotBePlaced) {
  struct Case {
    double seconds;
    bool placed;
  };
  const Case cases[] = {
      {-1e13, true},
      {1e13, true},
      {1.0001e13, false},
      {-1.0001e13, false},
      {1e14, false},
      {1e300, false},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(formatShortTimeOfDay(Date(c.seconds), en, TimeZone::utc()).empty(), !c.placed);
  }
}

}  // namespace
}  // namespace short_time_of_day_test
}  // namespace brelt
