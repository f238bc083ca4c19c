/*
 * Runs the controller's Antigravity operations, from fetching and confirming the install script to
 * sign-in, settings and the desktop app. Downloads are answered from memory and launches are only
 * recorded, but a confirmed install script does its work inside the temporary home, where the
 * tests look for the result. Operations that are tasks can be started and left open, which lets a
 * test check the busy flag and the banner before letting them finish. The other calls are checked
 * as soon as they return.
 */
#include <gtest/gtest.h>

#include "ActionsHarness.h"
#include "providers/GoogleAntigravityManager.h"
#include "support/TempDir.h"

namespace brelt::testing {
namespace antigravity_actions_test {
namespace {

/// Answers every download with `body` from the address asked for.
class FixedScriptSession final : public InstallScriptSession {
 public:
  explicit FixedScriptSession(std::string body) : body_(std::move(body)) {}
  // Delivers the head first and the body only if `onHead` accepts it. The announced length is the
  // size of the body, so the two agree. `Ok` is returned even when a handler refuses, so the
  // session itself reports no error.
  Result<Ok, InstallScriptTransportError> get(const std::string& url, const RedirectPolicy&, const HeadHandler& onHead,
                                              const DataHandler& onData, std::stop_token) override {
    InstallScriptResponseHead head;
    head.statusCode = 200;
    head.url = url;
    head.expectedContentLength = static_cast<std::int64_t>(body_.size());
    if (onHead(head)) (void)onData(body_);
    return Ok{};
  }

 private:
  std::string body_;
};

// Obtains a script value through the real validation without a download. If the body is rejected,
// the test is marked as failed and an empty value is returned, so an empty result is not
// dereferenced.
VerifiedInstallScript checkedScript(const std::string& body) {
  const auto& url = GoogleAntigravityManager::officialInstallScriptURL();
  auto script = GoogleAntigravityManager::validateInstallScript(body, url, url, 262144);
  EXPECT_TRUE(script);
  return script ? *script : VerifiedInstallScript{};
}

TEST(AntigravityActionsTest, PreparingThePreview) {
  struct Case {
    const char* name;
    std::string body;
    bool previewed;
    std::optional<std::string> bannerStart;  // absent: the banner is cleared
  };
  const std::vector<Case> cases = {
      {"checked script", "#!/bin/sh\necho hi\n", true, std::nullopt},
      {"no interpreter line", "echo hi\n", false, "Install script check failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness h;
    h.useEnglish();
    // The harness has no default for this factory, and calling an empty `std::function` throws, so
    // it must be set before a download starts.
    h.installSessionFactory = [body = c.body] { return std::make_unique<FixedScriptSession>(body); };

    // A second press while the first download runs starts nothing.
    auto first = h.start(h.app->prepareAgyCLIInstallPreview());
    // Checked before the executor runs again: the flag and the banner must already be set when
    // starting the task returns.
    EXPECT_TRUE(h.app->isFetchingAgyInstaller.get());
    EXPECT_EQ(h.banner(), "Downloading and checking the official Antigravity CLI install script...");
    // The second press comes in through `installAgyCLI`, and the session count below must still be
    // 1.
    ASSERT_TRUE(h.run(h.app->installAgyCLI()));
    ASSERT_TRUE(h.executor.runUntil([&] { return first->isDone(); }));
    EXPECT_EQ(h.installSessionsMade, 1);

    EXPECT_FALSE(h.app->isFetchingAgyInstaller.get());
    EXPECT_EQ(h.app->activeAgyInstallPreview.get().has_value(), c.previewed);
    if (c.previewed) {
      EXPECT_EQ(h.app->activeAgyInstallPreview.get()->scriptText, c.body);
    }
    if (c.bannerStart) {
      ASSERT_TRUE(h.banner());
      // Only the start is compared, because the reason for the rejection follows it.
      EXPECT_TRUE(h.banner()->starts_with(*c.bannerStart)) << *h.banner();
    } else {
      EXPECT_FALSE(h.banner());
    }
  }
}

TEST(AntigravityActionsTest, ConfirmedInstallStoresTheFoundExecutable) {
  ActionsHarness h;
  h.useEnglish();
  const Path agy = h.home.home() / ".local" / "bin" / "agy";
  // The script creates the folder, writes a one-line `agy` and makes it executable. The doubled
  // backslash reaches the shell as `\n`, which its `printf` turns into a line break.
  const std::string install = "#!/bin/sh\nmkdir -p '" + agy.parent_path().string() + "'\nprintf '#!/bin/sh\\n' > '" +
                              agy.string() + "'\nchmod 755 '" + agy.string() + "'\n";
  const auto script = checkedScript(install);
  // Set by hand in place of the preview step, so that its removal on confirmation can be observed.
  h.app->activeAgyInstallPreview.set(script);

  auto run = h.start(h.app->confirmAgyCLIInstall(script));
  EXPECT_TRUE(h.app->isInstallingAgyCLI.get());
  EXPECT_FALSE(h.app->activeAgyInstallPreview.get());
  EXPECT_EQ(h.banner(), "Installing the checked official Antigravity CLI (agy)...");
  // A second confirmation while it runs is refused.
  ASSERT_TRUE(h.run(h.app->confirmAgyCLIInstall(script)));
  ASSERT_TRUE(h.executor.runUntil([&] { return run->isDone(); }, std::chrono::seconds(30)));

  EXPECT_FALSE(h.app->isInstallingAgyCLI.get());
  EXPECT_EQ(h.store().state().antigravityExecutablePath, agy.string());
  EXPECT_EQ(h.banner(), "Antigravity CLI installed (" + agy.string() + "). Now connect it with Google OAuth.");
}

TEST(AntigravityActionsTest, InstallWithoutAgyShowsTheErrorAndStoresNothing) {
  ActionsHarness h;
  h.useEnglish();
  // The script ends with status 0 but creates nothing, so a successful exit alone must not count
  // as an installation.
  ASSERT_TRUE(h.run(h.app->confirmAgyCLIInstall(checkedScript("#!/bin/sh\nexit 0\n")), std::chrono::seconds(30)));
  EXPECT_FALSE(h.app->isInstallingAgyCLI.get());
  EXPECT_FALSE(h.store().state().antigravityExecutablePath);
  EXPECT_EQ(h.banner(), "The install script finished, but no agy executable passed the security check.");

  ActionsHarness korean;
  korean.useKorean();
  ASSERT_TRUE(
      korean.run(korean.app->confirmAgyCLIInstall(checkedScript("#!/bin/sh\nexit 0\n")), std::chrono::seconds(30)));
  EXPECT_EQ(korean.banner(), "설치 스크립트는 끝났지만 보안 검증을 통과한 agy 실행 파일을 찾지 못했습니다.");
}

TEST(AntigravityActionsTest, LeavingTheApiKeyMode) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // absent: no file
    std::string banner;
    std::optional<std::string> after;
  };
  const std::string off = "Turned off Gemini API key mode and switched to Google account OAuth.";
  // Leaving the mode removes `modelProvider` and keeps other keys such as `theme`. A missing file
  // is not created, and content that is not an object stays as it was.
  const std::vector<Case> cases = {
      {"no settings file", std::nullopt, off, std::nullopt},
      {"api key mode", R"({"modelProvider":"gemini","theme":"dark"})", off, R"({"theme":"dark"})"},
      {"not an object", "[1]", "The existing Antigravity CLI settings file is not valid JSON.", "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness h;
    h.useEnglish();
    const Path settings = h.home.home() / ".gemini" / "antigravity-cli" / "settings.json";
    if (c.settings) {
      std::filesystem::create_directories(settings.parent_path());
      writeFile(settings, *c.settings);
    }
    h.app->revertGoogleApiKeyMode();
    EXPECT_EQ(h.banner(), c.banner);
    if (c.after) {
      // Comparing parsed values makes spacing and key order in the rewritten file irrelevant.
      EXPECT_EQ(nlohmann::json::parse(readFile(settings)), nlohmann::json::parse(*c.after));
    } else {
      EXPECT_FALSE(std::filesystem::exists(settings));
    }
  }
}

TEST(AntigravityActionsTest, GoogleSignInLauncher) {
  ActionsHarness h;
  h.useEnglish();
  h.app->startGoogleOAuthAndSync();
  EXPECT_EQ(h.banner(), "First install the Antigravity CLI (agy) or choose its executable.");
  EXPECT_TRUE(h.terminalLaunches.empty());

  // A file with nothing but an interpreter line is enough, since the harness records the Terminal
  // launch instead of opening it.
  ASSERT_TRUE(h.store().status().setExecutablePath(h.writeTool("agy", "#!/bin/sh\n").string(), AIProvider::google));
  h.app->startGoogleOAuthAndSync();
  const Path launcher = h.store().appSupportDirectory() / "launch-agy-oauth.command";
  EXPECT_EQ(h.terminalLaunches, std::vector<Path>{launcher});
  EXPECT_EQ(h.banner(), "Once the Google OAuth sign-in finishes, the next refresh reads the coding limits.");
}

TEST(AntigravityActionsTest, DesktopAppStartsOnlyWhenFound) {
  ActionsHarness h;
  // A text set beforehand would reveal a banner being cleared as well as one being replaced.
  h.app->statusBannerMessage.set("earlier");
  h.app->openAntigravityDesktopApp();
  EXPECT_TRUE(h.appLaunches.empty());
  EXPECT_EQ(h.banner(), "earlier");

  // An empty folder at this place is enough for the application to count as found.
  const Path app = h.home.home() / ".local" / "share" / "antigravity";
  std::filesystem::create_directories(app);
  h.app->openAntigravityDesktopApp();
  // The application is started; its folder is never handed to the file manager.
  EXPECT_EQ(h.appLaunches, std::vector<Path>{app});
  EXPECT_TRUE(h.desktop.openedFiles.empty());
  EXPECT_EQ(h.banner(), "earlier");
}

}  // namespace
}  // namespace antigravity_actions_test
}  // namespace brelt::testing
