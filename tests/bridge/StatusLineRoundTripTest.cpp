// The whole road: the status-line manager installs Tessgate into a CLI's settings file, the CLI
// runs the installed command, and disconnecting puts the settings back.

#include "TessgateFixture.h"
#include "base/Json.h"
#include "providers/CLIStatusLineManager.h"

namespace brelt::testing {
namespace status_line_round_trip_test {
namespace {

namespace fs = std::filesystem;

// One fixed time for each connect here, in place of the real clock.
const Date kNow(1767225600);

class StatusLineRoundTripTest : public TessgateFixture {
 protected:
  // Both settings paths hang off the fixture's home(), so the tests can create and rewrite these
  // files without naming a real one.
  fs::path claudeSettings() const { return home() / ".claude" / "settings.json"; }
  fs::path antigravitySettings() const { return home() / ".gemini" / "antigravity-cli" / "settings.json"; }

  // Fills in the fixture's helper, state file, inbox and bridge state, leaving only provider and
  // settings file to the test.
  Result<CLIIntegrationBackup, CLIStatusLineFailure> connect(BridgeProvider provider, const fs::path& settings) {
    return CLIStatusLineManager::connect(provider, kTessgatePath, stateFile(), inbox(), bridgeState(), std::nullopt,
                                         settings, kNow);
  }

  // Reads the file anew on each call, so a test sees what connect or disconnect has just written.
  static json::Value settingsObject(const fs::path& settings) { return *json::parse(readFile(settings)); }

  // Runs the status-line command found in the settings file the way the CLI does.
  ChildRunResult runInstalledCommand(const fs::path& settings, const std::string& input) {
    const json::Value object = settingsObject(settings);
    // Going through sh -c matters: the quoting of the helper path, the ';' in the original command
    // and its exit status all depend on a shell. The document arrives on standard input.
    return runChild("/bin/sh", {"-c", object.at("statusLine").at("command").get<std::string>()}, input);
  }
};

TEST_F(StatusLineRoundTripTest, ClaudeKeepsThePersonsCommandRunningAndGetsItBack) {
  // The exit code 3 and the text "orig" make the original command recognisable, as a helper that
  // skipped it would hardly give both. The other keys are there to show that connecting leaves
  // them alone.
  const std::string original = R"json({
  "model": "opus",
  "permissions": {"allow": ["Bash(npm test)"], "deny": []},
  "statusLine": {"type": "command", "command": "printf orig; exit 3", "padding": 2},
  "env": {"DISABLE_TELEMETRY": "1"}
})json";
  fs::create_directories(claudeSettings().parent_path());
  writeFile(claudeSettings(), original);
  fs::create_directories(appSupport());

  auto backup = connect(BridgeProvider::claude, claudeSettings());
  ASSERT_TRUE(backup) << errorDescription(backup.error(), ResolvedAppLanguage::en);
  EXPECT_EQ(backup->originalCommand, "printf orig; exit 3");
  EXPECT_TRUE(CLIStatusLineManager::isConnected(BridgeProvider::claude, claudeSettings(), stateFile()));
  const json::Value installed = settingsObject(claudeSettings());
  EXPECT_EQ(installed.at("permissions"), json::parse(original)->at("permissions"));
  // The command is replaced, but padding belongs to the person's own line and has to survive.
  EXPECT_EQ(installed.at("statusLine").at("padding"), 2);

  const std::string document = claudeDocument(42);
  const auto first = runInstalledCommand(claudeSettings(), document);
  EXPECT_EQ(first.standardOutput, "orig");
  EXPECT_EQ(first.standardError, "");
  EXPECT_EQ(first.exitStatus, 3);
  // The helper must do both jobs in one run: pass the original command's output and status
  // through, and put the document's data into the inbox.
  ASSERT_EQ(inboxEnvelopes().size(), 1u);
  EXPECT_EQ(inboxEnvelopes().front().items.size(), 2u);

  const auto again = runInstalledCommand(claudeSettings(), document);
  EXPECT_EQ(again.standardOutput, "orig");
  EXPECT_EQ(again.exitStatus, 3);
  // The same document a second time still runs the original command but adds no second inbox file.
  EXPECT_EQ(inboxFiles().size(), 1u);

  auto result = CLIStatusLineManager::disconnect(BridgeProvider::claude, stateFile(), claudeSettings());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, StatusLineDisconnectResult::restoredOriginal);
  // Compares parsed values, so a change of whitespace does not count as a difference.
  EXPECT_EQ(settingsObject(claudeSettings()), *json::parse(original));
  EXPECT_FALSE(CLIStatusLineManager::isConnected(BridgeProvider::claude, claudeSettings(), stateFile()));
  // Disconnecting must also forget the saved original, not just rewrite the settings.
  EXPECT_TRUE(CLIStatusLineManager::loadState(stateFile()).integrations.empty());
}

TEST_F(StatusLineRoundTripTest, AntigravityWithoutSettingsFileStacksUnderTheCLIsOwnLine) {
  auto backup = connect(BridgeProvider::antigravity, antigravitySettings());
  ASSERT_TRUE(backup);
  // With no settings file there is nothing to save, and the backup has to record that so
  // disconnect removes the line instead of restoring one.
  EXPECT_FALSE(backup->hadOriginalStatusLine);
  EXPECT_EQ(backup->originalStatusLineJSON, std::nullopt);
  // The folder did not exist either; connect has to create it with access for its owner only. The
  // mask leaves just the rwx bits to compare.
  EXPECT_EQ((fs::status(antigravitySettings().parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);

  const json::Value installed = settingsObject(antigravitySettings());
  ASSERT_EQ(installed.size(), 1u);
  const json::Value& statusLine = installed.at("statusLine");
  // The fourth key is command, which runInstalledCommand reads below.
  EXPECT_EQ(statusLine.size(), 4u);
  EXPECT_EQ(statusLine.at("type"), "command");
  EXPECT_EQ(statusLine.at("enabled"), true);
  // True because there is no command of the person's to wrap; the next test expects false where
  // there is one.
  EXPECT_EQ(statusLine.at("stack_with_default"), true);

  const auto run = runInstalledCommand(antigravitySettings(), antigravityDocument(0.25));
  EXPECT_EQ(run.exitStatus, 0);
  // With no original command to run, the helper has to stay silent and succeed while still filling
  // the inbox.
  EXPECT_EQ(run.standardOutput, "");
  const auto envelopes = inboxEnvelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes.front().provider, BridgeProvider::antigravity);
  EXPECT_EQ(envelopes.front().planLabel, "Pro");

  auto result = CLIStatusLineManager::disconnect(BridgeProvider::antigravity, stateFile(), antigravitySettings());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, StatusLineDisconnectResult::removedInstalled);
  // What stays is a settings file holding an empty object, not a deleted file.
  EXPECT_EQ(settingsObject(antigravitySettings()), json::Value::object());
}

TEST_F(StatusLineRoundTripTest, AntigravityOverThePersonsCommand) {
  const std::string original =
      R"({"theme": "dark", "statusLine": {"type": "command", "command": "printf agy; exit 4", "padding": 0}})";
  // The folder is made by the test this time, so connect meets an existing file with a command and
  // an unrelated key.
  fs::create_directories(antigravitySettings().parent_path());
  writeFile(antigravitySettings(), original);

  ASSERT_TRUE(connect(BridgeProvider::antigravity, antigravitySettings()));
  const json::Value statusLine = settingsObject(antigravitySettings()).at("statusLine");
  EXPECT_EQ(statusLine.at("stack_with_default"), false);
  // A padding of 0 is a set value and must not be lost as if it were absent.
  EXPECT_EQ(statusLine.at("padding"), 0);

  const auto run = runInstalledCommand(antigravitySettings(), antigravityDocument(0.25));
  EXPECT_EQ(run.standardOutput, "agy");
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_EQ(inboxFiles().size(), 1u);

  // Connecting again keeps the first connection's original.
  auto second = connect(BridgeProvider::antigravity, antigravitySettings());
  ASSERT_TRUE(second);
  // By now the settings hold the installed command. Saving that as the original would make the
  // helper wrap itself, and disconnect would put the helper back instead of "printf agy; exit 4".
  EXPECT_EQ(second->originalCommand, "printf agy; exit 4");
  EXPECT_EQ(runInstalledCommand(antigravitySettings(), antigravityDocument(0.25)).standardOutput, "agy");

  auto result = CLIStatusLineManager::disconnect(BridgeProvider::antigravity, stateFile(), antigravitySettings());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, StatusLineDisconnectResult::restoredOriginal);
  EXPECT_EQ(settingsObject(antigravitySettings()), *json::parse(original));
}

TEST_F(StatusLineRoundTripTest, HelperPathWithAQuoteStillRuns) {
  TempDir folder;
  // The apostrophe would end a single-quoted shell word and the space would split an unquoted one,
  // so the installed command runs only if the path is escaped properly.
  const fs::path helper = folder / "it's here" / "Tessgate";
  fs::create_directories(helper.parent_path());
  fs::copy_file(kTessgatePath, helper);
  // Makes sure the copy can be executed by its owner.
  fs::permissions(helper, fs::perms::owner_all);
  fs::create_directories(claudeSettings().parent_path());
  writeFile(claudeSettings(), R"({"statusLine": {"type": "command", "command": "printf quoted"}})");

  // Calls the manager directly because the helper must be the copy. Inbox and bridge state are
  // left out too, unlike in the fixture's connect.
  ASSERT_TRUE(CLIStatusLineManager::connect(BridgeProvider::claude, helper, stateFile(), std::nullopt, std::nullopt,
                                            std::nullopt, claudeSettings(), kNow));
  EXPECT_TRUE(CLIStatusLineManager::isConnected(BridgeProvider::claude, claudeSettings(), stateFile()));
  const auto run = runInstalledCommand(claudeSettings(), claudeDocument(42));
  EXPECT_EQ(run.standardOutput, "quoted");
  // Without an explicit inbox at connect, the document must still land in the one the fixture
  // looks at.
  EXPECT_EQ(inboxFiles().size(), 1u);
}

}  // namespace
}  // namespace status_line_round_trip_test
}  // namespace brelt::testing
