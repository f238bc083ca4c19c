/*
 * Checks what a DisplaySession concludes from a session's environment variables: the Qt platform
 * to ask for, how the tray and strip behave, and the text shown when no window can open. Both
 * tests are tables whose rows pass through sessionOf, which answers lookups from the row's own map
 * and not from the process environment. A row therefore gives the same result on a desktop and on
 * a machine without a display.
 */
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
  // Empty means that no platform is asked for. The rows expect this when QT_QPA_PLATFORM already
  // names one, when Wayland has no X server beside it, and when no display is named.
  std::optional<std::string> qtPlatform;
  bool trayGivesScreenPlaces;
  // Expected true only in the rows that have both a sign of Wayland and a DISPLAY. Either one
  // alone gives false.
  bool stripIsUnmanaged;
};

DisplaySession sessionOf(const std::map<std::string, std::string>& environment) {
  // Answers as getenv does: null for an absent variable, but a pointer to an empty string for one
  // set to nothing, so the row with empty values tests a different path from the row with none.
  // The pointer refers into the map, which must outlive the read.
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

TEST(DisplaySessionTest, WithoutAUsablePlatformOneLineSaysWhatToInstall) {
  struct Failure {
    const char* name;
    std::map<std::string, std::string> environment;
    // Passed in as a plain value, so the rows do not depend on which Qt plugins the machine has.
    // With only WAYLAND_DISPLAY set, false yields the advice to install qt6-wayland, and true
    // yields the line about the silent compositor.
    bool waylandPlatformInstalled;
    std::string line;
  };
  const Failure failures[] = {
      {"Wayland, no X server, no Qt Wayland platform",
       {{"WAYLAND_DISPLAY", "wayland-0"}},
       false,
       "Brelt: cannot open a window: this Wayland session has no X server and Qt's Wayland platform is not "
       "installed; install xwayland or qt6-wayland."},
      {"Wayland, no X server, the compositor does not answer",
       {{"WAYLAND_DISPLAY", "wayland-9"}},
       true,
       "Brelt: cannot open a window: this Wayland session has no X server and its compositor did not answer at "
       "WAYLAND_DISPLAY; install xwayland, or start Brelt inside the session."},
      {"XWayland gone, no Qt Wayland platform",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}},
       false,
       "Brelt: cannot open a window: the X server named by DISPLAY did not answer; install xwayland, or "
       "qt6-wayland to run without it."},
      {"X11, the server does not answer",
       {{"DISPLAY", ":7"}},
       false,
       "Brelt: cannot open a window: the X server named by DISPLAY did not answer; start Brelt inside the desktop "
       "session."},
      {"the person's platform",
       {{"QT_QPA_PLATFORM", "wayland"}},
       false,
       "Brelt: cannot open a window: the Qt platform \"wayland\" chosen with QT_QPA_PLATFORM did not start; unset "
       "QT_QPA_PLATFORM, or install qt6-wayland for \"wayland\"."},
      {"no session",
       {},
       true,
       "Brelt: cannot open a window: no X server or Wayland compositor is named (DISPLAY, WAYLAND_DISPLAY); start "
       "Brelt inside a desktop session, with xwayland or qt6-wayland installed for a Wayland one."},
  };
  for (const Failure& c : failures) {
    SCOPED_TRACE(c.name);
    const std::string line = sessionOf(c.environment).noUsablePlatformText("Brelt", c.waylandPlatformInstalled);
    EXPECT_EQ(line, c.line);
    // Holds the one-line rule apart from the exact text, so a line break added to both the code
    // and the table still fails.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
  }
}

}  // namespace
}  // namespace display_session_test
}  // namespace brelt::testing
