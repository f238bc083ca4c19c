/*
 * Drives the widget refresh token through its life on real files in a temporary folder: issued
 * with a random nonce, then consumed once by a refresh request. Consuming checks the stored file
 * first and the requesting channel after it, and the outcome is both the returned bool and whether
 * the file survives. Times are passed in rather than read from a clock, so the ages at the limits
 * are exact.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <limits>
#include <string>

#include "snapshot/WidgetRefreshTokenStore.h"
#include "support/TempDir.h"

namespace brelt {
namespace widget_refresh_token_store_test {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

// This is 2023-11-14T22:13:20Z, the text written out in the expected file and in the hand-made
// JSON cases below, so all of them must change together.
constexpr Date kIssued(1'700'000'000);
const std::string kNonce = "0123456789abcdef0123456789abcdef";

// Dereferences the encoding result unchecked, so it is meant for dates that can be written; an
// infinite date fails to encode, as a test below shows.
std::string tokenJSON(const std::string& nonce = kNonce, Date issuedAt = kIssued, std::int64_t version = 1) {
  return *json::encode(WidgetRefreshRequestToken{version, nonce, issuedAt});
}

// Uses lstat so that a link would be judged by itself, and the mask drops the file type bits,
// leaving a value comparable with 0600 or 0700.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// isxdigit also accepts A to F, hence the second test for capitals. The casts are needed because
// the ctype functions are undefined for negative char values.
bool isLowerHex32(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TEST(WidgetRefreshTokenStoreTest, IssueWritesAPrivateTokenWhoseNonceItReturns) {
  TempDir dir;
  // The folder does not exist yet, so issuing has to create it, and with mode 0700.
  const fs::path folder = dir / "group";
  // The fraction .75 tells cutting from rounding: a rounded time would be written as 22:13:21,
  // while the file must say 22:13:20.
  auto token = WidgetRefreshTokenStore::issueToken(folder, Date(kIssued.secondsSince1970 + 0.75));
  ASSERT_TRUE(token.ok());
  EXPECT_TRUE(isLowerHex32(token->nonce)) << token->nonce;
  EXPECT_EQ(token->schemaVersion, 1);

  const fs::path file = WidgetRefreshTokenStore::tokenFileURL(folder);
  EXPECT_EQ(file, folder / "refresh-request-v1.json");
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(folder), 0700);
  // Keys sorted, the date in UTC without its fraction.
  EXPECT_EQ(readFile(file),
            R"({"issuedAt":"2023-11-14T22:13:20Z","nonce":")" + token->nonce + R"(","schemaVersion":1})");

  // The folder holds one token under one fixed name, so a second issue overwrites the first and
  // the earlier nonce is lost from the file.
  auto next = WidgetRefreshTokenStore::issueToken(folder, kIssued);
  ASSERT_TRUE(next.ok());
  EXPECT_NE(next->nonce, token->nonce);
  EXPECT_NE(readFile(file).find(next->nonce), std::string::npos) << "a new tap replaces the token";
}

TEST(WidgetRefreshTokenStoreTest, IssueReportsWhatStoppedIt) {
  TempDir dir;
  writeFile(dir / "file", "x");
  // A regular file stands where a parent folder is needed, so creating the folder fails with
  // ENOTDIR, and the error variant must carry that errno.
  auto blocked = WidgetRefreshTokenStore::issueToken(dir / "file" / "group", kIssued);
  ASSERT_FALSE(blocked.ok());
  ASSERT_TRUE(std::holds_alternative<AtomicFileIOError>(blocked.error()));
  EXPECT_EQ(std::get<AtomicFileIOError>(blocked.error()).posixError, ENOTDIR);

  // Infinity has no date text, so the failure comes from encoding, and no token file may be left
  // behind by it.
  auto notEncodable = WidgetRefreshTokenStore::issueToken(dir / "group", Date(std::numeric_limits<double>::infinity()));
  ASSERT_FALSE(notEncodable.ok());
  EXPECT_TRUE(std::holds_alternative<json::EncodingError>(notEncodable.error()));
  EXPECT_FALSE(fs::exists(dir / "group" / "refresh-request-v1.json"));
}

TEST(WidgetRefreshTokenStoreTest, NonceFromRandomBytesOrFromAUUIDWhenTheSourceFails) {
  // Byte i is i times 0x11, giving 00, 11 and so on up to ff for i = 15. The expected text
  // therefore pins the length of 16 bytes, their order, the leading zero of small bytes and the
  // lower case.
  auto counting = [](unsigned char* buffer, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) buffer[i] = static_cast<unsigned char>(i * 17);
    return true;
  };
  EXPECT_EQ(WidgetRefreshTokenStore::makeNonce(counting), "00112233445566778899aabbccddeeff");

  // A UUID has 32 hex digits and four hyphens, so the fallback must drop the hyphens to pass the
  // same check. Two calls must differ, which rules out a constant or a zeroed buffer.
  auto failing = [](unsigned char*, std::size_t) { return false; };
  const std::string fallback = WidgetRefreshTokenStore::makeNonce(failing);
  EXPECT_TRUE(isLowerHex32(fallback)) << fallback;
  EXPECT_NE(fallback, WidgetRefreshTokenStore::makeNonce(failing));
}

TEST(WidgetRefreshTokenStoreTest, NonceComparison) {
  struct Case {
    const char* name;
    std::string given;
    bool matches;
  };
  // The comparison is exact in length and case. The first and last byte cases catch a comparison
  // that skips an end of the text: kNonce starts with 0 and ends with f, which are changed to 1
  // and e.
  const Case cases[] = {
      {"same", kNonce, true},
      {"upper case", "0123456789ABCDEF0123456789ABCDEF", false},
      {"one character more", kNonce + "0", false},
      {"one character less", kNonce.substr(1), false},
      {"differs in the first byte", "1" + kNonce.substr(1), false},
      {"differs in the last byte", kNonce.substr(0, 31) + "e", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WidgetRefreshTokenStore::nonceMatches(kNonce, c.given), c.matches);
  }
}

// The rows fix the order of the checks. An unreadable or stale file is deleted whatever the
// channel, a fresh token asked for with a wrong nonce stays for its rightful link, and a token of
// another schema version is left untouched.
TEST(WidgetRefreshTokenStoreTest, ConsumeByReadResultAgeAndChannel) {
  // What must be on disk afterwards: the same bytes, nothing because consuming removed it, or
  // nothing because there was no file to begin with.
  enum class File { kept, deleted, none };
  struct Case {
    const char* name;
    std::optional<std::string> content;  // absent: no file
    ExternalRefreshChannel channel;
    // The limit passed below is 30 s and is inclusive, so 30 passes and 31 fails. Negative ages
    // are tokens dated ahead of now; 5 s ahead is tolerated and 6 s is not, a margin the caller
    // does not pass in.
    double age;  // now − issuedAt
    bool accepted;
    File file;
  };
  // The notification carries no nonce, so freshness alone decides for it, while a deep link must
  // also bring the nonce of the stored token.
  const auto notification = ExternalRefreshChannel::darwinNotification();
  const auto link = ExternalRefreshChannel::deepLink(kNonce);
  // Three rows isolate their reason. Trailing spaces leave the JSON valid, so size alone refuses
  // the large file. Two empty nonces are equal and still refused. A body holding just
  // schemaVersion 2 is kept although its other fields are missing, so the version is judged before
  // them.
  const Case cases[] = {
      {"no token", std::nullopt, notification, 0, false, File::none},
      {"issued 30 s ago", tokenJSON(), notification, 30, true, File::deleted},
      {"issued 31 s ago", tokenJSON(), notification, 31, false, File::deleted},
      {"5 s in the future", tokenJSON(), notification, -5, true, File::deleted},
      {"6 s in the future", tokenJSON(), notification, -6, false, File::deleted},
      {"deep link with the token's nonce", tokenJSON(), link, 1, true, File::deleted},
      {"deep link in upper case", tokenJSON(), ExternalRefreshChannel::deepLink("0123456789ABCDEF0123456789ABCDEF"), 1,
       false, File::kept},
      {"deep link one character longer", tokenJSON(), ExternalRefreshChannel::deepLink(kNonce + "a"), 1, false,
       File::kept},
      {"deep link without a nonce", tokenJSON(), ExternalRefreshChannel::deepLink(std::nullopt), 1, false, File::kept},
      {"deep link with an empty nonce to an empty token", tokenJSON(""), ExternalRefreshChannel::deepLink(""), 1, false,
       File::kept},
      {"stale and refused for the channel", tokenJSON(), ExternalRefreshChannel::deepLink(std::nullopt), 40, false,
       File::deleted},
      {"not JSON", std::string("not json"), notification, 0, false, File::deleted},
      {"without issuedAt", std::string(R"({"nonce":"abc","schemaVersion":1})"), notification, 0, false, File::deleted},
      {"nonce of the wrong type", std::string(R"({"issuedAt":"2023-11-14T22:13:20Z","nonce":7,"schemaVersion":1})"),
       notification, 0, false, File::deleted},
      {"larger than 4096 bytes", tokenJSON() + std::string(4097, ' '), notification, 0, false, File::deleted},
      {"schema version 2", tokenJSON(kNonce, kIssued, 2), notification, 0, false, File::kept},
      {"schema version 2 alone", std::string(R"({"schemaVersion":2})"), notification, 0, false, File::kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case, because consuming changes the file that the next case would find.
    TempDir dir;
    const fs::path file = WidgetRefreshTokenStore::tokenFileURL(dir.path());
    if (c.content) writeFile(file, *c.content);
    const Date now = kIssued.addingTimeInterval(c.age);
    EXPECT_EQ(WidgetRefreshTokenStore::consumeValidToken(dir.path(), c.channel, 30, now), c.accepted);
    switch (c.file) {
      case File::kept:
        // Every row marked kept has content, so the dereference is valid. Comparing the bytes also
        // catches a file that was rewritten rather than left alone.
        EXPECT_EQ(readFile(file), *c.content);
        break;
      case File::deleted:
      case File::none:
        // symlink_status looks at the name itself, so a dangling link would still count as
        // present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        break;
    }
  }
}

TEST(WidgetRefreshTokenStoreTest, ASymlinkedTokenIsRefusedAndOnlyTheLinkRemoved) {
  TempDir dir;
  writeFile(dir / "elsewhere.json", tokenJSON());
  fs::create_directory(dir / "group");
  // The target is a valid token of age 0, so the link is the sole reason for the refusal.
  fs::create_symlink(dir / "elsewhere.json", WidgetRefreshTokenStore::tokenFileURL(dir / "group"));
  EXPECT_FALSE(WidgetRefreshTokenStore::consumeValidToken(dir / "group", ExternalRefreshChannel::darwinNotification(),
                                                          30, kIssued));
  EXPECT_FALSE(fs::exists(fs::symlink_status(WidgetRefreshTokenStore::tokenFileURL(dir / "group"))));
  // Removing must act on the link and not follow it; the file it points to stays byte for byte.
  EXPECT_EQ(readFile(dir / "elsewhere.json"), tokenJSON());
}

TEST(WidgetRefreshTokenStoreTest, TheNonceOfAReplacedTokenIsRefusedAndTheNewTokenStays) {
  TempDir dir;
  auto first = WidgetRefreshTokenStore::issueToken(dir.path(), kIssued);
  auto second = WidgetRefreshTokenStore::issueToken(dir.path(), kIssued);
  ASSERT_TRUE(first.ok() && second.ok());
  // The order matters: the refused request must come first and leave the file, since the accepted
  // one below uses the token up.
  EXPECT_FALSE(WidgetRefreshTokenStore::consumeValidToken(dir.path(), ExternalRefreshChannel::deepLink(first->nonce),
                                                          30, kIssued.addingTimeInterval(2)));
  EXPECT_TRUE(WidgetRefreshTokenStore::consumeValidToken(dir.path(), ExternalRefreshChannel::deepLink(second->nonce),
                                                         30, kIssued.addingTimeInterval(2)));
}

}  // namespace
}  // namespace widget_refresh_token_store_test
}  // namespace brelt
