/*
 * Covers putting a status line command into a CLI's JSON settings file, recording what was there
 * before, and undoing it later. Connecting reads the settings, then writes the backup to a state
 * file, and writes the settings last. Disconnect, the connection check and the repair compare the
 * command in the settings with the one in the backup, and a mismatch is treated as a person's edit
 * that must stay. The fixture keeps the settings, state file and helper inside one temporary
 * folder, and most tests connect first and then disturb one of these.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/Text.h"
#include "providers/CLIStatusLineManager.h"
#include "support/TempDir.h"

namespace brelt {
namespace cli_status_line_manager_test {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Midnight UTC on 1 January 2026, fixed so that connection times can be compared exactly.
const Date kNow(1767225600);

// Gives each test its own folder with an executable helper. The settings and state files do not
// exist at first, and a test that needs them creates them.
class CLIStatusLineManagerTest : public ::testing::Test {
 protected:
  CLIStatusLineManagerTest() {
    helper_ = dir_ / "bin" / "Tessgate";
    fs::create_directories(helper_.parent_path());
    writeFile(helper_, "#!/bin/sh\n");
    // The execute bit matters, because isConnected reports false for a helper that cannot be run.
    fs::permissions(helper_, fs::perms::owner_all);
  }

  fs::path settings() const { return dir_ / "claude" / "settings.json"; }
  fs::path stateFile() const { return dir_ / "support" / "cli-integrations.json"; }

  // Connects with the fixture's paths and a fixed account key; an absent helper means the
  // fixture's own. The settings path is the same for each provider, so a test with a second CLI
  // calls the manager directly with another file.
  Result<CLIIntegrationBackup, CLIStatusLineFailure> connect(BridgeProvider provider = BridgeProvider::claude,
                                                             const std::optional<fs::path>& helper = std::nullopt,
                                                             Date now = kNow) {
    return CLIStatusLineManager::connect(provider, helper.value_or(helper_), stateFile(), dir_ / "support" / "inbox",
                                         dir_ / "support" / "bridge-state", std::string("claude-local-1"), settings(),
                                         now);
  }

  // Creates the folder as needed, so it also works as the first write of a test.
  void writeSettings(const std::string& text) {
    fs::create_directories(settings().parent_path());
    writeFile(settings(), text);
  }

  // Dereferences the parse result, so the settings file must exist and hold valid JSON when this
  // is called.
  json::Value settingsObject() const { return *json::parse(readFile(settings())); }

  TempDir dir_;
  fs::path helper_;
};

TEST(CLIStatusLineCommandTest, CommandLineAndQuoting) {
  // Paths and the account key are quoted for the shell, while the provider's name is written bare.
  // An absent option leaves out its flag together with its value.
  EXPECT_EQ(CLIStatusLineManager::makeCommand(BridgeProvider::claude, "/opt/Brelt/Tessgate", "/h/cli-integrations.json",
                                              Path("/h/inbox"), Path("/h/bridge-state"), std::nullopt),
            "'/opt/Brelt/Tessgate' --provider claude --state-file '/h/cli-integrations.json' --inbox '/h/inbox' "
            "--bridge-state-dir '/h/bridge-state'");
  EXPECT_EQ(CLIStatusLineManager::makeCommand(BridgeProvider::antigravity, "/t", "/s", std::nullopt, std::nullopt,
                                              std::string("antigravity-local-1")),
            "'/t' --provider antigravity --state-file '/s' --account-key 'antigravity-local-1'");
  // An empty account key is treated like an absent one, so no flag with an empty value is written.
  EXPECT_EQ(
      CLIStatusLineManager::makeCommand(BridgeProvider::claude, "/t", "/s", std::nullopt, std::nullopt, std::string()),
      "'/t' --provider claude --state-file '/s'");

  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"plain", "/opt/Brelt/Tessgate"},
                        {"a quote", "/home/o'neil/bin/Tessgate"},
                        {"quotes and blanks", "/tmp/a ''b' c/Tess gate"},
                        {"shell characters", "/x/$(rm -rf ~);`id`/\"Tessgate\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = CLIStatusLineManager::makeCommand(BridgeProvider::claude, c.path, "/s", std::nullopt,
                                                                  std::nullopt, std::nullopt);
    // Undoes the quoting of the first word. The second half of the result is the rest of the
    // command with its leading blank, so a path that contains quotes or blanks must not be cut
    // short.
    auto parsed = CLIStatusLineManager::parseQuotedExecutable(command);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, c.path);
    EXPECT_EQ(parsed->second, " --provider claude --state-file '/s'");
  }
  // Inside single quotes the shell has no escape, so the quote is closed, an escaped quote is
  // added and a new quote is opened.
  EXPECT_EQ(CLIStatusLineManager::shellQuoted("o'neil"), "'o'\\''neil'");
  // A command that does not begin with a quote is not one that makeCommand writes, and an opening
  // quote without its end gives nothing rather than the remaining text.
  EXPECT_EQ(CLIStatusLineManager::parseQuotedExecutable("/bin/Tessgate --provider claude"), std::nullopt);
  EXPECT_EQ(CLIStatusLineManager::parseQuotedExecutable("'/unterminated --provider"), std::nullopt);
}

TEST_F(CLIStatusLineManagerTest, ReadSettingsCases) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool ok;
    std::string failure;  // the kind of failure
  };
  // A missing or blank file reads as empty settings, which lets connect start from nothing. Valid
  // JSON that is not an object is a different failure from text that cannot be decoded. The last
  // content is valid JSON nine bytes over 1 MiB, so its size alone stops it.
  const Case cases[] = {
      {"missing file", std::nullopt, true, ""},
      {"only blanks and line ends", " \n\t\r\n ", true, ""},
      {"an object", R"({"a": 1})", true, ""},
      {"an empty array", "[]", false, "invalidSettingsJSON"},
      {"a bare number", "3", false, "invalidSettingsJSON"},
      {"not JSON", "{\"a\": ", false, "decoding"},
      {"invalid UTF-8", "{\"a\": \"\xff\"}", false, "decoding"},
      {"larger than 1 MiB", "{\"a\": \"" + std::string(1'048'576, 'x') + "\"}", false, "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, otherwise the missing-file case could read leftovers.
    // Removing a file that is not there is no error.
    fs::remove(settings());
    if (c.content) writeSettings(*c.content);
    auto read = CLIStatusLineManager::readSettings(settings());
    ASSERT_EQ(read.ok(), c.ok);
    // The kind of failure may only be read when there is one.
    if (c.ok) continue;
    const CLIStatusLineFailure& failure = read.error();
    if (c.failure == "invalidSettingsJSON") {
      EXPECT_TRUE(std::holds_alternative<CLIStatusLineError>(failure));
    } else if (c.failure == "decoding") {
      EXPECT_TRUE(std::holds_alternative<json::DecodingError>(failure));
    } else {
      EXPECT_TRUE(std::holds_alternative<AtomicFileIOError>(failure));
    }
  }

  // A folder in the file's place, and a link, which is followed.
  fs::remove(settings());
  // The parent folder exists by now because the cases above wrote into it.
  fs::create_directory(settings());
  EXPECT_FALSE(CLIStatusLineManager::readSettings(settings()));
  fs::remove(settings());
  writeFile(dir_ / "real.json", R"({"linked": true})");
  fs::create_symlink(dir_ / "real.json", settings());
  auto linked = CLIStatusLineManager::readSettings(settings());
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->at("linked"), true);
}

TEST_F(CLIStatusLineManagerTest, InvalidSettingsStopBeforeAnythingIsWritten) {
  writeSettings("[]");
  auto connected = connect();
  ASSERT_FALSE(connected);
  EXPECT_EQ(errorDescription(connected.error(), ResolvedAppLanguage::en),
            "Stopped without changes: the existing CLI settings file is not valid JSON.");
  EXPECT_EQ(errorDescription(connected.error(), ResolvedAppLanguage::ko),
            "기존 CLI 설정 파일의 JSON 형식을 읽을 수 없어 변경을 중단했습니다.");
  EXPECT_EQ(CLIStatusLineError::invalidSettingsJSON().localizedDescription(),
            "기존 CLI 설정 파일의 JSON 형식을 읽을 수 없어 변경을 중단했습니다.");
  // The settings are read before the backup is written, so a refusal leaves neither file touched.
  EXPECT_FALSE(fs::exists(stateFile()));
  EXPECT_EQ(readFile(settings()), "[]");
}

TEST(CLIStatusLineStatusLineTest, InstalledObjectPerCLI) {
  const json::Value none = json::Value();
  struct Case {
    const char* name;
    BridgeProvider provider;
    std::optional<std::string> existing;
    // The text of the compact dump, with keys in sorted order.
    std::string expected;
  };
  // For Claude only the padding of the old object is carried over; "refresh" is dropped. For
  // Antigravity other members stay, such as a null padding, and enabled becomes true even when it
  // was false. Without a stacking choice the value is true if no command was there and false if
  // one was; an existing choice is kept as it stands, even the text "yes".
  const Case cases[] = {
      {"Claude, nothing before", BridgeProvider::claude, std::nullopt, R"({"command":"C","type":"command"})"},
      {"Claude keeps padding only", BridgeProvider::claude,
       R"({"type":"command","command":"mine","padding":2,"refresh":5})",
       R"({"command":"C","padding":2,"type":"command"})"},
      {"Antigravity, nothing before", BridgeProvider::antigravity, std::nullopt,
       R"({"command":"C","enabled":true,"stack_with_default":true,"type":"command"})"},
      {"Antigravity over a command", BridgeProvider::antigravity, R"({"command":"mine","enabled":false})",
       R"({"command":"C","enabled":true,"stack_with_default":false,"type":"command"})"},
      {"Antigravity, object without command", BridgeProvider::antigravity, R"({"padding":null})",
       R"({"command":"C","enabled":true,"padding":null,"stack_with_default":true,"type":"command"})"},
      {"Antigravity keeps its stacking choice", BridgeProvider::antigravity,
       R"({"command":"mine","stack_with_default":"yes"})",
       R"({"command":"C","enabled":true,"stack_with_default":"yes","type":"command"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer means that no status line existed, which is not the same as one whose JSON
    // value is null.
    std::optional<json::Value> existing;
    if (c.existing) existing = *json::parse(*c.existing);
    const json::Value made = CLIStatusLineManager::makeStatusLine(c.provider, existing ? &*existing : nullptr, "C");
    EXPECT_EQ(*json::dump(made), c.expected);
  }
}

TEST_F(CLIStatusLineManagerTest, PreviewShowsTheChangeAndWritesNothing) {
  writeSettings(R"({"model": "opus", "statusLine": {"type": "command", "command": "mine", "padding": 1}})");
  // The raw text is kept so that the later comparison would notice even a change of spacing.
  const std::string before = readFile(settings());
  auto preview = CLIStatusLineManager::preview(BridgeProvider::claude, helper_, stateFile(), std::nullopt, std::nullopt,
                                               std::nullopt, settings());
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->hadExistingStatusLine);
  EXPECT_EQ(preview->existingCommand, "mine");
  // The snippet holds the status line alone, without "model", and is printed with sorted keys and
  // two spaces of indent.
  EXPECT_EQ(
      preview->beforeSnippet,
      "{\n  \"statusLine\": {\n    \"command\": \"mine\",\n    \"padding\": 1,\n    \"type\": \"command\"\n  }\n}");
  const std::string command =
      "'" + helper_.string() + "' --provider claude --state-file '" + stateFile().string() + "'";
  EXPECT_EQ(preview->proposedCommand, command);
  // The command shown by itself must be the one inside the snippet, since both describe the same
  // change.
  EXPECT_EQ(json::parse(preview->afterSnippet)->at("statusLine").at("command"), command);
  EXPECT_EQ(preview->id(), "claude-" + settings().string());
  EXPECT_EQ(readFile(settings()), before);
  EXPECT_FALSE(fs::exists(stateFile()));

  // A status line that is not an object counts as present, without a command.
  writeSettings(R"({"statusLine": "off"})");
  preview = CLIStatusLineManager::preview(BridgeProvider::antigravity, helper_, stateFile(), std::nullopt, std::nullopt,
                                          std::nullopt, settings());
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->hadExistingStatusLine);
  EXPECT_EQ(preview->existingCommand, std::nullopt);
  // The bare value is shown as it is, so hadExistingStatusLine is what tells a caller that
  // something would be replaced.
  EXPECT_EQ(preview->beforeSnippet, "{\n  \"statusLine\": \"off\"\n}");

  fs::remove(settings());
  preview = CLIStatusLineManager::preview(BridgeProvider::claude, helper_, stateFile(), std::nullopt, std::nullopt,
                                          std::nullopt, settings());
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->hadExistingStatusLine);
  // A missing file previews as an empty object and is not created by looking at it.
  EXPECT_EQ(preview->beforeSnippet, "{}");
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(CLIStatusLineManagerTest, ConnectRecordsTheOriginalAndWritesBothFiles) {
  writeSettings(R"({"z": [1, 2.5, "x"], "statusLine": {"type": "command", "command": "mine", "padding": 2}})");
  ::chmod(settings().c_str(), 0644);
  auto backup = connect(BridgeProvider::claude, std::nullopt, Date(1767225600.5));
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->provider, BridgeProvider::claude);
  EXPECT_EQ(backup->settingsPath, settings().string());
  EXPECT_TRUE(backup->hadOriginalStatusLine);
  // The whole original value is stored as JSON text, not just its command, so that padding and
  // values that are not objects can be restored.
  EXPECT_EQ(backup->originalStatusLineJSON, R"({"command":"mine","padding":2,"type":"command"})");
  EXPECT_EQ(backup->originalCommand, "mine");
  EXPECT_EQ(backup->boundAccountKey, "claude-local-1");
  // This equality is the mark of a live connection: later calls compare the two commands to tell
  // the installed line from a person's edit.
  EXPECT_EQ(backup->installedCommand, settingsObject().at("statusLine").at("command"));
  EXPECT_NE(backup->installedCommand.find("--account-key 'claude-local-1'"), std::string::npos);

  auto state = CLIStatusLineManager::loadState(stateFile());
  // The lookup gives a null pointer for a CLI without an entry, so it is checked before use.
  ASSERT_NE(state.integration(BridgeProvider::claude), nullptr);
  EXPECT_EQ(state.integration(BridgeProvider::claude)->originalCommand, "mine");

  const std::string written = readFile(settings());
  EXPECT_EQ(written.back(), '\n');
  EXPECT_NE(written.find("\n  \"statusLine\": {"), std::string::npos) << written;
  // Members that have nothing to do with the status line survive the rewrite, including a fraction
  // and mixed types.
  EXPECT_EQ(settingsObject().at("z"), json::parse(R"([1, 2.5, "x"])").value());
  struct stat st {};
  ASSERT_EQ(::stat(settings().c_str(), &st), 0);
  // The file was 0644 before connecting, so the write narrows the mode to the owner instead of
  // keeping the old one.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(stateFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CLIStatusLineManagerTest, ConnectingTwiceKeepsTheFirstOriginal) {
  writeSettings(R"({"statusLine": {"type": "command", "command": "mine"}})");
  ASSERT_TRUE(connect());
  // At this point the settings already hold the installed command. Recording that as the original
  // would lose "mine" and make a later disconnect restore the installed line.
  auto second = connect(BridgeProvider::claude, std::nullopt, Date(1767300000));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->originalCommand, "mine");
  EXPECT_TRUE(second->hadOriginalStatusLine);
  // The original is kept from the first connection, but the time is that of the latest.
  EXPECT_EQ(second->connectedAt, Date(1767300000));

  // Another CLI's entry is kept beside it.
  ASSERT_TRUE(CLIStatusLineManager::connect(BridgeProvider::antigravity, helper_, stateFile(), std::nullopt,
                                            std::nullopt, std::nullopt, dir_ / "agy.json", kNow));
  EXPECT_EQ(CLIStatusLineManager::loadState(stateFile()).integrations.size(), 2u);
}

TEST_F(CLIStatusLineManagerTest, UnreadableStateFileIsReplacedByTheNewEntry) {
  fs::create_directories(stateFile().parent_path());
  // An unreadable state file is treated as one without entries, so it does not block a new
  // connection.
  writeFile(stateFile(), "{ corrupt");
  writeSettings("{}");
  ASSERT_TRUE(connect());
  auto state = CLIStatusLineManager::loadState(stateFile());
  EXPECT_EQ(state.integrations.size(), 1u);
  // The settings were an empty object, so there is nothing to restore later.
  EXPECT_FALSE(state.integration(BridgeProvider::claude)->hadOriginalStatusLine);
}

TEST_F(CLIStatusLineManagerTest, SettingsWriteFailureLeavesTheBackupThatDisconnectDrops) {
  // The settings folder is a link: the file reads through it, but the atomic writer refuses to
  // write into a linked folder, even for root.
  fs::create_directories(dir_ / "real");
  writeFile(dir_ / "real" / "settings.json", R"({"statusLine": {"type": "command", "command": "mine"}})");
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  const fs::path linkedSettings = dir_ / "linked" / "settings.json";
  auto connected = CLIStatusLineManager::connect(BridgeProvider::claude, helper_, stateFile(), std::nullopt,
                                                 std::nullopt, std::nullopt, linkedSettings, kNow);
  ASSERT_FALSE(connected);
  ASSERT_TRUE(std::holds_alternative<AtomicFileIOError>(connected.error()));
  // The state file lies in an ordinary folder, so only the second of the two writes fails, which
  // is the half-finished state examined below.
  EXPECT_EQ(std::get<AtomicFileIOError>(connected.error()).kind, AtomicFileIOError::Case::symlinkNotAllowed);

  // The backup was written first; it does not count as a connection, and disconnect drops it.
  EXPECT_NE(CLIStatusLineManager::loadState(stateFile()).integration(BridgeProvider::claude), nullptr);
  // The settings still say "mine" while the backup names the installed command, so the two do not
  // match.
  EXPECT_FALSE(CLIStatusLineManager::isConnected(BridgeProvider::claude, linkedSettings, stateFile()));
  auto result = CLIStatusLineManager::disconnect(BridgeProvider::claude, stateFile(), linkedSettings);
  ASSERT_TRUE(result);
  // Because the commands differ, disconnect has no reason to write the settings, and so it
  // succeeds even though a write into this linked folder would be refused.
  EXPECT_EQ(*result, StatusLineDisconnectResult::preservedUserEdit);
  EXPECT_TRUE(CLIStatusLineManager::loadState(stateFile()).integrations.empty());
  EXPECT_EQ(readFile(dir_ / "real" / "settings.json"), R"({"statusLine": {"type": "command", "command": "mine"}})");
}

TEST_F(CLIStatusLineManagerTest, UnreadableSettingsStopConnect) {
  // A file where the settings folder would be: the read fails with ENOTDIR, nothing is written.
  writeFile(dir_ / "blocked", "");
  auto connected = CLIStatusLineManager::connect(BridgeProvider::claude, helper_, stateFile(), std::nullopt,
                                                 std::nullopt, std::nullopt, dir_ / "blocked" / "settings.json", kNow);
  ASSERT_FALSE(connected);
  ASSERT_TRUE(std::holds_alternative<AtomicFileIOError>(connected.error()));
  // The system's error code is passed on. ENOTDIR must not be taken for a missing file, which
  // would count as empty settings and let connect carry on.
  EXPECT_EQ(std::get<AtomicFileIOError>(connected.error()).posixError, ENOTDIR);
  EXPECT_FALSE(fs::exists(stateFile()));
}

// The steps share one settings file and one state file and run in order, so each starts from what
// the step before left behind.
TEST_F(CLIStatusLineManagerTest, DisconnectOutcomes) {
  // Not connected.
  auto result = CLIStatusLineManager::disconnect(BridgeProvider::claude, stateFile(), settings());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, StatusLineDisconnectResult::notConnected);
  // Disconnecting without a connection does not create a state file.
  EXPECT_FALSE(fs::exists(stateFile()));

  // A person's later edit is left alone.
  writeSettings(R"({"statusLine": {"type": "command", "command": "mine"}})");
  ASSERT_TRUE(connect());
  json::Value edited = settingsObject();
  // Changes the command but leaves the rest of the installed object, so the command alone decides
  // that this is an edit.
  edited["statusLine"]["command"] = "my new command";
  writeSettings(edited.dump());
  EXPECT_FALSE(CLIStatusLineManager::isConnected(BridgeProvider::claude, settings(), stateFile()));
  result = CLIStatusLineManager::disconnect(BridgeProvider::claude, stateFile(), settings());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, StatusLineDisconnectResult::preservedUserEdit);
  // The edited text was written in compact form, so even a rewrite with equal values but other
  // spacing would fail here.
  EXPECT_EQ(readFile(settings()), edited.dump());
  // The entry is dropped although the settings were left alone; otherwise the backup would outlive
  // the connection it describes.
  EXPECT_EQ(CLIStatusLineManager::loadState(stateFile()).integration(BridgeProvider::claude), nullptr);

  // The settings file is gone.
  ASSERT_TRUE(connect());
  // With the file gone, the recorded original is not used to create a new one; the outcome is
  // reported as a plain removal.
  fs::remove(settings());
  result = CLIStatusLineManager::disconnect(BridgeProvider::claude, stateFile(), settings());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, StatusLineDisconnectResult::removedInstalled);
  EXPECT_FALSE(fs::exists(settings()));

  // A status line that was a bare value comes back as that value.
  writeSettings(R"({"statusLine": null, "other": 1})");
  ASSERT_TRUE(connect());
  result = CLIStatusLineManager::disconnect(BridgeProvider::claude, stateFile(), settings());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, StatusLineDisconnectResult::restoredOriginal);
  EXPECT_EQ(settingsObject(), json::parse(R"({"statusLine": null, "other": 1})").value());

  // Unparsable settings: nothing changes and the backup stays.
  ASSERT_TRUE(connect());
  writeSettings("{ not json");
  EXPECT_FALSE(CLIStatusLineManager::disconnect(BridgeProvider::claude, stateFile(), settings()));
  // Keeping the backup means that the original can still be restored once the settings can be read
  // again.
  EXPECT_NE(CLIStatusLineManager::loadState(stateFile()).integration(BridgeProvider::claude), nullptr);
}

TEST_F(CLIStatusLineManagerTest, IsConnectedChecksTheHelper) {
  writeSettings("{}");
  EXPECT_FALSE(CLIStatusLineManager::isConnected(BridgeProvider::claude, settings(), stateFile()));
  ASSERT_TRUE(connect());
  EXPECT_TRUE(CLIStatusLineManager::isConnected(BridgeProvider::claude, settings(), stateFile()));
  // The entry belongs to one provider, so the other is not connected even with the same settings
  // path.
  EXPECT_FALSE(CLIStatusLineManager::isConnected(BridgeProvider::antigravity, settings(), stateFile()));
  // From here on the settings and the backup still match; only the helper changes, first losing
  // its execute bit and then disappearing.
  fs::permissions(helper_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(CLIStatusLineManager::isConnected(BridgeProvider::claude, settings(), stateFile()));
  fs::remove(helper_);
  EXPECT_FALSE(CLIStatusLineManager::isConnected(BridgeProvider::claude, settings(), stateFile()));
}

TEST(CLIStatusLineApplicationsTest, InstallLocations) {
  const auto folders = CLIStatusLineManager::applicationsDirectories("/home/p");
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[2], Path("/home/p/.local/bin"));
  EXPECT_EQ(folders[3], Path("/opt"));
  // The first two folders are checked only by being absolute and by their endings, because their
  // leading part is not fixed, unlike the last two.
  EXPECT_TRUE(folders[0].is_absolute());
  EXPECT_TRUE(endsWith(folders[0].string(), "/bin"));
  EXPECT_TRUE(endsWith(folders[1].string(), "/libexec"));

  struct Case {
    const char* name;
    std::string path;
    bool inside;
  };
  // One entry ends in a slash and the other contains a "." part, so both have to be normalised
  // before they are compared.
  const std::vector<Path> list = {"/opt/", "/home/p/./.local/bin"};
  // Whole path parts must match: "/optional" begins with the letters of "/opt" but is a different
  // folder. The folder itself does not count as being inside.
  const Case cases[] = {{"below /opt", "/opt/brelt/Tessgate", true},
                        {"standardised folder", "/home/p/.local/bin/Tessgate", true},
                        {"the folder itself is not inside", "/opt", false},
                        {"a sibling with the same prefix", "/optional/Tessgate", false},
                        {"elsewhere", "/home/p/build/Tessgate", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CLIStatusLineManager::isInsideApplicationsDirectory(c.path, list), c.inside);
  }
  // With no folders to compare against, nothing is inside.
  EXPECT_FALSE(CLIStatusLineManager::isInsideApplicationsDirectory("/opt/x", {}));
}

TEST_F(CLIStatusLineManagerTest, RepairFollowsTheHelperOnlyWhenItMoved) {
  const fs::path applications = dir_ / "apps";
  const fs::path installed = applications / "old" / "Tessgate";
  const fs::path current = applications / "new" / "Tessgate";
  for (const auto& helper : {installed, current}) {
    fs::create_directories(helper.parent_path());
    writeFile(helper, "#!/bin/sh\n");
    fs::permissions(helper, fs::perms::owner_all);
  }
  writeSettings(R"({"statusLine": {"type": "command", "command": "mine"}, "keep": true})");
  // The installed command now names the old helper, which is the path that the repairs below
  // compare with.
  ASSERT_TRUE(connect(BridgeProvider::claude, installed));
  // Takes no account key, so a repaired command can only get it from the backup. Success with
  // false means that nothing needed doing, which is why each check looks at both the result and
  // its value.
  const auto repair = [&](const fs::path& helper) {
    return CLIStatusLineManager::repairIfHelperMoved(BridgeProvider::claude, helper, stateFile(),
                                                     dir_ / "support" / "inbox", dir_ / "support" / "bridge-state",
                                                     settings(), {applications}, Date(1767300000));
  };

  // Same helper: nothing to do. Both in the applications folder and the old one still there: nothing.
  auto repaired = repair(installed);
  ASSERT_TRUE(repaired);
  EXPECT_FALSE(*repaired);
  // A second working copy inside the applications folder is no reason to switch away from the
  // first.
  repaired = repair(current);
  ASSERT_TRUE(repaired);
  EXPECT_FALSE(*repaired);

  // The old helper is gone: both files are rewritten, the original and the account key kept.
  fs::remove(installed);
  const std::string before = readFile(stateFile());
  repaired = repair(current);
  ASSERT_TRUE(repaired);
  EXPECT_TRUE(*repaired);
  const CLIIntegrationStateFile state = CLIStatusLineManager::loadState(stateFile());
  const CLIIntegrationBackup* backup = state.integration(BridgeProvider::claude);
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(backup->originalCommand, "mine");
  EXPECT_EQ(backup->boundAccountKey, "claude-local-1");
  // A repair counts as a fresh connection in time, while the original command stays that of the
  // first.
  EXPECT_EQ(backup->connectedAt, Date(1767300000));
  EXPECT_EQ(CLIStatusLineManager::parseQuotedExecutable(backup->installedCommand)->first, current.string());
  // Both files must end with the same command, or the next check would take the repaired line for
  // a person's edit.
  EXPECT_EQ(settingsObject().at("statusLine").at("command"), backup->installedCommand);
  EXPECT_EQ(settingsObject().at("keep"), true);
  EXPECT_TRUE(CLIStatusLineManager::isConnected(BridgeProvider::claude, settings(), stateFile()));

  // Moved into an install location from elsewhere, the old one still there.
  const fs::path elsewhere = dir_ / "build" / "Tessgate";
  fs::create_directories(elsewhere.parent_path());
  // The copy takes the permissions along, so the old helper still works in this step. What
  // triggers the repair is the move from outside the applications folder to inside it.
  fs::copy_file(current, elsewhere);
  ASSERT_TRUE(connect(BridgeProvider::claude, elsewhere));
  repaired = repair(current);
  ASSERT_TRUE(repaired);
  EXPECT_TRUE(*repaired);

  // A person's own command is never repaired.
  json::Value edited = settingsObject();
  // The text has the shape of an installed command and names a helper that does not exist, but it
  // differs from the one in the backup, and that settles it.
  edited["statusLine"]["command"] = "'/gone/Tessgate' --provider claude";
  writeSettings(edited.dump());
  repaired = repair(elsewhere);
  ASSERT_TRUE(repaired);
  EXPECT_FALSE(*repaired);
  EXPECT_EQ(readFile(settings()), edited.dump());

  // No settings file: nothing.
  fs::remove(settings());
  repaired = repair(elsewhere);
  // A missing settings file is a success with nothing done, and not an error.
  ASSERT_TRUE(repaired);
  EXPECT_FALSE(*repaired);
}

}  // namespace
}  // namespace cli_status_line_manager_test
}  // namespace brelt
