/*
 * Checks how the controller follows its surroundings: which tools are installed, whether status
 * lines are connected, and whether a connected helper is still in place. The tests arrange files
 * in the temporary home, trigger a detection or a repair, and read the observable properties or
 * the diagnostic log. Results of `refreshEnvironmentStatus` arrive while the executor runs,
 * whereas `refreshStatusLineState` and `applyEnvironmentStatus` have taken effect when they
 * return. Files needed at start-up have to be written before `start()`.
 */
#include <sys/stat.h>

#include <chrono>

#include "ControllerTestSupport.h"

namespace brelt::testing {
namespace app_state_environment_test {
namespace {

class EnvironmentTest : public ControllerTest {
 protected:
  /// An executable the trusted-executable check accepts (a private folder, mode 0755).
  Path executable(const std::string& folder, const std::string& name) {
    // `folder` is relative to the temporary home and may have several parts, as `.local/bin` does;
    // only the last one is set to mode 0700.
    const Path dir = home_.home() / folder;
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    const Path file = dir / name;
    writeFile(file, "#!/bin/sh\nexit 0\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }
};

TEST_F(EnvironmentTest, OnlyTheLatestDetectionIsApplied) {
  AppState& state = start();
  const Path first = executable("first", "codex");
  const Path second = executable("second", "codex");
  // Attached after `start()`, so changes made during start-up are not counted.
  ChangeCounter codexPath(state.detectedCodexPath);

  // The executor is not run between the two requests, so the second is made while the result of
  // the first is still outstanding.
  ASSERT_TRUE(state.store().status().setExecutablePath(first.string(), AIProvider::openai).ok());
  state.refreshEnvironmentStatus();
  ASSERT_TRUE(state.store().status().setExecutablePath(second.string(), AIProvider::openai).ok());
  state.refreshEnvironmentStatus();

  EXPECT_TRUE(executor_.runUntil([&] { return state.detectedCodexPath.get() == second.string(); }));
  // One change and not two: the path of the first request must not appear even for a moment.
  EXPECT_EQ(codexPath.changes(), 1);
}

TEST_F(EnvironmentTest, ADetectionThatEndsAfterShutdownIsDropped) {
  AppState& state = start();
  const Path codex = executable("bin", "codex");
  ASSERT_TRUE(state.store().status().setExecutablePath(codex.string(), AIProvider::openai).ok());
  const auto before = state.detectedCodexPath.get();
  state.refreshEnvironmentStatus();
  state.shutdown();
  // The condition is never true, so this simply runs the executor for 300 ms and gives a late
  // result the chance to arrive. Without it, the check below would pass before anything could have
  // been applied.
  executor_.runUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(state.detectedCodexPath.get(), before);
}

TEST_F(EnvironmentTest, TheSynchronousDetectionFindsAConfiguredTool) {
  AppState& state = start();
  const Path claude = executable("bin", "claude");
  ASSERT_TRUE(state.store().status().setExecutablePath(claude.string(), AIProvider::anthropic).ok());
  state.refreshStatusLineState();
  // Read without running the executor, because the result must be in place when the call returns.
  EXPECT_EQ(state.detectedClaudePath.get(), claude.string());
  // Finding the tool is not the same as being connected: no status line was set up in this home.
  EXPECT_FALSE(state.isClaudeStatusLineConnected.get());
}

TEST_F(EnvironmentTest, ACLIInstalledOrRemovedWhileRunningIsNoticedAtTheNextRefresh) {
  AppState& state = start();
  // Runs one manual refresh to its end. The test does not call `refreshEnvironmentStatus` itself,
  // so a changed path has to be noticed by the refresh.
  const auto refreshClaude = [&] {
    Task<void> request = state.refresh({AIProvider::anthropic}, true, RefreshTrigger::manual);
    request.start();
    EXPECT_TRUE(executor_.runUntil([&] { return request.isDone(); }, std::chrono::seconds(20)));
  };
  refreshClaude();
  // The starting point has to be certain, since the steps below leave this state and then return
  // to it.
  ASSERT_EQ(state.detectedClaudePath.get(), std::nullopt);
  ASSERT_EQ(state.authStates.get().at(AIProvider::anthropic), ProviderAuthState::cliNotInstalled());

  // Installed where the CLI's installer puts it, between two refreshes.
  const Path claude = executable(".local/bin", "claude");
  refreshClaude();
  EXPECT_EQ(state.detectedClaudePath.get(), claude.string());
  EXPECT_NE(state.authStates.get().at(AIProvider::anthropic), ProviderAuthState::cliNotInstalled())
      << "the sign-in check agrees with the connection step";

  std::filesystem::remove(claude);
  refreshClaude();
  EXPECT_EQ(state.detectedClaudePath.get(), std::nullopt);
  EXPECT_EQ(state.authStates.get().at(AIProvider::anthropic), ProviderAuthState::cliNotInstalled());
}

TEST_F(EnvironmentTest, AnUnchangedResultAnnouncesNothing) {
  AppState& state = start();
  // Copies the current values field by field, so applying them changes nothing. A field left out
  // would keep its default and could count as a change.
  EnvironmentStatusSnapshot same;
  same.detectedCodexPath = state.detectedCodexPath.get();
  same.detectedClaudePath = state.detectedClaudePath.get();
  same.detectedAgyPath = state.detectedAgyPath.get();
  same.antigravityAppURL = state.antigravityAppURL.get();
  same.isClaudeStatusLineConnected = state.isClaudeStatusLineConnected.get();
  same.isAntigravityStatusLineConnected = state.isAntigravityStatusLineConnected.get();
  int announcements = 0;
  auto subscription = state.subscribeWillChange([&] { ++announcements; });
  state.applyEnvironmentStatus(same);
  EXPECT_EQ(announcements, 0);
  // One flipped flag must give exactly one announcement, which also proves that the subscription
  // works and that the zero above means something.
  same.isAntigravityStatusLineConnected = !same.isAntigravityStatusLineConnected;
  state.applyEnvironmentStatus(same);
  EXPECT_EQ(announcements, 1);
}

TEST_F(EnvironmentTest, ForcedWidgetSyncReportsItsResult) {
  // Patched before `start()`, so that the controller comes up in English, as the banner texts
  // below require.
  patchState({{"appLanguageID", "en"}});
  AppState& state = start();
  state.forceSyncSnapshotToWidget();
  EXPECT_EQ(widgets_.reloadAllCount, 1);
  EXPECT_EQ(state.statusBannerMessage.get(), "Synced the current usage to the widget storage.");

  // The snapshot cannot be written into the application-support folder.
  std::filesystem::remove(support() / "snapshot-v1.json");
  // The file had to be removed first, as a folder cannot be created where a file exists. A folder
  // with an entry in it cannot be overwritten by a file, so the next write fails.
  std::filesystem::create_directories(support() / "snapshot-v1.json" / "blocker");
  state.forceSyncSnapshotToWidget();
  // Still 1 from the first sync: after a failed write the widgets are not told to reload.
  EXPECT_EQ(widgets_.reloadAllCount, 1);
  ASSERT_TRUE(state.statusBannerMessage.get());
  EXPECT_TRUE(state.statusBannerMessage.get()->starts_with("Widget sync failed: ")) << *state.statusBannerMessage.get();
}

// ---- status-line repair ----

class RepairTest : public EnvironmentTest {
 protected:
  Path settings(BridgeProvider cli) const {
    return cli == BridgeProvider::claude ? CLIStatusLineManager::claudeSettingsURL(home_.home())
                                         : CLIStatusLineManager::antigravitySettingsURL(home_.home());
  }
  // Connects through the real manager, starting from an empty settings object, so that a repair
  // finds what a connection leaves on disk. The tests call this before `start()` and delete the
  // helper afterwards.
  void connect(BridgeProvider cli, const Path& helper) {
    std::filesystem::create_directories(settings(cli).parent_path());
    writeFile(settings(cli), "{}");
    ASSERT_TRUE(CLIStatusLineManager::connect(cli, helper, support() / "cli-integrations.json", support() / "inbox",
                                              support() / "bridge-state", std::nullopt, settings(cli), kStart)
                    .ok());
  }
  // Keeps just the provider and code of each entry, so nothing else in an entry affects a
  // comparison.
  std::vector<std::pair<std::optional<AIProvider>, std::string>> logged(AppState& state) const {
    std::vector<std::pair<std::optional<AIProvider>, std::string>> out;
    for (const auto& entry : state.store().state().diagnosticLogs) out.emplace_back(entry.provider, entry.code);
    return out;
  }
};

TEST_F(RepairTest, NothingConnectedOrNoHelperLogsNothing) {
  AppState& state = start();
  // Start-up may have logged something already, so the log is compared with this state and not
  // with an empty one.
  const auto before = logged(state);
  AppStateTestPeer::repairStatusLineIntegrations(state, executable("app", "Tessgate"));
  AppStateTestPeer::repairStatusLineIntegrations(state, std::nullopt);
  EXPECT_EQ(logged(state), before);
}

TEST_F(RepairTest, AMovedHelperIsRepairedAndLogged) {
  const Path old = executable("old-app", "Tessgate");
  connect(BridgeProvider::claude, old);
  // Deleting the helper is what breaks the connection, which was made for a path that no longer
  // holds a file.
  std::filesystem::remove(old);
  AppState& state = start();
  const auto before = logged(state).size();
  const Path moved = executable("new-app", "Tessgate");

  AppStateTestPeer::repairStatusLineIntegrations(state, moved);
  const auto after = logged(state);
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back(), std::make_pair(std::optional<AIProvider>(AIProvider::anthropic),
                                         std::string("claude_statusline_repaired")));
  // The log entry alone would not prove the repair, so the settings file must also contain the new
  // path.
  EXPECT_NE(readFile(settings(BridgeProvider::claude)).find(moved.string()), std::string::npos);

  // A helper that is in place needs nothing more.
  AppStateTestPeer::repairStatusLineIntegrations(state, moved);
  EXPECT_EQ(logged(state).size(), before + 1);
}

TEST_F(RepairTest, FailuresAreLoggedPerCliClaudeFirst) {
  const Path old = executable("old-app", "Tessgate");
  connect(BridgeProvider::claude, old);
  connect(BridgeProvider::antigravity, old);
  std::filesystem::remove(old);
  // Putting a non-empty folder in place of each settings file makes both repairs fail, so the
  // second one is also seen to run after the first has failed.
  for (BridgeProvider cli : {BridgeProvider::claude, BridgeProvider::antigravity}) {
    std::filesystem::remove(settings(cli));
    std::filesystem::create_directories(settings(cli) / "blocker");
  }
  AppState& state = start();
  const auto before = logged(state).size();
  AppStateTestPeer::repairStatusLineIntegrations(state, executable("new-app", "Tessgate"));
  const auto after = logged(state);
  ASSERT_EQ(after.size(), before + 2);
  // New entries start at index `before`: with 4 entries after start-up, Claude's failure is at 4
  // and Antigravity's at 5.
  EXPECT_EQ(after[before].second, "claude_statusline_repair_failed");
  EXPECT_EQ(after[before].first, AIProvider::anthropic);
  EXPECT_EQ(after[before + 1].second, "antigravity_statusline_repair_failed");
  EXPECT_EQ(after[before + 1].first, AIProvider::google);
}

TEST_F(RepairTest, ClaudeStampsChangeOnlyWithTheFiles) {
  AppState& state = start();
  const auto missing = state.claudeConfigurationStamps();
  // Two stamps come back although `.claude.json` does not exist yet, so a file's later appearance
  // can show as a changed stamp.
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing, state.claudeConfigurationStamps());
  writeFile(home_.home() / ".claude.json", "{}");
  const auto created = state.claudeConfigurationStamps();
  EXPECT_NE(created, missing);
  EXPECT_EQ(created, state.claudeConfigurationStamps());
}

}  // namespace
}  // namespace app_state_environment_test
}  // namespace brelt::testing
