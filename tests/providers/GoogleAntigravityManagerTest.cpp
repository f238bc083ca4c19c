#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTestSupport.h"
#include "base/ChildProcess.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/GoogleAntigravityManager.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TempDir.h"

namespace brelt {
namespace google_antigravity_manager_test {
namespace {

namespace fs = std::filesystem;
namespace GAM = GoogleAntigravityManager;

class AntigravityToolsTest : public ::testing::Test, public testing::ExecutableLookupFixture {
 protected:
  // Five candidate paths in search order. Folder names count from 1 and the list from 0, so
  // "place2/agy" is list[1].
  [[nodiscard]] std::vector<std::string> places() const { return ExecutableLookupFixture::places(5, "agy"); }
  Path settings() const { return dir.path() / ".gemini" / "antigravity-cli" / "settings.json"; }
  void writeSettings(const std::string& content) {
    fs::create_directories(settings().parent_path());
    testing::writeFile(settings(), content);
  }
};

// The order of the search list is part of the contract: the first usable entry wins, so moving one
// changes which agy is run.
TEST_F(AntigravityToolsTest, SearchListAndSettingsLocations) {
  EXPECT_EQ(GAM::agySearchList("/home/p"),
            (std::vector<std::string>{"/home/p/.local/bin/agy", "/opt/homebrew/bin/agy", "/usr/local/bin/agy",
                                      "/home/p/.agy/bin/agy", "/usr/bin/agy"}));
  EXPECT_EQ(CLIStatusLineManager::claudeSettingsURL("/home/p"), Path("/home/p/.claude/settings.json"));
  EXPECT_EQ(CLIStatusLineManager::antigravitySettingsURL("/home/p"),
            Path("/home/p/.gemini/antigravity-cli/settings.json"));
}

// The first place stays empty until the end, so list[1] is the expected fallback although list[2]
// exists as well.
TEST_F(AntigravityToolsTest, FindingAgy) {
  const auto list = places();
  executable("place2/agy");
  executable("place3/agy");
  const auto configured = executable("custom/agy");
  // Mode 0777 lets everyone write to the file, which makes it untrusted and sends the lookup on to
  // the list.
  const auto open = executable("open/agy", fs::perms(0777));
  struct Case {
    const char* name;
    std::optional<std::string> configured;
    std::string expected;
  };
  const Case cases[] = {
      {"configured, trimmed", "  " + configured + "\n", configured},
      {"untrusted configured falls back", open, list[1]},
      {"absent", std::nullopt, list[1]},
      {"blank", " \n", list[1]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GAM::discoverAgyExecutable(c.configured, list, fileManager), c.expected);
  }
  // With the first place filled the answer moves from list[1] to list[0], which shows that order
  // decides and not the time of creation.
  executable("place1/agy");
  EXPECT_EQ(GAM::discoverAgyExecutable(std::nullopt, list, fileManager), list[0]);
  // An empty list yields no result; there is no hidden fallback to the default places.
  EXPECT_EQ(GAM::discoverAgyExecutable(std::nullopt, std::vector<std::string>{}, fileManager), std::nullopt);
}

TEST_F(AntigravityToolsTest, DesktopApplication) {
  const std::vector<Path> locations = {dir.path() / "system" / "antigravity", dir.path() / "user" / "antigravity"};
  EXPECT_EQ(GAM::desktopAppURL(locations, fileManager), std::nullopt);
  // The later location is created first, so that the earlier one is then seen to take over once it
  // exists.
  fs::create_directories(locations[1]);
  EXPECT_EQ(GAM::desktopAppURL(locations, fileManager), locations[1]);
  fs::create_directories(locations[0]);
  EXPECT_EQ(GAM::desktopAppURL(locations, fileManager), locations[0]);
  EXPECT_EQ(GAM::desktopAppLocations("/home/p").back(), Path("/home/p/.local/share/antigravity"));
}

TEST_F(AntigravityToolsTest, DesktopEntryFolders) {
  const Path home = "/home/p";
  struct Case {
    const char* name;
    Environment environment;
    std::vector<Path> expected;
  };
  // The data home comes first, then the data folders in their order. From "/a:relative::/b/" the
  // relative and the empty part are dropped, and the slash at the end of "/b/" is not doubled. A
  // relative data home is replaced by the default below the home folder.
  const Case cases[] = {
      {"defaults",
       {},
       {"/home/p/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
      {"set",
       {{"XDG_DATA_HOME", "/d/home"}, {"XDG_DATA_DIRS", "/a:relative::/b/"}},
       {"/d/home/applications", "/a/applications", "/b/applications"}},
      {"relative data home",
       {{"XDG_DATA_HOME", "rel"}, {"XDG_DATA_DIRS", "/a"}},
       {"/home/p/.local/share/applications", "/a/applications"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GAM::applicationDirectories(c.environment, home), c.expected);
  }
}

// Builds up from the weakest way to start the application to the strongest: nothing, the program
// in bin, the program in the folder itself, then a desktop entry through gio. Each file added has
// to change the answer, so the order of the steps matters.
TEST_F(AntigravityToolsTest, DesktopApplicationStartsByItsEntryOrProgramNeverItsFolder) {
  const Path app = dir.path() / "share" / "antigravity";
  fs::create_directories(app);
  const std::vector<Path> folders = {dir.path() / "data1" / "applications", dir.path() / "data2" / "applications"};
  const auto gio = executable("bin/gio");
  const auto openGio = executable("open/gio", fs::perms(0777));
  // Creates the entry in the chosen data folder and returns its path, which is the argument gio is
  // expected to receive.
  const auto entryIn = [&](std::size_t i) {
    fs::create_directories(folders[i]);
    testing::writeFile(folders[i] / "antigravity.desktop", "[Desktop Entry]\nType=Application\nName=Antigravity\n");
    return (folders[i] / "antigravity.desktop").string();
  };

  // Only the folder: nothing to start, and the folder is not offered instead.
  EXPECT_EQ(GAM::desktopAppLaunch(app, folders, {gio}, fileManager), std::nullopt);
  const auto inBin = executable("share/antigravity/bin/antigravity");
  EXPECT_EQ(GAM::desktopAppLaunch(app, folders, {gio}, fileManager), (GAM::DesktopAppLaunch{inBin, {}}));
  // Now both programs exist, and the one directly in the folder is preferred to the one in bin.
  const auto program = executable("share/antigravity/antigravity");
  EXPECT_EQ(GAM::desktopAppLaunch(app, folders, {gio}, fileManager), (GAM::DesktopAppLaunch{program, {}}));

  // The entry goes into the second folder first, so the next one, in the first folder, can be seen
  // to take its place. The launcher list starts with a gio that anyone may change, which has to be
  // passed over for the next.
  const auto second = entryIn(1);
  EXPECT_EQ(GAM::desktopAppLaunch(app, folders, {openGio, gio}, fileManager),
            (GAM::DesktopAppLaunch{gio, {"launch", second}}));
  const auto first = entryIn(0);
  EXPECT_EQ(GAM::desktopAppLaunch(app, folders, {gio}, fileManager), (GAM::DesktopAppLaunch{gio, {"launch", first}}));
  // Without a launcher that may run, the program is started directly.
  EXPECT_EQ(GAM::desktopAppLaunch(app, folders, {openGio}, fileManager), (GAM::DesktopAppLaunch{program, {}}));
}

TEST_F(AntigravityToolsTest, LaunchingStartsTheEntryFoundInTheSessionsDataFolders) {
  // The entry can be launched only through a trusted gio; checking first turns a missing package
  // into a clear message instead of a puzzling failure further down.
  ASSERT_TRUE(ProcessSecurity::isTrustedExecutable("/usr/bin/gio")) << "gio comes with libglib2.0-bin";
  const Path data = dir.path() / "data";
  const Path record = dir.path() / "started";
  fs::create_directories(data / "applications");
  // The command leaves a file behind as proof that the entry was really run, not just found.
  testing::writeFile(data / "applications" / "antigravity.desktop",
                     "[Desktop Entry]\nType=Application\nName=Antigravity\nExec=/bin/sh -c \"echo started > " +
                         record.string() + "\"\n");
  const Path app = dir.path() / "opt" / "antigravity";
  // The folder stays empty, so there is no program to start directly and success has to come from
  // the entry.
  fs::create_directories(app);
  // Names a folder that does not exist, which keeps an entry installed for the person running the
  // tests out of the lookup.
  testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (dir.path() / "nothing").string());
  testing::ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", data.string());
  ASSERT_TRUE(GAM::launchDesktopApp(app, fileManager));
  // The launch returns before the application has finished. The content is compared too, because
  // the shell creates the file before echo writes to it.
  EXPECT_TRUE(testing::waitUntil([&] { return fs::exists(record) && testing::readFile(record) == "started\n"; }, 10));
}

TEST_F(AntigravityToolsTest, TheApplicationStartedDirectlyOutlivesBrelt) {
  // No desktop entry: the program in the application's folder is started itself.
  testing::StandInFolder app;
  const Path pidFile = app.record("pid");
  // The pid is written to a temporary name and then moved, so the file is complete as soon as it
  // can be seen. With exec, sleep takes over the shell's process and the recorded pid stays right.
  app.script("antigravity", "echo $$ > '" + pidFile.string() + ".tmp'; mv '" + pidFile.string() + ".tmp' '" +
                                pidFile.string() + "'; exec sleep 30");
  // Both variables name missing folders, so no desktop entry is found and the program itself has
  // to be started.
  testing::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (dir.path() / "nothing").string());
  testing::ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", (dir.path() / "nothing-either").string());
  ASSERT_TRUE(GAM::launchDesktopApp(app.folder(), fileManager));
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(pidFile); }, 10));
  const pid_t pid = std::stoi(testing::readFile(pidFile));

  // What Brelt's shutdown does to its children: the person's application is not among them.
  ChildProcess::stopAll(0.2);
  // Gives a stop signal time to take effect; looking at once could find a process that is about to
  // end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Signal 0 delivers nothing and just reports whether the process can be found.
  const bool alive = ::kill(pid, 0) == 0;
  EXPECT_TRUE(alive);
  // Nothing else ends the application, so the test does it here instead of leaving the sleep
  // running for up to 30 seconds.
  if (alive) ::kill(pid, SIGKILL);
}

TEST_F(AntigravityToolsTest, SignInState) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    bool agy;
    bool reading;
    ProviderAuthState expected;
  };
  // The padding alone is 1048576 bytes, so the whole file is past 1 MiB. Its "gemini" value has to
  // be ignored, and the state then follows from agy and the reading.
  const std::string huge = "{\"modelProvider\":\"gemini\",\"pad\":\"" + std::string(1'048'576, 'x') + "\"}";
  const Case cases[] = {
      {"api key mode without agy", R"({"modelProvider":"gemini"})", false, false,
       ProviderAuthState::nonSubscription("gemini-api-key")},
      {"other provider, no agy", R"({"modelProvider":"vertex"})", false, false, ProviderAuthState::cliNotInstalled()},
      {"case counts", R"({"modelProvider":"Gemini"})", false, false, ProviderAuthState::cliNotInstalled()},
      {"not text", R"({"modelProvider":1})", true, false, ProviderAuthState::awaitingFirstSession()},
      {"not JSON", "{", true, false, ProviderAuthState::awaitingFirstSession()},
      {"top-level array", R"(["gemini"])", true, false, ProviderAuthState::awaitingFirstSession()},
      {"over 1 MiB", huge, true, true, ProviderAuthState::connectedSubscription(std::nullopt)},
      {"no file, agy and reading", std::nullopt, true, true, ProviderAuthState::connectedSubscription(std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left, since a row without settings or without agy creates
    // nothing itself.
    fs::remove_all(dir.path() / ".gemini");
    fs::remove_all(dir.path() / ".local");
    if (c.settings) writeSettings(*c.settings);
    if (c.agy) executable(".local/bin/agy");
    auto state = GAM::inspectAuthState(settings(), std::nullopt, std::nullopt, c.reading, fileManager);
    if (!c.agy && state == ProviderAuthState::connectedSubscription(std::nullopt))
      GTEST_SKIP() << "an agy is installed";
    EXPECT_EQ(state, c.expected);
  }
  executable(".local/bin/agy");
  fs::remove_all(dir.path() / ".gemini");
  // With no settings file the plan name handed in is passed through to the state; the rows above
  // had none to pass.
  EXPECT_EQ(GAM::inspectAuthState(settings(), std::nullopt, "Pro", true, fileManager),
            ProviderAuthState::connectedSubscription("Pro"));
}

// The key has to go without harm to the rest of the file. Cases run from a normal rewrite, through
// a file that needs no change, to files that cannot be edited and a missing one.
TEST_F(AntigravityToolsTest, LeavingApiKeyMode) {
  // Only the key: an empty object and a line feed.
  writeSettings(R"({"modelProvider":"gemini"})");
  ASSERT_TRUE(GAM::clearGeminiApiKeyMode(settings()).ok());
  EXPECT_EQ(testing::readFile(settings()), "{}\n");
  // After the rewrite the file is readable and writable by its owner alone.
  EXPECT_EQ(fs::status(settings()).permissions() & fs::perms::all, fs::perms(0600));

  // Other keys stay, sorted and pretty-printed.
  writeSettings(R"({"z":1,"modelProvider":"x","a":{"b":true}})");
  ASSERT_TRUE(GAM::clearGeminiApiKeyMode(settings()).ok());
  EXPECT_EQ(testing::readFile(settings()), "{\n  \"a\": {\n    \"b\": true\n  },\n  \"z\": 1\n}\n");

  // Nothing to remove: the file is not rewritten.
  writeSettings(R"({"theme":"dark"})");
  // Time and inode are both recorded: replacing the file by a new one changes the inode, and
  // writing into it changes the time, so together they reveal either kind of rewrite.
  const auto before = fs::last_write_time(settings());
  struct stat inodeBefore {};
  ::stat(settings().c_str(), &inodeBefore);
  ASSERT_TRUE(GAM::clearGeminiApiKeyMode(settings()).ok());
  struct stat inodeAfter {};
  ::stat(settings().c_str(), &inodeAfter);
  EXPECT_EQ(inodeAfter.st_ino, inodeBefore.st_ino);
  EXPECT_EQ(fs::last_write_time(settings()), before);
  EXPECT_EQ(testing::readFile(settings()), R"({"theme":"dark"})");

  // A top-level array, and a file that is not JSON, are refused and left as they are.
  writeSettings(R"(["modelProvider"])");
  auto array = GAM::clearGeminiApiKeyMode(settings());
  ASSERT_FALSE(array.ok());
  // Valid JSON of the wrong shape gives the settings error, while text that cannot be parsed gives
  // a decoding error below; callers can tell the two apart.
  EXPECT_EQ(array.error(), AntigravitySettingsError(GoogleAntigravityError::invalidSettingsJSON()));
  writeSettings("{\"modelProvider\":");
  auto broken = GAM::clearGeminiApiKeyMode(settings());
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(std::holds_alternative<json::DecodingError>(broken.error()));
  // The unfinished text is still there byte for byte: nothing may be written before parsing has
  // succeeded.
  EXPECT_EQ(testing::readFile(settings()), "{\"modelProvider\":");

  // A missing file is not a failure and creates nothing.
  fs::remove_all(dir.path() / ".gemini");
  EXPECT_TRUE(GAM::clearGeminiApiKeyMode(settings()).ok());
  EXPECT_FALSE(fs::exists(settings().parent_path()));
}

TEST_F(AntigravityToolsTest, TerminalLauncher) {
  // The folder name holds an apostrophe and a space, the characters that break a shell command if
  // the path is quoted carelessly.
  const auto agy = executable("it's here/agy");
  const auto folder = dir.path() / "support";
  auto written = GAM::prepareTerminalOAuthLauncher(agy, folder, ResolvedAppLanguage::en);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, folder / "launch-agy-oauth.command");
  // The launcher has to be executable, but for its owner alone, and the folder around it is closed
  // to others as well.
  EXPECT_EQ(fs::status(*written).permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0700));
  const auto script = testing::readFile(*written);
  // Inside single quotes an apostrophe cannot be escaped, so the quote is closed, an escaped
  // apostrophe added and the quote opened again: it's becomes 'it'\''s'.
  const std::string quoted = "'" + (dir.path() / "it'\\''s here" / "agy").string() + "'";
  // The script deletes its own file first, because nothing after the final exec would run; the
  // shell goes on reading from the file it has already opened.
  const std::string expected =
      "#!/bin/sh\n/bin/rm -f -- \"$0\"\n/usr/bin/clear\necho \"" + std::string(50, '=') +
      "\"\necho \"  Connecting Antigravity CLI (agy) with Google OAuth\"\necho \"" + std::string(50, '=') +
      "\"\necho \"\"\n"
      "echo \"1. Without a saved sign-in, your browser opens for the Google account OAuth sign-in.\"\n"
      "echo \"2. If the Antigravity app is already signed in, its saved sign-in is reused.\"\n"
      "echo \"3. After signing in you can close this terminal; Brelt keeps reading the coding limits on schedule.\"\n"
      "echo \"4. When you are done, press Ctrl+D twice to quit.\"\necho \"\"\nexec " +
      quoted;
  EXPECT_EQ(script, expected);

  // The folder already holds the first launcher, so a repeated call has to cope with that.
  auto korean = GAM::prepareTerminalOAuthLauncher(agy, folder, ResolvedAppLanguage::ko);
  ASSERT_TRUE(korean.ok());
  EXPECT_NE(testing::readFile(*korean).find("Antigravity CLI (agy) Google OAuth 연결 안내"), std::string::npos);

  // The launcher runs: it removes itself and starts agy.
  const auto ran = std::system(("/bin/sh '" + korean->string() + "' >/dev/null 2>&1").c_str());
  // The status is that of agy, since exec replaces the shell with it; a wrongly quoted path would
  // give an error code here.
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(fs::exists(*korean));

  const auto open = executable("open/agy", fs::perms(0777));
  auto refused = GAM::prepareTerminalOAuthLauncher(open, dir.path() / "other", ResolvedAppLanguage::en);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AntigravityLauncherError(ProcessSecurityError::untrustedExecutable(open)));
  // The executable is judged before anything is created, so a refusal leaves no folder behind.
  EXPECT_FALSE(fs::exists(dir.path() / "other"));
}

}  // namespace
}  // namespace google_antigravity_manager_test
}  // namespace brelt
