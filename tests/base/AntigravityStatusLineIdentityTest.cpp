/*
 * Checks that the last account address given to rememberAccount is kept in a private file and read
 * back as a pair of fingerprints. The tests store an address, spoil the file or its folder entry
 * in some way, and ask current() what it now names. The expected pair is computed from the address
 * with the same key folder, so both sides use the same keys.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/AccountHasher.h"
#include "base/AntigravityStatusLineIdentity.h"
#include "support/TempDir.h"

namespace brelt {
namespace antigravity_status_line_identity_test {
namespace {

using namespace AntigravityStatusLineIdentity;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

// The members are initialised in the order declared, and each path is built from the one before
// it.
struct AntigravityAccountKeepTest : ::testing::Test {
  TempDir dir;
  Path keys = dir / "keys";
  Path file = keys / std::string(accountFileName);

  std::optional<std::pair<std::string, std::string>> current() { return currentAccountFingerprints(keys); }
  // The device fingerprint comes first and the sync fingerprint second, as in the pair from
  // current().
  std::pair<std::string, std::string> fingerprintsOf(const std::string& address) {
    return {AccountHasher::fingerprint("google", address, keys),
            AccountHasher::syncFingerprint("google", address, keys)};
  }
};

TEST_F(AntigravityAccountKeepTest, KeepsTheLastAddressPrivately) {
  EXPECT_EQ(accountFileURL(keys), file);
  EXPECT_FALSE(current()) << "nothing kept yet";

  rememberAccount(" \n Person@Example.com\t", keys);
  EXPECT_EQ(readFile(file), "Person@Example.com");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(keys.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The fingerprints the status line's envelope carries for the same address.
  EXPECT_EQ(current(), fingerprintsOf("person@example.com"));

  // The same address again leaves the file as it is; another one replaces it.
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Replacing a file by renaming a new one over it changes the inode number, so an equal number
  // shows that nothing was written.
  const ino_t first = st.st_ino;
  rememberAccount("Person@Example.com", keys);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, first) << "written again for the same address";
  rememberAccount("other@example.com", keys);
  EXPECT_EQ(current(), fingerprintsOf("other@example.com"));

  // A blank or overlong address keeps the one before.
  for (const std::string& refused : {std::string(" \n "), std::string(), std::string(kMaxAccountBytes + 1, 'a')}) {
    rememberAccount(refused, keys);
    EXPECT_EQ(current(), fingerprintsOf("other@example.com")) << refused.size();
  }
  const std::string longest(kMaxAccountBytes, 'a');
  rememberAccount(longest, keys);
  EXPECT_EQ(current(), fingerprintsOf(longest));
}

TEST_F(AntigravityAccountKeepTest, AFileThatIsNotPrivateOrNotAnAddressNamesNoAccount) {
  rememberAccount("p@example.com", keys);
  ASSERT_TRUE(current());

  ::chmod(file.c_str(), 0644);
  EXPECT_FALSE(current()) << "readable by others";
  // The content already matches, yet the file must be written again: an equal address saves the
  // write only while the file is still acceptable.
  rememberAccount("p@example.com", keys);
  EXPECT_EQ(current(), fingerprintsOf("p@example.com")) << "the next status line makes it private again";

  // Needs root, and the assertion ends the test without it. The uid only has to be a foreign one.
  ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
  EXPECT_FALSE(current()) << "another owner";
  ASSERT_EQ(::chown(file.c_str(), ::getuid(), ::getgid()), 0);

  // The target is private and holds a good address, so only the link can be the reason for the
  // refusal.
  const Path elsewhere = dir / "elsewhere";
  writeFile(elsewhere, "p@example.com");
  ::chmod(elsewhere.c_str(), 0600);
  fs::remove(file);
  fs::create_symlink(elsewhere, file);
  EXPECT_FALSE(current()) << "a symbolic link";
  rememberAccount("p@example.com", keys);
  EXPECT_FALSE(fs::is_symlink(file)) << "the link is replaced, not followed";
  EXPECT_EQ(readFile(elsewhere), "p@example.com");

  // Blank text, a byte that cannot occur in UTF-8, and one byte over the limit. The mode is set to
  // 0600 each time, so the content alone decides.
  for (const std::string& content :
       {std::string(" \n"), std::string("\xff@example.com"), std::string(kMaxAccountBytes + 1, 'a')}) {
    writeFile(file, content);
    ::chmod(file.c_str(), 0600);
    EXPECT_FALSE(current()) << content.size();
  }
  fs::remove(file);
  EXPECT_FALSE(current()) << "missing";
}

}  // namespace
}  // namespace antigravity_status_line_identity_test
}  // namespace brelt
