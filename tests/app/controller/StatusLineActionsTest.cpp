/*
 * Runs the controller's status line and executable path actions against a harness and checks what
 * they leave behind: the preview, the banner, the CLI's settings file, the stored path and the
 * latches. Connecting takes two calls in order: preparing puts a proposed change in
 * activeStatusLinePreview, and confirming takes that preview and applies it; disconnecting undoes
 * the result. Tests with a table of cases build a new harness for each row, so no banner, preview
 * or stored path carries over. Banners are compared word for word, so a language is chosen before
 * the action runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ActionsHarness.h"
#include "providers/CLIStatusLineManager.h"
#include "providers/CLIUsageSafetyLatch.h"

namespace brelt::testing {
namespace status_line_actions_test {
namespace {

class StatusLineActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { h.useEnglish(); }

  // Sets the mode with chmod after writing, because a newly written file would not have the
  // execute bit and the result would also depend on the umask. The parent folder is created first,
  // as the libexec case lies outside the program folder.
  Path installHelper(const Path& at, mode_t mode = 0755) {
    std::filesystem::create_directories(at.parent_path());
    writeFile(at, "#!/bin/sh\n");
    ::chmod(at.c_str(), mode);
    return at;
  }
  Path claudeSettings() const { return h.home.home() / ".claude" / "settings.json"; }
  // Passed to isConnected together with the CLI's own settings file.
  Path stateFile() const { return h.store().appSupportDirectory() / "cli-integrations.json"; }

  ActionsHarness h;
};

TEST_F(StatusLineActionsTest, HelperIsFoundBesideTheProgramOrInItsHelperFolder) {
  // The path is relative to the program folder; without one no helper is installed at all.
  struct Case {
    const char* name;
    std::optional<std::string> relativePath;
    mode_t mode;
    bool found;
  };
  // The last two rows use the same path and differ only in mode, so 0755 against 0644 shows that
  // the execute bit decides.
  const std::vector<Case> cases = {
      {"none", std::nullopt, 0755, false},
      {"beside the program", "Tessgate", 0755, true},
      {"helper folder only", "../libexec/Tessgate", 0755, true},
      {"helper folder, not executable", "../libexec/Tessgate", 0644, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness fresh;
    fresh.useEnglish();
    std::optional<Path> helper;
    if (c.relativePath) {
      // Path equality compares the parts as written and does not resolve "..", so
      // "bin/../libexec/Tessgate" has to be folded to "libexec/Tessgate" before it can equal the
      // path the controller reports.
      helper = (fresh.programDir.path() / *c.relativePath).lexically_normal();
      installHelper(*helper, c.mode);
    }
    // In the 0644 row the helper variable holds a path although nothing may be found, so the
    // expectation follows c.found and not whether a file was installed.
    EXPECT_EQ(fresh.app->bridgeHelperExecutableURL(), c.found ? helper : std::nullopt);

    // Preparing has one of two outcomes: a preview and no banner, or a banner and no preview.
    fresh.app->prepareStatusLineConnectPreview(BridgeProvider::claude);
    const auto& preview = fresh.app->activeStatusLinePreview.get();
    EXPECT_EQ(preview.has_value(), c.found);
    if (c.found) {
      // The command has to carry the helper's full path, not just its name.
      EXPECT_NE(preview->proposedCommand.find(helper->string()), std::string::npos);
      EXPECT_FALSE(fresh.banner());
    } else {
      EXPECT_EQ(fresh.banner(), "The Tessgate helper was not found beside Brelt or in its libexec folder.");
    }
  }
}

TEST_F(StatusLineActionsTest, ConnectThenDisconnect) {
  installHelper(h.programDir.path() / "Tessgate");
  // Nothing is connected yet, so disconnecting only reports that.
  h.app->disconnectStatusLine(BridgeProvider::claude);
  EXPECT_EQ(h.banner(), "No connected setting.");

  h.app->prepareStatusLineConnectPreview(BridgeProvider::antigravity);
  ASSERT_TRUE(h.app->activeStatusLinePreview.get());
  h.app->confirmStatusLineConnect(*h.app->activeStatusLinePreview.get());
  EXPECT_FALSE(h.app->activeStatusLinePreview.get());
  EXPECT_EQ(h.banner(), "Connected the Antigravity CLI status line.");
  // The banner says only what the person is told; this asks the manager to confirm the connection
  // from the files.
  EXPECT_TRUE(CLIStatusLineManager::isConnected(
      BridgeProvider::antigravity, h.home.home() / ".gemini" / "antigravity-cli" / "settings.json", stateFile()));

  // The language changes between the two actions, so the second banner shows that the wording is
  // picked when the action runs.
  h.useKorean();
  h.app->disconnectStatusLine(BridgeProvider::antigravity);
  EXPECT_EQ(h.banner(), "앱이 추가한 상태 표시줄 설정을 해제했습니다.");
}

TEST_F(StatusLineActionsTest, ConnectingOverAPersonsCommandRestoresItOnDisconnect) {
  installHelper(h.programDir.path() / "Tessgate");
  std::filesystem::create_directories(claudeSettings().parent_path());
  writeFile(claudeSettings(), R"({"statusLine":{"type":"command","command":"my-line"}})");
  h.app->prepareStatusLineConnectPreview(BridgeProvider::claude);
  ASSERT_TRUE(h.app->activeStatusLinePreview.get());
  // The command already in the file is carried in the preview, so the person can see what will be
  // replaced before confirming.
  EXPECT_EQ(h.app->activeStatusLinePreview.get()->existingCommand, "my-line");
  h.app->confirmStatusLineConnect(*h.app->activeStatusLinePreview.get());
  EXPECT_EQ(h.banner(), "Connected the Claude Code status line.");

  h.app->disconnectStatusLine(BridgeProvider::claude);
  // This banner differs from the one for a setting that had no earlier command to put back.
  EXPECT_EQ(h.banner(), "Restored the original status line command.");
  // Parsed instead of compared as text, because rewriting the file may change its spacing or key
  // order.
  EXPECT_EQ(nlohmann::json::parse(readFile(claudeSettings()))["statusLine"]["command"], "my-line");
}

TEST_F(StatusLineActionsTest, InvalidSettingsShowTheErrorInTheChosenLanguageAndKeepTheOldPreview) {
  struct Case {
    const char* name;
    bool korean;
    std::string banner;
  };
  const std::vector<Case> cases = {
      {"English", false, "Stopped without changes: the existing CLI settings file is not valid JSON."},
      {"Korean", true, "기존 CLI 설정 파일의 JSON 형식을 읽을 수 없어 변경을 중단했습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness fresh;
    if (c.korean) {
      fresh.useKorean();
    } else {
      fresh.useEnglish();
    }
    const Path settings = fresh.home.home() / ".claude" / "settings.json";
    installHelper(fresh.programDir.path() / "Tessgate");
    // The other CLI's preview is prepared while its settings are still fine; it is the one that
    // has to survive the failure below.
    fresh.app->prepareStatusLineConnectPreview(BridgeProvider::antigravity);
    const auto earlier = fresh.app->activeStatusLinePreview.get();
    ASSERT_TRUE(earlier);

    std::filesystem::create_directories(settings.parent_path());
    // This text parses as JSON but is an array, not an object, and it is refused with the same
    // message as unreadable JSON.
    writeFile(settings, "[1,2]");
    fresh.app->prepareStatusLineConnectPreview(BridgeProvider::claude);
    EXPECT_EQ(fresh.banner(), c.banner);
    EXPECT_EQ(fresh.app->activeStatusLinePreview.get(), earlier);

    // A connection that fails leaves the sheet open and the file as it was.
    StatusLineChangePreview broken = *earlier;
    // A good preview is redirected to the bad file, so confirming has to discover the problem from
    // the file itself; the preview gives no hint of it.
    broken.provider = BridgeProvider::claude;
    broken.settingsPath = settings.string();
    fresh.app->activeStatusLinePreview.set(broken);
    // Without this the banner from the failed preparation would still be there, and the next check
    // would pass even if confirming said nothing.
    fresh.app->statusBannerMessage.set(std::nullopt);
    fresh.app->confirmStatusLineConnect(broken);
    EXPECT_EQ(fresh.banner(), c.banner);
    EXPECT_EQ(fresh.app->activeStatusLinePreview.get(), broken);
    EXPECT_EQ(readFile(settings), "[1,2]");
  }
}

TEST_F(StatusLineActionsTest, ChoosingExecutables) {
  const Path trusted = h.writeTool("claude", "#!/bin/sh\n");
  const Path writable = h.writeTool("loose", "#!/bin/sh\n");
  ::chmod(writable.c_str(), 0777);
  // stored is the path expected afterwards: "previous" means the choice was refused and the old
  // one kept, while no value means it was cleared.
  struct Case {
    const char* name;
    std::optional<std::string> path;
    AIProvider provider;
    std::optional<std::string> stored;
    std::optional<std::string> banner;
  };
  const std::string refused =
      "This executable path failed the security check (check its owner and write permissions): ";
  const std::string refusedKo = "보안 검증을 통과하지 못한 실행 파일 경로입니다(소유권 또는 쓰기 권한 확인 필요): ";
  const std::vector<Case> cases = {
      {"trusted, trimmed", "  " + trusted.string() + "\n", AIProvider::anthropic, trusted.string(), std::nullopt},
      {"writable by others", writable.string(), AIProvider::anthropic, "previous", refused + writable.string()},
      {"relative", "bin/claude", AIProvider::google, "previous", refused + "bin/claude"},
      {"relative, in Korean", "bin/claude", AIProvider::google, "previous", refusedKo + "bin/claude"},
      {"only spaces clears", "   ", AIProvider::anthropic, std::nullopt, std::nullopt},
      {"none clears", std::nullopt, AIProvider::openai, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActionsHarness fresh;
    // The language comes from the end of the case's name, so renaming that row changes what it
    // tests.
    if (std::string_view(c.name).ends_with("in Korean")) {
      fresh.useKorean();
    } else {
      fresh.useEnglish();
    }
    // A known earlier value tells a refused choice, which keeps it, from a blank or absent one,
    // which clears it.
    ASSERT_TRUE(fresh.store().status().setExecutablePath("previous", c.provider));
    fresh.app->setExecutablePath(c.path, c.provider);
    const auto& state = fresh.store().state();
    // Each provider has its own field; the final branch serves google, the remaining provider in
    // the table.
    const auto& stored = c.provider == AIProvider::openai      ? state.codexExecutablePath
                         : c.provider == AIProvider::anthropic ? state.claudeExecutablePath
                                                               : state.antigravityExecutablePath;
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(fresh.banner(), c.banner);
  }
}

TEST_F(StatusLineActionsTest, ChoosingAnExecutableLiftsOnlyItsOwnCLIsLatch) {
  auto& latch = h.latch;  // the controller's own, not the process-wide one
  latch.latch(BridgeProvider::claude);
  latch.latch(BridgeProvider::antigravity);

  // Neither latch belongs to openai, so both must stay.
  h.app->setExecutablePath(std::nullopt, AIProvider::openai);
  EXPECT_EQ(latch.latchedProviders(), (std::set<BridgeProvider>{BridgeProvider::claude, BridgeProvider::antigravity}));

  // Even when the choice cannot be saved.
  h.breakStoreFolder();
  h.app->setExecutablePath(std::nullopt, AIProvider::anthropic);
  EXPECT_EQ(latch.latchedProviders(), std::set<BridgeProvider>{BridgeProvider::antigravity});
  // The controller publishes its latches by AIProvider, so the remaining antigravity latch appears
  // here as google.
  EXPECT_EQ(h.app->latchedCLIProviders.get(), std::set<AIProvider>{AIProvider::google});

  h.app->setExecutablePath(std::nullopt, AIProvider::google);
  EXPECT_TRUE(latch.latchedProviders().empty());
}

}  // namespace
}  // namespace status_line_actions_test
}  // namespace brelt::testing
