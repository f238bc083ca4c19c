/*
 * Tests the state file that keeps one backup record per integration, from writing and reading it
 * on disk to comparing the records in memory. Written files are checked both as raw text and by
 * reading them back, and hand-written JSON covers input the writer would not produce. Read
 * outcomes are told apart by kind, so a missing file, a damaged one and one of another version
 * stay distinct. Two sample records, one with its optionals set and one without, supply the data
 * for the write and equality tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/CLIIntegrationStateFile.h"
#include "support/TempDir.h"

namespace brelt {
namespace cli_integration_state_file_test {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using ReadCase = VersionedReadResult<CLIIntegrationStateFile>::Case;

// Sets every optional field, and gives the instant a fraction of 0.75 s so that the round trip can
// show what happens to it.
CLIIntegrationBackup fullBackup() {
  return {BridgeProvider::claude,
          "/home/p/.claude/settings.json",
          "'/opt/Brelt/Tessgate' --provider claude --state-file '/home/p/.local/share/Brelt/cli-integrations.json'",
          true,
          R"({"command":"~/bin/status.sh","type":"command"})",
          "~/bin/status.sh",
          "anthropic-1",
          Date(1767225600.75)};
}

// Leaves the optionals absent and uses a whole second, so this record must come back from the file
// unchanged.
CLIIntegrationBackup minimalBackup() {
  return {BridgeProvider::antigravity,
          "/home/p/.gemini/antigravity-cli/settings.json",
          "Tessgate",
          false,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          Date(1767225600)};
}

// Uses lstat so that a link would be reported as itself and not as its target. The mask drops the
// file type and keeps the permission bits along with setuid, setgid and sticky.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(CLIIntegrationStateFileTest, RoundTripsEveryFieldThroughTheFile) {
  TempDir dir;
  // The "app" folder does not exist yet, so the write has to create it, and with access for the
  // owner only.
  const auto file = dir / "app" / CLIIntegrationStateFile::kFileName;
  CLIIntegrationStateFile state;
  state.integrations["claude"] = fullBackup();
  state.integrations["antigravity"] = minimalBackup();
  ASSERT_TRUE(state.write(file).ok());

  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir / "app"), 0700u);
  const std::string text = readFile(file);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one compact line";
  EXPECT_EQ(text.find("null"), std::string::npos) << "absent optionals are left out";
  EXPECT_LT(text.find("\"integrations\""), text.find("\"schemaVersion\"")) << "keys sorted";
  // The instant 1767225600.75 is cut down to the second, not rounded up to 00:00:01.
  EXPECT_NE(text.find("\"connectedAt\":\"2026-01-01T00:00:00Z\""), std::string::npos) << text;

  auto read = CLIIntegrationStateFile::read(file);
  ASSERT_EQ(read.kind, ReadCase::success) << read.errorDescription();
  const auto& back = *read.value;
  EXPECT_EQ(back.schemaVersion, 1);
  ASSERT_EQ(back.integrations.size(), 2u);
  // The instant loses its fraction of a second; every other field survives exactly.
  CLIIntegrationBackup expected = fullBackup();
  // 1767225600.75 without its fraction, matching the text checked above.
  expected.connectedAt = Date(1767225600);
  EXPECT_EQ(back.integrations.at("claude"), expected);
  EXPECT_EQ(back.integrations.at("antigravity"), minimalBackup());
  // The lookup returns a pointer that is null when there is no entry, so it is checked before
  // being dereferenced.
  ASSERT_NE(back.integration(BridgeProvider::claude), nullptr);
  EXPECT_EQ(back.integration(BridgeProvider::claude)->originalCommand, "~/bin/status.sh");
}

TEST(CLIIntegrationStateFileTest, DecodesByTheFileRules) {
  // An entry without the field a row sets itself.
  auto entryWithout = [](const std::string& key) {
    const std::pair<const char*, const char*> fields[] = {{"provider", R"("claude")"},
                                                          {"settingsPath", R"("/s")"},
                                                          {"installedCommand", R"("Tessgate")"},
                                                          {"hadOriginalStatusLine", "false"},
                                                          {"connectedAt", R"("2026-01-01T00:00:00Z")"}};
    std::string out;
    for (const auto& [k, v] : fields) {
      if (k == key) continue;
      // Depends on what has been written so far and not on the position, so no stray comma appears
      // when the first field is the one left out.
      if (!out.empty()) out += ",";
      out += "\"" + std::string(k) + "\":" + v;
    }
    return out;
  };
  // No field has this name, so nothing is skipped and the entry is complete.
  const std::string entry = entryWithout("");
  struct Case {
    const char* name;
    std::string json;
    ReadCase expected;
    // May be empty for rows where the kind of result says enough; it runs only after a successful
    // read.
    std::function<void(const CLIIntegrationStateFile&)> check;
  };
  // Unknown keys and null optionals are tolerated, but one bad entry makes the whole file
  // corrupted, even beside a valid one. The map key and the provider inside an entry are not
  // required to agree, and lookups go by the key. A different schemaVersion has its own result,
  // separate from corrupted.
  const Case cases[] = {
      {"empty integrations", R"({"schemaVersion":1,"integrations":{}})", ReadCase::success,
       [](const auto& s) { EXPECT_TRUE(s.integrations.empty()); }},
      {"entry without original command", R"({"schemaVersion":1,"integrations":{"claude":{)" + entry + "}}}",
       ReadCase::success, [](const auto& s) { EXPECT_FALSE(s.integrations.at("claude").originalCommand); }},
      {"null optionals read as absent",
       R"({"schemaVersion":1,"integrations":{"claude":{)" + entry +
           R"(,"originalCommand":null,"originalStatusLineJSON":null,"boundAccountKey":null}}})",
       ReadCase::success,
       [](const auto& s) {
         const auto& b = s.integrations.at("claude");
         EXPECT_FALSE(b.originalCommand || b.originalStatusLineJSON || b.boundAccountKey);
       }},
      {"key and provider differ (hand-edited)", R"({"schemaVersion":1,"integrations":{"antigravity":{)" + entry + "}}}",
       ReadCase::success,
       [](const auto& s) {
         EXPECT_EQ(s.integrations.at("antigravity").provider, BridgeProvider::claude);
         EXPECT_EQ(s.integration(BridgeProvider::claude), nullptr) << "looked up by key";
       }},
      {"unknown keys ignored", R"({"extra":[1],"schemaVersion":1,"integrations":{"claude":{"x":true,)" + entry + "}}}",
       ReadCase::success, nullptr},
      {"date as seconds",
       R"({"schemaVersion":1,"integrations":{"claude":{)" + entryWithout("connectedAt") +
           R"(,"connectedAt":1767225600}}})",
       ReadCase::success, [](const auto& s) { EXPECT_EQ(s.integrations.at("claude").connectedAt, Date(1767225600)); }},
      {"unknown provider fails the whole file",
       R"({"schemaVersion":1,"integrations":{"claude":{)" + entry +
           R"(},"gemini":{"provider":"gemini","settingsPath":"/s","installedCommand":"T","hadOriginalStatusLine":false,"connectedAt":0}}})",
       ReadCase::corrupted, nullptr},
      {"provider in other case",
       R"({"schemaVersion":1,"integrations":{"claude":{)" + entryWithout("provider") + R"(,"provider":"Claude"}}})",
       ReadCase::corrupted, nullptr},
      {"integrations missing", R"({"schemaVersion":1})", ReadCase::corrupted, nullptr},
      {"integrations null", R"({"schemaVersion":1,"integrations":null})", ReadCase::corrupted, nullptr},
      {"integrations an array", R"({"schemaVersion":1,"integrations":[]})", ReadCase::corrupted, nullptr},
      {"required field missing", R"({"schemaVersion":1,"integrations":{"claude":{"provider":"claude"}}})",
       ReadCase::corrupted, nullptr},
      {"flag as text",
       R"({"schemaVersion":1,"integrations":{"claude":{)" + entryWithout("hadOriginalStatusLine") +
           R"(,"hadOriginalStatusLine":"no"}}})",
       ReadCase::corrupted, nullptr},
      {"original command as number",
       R"({"schemaVersion":1,"integrations":{"claude":{)" + entry + R"(,"originalCommand":7}}})", ReadCase::corrupted,
       nullptr},
      {"another version", R"({"schemaVersion":2,"integrations":{}})", ReadCase::unsupportedVersion, nullptr},
      {"not JSON", "{\"schemaVersion\":1,", ReadCase::corrupted, nullptr},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "cli-integrations.json";
    writeFile(file, c.json);
    auto read = CLIIntegrationStateFile::read(file);
    EXPECT_EQ(read.kind, c.expected) << read.errorDescription();
    // The value is touched only on success, so a row that fails to read reports its kind without
    // dereferencing a missing value.
    if (read.kind == ReadCase::success && c.check) c.check(*read.value);
  }
}

TEST(CLIIntegrationStateFileTest, RefusesLinksAndOversizedFiles) {
  TempDir dir;
  EXPECT_EQ(CLIIntegrationStateFile::read(dir / "missing.json").kind, ReadCase::notFound);

  const auto real = dir / "real.json";
  writeFile(real, R"({"schemaVersion":1,"integrations":{}})");
  // The target is valid at this point, so the link itself is the reason for the refusal.
  std::filesystem::create_symlink(real, dir / "link.json");
  EXPECT_EQ(CLIIntegrationStateFile::read(dir / "link.json").kind, ReadCase::corrupted);

  std::string big = R"({"schemaVersion":1,"integrations":{}})";
  // Spaces after the object are legal JSON, so the file grows to exactly kMaxFileBytes and stays
  // readable. One further space then has to fail on size alone.
  big.append(CLIIntegrationStateFile::kMaxFileBytes - big.size(), ' ');
  writeFile(real, big);
  EXPECT_EQ(CLIIntegrationStateFile::read(real).kind, ReadCase::success) << "exactly at the limit";
  writeFile(real, big + " ");
  EXPECT_EQ(CLIIntegrationStateFile::read(real).kind, ReadCase::corrupted);
}

TEST(CLIIntegrationStateFileTest, WriteFailuresAreReportedAndKeepTheOldFile) {
  TempDir dir;
  const auto file = dir / "cli-integrations.json";
  CLIIntegrationStateFile state;
  state.integrations["claude"] = fullBackup();
  ASSERT_TRUE(state.write(file).ok());
  const std::string before = readFile(file);

  CLIIntegrationStateFile bad = state;
  // The byte 0xff cannot occur in UTF-8, so encoding fails and the file already on disk must keep
  // its content.
  bad.integrations["claude"].settingsPath = "/s/\xff";
  auto result = bad.write(file);
  ASSERT_FALSE(result.ok());
  // The error is a variant, and the alternative it holds tells callers whether the encoding or the
  // file access went wrong.
  EXPECT_TRUE(std::holds_alternative<json::EncodingError>(result.error()));
  EXPECT_EQ(readFile(file), before);

  // A regular file stands where the parent folder should be, so neither the folder nor the state
  // file can be created there.
  writeFile(dir / "plain", "x");
  auto blocked = state.write(dir / "plain" / "cli-integrations.json");
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(std::holds_alternative<AtomicFileIOError>(blocked.error()));
}

TEST(CLIIntegrationStateFileTest, EqualityIsCanonicalAndHashAgrees) {
  CLIIntegrationBackup a = fullBackup();
  CLIIntegrationBackup b = fullBackup();
  // One path has a single composed letter, the other a plain e followed by a combining accent.
  // Their bytes differ, yet they must compare equal and hash alike.
  a.settingsPath = "/home/caf\u00e9/settings.json";
  b.settingsPath = "/home/cafe\u0301/settings.json";
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<CLIIntegrationBackup>{}(a), std::hash<CLIIntegrationBackup>{}(b));

  struct Change {
    const char* name;
    std::function<void(CLIIntegrationBackup&)> apply;
  };
  // Each row alters one field, so a field left out of the comparison would show up under its name.
  // The last row moves the instant by 0.001 s: records in memory are compared more finely than the
  // whole seconds kept in the file.
  const Change changes[] = {
      {"provider", [](auto& x) { x.provider = BridgeProvider::antigravity; }},
      {"installed command", [](auto& x) { x.installedCommand += " "; }},
      {"flag", [](auto& x) { x.hadOriginalStatusLine = false; }},
      {"original command absent", [](auto& x) { x.originalCommand.reset(); }},
      {"original command empty", [](auto& x) { x.originalCommand = ""; }},
      {"bound account", [](auto& x) { x.boundAccountKey.reset(); }},
      {"instant by a millisecond", [](auto& x) { x.connectedAt = x.connectedAt.addingTimeInterval(0.001); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    // Starts from a fresh record in each round, so changes do not add up. Hashes are not compared
    // here, since unequal records may share one.
    CLIIntegrationBackup changed = fullBackup();
    c.apply(changed);
    EXPECT_NE(changed, fullBackup());
  }
}

}  // namespace
}  // namespace cli_integration_state_file_test
}  // namespace brelt
