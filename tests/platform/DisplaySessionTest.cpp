#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/DisplaySession.h"

namespace brelt::testing {
namespace display_session_test {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> environment;
  std::optional<std::string> qtPlatform;
  bool trayGivesScreenPlaces;
  bool stripIsUnmanaged;
};

DisplaySession sessionOf(const std::map<std::string, std::string>& environment) {
  return DisplaySession::read([&environment](const char* name) -> const char* {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
  });
}

TEST(DisplaySessionTest, PlatformTrayPlacesAndStripFollowTheSession) {
  const Case cases[] = {
      {"X11 session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, "xcb", true, false},
      {"Wayland with XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, "xcb;wayland", false, true},
      {"Wayland session type only", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, "xcb;wayland", false, true},
      {"Wayland without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt, false, false},
      {"person chose Wayland",
       {{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "wayland"}},
       std::nullopt,
       false,
       true},
      {"person chose offscreen on X11",
       {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}},
       std::nullopt,
       true,
       false},
      {"empty values are unset",
       {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
       std::nullopt,
       true,
       false},
      {"no display at all", {}, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DisplaySession session = sessionOf(c.environment);
    EXPECT_EQ(session.qtPlatform(), c.qtPlatform);
    EXPECT_EQ(session.trayGivesScreenPlaces(), c.trayGivesScreenPlaces);
    EXPECT_EQ(session.stripIsUnmanaged(), c.stripIsUnmanaged);
  }
}

}  // namespace
}  // namespace display_session_test
}  // namespace brelt::testing
