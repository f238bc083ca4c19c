/*
 * Checks how account identifiers become fingerprints and how the keys behind them live on disk.
 * The vector tests pass an explicit key and compare with literals; the file tests pass a folder,
 * let the hasher create, cache or replace the keys there, then read a key file back and recompute
 * with the explicit-key overload. A key also stays in memory per folder, so a test that needs a
 * fresh key uses a folder not used before. The last two tests fork workers through
 * RacingProcesses, release them together and require that all of them end with the key that is on
 * disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/AccountHasher.h"
#include "base/ContainerLocator.h"
#include "support/TempDir.h"

namespace brelt {
namespace account_hasher_test {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedHome;
using testing::TempDir;
using testing::writeFile;

// Only has to differ from the uid that runs the tests. Giving a file to it takes root.
constexpr uid_t kSpareUid = 65534;

// The bytes all differ, so a key used in the wrong order or cut short would change the results
// that the tests hold as literals.
SecretBytes sequentialKey() {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return SecretBytes(std::span<const std::uint8_t>(bytes));
}

// lstat looks at the link itself, not at its target. The mask 07777 keeps the setuid, setgid and
// sticky bits too, so a comparison with 0600 also fails when one of those is set. If lstat fails,
// the expectation records it and the zeroed struct gives 0.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// After a failed lstat this returns 0, which is root's uid. Under root the comparison with
// getuid() would then still hold, and it is the expectation in here that fails the test.
uid_t ownerOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

// Looks only at direct entries. The folder must exist, because directory_iterator throws on a
// missing one.
bool hasTemporaryKeyFile(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(AccountHasher::temporaryKeyFilePrefix)) return true;
  }
  return false;
}

// The key that a key file holds, for comparing against what the hasher computed.
SecretBytes keyInFile(const fs::path& file) { return SecretBytes(readFile(file)); }

// The first two rows share one expected value, which shows that trimming and lower-casing happen
// before the hash. The third differs from the first only in the capital of the provider. The last
// row has an Ü, which lower-casing of ASCII letters alone would leave as it is.
TEST(AccountHasherTest, KeyedFingerprintVectors) {
  const SecretBytes key = sequentialKey();  // bytes 0x00 … 0x1f
  struct Case {
    const char* name;
    const char* provider;
    const char* identifier;
    const char* expected;
  };
  const Case cases[] = {
      {"plain address", "anthropic", "user@example.com",
       "hmac-v1:bcca57ff02ea9b16ff048655f67a1f75829a8aff3e1872423f6d89b415367076"},
      {"identifier trimmed and lower-cased", "anthropic", " \t User@Example.COM\r\n",
       "hmac-v1:bcca57ff02ea9b16ff048655f67a1f75829a8aff3e1872423f6d89b415367076"},
      {"provider case is kept", "Anthropic", "user@example.com",
       "hmac-v1:14a52caaf7646d2590ad1fc44f4db76bf768b34b9d947951923ce905c54e2507"},
      {"blank identifier is the provider and a colon", "google", " \n ",
       "hmac-v1:9724f368bb1e0eec4b6c0957dd6e83be3831790e6f2ad44c06f654b5b72b0b1d"},
      {"full Unicode lower-casing", "openai", "Straße@BÜCHER.de\n",
       "hmac-v1:9a71a50dd67f7f0d80e52f9d22d6017a5744ff038dadbb91c67df989e1ab3b6a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AccountHasher::fingerprint(c.provider, c.identifier, key), c.expected);
  }
}

TEST(AccountHasherTest, LegacyFingerprintAndDigestVectors) {
  EXPECT_EQ(AccountHasher::legacyFingerprint("anthropic", "  USER@example.com\n"),
            "91c7bb2e44b11c56163d2ca666207a3afce9120c7cbc71ed33de8671f94cb46e");
  EXPECT_EQ(AccountHasher::legacyFingerprint("anthropic", "user@example.com"),
            AccountHasher::contentDigest("anthropic:user@example.com"));
  // contentDigest neither trims nor lower-cases.
  EXPECT_NE(AccountHasher::contentDigest(" abc"), AccountHasher::contentDigest("abc"));
  EXPECT_EQ(AccountHasher::contentDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(AccountHasher::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(AccountHasher::contentDigest("가"), "64ee5293d31bc58b72d76ae9a86a902e90442428e29f24f4ecb257ba841cdd36");
  // The explicit length 3 keeps the zero byte and the b after it. Built from the bare literal, the
  // string would end after the a and the check would miss a hash that stops at a zero byte.
  EXPECT_EQ(AccountHasher::sha256Hex(std::string("a\0b", 3)), AccountHasher::contentDigest(std::string("a\0b", 3)));
}

// A key ID is eight hex digits that depend on the key alone. The ID of the sequential key returns
// in AdoptSyncKey, where it proves that the adopted key is the one in use.
TEST(AccountHasherTest, KeyIDVectors) {
  EXPECT_EQ(AccountHasher::keyID(sequentialKey()), "630dcd29");
  EXPECT_EQ(AccountHasher::keyID(SecretBytes(std::string(32, '\0'))), "66687aad");
}

// Exactly 64 hex digits of either case count as legacy. The last row is 8 + 56 = 64 characters
// long, so a check of the length alone would accept it; the prefix has characters that are not hex
// digits.
TEST(AccountHasherTest, RecognisesLegacyForm) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const std::string hex64(64, 'a');
  const Case cases[] = {
      {"empty", "", false},
      {"64 lower-case hex digits", hex64, true},
      {"64 upper-case hex digits", std::string(64, 'F'), true},
      {"63 digits", std::string(63, '0'), false},
      {"65 digits", std::string(65, '0'), false},
      {"a g inside", std::string(63, 'a') + "g", false},
      {"a space inside", std::string(63, 'a') + " ", false},
      {"device fingerprint", "hmac-v1:" + hex64, false},
      {"device prefix within 64 characters", "hmac-v1:" + std::string(56, 'a'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AccountHasher::isLegacyFingerprint(c.text), c.expected);
  }
}

// gtest builds a new fixture object for each test, so home_ and dir_ are made anew each time and
// removed with it.
class AccountHasherFilesTest : public ::testing::Test {
 protected:
  ScopedHome home_;
  TempDir dir_;
};

// Two folder levels are missing, so one fingerprint call has to make both, then the key file, with
// private modes. The recomputation from the file shows that the key used is the key stored, not
// just one held in memory.
TEST_F(AccountHasherFilesTest, FirstUseCreatesFolderAndKeyFile) {
  const fs::path folder = dir_ / "keys" / "nested";
  const std::string fp = AccountHasher::fingerprint("anthropic", "a@b.c", folder);

  EXPECT_EQ(modeOf(dir_ / "keys" / "nested"), 0700u);
  const fs::path file = folder / ".fingerprint-key";
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(fs::file_size(file), 32u);
  EXPECT_FALSE(hasTemporaryKeyFile(folder));
  EXPECT_EQ(fp, AccountHasher::fingerprint("anthropic", "a@b.c", keyInFile(file)));

  // The key outlives the cache: read back from disk it gives the same fingerprint.
  AccountHasher::invalidateCachedKey(folder);
  EXPECT_EQ(AccountHasher::fingerprint("anthropic", "a@b.c", folder), fp);
}

TEST_F(AccountHasherFilesTest, DefaultFolderIsApplicationSupport) {
  const std::string fp = AccountHasher::fingerprint("openai", "x@y.z");
  const fs::path file = ContainerLocator::appSupportDirectoryURL() / ".fingerprint-key";
  // Asserted, not just expected, because the next line reads this file.
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(fp, AccountHasher::fingerprint("openai", "x@y.z", keyInFile(file)));
}

TEST_F(AccountHasherFilesTest, SyncFingerprintUsesItsOwnKey) {
  const fs::path folder = dir_ / "keys";
  const std::string device = AccountHasher::fingerprint("google", "me@example.com", folder);
  const std::string sync = AccountHasher::syncFingerprint("google", "me@example.com", folder);
  const SecretBytes syncKey = keyInFile(folder / ".sync-key");

  ASSERT_EQ(syncKey.size(), 32u);
  // The two strings have different prefixes and would differ anyway, so only the digests are
  // compared: substr(8) drops "hmac-v1:", and the text after the last colon is the digest of
  // "sync-v1:<key ID>:<digest>".
  EXPECT_NE(device.substr(8), sync.substr(sync.rfind(':') + 1));
  // A sync fingerprint is the ordinary fingerprint under the sync key with another prefix. The key
  // ID in the middle tells which key made it; the length is 8 + 8 + 1 + 64 = 81.
  EXPECT_EQ(sync, "sync-v1:" + AccountHasher::keyID(syncKey) + ":" +
                      AccountHasher::fingerprint("google", "me@example.com", syncKey).substr(8));
  EXPECT_EQ(AccountHasher::syncKeyID(folder), AccountHasher::keyID(syncKey));
  EXPECT_EQ(AccountHasher::syncKey(folder), syncKey);
}

// The folder "keys" does not exist at the first call, so the link has to be resolved through the
// part of the path that does. The second call names the same folder without link or dot and must
// arrive at the same key.
TEST_F(AccountHasherFilesTest, TwoPathsOfOneFolderShareOneKey) {
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "alias");
  const std::string viaAlias = AccountHasher::fingerprint("anthropic", "a@b.c", dir_ / "alias" / "." / "keys");
  EXPECT_TRUE(fs::exists(dir_ / "real" / "keys" / ".fingerprint-key"));
  EXPECT_EQ(AccountHasher::fingerprint("anthropic", "a@b.c", dir_ / "real" / "keys"), viaAlias);
}

// Each row breaks one condition for a usable key: a length of 32 bytes, no access for others, or
// the right owner. A file that fails is replaced by a newly made key, not repaired.
TEST_F(AccountHasherFilesTest, UnusableKeyFileIsReplaced) {
  const bool root = ::getuid() == 0;
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    bool otherOwner;
  };
  const Case cases[] = {
      {"31 bytes", std::string(31, 'k'), 0600, false},
      {"33 bytes", std::string(33, 'k'), 0600, false},
      {"readable by others", std::string(32, 'k'), 0644, false},
      {"another owner", std::string(32, 'k'), 0600, true},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && !root) {
      // Fails openly instead of skipping, so a run without root cannot pass with this case
      // unchecked.
      ADD_FAILURE() << "needs root to give a file to another owner";
      continue;
    }
    // A folder of its own for each case, since a key cached for the folder of the case before
    // would otherwise answer without looking at the file.
    const fs::path folder = dir_ / ("case" + std::to_string(index++));
    fs::create_directories(folder);
    // The folder is made private first, so the key file is the only thing wrong.
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path file = folder / ".fingerprint-key";
    writeFile(file, c.content);
    ::chmod(file.c_str(), c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(file.c_str(), kSpareUid, kSpareUid), 0);
    }

    const std::string fp = AccountHasher::fingerprint("anthropic", "a@b.c", folder);

    EXPECT_EQ(fs::file_size(file), 32u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(ownerOf(file), ::getuid());
    // This also rules out a key made by cutting the 33 bytes to 32 or filling up the 31, as both
    // could give this same string.
    EXPECT_NE(readFile(file), std::string(32, 'k'));
    EXPECT_EQ(fp, AccountHasher::fingerprint("anthropic", "a@b.c", keyInFile(file)));
    EXPECT_FALSE(hasTemporaryKeyFile(folder));
  }
}

// The target would be a good key file by itself: 32 bytes, mode 0600, own owner. The link is thus
// the only reason to refuse it. The link also stays in place, so the new key cannot be stored
// under that name and lives in memory only.
TEST_F(AccountHasherFilesTest, SymlinkedKeyFileIsNeverFollowedOrReplaced) {
  const fs::path folder = dir_ / "keys";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const fs::path target = dir_ / "elsewhere";
  const std::string planted(32, 'p');
  writeFile(target, planted);
  ::chmod(target.c_str(), 0600);
  fs::create_symlink(target, folder / ".fingerprint-key");

  const std::string fp = AccountHasher::fingerprint("anthropic", "a@b.c", folder);

  EXPECT_TRUE(fs::is_symlink(folder / ".fingerprint-key"));
  EXPECT_EQ(readFile(target), planted);
  EXPECT_NE(fp, AccountHasher::fingerprint("anthropic", "a@b.c", SecretBytes(planted)));
  EXPECT_FALSE(hasTemporaryKeyFile(folder));
  // The in-memory key stays the key of this folder for the process.
  EXPECT_EQ(AccountHasher::fingerprint("anthropic", "a@b.c", folder), fp);
}

// Unlike a key file that others can read, a private key file in an open folder is kept, and only
// the folder's mode is corrected. The explicit chmod is needed because the umask would take bits
// away from a mode given at creation.
TEST_F(AccountHasherFilesTest, KeyInFolderWritableByOthersIsKeptAndFolderTightened) {
  const fs::path folder = dir_ / "keys";
  fs::create_directories(folder);
  const SecretBytes key = sequentialKey();
  writeFile(folder / ".fingerprint-key", std::string(key.view()));
  ::chmod((folder / ".fingerprint-key").c_str(), 0600);
  ::chmod(folder.c_str(), 0777);

  EXPECT_EQ(AccountHasher::fingerprint("anthropic", "a@b.c", folder),
            AccountHasher::fingerprint("anthropic", "a@b.c", key));
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(AccountHasherFilesTest, UnwritableFolderGivesAMemoryOnlyKey) {
  writeFile(dir_ / "file", "x");
  // A regular file as parent stops even root, which missing write permission would not.
  const fs::path folder = dir_ / "file" / "keys";  // ENOTDIR
  const std::string fp = AccountHasher::fingerprint("anthropic", "a@b.c", folder);
  EXPECT_EQ(fp.size(), 8u + 64u);
  // Nothing could be stored, so the second call can only repeat the result if the key was kept in
  // memory.
  EXPECT_EQ(AccountHasher::fingerprint("anthropic", "a@b.c", folder), fp);
  EXPECT_EQ(AccountHasher::syncKeyID(folder).size(), 8u);
}

// The error has separate places for a bad key and a failed write. A key of 16 bytes is refused
// before anything changes, so the ID stays as it was. After a good adoption the ID changes at
// once, without a call to invalidateCachedKey, so the cache has to be updated along with the file.
TEST_F(AccountHasherFilesTest, AdoptSyncKey) {
  const fs::path folder = dir_ / "keys";
  const std::string before = AccountHasher::syncKeyID(folder);

  auto shortKey = AccountHasher::adoptSyncKey(SecretBytes(std::string(16, 's')), folder);
  ASSERT_FALSE(shortKey);
  EXPECT_EQ(shortKey.error().keyError, AccountHasherError::invalidKeyLength(16));
  EXPECT_EQ(AccountHasher::syncKeyID(folder), before);

  const SecretBytes adopted = sequentialKey();
  ASSERT_TRUE(AccountHasher::adoptSyncKey(adopted, folder));
  EXPECT_EQ(readFile(folder / ".sync-key"), std::string(adopted.view()));
  EXPECT_EQ(modeOf(folder / ".sync-key"), 0600u);
  EXPECT_EQ(AccountHasher::syncKeyID(folder), "630dcd29");
}

TEST_F(AccountHasherFilesTest, FailedAdoptionKeepsTheCachedKey) {
  const fs::path folder = dir_ / "keys";
  const std::string before = AccountHasher::syncKeyID(folder);
  // A folder where the key file should be makes the write fail.
  fs::remove(folder / ".sync-key");
  // A file cannot be renamed over a folder, not even by root. As the old key file is gone too, the
  // unchanged ID below can only come from the cached key.
  fs::create_directory(folder / ".sync-key");
  auto result = AccountHasher::adoptSyncKey(sequentialKey(), folder);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().writeError.has_value());
  EXPECT_EQ(AccountHasher::syncKeyID(folder), before);
}

// Paths compare element by element, so a result tidied to "/a/c" would not be equal. Finding one
// key for several spellings of a folder is left to the lookup, not to this function.
TEST_F(AccountHasherFilesTest, KeyFileURLKeepsTheFolderAsGiven) {
  EXPECT_EQ(AccountHasher::keyFileURL("/a/b/../c"), fs::path("/a/b/../c/.fingerprint-key"));
}

// Processes that race on the same work: forked once (a fork is slow under the sanitizers), then
// released together for each round, one byte on each process's own gate.
class RacingProcesses {
 public:
  // The work runs only in the children, on the memory as it was at the fork, so whatever it
  // captures must be ready before this constructor runs. If a pipe cannot be made, fewer children
  // exist and the tests see it in the number of results.
  RacingProcesses(int count, std::function<std::string(int round)> work) {
    for (int i = 0; i < count; ++i) {
      int gate[2];
      int out[2];
      if (::pipe(gate) != 0) return;
      if (::pipe(out) != 0) return;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(gate[1]);
        ::close(out[0]);
        char byte;
        // The byte carries no round number; each child counts the bytes it gets, which stays in
        // step because the parent sends one per round. The read returns 0 once all write ends of
        // the gate are closed, and the child ends.
        for (int round = 0; ::read(gate[0], &byte, 1) == 1; ++round) {
          const std::string line = work(round) + "\n";
          // The child leaves through _exit, since returning would let it go on with the parent's
          // test. _exit also runs no exit handlers and does not flush the stdio buffers copied at
          // the fork.
          if (::write(out[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
        }
        ::_exit(0);
      }
      ::close(gate[0]);
      ::close(out[1]);
      // The parent closes its copy of the output's write end before the next fork, so later
      // children do not inherit it. A child that dies then gives end of file in runRound instead
      // of a read that waits for ever.
      children_.push_back({pid, gate[1], out[0]});
    }
  }

  ~RacingProcesses() {
    // All gates are closed before the first wait. A later child inherits the write ends of the
    // earlier gates, so closing and waiting one at a time would hang: the first child would see no
    // end of file while the later ones still hold its gate open.
    for (const auto& child : children_) ::close(child.gate);
    for (const auto& child : children_) {
      ::close(child.output);
      int status = 0;
      ::waitpid(child.pid, &status, 0);
    }
  }

  /// Releases every process for one round and collects one line from each.
  std::vector<std::string> runRound() {
    // All gates are opened before any output is read. Reading within this loop would make the
    // children work one after another, with no race.
    for (const auto& child : children_) {
      if (::write(child.gate, "g", 1) != 1) return {};
    }
    std::vector<std::string> lines;
    // The lines come in the order of the children, not of finishing. If an output ends early, its
    // line is short or empty and so differs from the others.
    for (const auto& child : children_) {
      std::string line;
      char c;
      while (::read(child.output, &c, 1) == 1 && c != '\n') line += c;
      lines.push_back(line);
    }
    return lines;
  }

 private:
  struct Child {
    pid_t pid;
    int gate;
    int output;
  };
  std::vector<Child> children_;
};

// One line holds both keys' results: 72 characters of fingerprint, a space and 8 of sync key ID.
std::string fingerprintAndSyncKeyID(const fs::path& folder) {
  return AccountHasher::fingerprint("anthropic", "a@b.c", folder) + " " + AccountHasher::syncKeyID(folder);
}

// Each round names a folder that does not exist yet, so the long-lived children have no key cached
// for it and all try to create it. The parent does not call the hasher with this folder; it
// computes the expected line from the two files on disk.
TEST_F(AccountHasherFilesTest, ProcessesCreatingAtOnceEndWithOneKey) {
  const fs::path base = dir_.path();
  RacingProcesses racers(4,
                         [&](int round) { return fingerprintAndSyncKeyID(base / ("race" + std::to_string(round))); });
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const fs::path folder = base / ("race" + std::to_string(round));
    const auto results = racers.runRound();
    ASSERT_EQ(results.size(), 4u);
    const std::set<std::string> distinct(results.begin(), results.end());
    EXPECT_EQ(distinct.size(), 1u);
    const std::string expected =
        AccountHasher::fingerprint("anthropic", "a@b.c", keyInFile(folder / ".fingerprint-key")) + " " +
        AccountHasher::keyID(keyInFile(folder / ".sync-key"));
    EXPECT_EQ(results.front(), expected);
    EXPECT_FALSE(hasTemporaryKeyFile(folder));
  }
}

TEST_F(AccountHasherFilesTest, ProcessesRepairingAtOnceEndWithOneKey) {
  const fs::path base = dir_.path();
  RacingProcesses racers(4,
                         [&](int round) { return fingerprintAndSyncKeyID(base / ("repair" + std::to_string(round))); });
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const fs::path folder = base / ("repair" + std::to_string(round));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // The two keys are unusable in different ways: this one is a byte short, while the sync key
    // has the right length but is readable by others. Both must be in place before runRound
    // releases the children.
    writeFile(folder / ".fingerprint-key", std::string(31, 'k'));
    writeFile(folder / ".sync-key", std::string(32, 'k'));
    ::chmod((folder / ".fingerprint-key").c_str(), 0600);
    ::chmod((folder / ".sync-key").c_str(), 0644);
    const auto results = racers.runRound();
    ASSERT_EQ(results.size(), 4u);
    const std::set<std::string> distinct(results.begin(), results.end());
    EXPECT_EQ(distinct.size(), 1u);
    // The first 8 + 64 = 72 characters are the fingerprint, without the space and the sync key ID.
    EXPECT_EQ(results.front().substr(0, 72),
              AccountHasher::fingerprint("anthropic", "a@b.c", keyInFile(folder / ".fingerprint-key")));
  }
}

}  // namespace
}  // namespace account_hasher_test
}  // namespace brelt
