/*
 * Checks how the signed-in account is read from the JSON configuration file and how a session is
 * tied to the first account seen for it. The first half writes configuration files and compares
 * the resulting fingerprints with ones computed directly from the expected identifier. The second
 * half works on a folder with one small binding file per session, covering first use, conflicts,
 * unusable files and the pruning of old entries. File times are set by hand so that age order and
 * rewrites can be observed. One test hands a file to another owner, which needs root on Linux.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <functional>
#include <set>

#include "base/AccountHasher.h"
#include "base/ClaudeStatusLineIdentity.h"
#include "support/TempDir.h"

namespace brelt {
namespace claude_status_line_identity_test {
namespace {

using namespace ClaudeStatusLineIdentity;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

// Sets the times of a link itself, not of its target. Any fraction of a second is cut off, so
// callers pass whole seconds and can later compare them exactly.
void setModificationTime(const fs::path& path, double seconds) {
  const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

// Uses lstat to match lutimes above: for a link, both deal with the link and not with what it
// points to.
double modificationTime(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// Hidden names are included, which the counts in the pruning tests rely on.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ClaudeStatusLineIdentityTest, ConfigFileLocation) {
  const Path home("/home/p");
  struct Case {
    const char* name;
    std::optional<std::string> configDirectory;
    Path expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, "/home/p/.claude.json"},
      {"empty", "", "/home/p/.claude.json"},
      {"spaces only", " \t\n", "/home/p/.claude.json"},
      {"trimmed folder", "  /opt/claude conf \n", "/opt/claude conf/.claude.json"},
      {"trailing slash", "/opt/c/", "/opt/c/.claude.json"},
      {"relative folder from the working directory", "conf", fs::current_path() / "conf" / ".claude.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Blank text counts as no folder at all and falls back to the home folder. Trimming touches
    // only the ends, so the space inside "claude conf" survives.
    EXPECT_EQ(configFileURL(c.configDirectory, home), c.expected);
  }
  EXPECT_EQ(sessionDirectoryName, "claude-sessions");
}

// Members are initialised in the order they are declared, so dir must stay first: the other two
// paths are built from it. Both helpers use the same keys folder, which makes the expected and
// actual fingerprints comparable.
struct ClaudeConfigFileTest : ::testing::Test {
  TempDir dir;
  Path config = dir / ".claude.json";
  Path keys = dir / "keys";
  std::optional<std::string> current() { return currentAccountFingerprint(config, keys); }
  std::string fingerprintOf(const std::string& id) { return AccountHasher::fingerprint("anthropic", id, keys); }
};

TEST_F(ClaudeConfigFileTest, CurrentAccountFromTheConfigurationFile) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> identifier;
  };
  const Case cases[] = {
      {"e-mail address, among many other keys",
       R"({"numStartups":12,"projects":{"/x":{"allowedTools":[]}},"oauthAccount":{"accountUuid":"u","emailAddress":"P@Example.com","organizationUuid":"org-1","organizationName":"n"},"userID":"x"})",
       "p@example.com"},
      {"blank e-mail falls back to organization",
       R"({"oauthAccount":{"emailAddress":"  ","organizationUuid":" org-1 "}})", "org-1"},
      {"null e-mail falls back to organization", R"({"oauthAccount":{"emailAddress":null,"organizationUuid":"org-1"}})",
       "org-1"},
      {"no oauth account", R"({"numStartups":1})", std::nullopt},
      {"oauth account null", R"({"oauthAccount":null})", std::nullopt},
      {"both blank", R"({"oauthAccount":{"emailAddress":"","organizationUuid":" "}})", std::nullopt},
      {"e-mail of the wrong type spoils the file", R"({"oauthAccount":{"emailAddress":5,"organizationUuid":"org-1"}})",
       std::nullopt},
      {"oauth account of the wrong type", R"({"oauthAccount":"p@example.com"})", std::nullopt},
      {"not an object", R"(["oauthAccount"])", std::nullopt},
      {"not JSON", "oauthAccount=p", std::nullopt},
      {"invalid UTF-8", "{\"oauthAccount\":{\"emailAddress\":\"\xff\"}}", std::nullopt},
      {"only the top-level member counts",
       R"({"projects":{"/x":{"oauthAccount":{"emailAddress":"other@example.com"}}},"oauthAccount":{"organizationUuid":"org-1"}})",
       "org-1"},
      {"a nested member alone is no account", R"({"projects":{"oauthAccount":{"emailAddress":"x@example.com"}}})",
       std::nullopt},
      {"of duplicate members the last counts",
       R"({"oauthAccount":{"emailAddress":"first@example.com"},"oauthAccount":{"emailAddress":"last@example.com","x":[{"y":[1]}]}})",
       "last@example.com"},
      {"an error after the account spoils the file", R"({"oauthAccount":{"emailAddress":"p@example.com"},"x":[1,}])",
       std::nullopt},
      {"trailing bytes after the document", R"({"oauthAccount":{"emailAddress":"p@example.com"}} {})", std::nullopt},
      {"nesting beyond the limit",
       R"({"oauthAccount":{"emailAddress":"p@example.com"},"x":)" + std::string(600, '[') + std::string(600, ']') + "}",
       std::nullopt},
      // The rest of the file is stepped over, not parsed, and must still be valid JSON.
      {"escapes, numbers, literals and text in other members",
       "{\"p\":{\"a\\\"b\\\\\":[-0.5e+3,1E2,true,false,null,\"\\u00e9 caf\xc3\xa9 \xe2\x82\xac "
       "\xf0\x9f\x98\x80\"],\"e\":{},\"f\":[]},"
       "\"oauthAccount\":{\"emailAddress\":\"p@example.com\"}}",
       "p@example.com"},
      {"a missing colon elsewhere", R"({"p":{"a" 1},"oauthAccount":{"emailAddress":"p@example.com"}})", std::nullopt},
      {"a missing comma elsewhere", R"({"p":[1 2],"oauthAccount":{"emailAddress":"p@example.com"}})", std::nullopt},
      {"a misspelled literal elsewhere", R"({"p":tru,"oauthAccount":{"emailAddress":"p@example.com"}})", std::nullopt},
      {"a number without digits elsewhere", R"({"p":-,"oauthAccount":{"emailAddress":"p@example.com"}})", std::nullopt},
      {"an unknown escape elsewhere", R"({"p":"\x","oauthAccount":{"emailAddress":"p@example.com"}})", std::nullopt},
      {"a control character elsewhere", "{\"p\":\"a\tb\",\"oauthAccount\":{\"emailAddress\":\"p@example.com\"}}",
       std::nullopt},
      {"an overlong UTF-8 form elsewhere", "{\"p\":\"\xc0\xaf\",\"oauthAccount\":{\"emailAddress\":\"p@example.com\"}}",
       std::nullopt},
      {"an encoded surrogate elsewhere",
       "{\"p\":\"\xed\xa0\x80\",\"oauthAccount\":{\"emailAddress\":\"p@example.com\"}}", std::nullopt},
      {"a cut file", R"({"oauthAccount":{"emailAddress":"p@example.com"},"projects":{"/x":{"history":["fix)",
       std::nullopt},
      {"brackets that do not pair", R"({"oauthAccount":{"emailAddress":"p@example.com"},"x":[1}})", std::nullopt},
      {"an empty file", "", std::nullopt},
      // Long texts are stepped over many bytes at a time: what ends that step may lie anywhere in them.
      {"long texts ending at every place of a step",
       "{\"a\":[\"" + std::string(15, 'x') + "\",\"" + std::string(16, 'x') + "\",\"" + std::string(17, 'x') + "\",\"" +
           std::string(31, 'x') + "\\\"" + std::string(20, 'y') + "\xc3\xa9" + std::string(40, 'z') +
           "\"],\"oauthAccount\":{\"emailAddress\":\"p@example.com\"}}",
       "p@example.com"},
      {"a control character deep in a long text",
       "{\"a\":\"" + std::string(37, 'x') + "\x01" + std::string(20, 'x') +
           "\",\"oauthAccount\":{\"emailAddress\":\"p@example.com\"}}",
       std::nullopt},
      {"invalid UTF-8 deep in a long text",
       "{\"a\":\"" + std::string(33, 'x') + "\xc3(" + std::string(20, 'x') +
           "\",\"oauthAccount\":{\"emailAddress\":\"p@example.com\"}}",
       std::nullopt},
      {"an unknown escape deep in a long text",
       "{\"a\":\"" + std::string(18, 'x') + "\\q" + std::string(20, 'x') +
           "\",\"oauthAccount\":{\"emailAddress\":\"p@example.com\"}}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode is set explicitly after writing because the umask could otherwise leave the file
    // writable by the group, which is refused whatever the content.
    writeFile(config, c.content);
    ::chmod(config.c_str(), 0644);
    EXPECT_EQ(current(), c.identifier ? std::optional(fingerprintOf(*c.identifier)) : std::nullopt);
    // The same account under the shared sync key, as the sign-in check names it.
    const auto both = currentAccountFingerprints(config, keys);
    // Both fingerprints are present or the whole pair is absent; no case may give half a pair.
    EXPECT_EQ(both, c.identifier
                        ? std::optional(std::pair{fingerprintOf(*c.identifier),
                                                  AccountHasher::syncFingerprint("anthropic", *c.identifier, keys)})
                        : std::nullopt);
  }
}

// The JSON stays valid throughout, and each step changes one property of the file. The first check
// proves that the content is accepted, so a later refusal can only come from the property just
// changed.
TEST_F(ClaudeConfigFileTest, UntrustedConfigurationFilesGiveNoAccount) {
  const std::string valid = R"({"oauthAccount":{"emailAddress":"p@example.com"}})";
  writeFile(config, valid);
  ::chmod(config.c_str(), 0644);
  ASSERT_TRUE(current()) << "a readable 0644 file of the user is trusted";

  ::chmod(config.c_str(), 0664);
  EXPECT_FALSE(current()) << "writable by the group";
  ::chmod(config.c_str(), 0600);

  // The link sits in a folder of its own and keeps the name .claude.json, and its target has mode
  // 0600. Being a link is therefore the only thing that sets it apart from an accepted file.
  const Path link = dir / "link" / ".claude.json";
  fs::create_directories(link.parent_path());
  fs::create_symlink(config, link);
  EXPECT_FALSE(currentAccountFingerprint(link, keys)) << "a symbolic link";

  // Giving a file away needs root on Linux, so without it the test stops here. Root can still read
  // the 0600 file afterwards, so the refusal comes from the owner and not from a failed read.
  ASSERT_EQ(::chown(config.c_str(), 4242, 4242), 0);
  EXPECT_FALSE(current()) << "another owner";
  ASSERT_EQ(::chown(config.c_str(), ::getuid(), ::getgid()), 0);

  // JSON allows blanks after the document, so the padding changes the size but not the validity.
  // The limit is inclusive: a file of exactly kMaxConfigFileBytes is read, and one more blank
  // makes it too large.
  std::string big = valid;
  big.append(kMaxConfigFileBytes - big.size(), ' ');
  writeFile(config, big);
  EXPECT_TRUE(current()) << "exactly 16 MiB";
  writeFile(config, big + " ");
  EXPECT_FALSE(current()) << "one byte over";

  fs::remove(config);
  EXPECT_FALSE(current()) << "missing";
}

// Neither bridge-state nor the folder inside it is created here, so a first binding has to create
// both. Tests that need files in place beforehand create the folders themselves.
struct ClaudeSessionBindingTest : ::testing::Test {
  TempDir dir;
  Path sessions = dir / "bridge-state" / std::string(sessionDirectoryName);
  Outcome resolveFor(const std::string& session, std::optional<std::string> current) {
    return resolve(session, std::move(current), sessions);
  }
};

TEST_F(ClaudeSessionBindingTest, BindsOnFirstKnownAccountAndDetectsAConflict) {
  // Without a session id there is nothing to bind to, so the current account is passed through as
  // it is, known or unknown.
  EXPECT_EQ(resolve(std::nullopt, std::string("hmac-v1:a"), sessions), Outcome::account("hmac-v1:a"));
  EXPECT_EQ(resolve(std::nullopt, std::nullopt, sessions), Outcome::account(std::nullopt));
  EXPECT_FALSE(fs::exists(sessions)) << "no session id touches nothing";

  EXPECT_EQ(resolveFor("s1", std::nullopt), Outcome::account(std::nullopt));
  EXPECT_FALSE(fs::exists(sessions)) << "not bound while the account is unknown";

  EXPECT_EQ(resolveFor("s1", "hmac-v1:a"), Outcome::account("hmac-v1:a"));
  // The file name is a digest of the session id, 64 characters long, so the id itself never
  // appears in the folder.
  const Path binding = sessions / AccountHasher::contentDigest("s1");
  EXPECT_EQ(binding.filename().string().size(), 64u);
  EXPECT_EQ(binding, bindingFileURL("s1", sessions));
  EXPECT_EQ(readFile(binding), "hmac-v1:a");
  struct stat st {};
  ASSERT_EQ(::stat(binding.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may read and
  // write the binding, and the owner alone may enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(sessions.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Rewriting the same bytes would not show in the content. With the time set far back, any
  // rewrite would bring it to the present and fail the check on the modification time below.
  setModificationTime(binding, 1000);
  EXPECT_EQ(resolveFor("s1", "hmac-v1:a"), Outcome::account("hmac-v1:a"));
  EXPECT_EQ(resolveFor("s1", std::nullopt), Outcome::account("hmac-v1:a")) << "the bound account when unknown";
  EXPECT_EQ(resolveFor("s1", "hmac-v1:b"), Outcome::conflict());
  EXPECT_EQ(resolveFor("s1", "HMAC-V1:A"), Outcome::conflict()) << "case-sensitive";
  EXPECT_EQ(readFile(binding), "hmac-v1:a") << "the binding stays";
  EXPECT_EQ(modificationTime(binding), 1000) << "never rewritten while readable";

  EXPECT_EQ(resolveFor("s2", "hmac-v1:b"), Outcome::account("hmac-v1:b")) << "another session binds on its own";
  // The leading space yields a different digest and so a separate binding; had the id been
  // trimmed, this call would have met the binding of s1 to account a and reported a conflict.
  EXPECT_EQ(resolveFor(" s1", "hmac-v1:b"), Outcome::account("hmac-v1:b")) << "the identifier is hashed as given";
  EXPECT_NE(Outcome::account("x"), Outcome::account(std::nullopt));
}

// Each case puts one kind of file in place of the binding and then resolves with account a. A
// readable binding is compared after trimming and left as it is, even when it conflicts; an
// unreadable one is treated as missing and overwritten with the current account.
TEST_F(ClaudeSessionBindingTest, UnusableBindingsAreReplaced) {
  const Path binding = bindingFileURL("s", sessions);
  fs::create_directories(sessions);
  const fs::path target = dir / "target";
  writeFile(target, "hmac-v1:other");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::optional<std::string> result;  // account fingerprint, or conflict when absent
    std::string fileAfter;
  };
  // The two size cases mark the limit. 256 bytes are still read, and as they differ from account a
  // they give a conflict. 257 bytes are not accepted as a binding, so the file is replaced and
  // account a is returned.
  const Case cases[] = {
      {"trailing line break still matches", [&] { writeFile(binding, "hmac-v1:a\n"); }, "hmac-v1:a", "hmac-v1:a\n"},
      {"spaces around still match", [&] { writeFile(binding, "  hmac-v1:a \n"); }, "hmac-v1:a", "  hmac-v1:a \n"},
      {"different binding conflicts", [&] { writeFile(binding, "hmac-v1:z"); }, std::nullopt, "hmac-v1:z"},
      {"256 bytes is read", [&] { writeFile(binding, std::string(256, 'z')); }, std::nullopt, std::string(256, 'z')},
      {"257 bytes is replaced", [&] { writeFile(binding, std::string(257, 'z')); }, "hmac-v1:a", "hmac-v1:a"},
      {"blank is replaced", [&] { writeFile(binding, " \n"); }, "hmac-v1:a", "hmac-v1:a"},
      {"not UTF-8 is replaced", [&] { writeFile(binding, "hmac-v1:\xff"); }, "hmac-v1:a", "hmac-v1:a"},
      {"a symbolic link is replaced, its target untouched", [&] { fs::create_symlink(target, binding); }, "hmac-v1:a",
       "hmac-v1:a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, as creating a link fails if the name is taken. For a
    // link, remove deletes the link and not its target.
    fs::remove(binding);
    c.prepare();
    const Outcome outcome = resolveFor("s", "hmac-v1:a");
    EXPECT_EQ(outcome, c.result ? Outcome::account(c.result) : Outcome::conflict());
    // Where an account is expected, the binding must have ended up as a regular file. Reading the
    // content alone would not tell, since it could have been written through the link.
    EXPECT_FALSE(fs::is_symlink(binding) && c.result);
    EXPECT_EQ(readFile(binding), c.fileAfter);
  }
  // Had the new binding been written through the link, this file would now hold account a.
  EXPECT_EQ(readFile(target), "hmac-v1:other");
}

// A regular file stands where a parent folder is needed, so creating the folder fails even for
// root, whom permission bits would not stop. The second call would report a conflict if the first
// had stored anything. With no binding to consult, the answer is just the current account.
TEST_F(ClaudeSessionBindingTest, UnwritableFolderNeverBindsAndNeverConflicts) {
  fs::create_directories(dir / "bridge-state");
  writeFile(dir / "bridge-state" / "blocker", "x");
  const Path blocked = dir / "bridge-state" / "blocker" / "claude-sessions";
  EXPECT_EQ(resolve(std::string("s"), std::string("hmac-v1:a"), blocked), Outcome::account("hmac-v1:a"));
  EXPECT_EQ(resolve(std::string("s"), std::string("hmac-v1:b"), blocked), Outcome::account("hmac-v1:b"));
  EXPECT_EQ(resolve(std::string("s"), std::nullopt, blocked), Outcome::account(std::nullopt));
}

TEST_F(ClaudeSessionBindingTest, KeepsTheSixtyFourNewestBindings) {
  fs::create_directories(sessions);
  // Times rise with the index, from 1000 for old-0 to 1063 for old-63, so the order of removal is
  // known.
  for (int i = 0; i < 64; ++i) {
    const Path file = sessions / AccountHasher::contentDigest("old-" + std::to_string(i));
    writeFile(file, "hmac-v1:x");
    setModificationTime(file, 1000 + i);
  }
  // The two hidden files are older than every binding. If pruning counted them, they would be the
  // first to go.
  writeFile(sessions / ".hidden", "x");
  setModificationTime(sessions / ".hidden", 1);
  writeFile(sessions / ".tmp-partial", "x");
  setModificationTime(sessions / ".tmp-partial", 2);

  // Reading or matching an existing binding does not prune.
  EXPECT_EQ(resolveFor("old-0", "hmac-v1:x"), Outcome::account("hmac-v1:x"));
  EXPECT_EQ(namesIn(sessions).size(), 66u);

  // This writes the 65th binding, with the present as its time, so one has to go: old-0 with time
  // 1000. The total returns to 66, 64 bindings and two hidden files.
  EXPECT_EQ(resolveFor("new", "hmac-v1:n"), Outcome::account("hmac-v1:n"));
  auto names = namesIn(sessions);
  EXPECT_EQ(names.size(), 66u) << "64 bindings and the two hidden files";
  EXPECT_FALSE(names.count(AccountHasher::contentDigest("old-0"))) << "the oldest is removed";
  EXPECT_TRUE(names.count(AccountHasher::contentDigest("old-1")));
  EXPECT_TRUE(names.count(AccountHasher::contentDigest("new")));
  EXPECT_TRUE(names.count(".hidden") && names.count(".tmp-partial"));
}

// Scripted folder operations: listing and removal fail on demand; removals are recorded.
class ScriptedFileManager final : public FileManager {
 public:
  std::optional<int> listingError;
  std::set<std::string> failingRemovals;
  // Takes the date away from entries whose name begins with "undated", imitating a folder entry
  // whose time could not be read. The file on disk keeps its time.
  bool dropDates = false;
  // Mutable because removeItem is const in the base class and still has to record its calls.
  mutable std::vector<std::string> removed;

  Result<std::vector<DirectoryEntry>, int> contentsOfDirectory(const Path& at, bool skipsHiddenFiles) const override {
    if (listingError) return *listingError;
    auto listed = FileManager::contentsOfDirectory(at, skipsHiddenFiles);
    if (listed && dropDates) {
      for (auto& entry : *listed) {
        if (entry.url.filename().string().rfind("undated", 0) == 0) entry.contentModificationDate.reset();
      }
    }
    return listed;
  }
  Result<Ok, int> removeItem(const Path& at) const override {
    // The name is recorded before the scripted failure, so the list shows attempts and not just
    // successes. A scripted failure leaves the file on disk.
    removed.push_back(at.filename().string());
    if (failingRemovals.count(at.filename().string())) return EACCES;
    return FileManager::removeItem(at);
  }
};

TEST_F(ClaudeSessionBindingTest, PruningFaultsAreSkipped) {
  fs::create_directories(sessions);
  for (int i = 0; i < 64; ++i) {
    // Names run from b100 to b163, so they sort in the same order as their times.
    const Path file = sessions / ("b" + std::to_string(100 + i));
    writeFile(file, "x");
    setModificationTime(file, 1000 + i);
  }
  writeFile(sessions / "undated", "x");
  // By its real time this entry is newer than all the b files. It can only come first in the
  // removal order if a missing date is treated as the oldest.
  setModificationTime(sessions / "undated", 5000);

  ScriptedFileManager listingFails;
  // The binding for n1 is still written and its account returned; only the pruning is given up.
  // That leaves 64 + 1 + 1 = 66 entries, two over the limit.
  listingFails.listingError = EIO;
  EXPECT_EQ(resolve(std::string("n1"), std::string("hmac-v1:n"), sessions, listingFails),
            Outcome::account("hmac-v1:n"));
  EXPECT_TRUE(listingFails.removed.empty());
  EXPECT_EQ(namesIn(sessions).size(), 66u);

  // Three too many: the undated entry counts as the oldest; a failed removal does not stop the rest.
  ScriptedFileManager removalFails;
  removalFails.dropDates = true;
  removalFails.failingRemovals = {"undated"};
  EXPECT_EQ(resolve(std::string("n2"), std::string("hmac-v1:n"), sessions, removalFails),
            Outcome::account("hmac-v1:n"));
  // With n2 there are 67 entries, three more than 64. The three oldest are tried once each, and
  // the failed one is not made up for by removing b102, so 67 - 2 = 65 remain.
  EXPECT_EQ(removalFails.removed, (std::vector<std::string>{"undated", "b100", "b101"}));
  auto names = namesIn(sessions);
  EXPECT_EQ(names.size(), 65u);
  EXPECT_TRUE(names.count("undated"));
  EXPECT_FALSE(names.count("b101"));
}

}  // namespace
}  // namespace claude_status_line_identity_test
}  // namespace brelt
