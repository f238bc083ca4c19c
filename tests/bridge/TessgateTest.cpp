#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>

#include "TessgateFixture.h"
#include "base/AccountHasher.h"
#include "base/AtomicFileIO.h"
#include "base/InboxLimits.h"
#include "base/StatusLinePayloads.h"
#include "base/Text.h"

namespace brelt::testing {
namespace tessgate_test {
namespace {

namespace fs = std::filesystem;

using TessgateTest = TessgateFixture;

// ---- paths and options ----

TEST_F(TessgateTest, RefusedPathEndsWithStatusOneBeforeReadingInput) {
  TempDir elsewhere;
  fs::create_directories(appSupport());
  fs::create_symlink(appSupport() / "cli-integrations.json", elsewhere / "link.json");
  const std::string defaultState = stateFile().string();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"state file in the temporary folder", {"--state-file", (elsewhere / "cli-integrations.json").string()}},
      {"inbox elsewhere", {"--state-file", defaultState, "--inbox", (elsewhere / "inbox").string()}},
      {"bridge state elsewhere", {"--bridge-state-dir", (home() / "bridge-state").string()}},
      {"relative state file", {"--state-file", "cli-integrations.json"}},
      {"symbolic link to the default", {"--state-file", (elsewhere / "link.json").string()}},
      {"empty inbox value", {"--inbox", ""}},
  };
  const std::string document = claudeDocument(42);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = elsewhere / "input.json";
    writeFile(input, document);
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::string> arguments = {"--provider", "claude"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ChildRunOptions options;
    options.inputFd = fd;
    const auto run = runChild(kTessgatePath, arguments, "", options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "standard input was read";
    ::close(fd);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");
    EXPECT_FALSE(fs::exists(inbox()));
    EXPECT_FALSE(fs::exists(bridgeState()));
  }
}

TEST_F(TessgateTest, FindsBreltsFoldersWhenTheCLIRunsWithAnotherDataHome) {
  // Brelt ran with this home's XDG_DATA_HOME and wrote its state file's path into the command; the
  // terminal that runs the CLI has another one, or none.
  recordOriginalCommand(BridgeProvider::claude, "printf orig");
  for (const char* dataHome : {"XDG_DATA_HOME=/nonexistent/elsewhere", "XDG_DATA_HOME="}) {
    SCOPED_TRACE(dataHome);
    ChildRunOptions options;
    options.environment = {dataHome};
    const auto run = runTessgate(BridgeProvider::claude, claudeDocument(std::string(dataHome).size() % 50), options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "orig");
  }
  EXPECT_EQ(inboxFiles().size(), 2u);

  // A folder that is not Brelt's own stays refused whatever the environment: a folder of another
  // name and one that others may write.
  TempDir elsewhere;
  fs::create_directories(elsewhere / "Other");
  fs::create_directories(elsewhere / "shared" / "Brelt");
  fs::permissions(elsewhere / "shared" / "Brelt", fs::perms::owner_all | fs::perms::group_all);
  for (const fs::path& folder : {elsewhere / "Other", elsewhere / "shared" / "Brelt"}) {
    SCOPED_TRACE(folder.string());
    const auto run =
        runChild(kTessgatePath, {"--provider", "claude", "--state-file", (folder / "cli-integrations.json").string()},
                 claudeDocument(7));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
  }
  EXPECT_EQ(inboxFiles().size(), 2u);
}

TEST_F(TessgateTest, TheStateFilesFolderCountsOnlyAsARealPrivateFolderOfTheUser) {
  // The CLI runs with another data home, so only the folder of the given state file can be Brelt's.
  recordOriginalCommand(BridgeProvider::claude, "printf orig");
  TempDir elsewhere;
  fs::create_directory_symlink(home(), elsewhere / "home-link");
  fs::create_directories(elsewhere / "links");
  fs::create_directory_symlink(appSupport(), elsewhere / "links" / "Brelt");
  const fs::path viaParentLink = elsewhere / "home-link" / fs::relative(stateFile(), home());
  const auto permissions = [this](fs::perms added) {
    return [this, added] { fs::permissions(appSupport(), fs::perms::owner_all | added); };
  };
  struct Case {
    const char* name;
    fs::path stateFile;
    std::function<void()> prepare;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"the folder itself", stateFile(), [] {}, true},
      {"reached through a link in a parent", viaParentLink, [] {}, true},
      {"a link in place of the folder", elsewhere / "links" / "Brelt" / "cli-integrations.json", [] {}, false},
      {"a folder the group may write", stateFile(), permissions(fs::perms::group_write), false},
      {"a folder others may write", stateFile(), permissions(fs::perms::others_write), false},
      {"a folder of another user", stateFile(),
       [this] {
         // Only root can give a folder away; as anyone else the folder stays the user's own.
         if (::getuid() == 0) {
           ASSERT_EQ(::chown(appSupport().c_str(), 65534, 65534), 0);
         }
       },
       ::getuid() != 0},
  };
  int document = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const std::size_t before = inboxFiles().size();
    ChildRunOptions options;
    options.environment = {"XDG_DATA_HOME=/nonexistent/elsewhere"};
    const auto run = runChild(kTessgatePath, {"--provider", "claude", "--state-file", c.stateFile.string()},
                              claudeDocument(++document), options);
    (void)::chown(appSupport().c_str(), ::getuid(), ::getgid());
    fs::permissions(appSupport(), fs::perms::owner_all);
    EXPECT_EQ(run.exitStatus, c.accepted ? 0 : 1);
    EXPECT_EQ(run.standardOutput, c.accepted ? "orig" : "");
    EXPECT_EQ(inboxFiles().size(), before + (c.accepted ? 1 : 0));
  }
}

TEST_F(TessgateTest, AnInputThatStaysOpenIsReadForABoundedTime) {
  // The CLI wrote its document and keeps the pipe open: Tessgate goes on after its read deadline,
  // with what came, and the person's command still runs.
  recordOriginalCommand(BridgeProvider::claude, "cat >/dev/null; printf ran");
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  const std::string document = claudeDocument(42);
  ASSERT_EQ(::write(pipe[1], document.data(), document.size()), static_cast<ssize_t>(document.size()));
  ChildRunOptions options;
  options.inputFd = pipe[0];
  const auto start = std::chrono::steady_clock::now();
  const auto run = runTessgate(BridgeProvider::claude, "", options);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, "ran");
  EXPECT_EQ(inboxFiles().size(), 1u);
  // The read deadline (2 s) plus the command's, not the writer's whim.
  EXPECT_LT(took, 15.0);
}

TEST_F(TessgateTest, OptionsAreReadLeftToRight) {
  recordOriginalCommand(BridgeProvider::claude, "printf ran");
  const std::string state = stateFile().string();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool writesAndRuns;
  };
  const Case cases[] = {
      {"a later invalid provider replaces a valid one",
       {"--provider", "claude", "--provider", "other", "--state-file", state},
       false},
      {"the account key swallows the next option",
       {"--state-file", state, "--account-key", "--provider", "claude"},
       false},
      {"an inbox without value is ignored", {"--provider", "claude", "--state-file", state, "--inbox"}, true},
      {"unknown arguments are skipped", {"-v", "--provider", "claude", "extra", "--state-file", state}, true},
      {"provider names are case-sensitive", {"--provider", "Claude", "--state-file", state}, false},
  };
  double used = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = inboxFiles().size();
    const auto run = runChild(kTessgatePath, c.arguments, claudeDocument(used++));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, c.writesAndRuns ? "ran" : "");
    EXPECT_EQ(inboxFiles().size(), before + (c.writesAndRuns ? 1 : 0));
  }
}

// ---- the envelope ----

TEST_F(TessgateTest, WritesOneEnvelopePerChangeAndRemembersItsKey) {
  const auto first = runTessgate(BridgeProvider::claude, claudeDocument(42));
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_EQ(first.standardOutput, "");
  EXPECT_EQ(first.standardError, "");
  ASSERT_EQ(inboxFiles().size(), 1u);

  const fs::path file = inboxFiles().front();
  const std::string name = file.filename().string();
  const std::string milliseconds = name.substr(0, name.find('-'));
  const std::string uuid = name.substr(milliseconds.size() + 1, 36);
  EXPECT_EQ(name.size(), milliseconds.size() + 1 + 36 + 5);
  EXPECT_TRUE(isUUIDString(uuid));
  EXPECT_EQ(uuid, asciiLowercased(uuid));
  EXPECT_EQ((fs::status(file).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ((fs::status(inbox()).permissions() & fs::perms::all), fs::perms::owner_all);

  const auto envelopes = inboxEnvelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  const BridgeInboxEnvelope& envelope = envelopes.front();
  EXPECT_EQ(envelope.provider, BridgeProvider::claude);
  // The file keeps whole seconds; the name keeps milliseconds.
  EXPECT_NEAR(envelope.observedAt.secondsSince1970, std::stod(milliseconds) / 1000, 1.0);
  ASSERT_EQ(envelope.items.size(), 2u);
  EXPECT_EQ(envelope.items[0].windowKey, "five_hour");
  EXPECT_EQ(envelope.items[0].remaining->value, 58);
  EXPECT_EQ(readFile(bridgeState() / "last-claude.digest"), StatusLinePayloads::dedupKey(envelope));

  // The same limits again: nothing new. Changed limits: a second file.
  EXPECT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(42)).exitStatus, 0);
  EXPECT_EQ(inboxFiles().size(), 1u);
  EXPECT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(43)).exitStatus, 0);
  EXPECT_EQ(inboxFiles().size(), 2u);

  // A lost digest only means the same content is delivered once more.
  fs::remove(bridgeState() / "last-claude.digest");
  EXPECT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(43)).exitStatus, 0);
  EXPECT_EQ(inboxFiles().size(), 3u);
}

// Brelt makes an Antigravity account's sync fingerprint again, under another sync key, from the
// address Tessgate keeps beside the keys: in that one private file, never in the inbox or the
// bridge's own state.
TEST_F(TessgateTest, KeepsTheAntigravityAccountsAddressPrivatelyAndOnlyThere) {
  const auto withAddress = [](double remaining, const std::string& address) {
    std::string document = antigravityDocument(remaining);
    document.insert(document.find('{') + 1, "\"email\": \" " + address + " \",");
    return document;
  };
  const fs::path kept = appSupport() / ".antigravity-account";
  ASSERT_EQ(runTessgate(BridgeProvider::antigravity, withAddress(0.25, "Person@Example.com")).exitStatus, 0);
  EXPECT_EQ(readFile(kept), "Person@Example.com");
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto envelopes = inboxEnvelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes.front().accountFingerprint,
            AccountHasher::fingerprint("google", "person@example.com", appSupport()));
  for (const auto& entry : fs::recursive_directory_iterator(appSupport())) {
    if (!entry.is_regular_file() || entry.path() == kept) continue;
    EXPECT_EQ(lowercased(readFile(entry.path())).find("example.com"), std::string::npos) << entry.path();
  }

  struct Step {
    const char* name;
    std::string document;
    bool keepRemoved;
    std::string expected;
  };
  const Step steps[] = {
      {"a repeated reading keeps a lost address again", withAddress(0.25, "Person@Example.com"), true,
       "Person@Example.com"},
      {"another account replaces it", withAddress(0.3, "other@example.com"), false, "other@example.com"},
      {"a reading without an address leaves it", antigravityDocument(0.35), false, "other@example.com"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.keepRemoved) fs::remove(kept);
    ASSERT_EQ(runTessgate(BridgeProvider::antigravity, step.document).exitStatus, 0);
    EXPECT_EQ(readFile(kept), step.expected);
  }
}

TEST_F(TessgateTest, ALargeReadingIsWrittenInFilesTheInboxReads) {
  // A thousand quota keys with long names: more than one inbox file can hold.
  std::string document = R"({"email": "person@example.com", "plan_tier": "Pro", "quota": {)";
  for (int i = 0; i < 1000; ++i) {
    if (i > 0) document += ",";
    document += R"(")" + std::to_string(1000 + i) + "-" + std::string(700, 'm') + R"(": {"remaining_fraction": 0.5})";
  }
  // And one whose name alone is larger than any inbox file.
  document += R"(,"0-)" + std::string(BridgeInboxEnvelope::kMaxFileBytes, 'h') + R"(": {"remaining_fraction": 0.25}}})";
  ASSERT_EQ(runTessgate(BridgeProvider::antigravity, document).exitStatus, 0);

  const auto files = inboxFiles();
  std::set<std::string> buckets;
  std::set<std::string> eventIds;
  std::vector<BridgeInboxEnvelope> envelopes;
  for (const auto& file : files) {
    // Read as the inbox reads it.
    auto read = AtomicFileIO::readVersionedJSON<BridgeInboxEnvelope>(file, BridgeInboxEnvelope::kSchemaVersion,
                                                                     BridgeInboxEnvelope::kMaxFileBytes, false);
    ASSERT_EQ(read.kind, VersionedReadResult<BridgeInboxEnvelope>::Case::success) << file;
    for (const auto& item : read.value->items) EXPECT_TRUE(buckets.insert(item.bucketId).second) << item.bucketId;
    eventIds.insert(read.value->eventId);
    envelopes.push_back(*read.value);
  }
  EXPECT_EQ(buckets.size(), 1000u);
  EXPECT_GT(files.size(), 1u);
  EXPECT_EQ(eventIds.size(), files.size());
  for (const auto& envelope : envelopes) {
    EXPECT_EQ(envelope.observedAt, envelopes.front().observedAt);
    EXPECT_EQ(envelope.accountFingerprint, envelopes.front().accountFingerprint);
    EXPECT_EQ(envelope.planLabel, "Pro");
  }
  EXPECT_TRUE(envelopes.front().accountFingerprint);

  // The same reading again is already delivered.
  ASSERT_EQ(runTessgate(BridgeProvider::antigravity, document).exitStatus, 0);
  EXPECT_EQ(inboxFiles().size(), files.size());
}

TEST_F(TessgateTest, FailedWriteIsSilentAndTheCommandStillDecides) {
  recordOriginalCommand(BridgeProvider::claude, "printf ran; exit 5");
  writeFile(inbox(), "a file where the inbox folder belongs");
  const auto run = runTessgate(BridgeProvider::claude, claudeDocument(42));
  EXPECT_EQ(run.exitStatus, 5);
  EXPECT_EQ(run.standardOutput, "ran");
  EXPECT_EQ(run.standardError, "");
  // No digest without its envelope: the next run tries again.
  EXPECT_FALSE(fs::exists(bridgeState() / "last-claude.digest"));
}

TEST_F(TessgateTest, NothingIsWrittenThroughALinkInPlaceOfBreltsFolder) {
  recordOriginalCommand(BridgeProvider::claude, "printf ran; exit 5");
  const fs::path elsewhere = home() / "elsewhere";
  fs::rename(appSupport(), elsewhere);
  fs::create_directory_symlink(elsewhere, appSupport());

  const auto claude = runTessgate(BridgeProvider::claude, claudeDocument(42));
  EXPECT_EQ(claude.exitStatus, 5);
  EXPECT_EQ(claude.standardOutput, "ran");
  std::string withAddress = antigravityDocument(0.25);
  withAddress.insert(withAddress.find('{') + 1, R"("email": "person@example.com",)");
  (void)runTessgate(BridgeProvider::antigravity, withAddress);
  // No envelope, no bridge state, no key file: only the record that was there before.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"cli-integrations.json"});
}

TEST_F(TessgateTest, DigestsAreKeptPerProvider) {
  ASSERT_EQ(runTessgate(BridgeProvider::antigravity, antigravityDocument(0.25)).exitStatus, 0);
  ASSERT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(42)).exitStatus, 0);
  ASSERT_EQ(runTessgate(BridgeProvider::antigravity, antigravityDocument(0.25)).exitStatus, 0);
  EXPECT_EQ(inboxFiles().size(), 2u);
  EXPECT_TRUE(fs::exists(bridgeState() / "last-antigravity.digest"));
  EXPECT_TRUE(fs::exists(bridgeState() / "last-claude.digest"));
}

TEST_F(TessgateTest, ConfigurationFolderAndAccountKeyReachTheEnvelope) {
  ChildRunOptions fromEnvironment;
  fromEnvironment.environment = {"CLAUDE_CONFIG_DIR=  /work/claude-conf \n"};
  ASSERT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(1), fromEnvironment).exitStatus, 0);
  const auto fromOption =
      runChild(kTessgatePath, {"--provider", "claude", "--config-dir", "/other", "--account-key", " key-1 "},
               claudeDocument(2), fromEnvironment);
  ASSERT_EQ(fromOption.exitStatus, 0);

  const auto envelopes = inboxEnvelopes();
  ASSERT_EQ(envelopes.size(), 2u);
  EXPECT_EQ(envelopes[0].configDirHash, AccountHasher::contentDigest("/work/claude-conf"));
  EXPECT_EQ(envelopes[0].accountKey, std::nullopt);
  EXPECT_EQ(envelopes[1].configDirHash, AccountHasher::contentDigest("/other"));
  EXPECT_EQ(envelopes[1].accountKey, " key-1 ");
}

TEST_F(TessgateTest, TextsBeyondASCIIFollowTheSameRulesAsBrelt) {
  // Tessgate loads ICU only for such texts; the fingerprint must still equal Brelt's.
  const std::string document = R"({
    "email": " \u00c9MILE@Example.com ",
    "quota": {"cr\u00e9dits": {"remaining_amount": 5, "window": "W\u00d6CHENTLICH WEEKLY"}}
  })";
  ASSERT_EQ(runTessgate(BridgeProvider::antigravity, document).exitStatus, 0);
  const auto envelopes = inboxEnvelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes[0].accountFingerprint,
            AccountHasher::fingerprint("google", "\xC3\xA9mile@example.com", appSupport()));
  ASSERT_EQ(envelopes[0].items.size(), 1u);
  EXPECT_EQ(envelopes[0].items[0].windowKey, "seven_day");
}

TEST_F(TessgateTest, SessionOfAnotherAccountWritesNothingButStillRunsTheCommand) {
  recordOriginalCommand(BridgeProvider::claude, "printf ran");
  auto signIn = [&](const std::string& email) {
    writeFile(home() / ".claude.json", R"({"numStartups": 3, "oauthAccount": {"emailAddress": ")" + email + R"("}})");
    fs::permissions(home() / ".claude.json", fs::perms::owner_read | fs::perms::owner_write);
  };
  signIn("first@example.com");
  ASSERT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(10, "session-a")).standardOutput, "ran");
  ASSERT_EQ(inboxEnvelopes().size(), 1u);
  const auto fingerprint = inboxEnvelopes().front().accountFingerprint;
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(fingerprint, AccountHasher::fingerprint("anthropic", "first@example.com", appSupport()));

  signIn("second@example.com");
  const auto conflicting = runTessgate(BridgeProvider::claude, claudeDocument(11, "session-a"));
  EXPECT_EQ(conflicting.standardOutput, "ran");
  EXPECT_EQ(conflicting.exitStatus, 0);
  EXPECT_EQ(inboxFiles().size(), 1u);

  // A new session of the second account is its own.
  EXPECT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(11, "session-b")).exitStatus, 0);
  EXPECT_EQ(inboxFiles().size(), 2u);
}

TEST_F(TessgateTest, SessionIsBoundOnItsFirstUpdateBeforeItHasLimits) {
  auto signIn = [&](const std::string& email) {
    writeFile(home() / ".claude.json", R"({"oauthAccount": {"emailAddress": ")" + email + R"("}})");
    fs::permissions(home() / ".claude.json", fs::perms::owner_read | fs::perms::owner_write);
  };
  // Claude Code's first updates of a session come before the first answer: no limits yet.
  std::string withoutLimits = claudeDocument(10, "session-a");
  withoutLimits.erase(withoutLimits.find(",\n  \"rate_limits\""));
  withoutLimits += "\n}";
  signIn("first@example.com");
  ASSERT_EQ(runTessgate(BridgeProvider::claude, withoutLimits).exitStatus, 0);
  EXPECT_TRUE(inboxFiles().empty());

  // Another terminal signs in to another account; the session's first limits are not its.
  signIn("second@example.com");
  ASSERT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(10, "session-a")).exitStatus, 0);
  EXPECT_TRUE(inboxFiles().empty());

  signIn("first@example.com");
  ASSERT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(10, "session-a")).exitStatus, 0);
  const auto envelopes = inboxEnvelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes[0].accountFingerprint,
            AccountHasher::fingerprint("anthropic", "first@example.com", appSupport()));
}

// The bridge removes no envelope, however many wait and whatever the times say: a file's time
// proves nothing of what Brelt saved (a clock stepped either way, a run paused between its write and
// its rename, the marker an earlier Brelt kept in the inbox set ahead of the clock).
TEST_F(TessgateTest, TheBridgeRemovesNoEnvelopeWhateverTheTimes) {
  struct Case {
    const char* name;
    /// The old envelopes' time and the former marker's, from now; no marker when absent.
    double writtenAfter;
    std::optional<double> markedAfter;
  };
  const Case cases[] = {
      {"written two hours ago, marked an hour after", -7200, -3600},
      {"written now, marked five minutes ahead of the clock", 0, 300},
      {"written five minutes ahead of the clock, marked now", 300, 0},
      {"written two hours ago, no mark", -7200, std::nullopt},
  };
  const auto fromNow = [](double seconds) {
    return fs::file_time_type::clock::now() +
           std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(seconds));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(inbox());
    fs::remove_all(bridgeState());  // the same reading each time: no digest that says it was sent
    fs::create_directories(inbox());
    std::vector<std::string> names;
    for (int i = 0; i < 230; ++i) {
      names.push_back(std::to_string(1600000000000LL + i * 1000) + "-00000000-0000-4000-8000-" +
                      std::string(12 - std::to_string(i).size(), '0') + std::to_string(i) + ".json");
      writeFile(inbox() / names.back(), "{}");
      fs::last_write_time(inbox() / names.back(), fromNow(c.writtenAfter));
    }
    writeFile(inbox() / ".tmp-0000-partial.json", "{");
    writeFile(inbox() / "notes.txt", "kept");
    fs::create_directory(inbox() / "1000000000000-folder.json");
    if (c.markedAfter) {
      const fs::path marker = inbox() / std::string(InboxLimits::kFormerStateWrittenMarkerName);
      writeFile(marker, "");
      fs::last_write_time(marker, fromNow(*c.markedAfter));
    }

    ASSERT_EQ(runTessgate(BridgeProvider::claude, claudeDocument(42)).exitStatus, 0);

    std::vector<std::string> remaining;
    for (const auto& file : inboxFiles()) {
      if (file.extension() == ".json" && !fs::is_directory(file)) remaining.push_back(file.filename().string());
    }
    ASSERT_EQ(remaining.size(), 231u) << "an envelope Brelt may not have saved was removed";
    EXPECT_TRUE(std::equal(names.begin(), names.end(), remaining.begin()));
    EXPECT_TRUE(fs::exists(inbox() / ".tmp-0000-partial.json"));
    EXPECT_TRUE(fs::exists(inbox() / "notes.txt"));
    EXPECT_TRUE(fs::is_directory(inbox() / "1000000000000-folder.json"));
  }
}

// An inbox full of readings that Brelt has not saved refuses the new one and says so; the same
// reading is kept by the first update that finds room.
TEST_F(TessgateTest, AFullInboxRefusesTheReadingAndSaysSo) {
  fs::create_directories(inbox());
  // Written with plain system calls: a stream for each of the ten thousand files took most of the
  // test's time on a busy machine.
  const std::string folder = inbox().string() + "/";
  for (std::size_t i = 0; i < InboxLimits::kFileBound; ++i) {
    const std::string file = folder + std::to_string(1600000000000LL + static_cast<long long>(i)) + "-full.json";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(::write(fd, "{}", 2), 2);
    ::close(fd);
  }
  const auto refused = runTessgate(BridgeProvider::claude, claudeDocument(42));
  ASSERT_EQ(refused.exitStatus, 0);
  EXPECT_NE(refused.standardError.find("was not kept"), std::string::npos) << refused.standardError;
  EXPECT_NE(refused.standardError.find(inbox().string()), std::string::npos) << refused.standardError;
  EXPECT_EQ(inboxFiles().size(), InboxLimits::kFileBound) << "an unsaved reading was pruned";

  // Brelt took one in: the same reading now finds room.
  fs::remove(inbox() / "1600000000000-full.json");
  const auto kept = runTessgate(BridgeProvider::claude, claudeDocument(42));
  EXPECT_EQ(kept.standardError, "");
  EXPECT_EQ(inboxFiles().size(), InboxLimits::kFileBound);
  EXPECT_FALSE(fs::exists(inbox() / "1600000000000-full.json"));
}

// ---- the original command ----

TEST_F(TessgateTest, OriginalCommandRunsWithTheSameInputAndDecidesTheStatus) {
  struct Case {
    const char* name;
    std::string command;
    int status;
    std::string output;
    std::string error;
  };
  const std::string document = claudeDocument(42);
  const Case cases[] = {
      {"its exit status passes through", "printf orig; exit 3", 3, "orig", ""},
      {"it reads the same input", "cat", 0, document, ""},
      {"standard error reaches the CLI", "printf err >&2; printf out", 0, "out", "err"},
      {"leading and trailing blanks are trimmed", "  \n printf trimmed \n", 0, "trimmed", ""},
      {"a signal reads as 128 plus its number", "kill -TERM $$", 128 + SIGTERM, "", ""},
      {"SIGPIPE has its default action again", "kill -PIPE $$; printf survived", 128 + SIGPIPE, "", ""},
      {"a reader that stops early", "head -c 5", 0, document.substr(0, 5), ""},
      {"a command that never reads its input", "printf quick", 0, "quick", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recordOriginalCommand(BridgeProvider::claude, c.command);
    const auto run = runTessgate(BridgeProvider::claude, document);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.standardOutput, c.output);
    EXPECT_EQ(run.standardError, c.error);
  }
}

TEST_F(TessgateTest, CommandGetsTheSanitisedEnvironmentAndNoExtraDescriptors) {
  recordOriginalCommand(
      BridgeProvider::antigravity,
      R"(printf '%s|%s|%s|' "${BASH_ENV-unset}" "${LD_BRELT_TEST-unset}" "$BRELT_KEPT"; ls /proc/self/fd | wc -l)");
  ChildRunOptions options;
  options.environment = {"BASH_ENV=/nonexistent/env.sh", "LD_BRELT_TEST=1", "BRELT_KEPT=kept"};
  const auto run = runTessgate(BridgeProvider::antigravity, antigravityDocument(0.5), options);
  EXPECT_EQ(run.exitStatus, 0);
  // ls sees 0, 1, 2 and its own directory descriptor.
  EXPECT_EQ(run.standardOutput, "unset|unset|kept|4\n");
}

TEST_F(TessgateTest, CommandThatWouldStartTessgateAgainIsNotRun) {
  const std::string marker = (home() / "ran").string();
  struct Case {
    const char* name;
    std::string command;
    std::optional<std::string> argumentZero;
  };
  const Case cases[] = {
      {"names Tessgate", "touch " + marker + "; /usr/local/bin/Tessgate --provider claude", std::nullopt},
      {"names the invocation path", "touch " + marker + "; /opt/brelt/status-helper", "/opt/brelt/status-helper"},
      {"blank", " \n\t ", std::nullopt},
      {"longer than 4096 bytes", "touch " + marker + "; : " + std::string(4096, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recordOriginalCommand(BridgeProvider::claude, c.command);
    ChildRunOptions options;
    options.argumentZero = c.argumentZero;
    const auto run = runTessgate(BridgeProvider::claude, claudeDocument(42), options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST_F(TessgateTest, NothingRunsWithoutATrustedRecord) {
  const std::string marker = (home() / "ran").string();
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  auto record = [&] { recordOriginalCommand(BridgeProvider::claude, "touch " + marker); };
  const Case cases[] = {
      {"no state file", [] {}},
      {"no original command", [&] { recordOriginalCommand(BridgeProvider::claude, std::nullopt); }},
      {"only another provider's record",
       [&] { recordOriginalCommand(BridgeProvider::antigravity, "touch " + marker); }},
      {"group-writable state file",
       [&] {
         record();
         fs::permissions(stateFile(), fs::perms::group_write, fs::perm_options::add);
       }},
      {"group-writable folder",
       [&] {
         record();
         fs::permissions(appSupport(), fs::perms::group_write, fs::perm_options::add);
       }},
      {"another schema version", [&] { writeFile(stateFile(), R"({"schemaVersion":2,"integrations":{}})"); }},
      {"corrupt state file",
       [&] {
         record();
         writeFile(stateFile(), readFile(stateFile()).substr(0, 40));
       }},
      {"state file of another owner",
       [&] {
         record();
         ASSERT_EQ(::chown(stateFile().c_str(), 65534, 65534), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (::getuid() != 0 && std::string_view(c.name) == "state file of another owner") continue;
    std::error_code ignored;
    fs::remove_all(appSupport(), ignored);
    fs::create_directories(appSupport());
    fs::permissions(appSupport(), fs::perms::owner_all);
    c.prepare();
    const auto run = runTessgate(BridgeProvider::claude, claudeDocument(42));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "");
    EXPECT_FALSE(fs::exists(marker));
  }
}

// Each of these waits the full five seconds, so they are separate tests that CTest can run side
// by side.
class TessgateTimeoutTest : public TessgateFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(TessgateTimeoutTest, CommandStillRunningAfterFiveSecondsIsStopped) {
  recordOriginalCommand(BridgeProvider::claude, GetParam());
  const auto run = runTessgate(BridgeProvider::claude, claudeDocument(42));
  EXPECT_EQ(run.exitStatus, 0);
  // The output is collected until every process holding it has gone, so this also shows that
  // nothing the command started was left running.
  EXPECT_GE(run.seconds, 4.9);
  // Well before the command's own 30 s; generous for a loaded machine and the sanitisers.
  EXPECT_LT(run.seconds, 20.0);
  EXPECT_EQ(inboxFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Commands, TessgateTimeoutTest,
                         ::testing::Values("sleep 30",
                                           // a shell that ignores SIGTERM and a grandchild holding the output
                                           "trap '' TERM; sleep 30 & printf started; wait"));

// The live processes whose environment holds `entry` ("NAME=value"); a zombie shows none.
std::vector<pid_t> processesWithEnvironmentEntry(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(process.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');) {
      if (variable == entry) {
        found.push_back(static_cast<pid_t>(std::stoi(name)));
        break;
      }
    }
  }
  return found;
}

// True once the program has started a child (the shell, before or after its exec).
bool hasChild(pid_t pid) {
  const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::ifstream list(children);
  std::string first;
  return static_cast<bool>(list >> first);
}

// A signal to Tessgate while the command runs: the command runs in a process group of its own, and
// a CLI that ends its status-line command must not leave any of it behind, holding the CLI's output
// open. What the signal does not end is killed. Each process of the command carries a marker in its
// environment, so that whatever is left can be found once Tessgate has gone.
struct SignalCase {
  const char* name;
  // Runs after ": > started; " when `afterStart`.
  const char* command;
  int signal;
  // Sent when the command has shown that it runs; else as soon as Tessgate has started the shell.
  bool afterStart;
  int runs;
  // The number of the first run: a long series is cut into tests that CTest runs side by side.
  int firstRun = 0;
};

class TessgateSignalTest : public TessgateFixture, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TessgateSignalTest, EndsEverythingTheCommandStarted) {
  const SignalCase& c = GetParam();
  const fs::path started = home() / "started";
  recordOriginalCommand(BridgeProvider::claude,
                        c.afterStart ? ": > '" + started.string() + "'; " + c.command : std::string(c.command));
  const auto waitUntil = [](const std::function<bool()>& ready) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ready() && std::chrono::steady_clock::now() < giveUp) ::usleep(100);
    return ready();
  };
  for (int run = c.firstRun; run < c.firstRun + c.runs && !HasFailure(); ++run) {
    SCOPED_TRACE(run);
    fs::remove(started);
    const std::string marker = "BRELT_SIGNAL_TEST=" + std::to_string(::getpid()) + "-" + std::to_string(run);
    ChildRunOptions options;
    options.environment = {marker};
    // Long enough for the kill a second after the signal on a loaded machine; a failure stays short.
    options.timeoutSeconds = 20;
    StartedChild tessgate(kTessgatePath, {"--provider", "claude", "--state-file", stateFile().string()}, options);
    tessgate.sendInput(claudeDocument(42));
    if (c.afterStart) {
      ASSERT_TRUE(waitUntil([&] { return fs::exists(started); }));
    } else {
      ASSERT_TRUE(waitUntil([&] { return hasChild(tessgate.pid()); }));
      // The shell catches the signal only once it has started: each run a little later, within a
      // few milliseconds of its start.
      ::usleep(static_cast<useconds_t>(run % 10 * 250));
    }
    const auto signalled = std::chrono::steady_clock::now();
    tessgate.sendSignal(c.signal);
    const auto result = tessgate.finish();
    const std::chrono::duration<double> afterSignal = std::chrono::steady_clock::now() - signalled;
    const std::vector<pid_t> left = processesWithEnvironmentEntry(marker);
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the command still run";
    EXPECT_EQ(result.exitStatus, 128 + c.signal);
    // The output closed within the second's wait and the kill: well before the 5 s limit.
    EXPECT_LT(afterSignal.count(), 4.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TessgateSignalTest,
    ::testing::Values(SignalCase{"EndsBySIGTERM", "sleep 30", SIGTERM, true, 1},
                      SignalCase{"EndsBySIGHUP", "sleep 30", SIGHUP, true, 1},
                      SignalCase{"IgnoresSIGTERM", "trap '' TERM; sleep 30", SIGTERM, true, 1},
                      // dash catches SIGINT under -c; one that comes before it has started its child
                      // leaves the child without the signal. The window is short: many tries, each
                      // ending only after Tessgate's second of grace, so in four tests of ten.
                      SignalCase{"SIGINTInTheShellsFirstMomentsRuns0To9", "sleep 30; exit 0", SIGINT, false, 10, 0},
                      SignalCase{"SIGINTInTheShellsFirstMomentsRuns10To19", "sleep 30; exit 0", SIGINT, false, 10, 10},
                      SignalCase{"SIGINTInTheShellsFirstMomentsRuns20To29", "sleep 30; exit 0", SIGINT, false, 10, 20},
                      SignalCase{"SIGINTInTheShellsFirstMomentsRuns30To39", "sleep 30; exit 0", SIGINT, false, 10, 30}),
    [](const ::testing::TestParamInfo<SignalCase>& each) { return std::string(each.param.name); });

// ---- outside input ----

TEST_F(TessgateTest, HostileInputEndsQuicklyAndTheCommandStillRuns) {
  recordOriginalCommand(BridgeProvider::claude, "wc -c");
  std::mt19937 random(7);
  std::string garbage(100'000, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  struct Case {
    const char* name;
    std::string input;
    std::size_t bytesSeen;
    std::size_t envelopes;
  };
  const Case cases[] = {
      {"empty input", "", 0, 0},
      // The document and the blanks that fit under the cap are still one valid document.
      {"input over the cap", claudeDocument(42) + std::string(3'000'000, ' '), 2'097'152, 1},
      {"a string cut at the cap", R"({"rate_limits":{}, "x":")" + std::string(3'000'000, 'x') + R"("})", 2'097'152, 0},
      {"binary garbage", garbage, garbage.size(), 0},
      {"JSON nested 100,000 deep", std::string(100'000, '[') + std::string(100'000, ']'), 200'000, 0},
      {"objects nested 100,000 deep",
       [] {
         std::string s;
         for (int i = 0; i < 100'000; ++i) s += R"({"rate_limits":)";
         return s;
       }(),
       1'500'000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = inboxFiles().size();
    const auto run = runTessgate(BridgeProvider::claude, c.input);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(std::stoul(run.standardOutput), c.bytesSeen);
    EXPECT_EQ(run.standardError, "");
    // Hangs and runaway work would show here; the bound is generous for a loaded machine.
    EXPECT_LT(run.seconds, 20.0);
    // The cap bounds memory: a few copies of 2 MiB at most (the sanitisers add their own share).
    EXPECT_LT(run.maxResidentKiB, BRELT_SANITIZED ? 256 * 1024 : 24 * 1024);
    EXPECT_EQ(inboxFiles().size(), before + c.envelopes);
  }
}

TEST_F(TessgateTest, IdenticalUpdatesAtOnceWriteOneEnvelope) {
  constexpr int kRuns = 32;
  std::vector<std::unique_ptr<StartedChild>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<StartedChild>(
        kTessgatePath, std::vector<std::string>{"--provider", "claude", "--state-file", stateFile().string()}));
  }
  const std::string document = claudeDocument(42);
  for (auto& run : runs) run->sendInput(document);
  for (auto& run : runs) EXPECT_EQ(run->finish().exitStatus, 0);
  EXPECT_EQ(inboxFiles().size(), 1u);
}

TEST_F(TessgateTest, SixteenAtOnceAllLeaveTheirEnvelopes) {
  constexpr int kRuns = 16;
  std::vector<std::unique_ptr<StartedChild>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<StartedChild>(
        kTessgatePath, std::vector<std::string>{"--provider", "claude", "--state-file", stateFile().string()}));
  }
  for (int i = 0; i < kRuns; ++i) runs[i]->sendInput(claudeDocument(50 + i, "s" + std::to_string(i)));
  for (auto& run : runs) EXPECT_EQ(run->finish().exitStatus, 0);

  std::set<double> remaining;
  for (const auto& envelope : inboxEnvelopes()) remaining.insert(envelope.items.at(0).remaining->value);
  std::set<double> expected;
  for (int i = 0; i < kRuns; ++i) expected.insert(50 - i);
  EXPECT_EQ(remaining, expected);
  EXPECT_EQ(inboxFiles().size(), static_cast<std::size_t>(kRuns));
  for (const auto& entry : fs::directory_iterator(inbox())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp-")) << entry.path();
  }
}

}  // namespace
}  // namespace tessgate_test
}  // namespace brelt::testing
