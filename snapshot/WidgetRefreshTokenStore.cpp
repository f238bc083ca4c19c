/*
 * Issues a refresh token as a small JSON file and later checks it against the channel that asked
 * for the refresh. issueToken() draws a nonce, encodes the token and writes the file atomically;
 * consumeValidToken() reads it back, tests its age, then the channel, and deletes it before it
 * answers true. The two share only the folder, which must be the same for both.
 */
#include "snapshot/WidgetRefreshTokenStore.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "base/Text.h"

namespace brelt::WidgetRefreshTokenStore {

namespace {

constexpr std::size_t kNonceBytes = 16;

void removeTokenFile(const Path& file) {
  // A failure to delete changes no outcome: the next check finds the same token stale or taken.
  (void)::unlink(file.c_str());
}

bool channelAccepts(const ExternalRefreshChannel& channel, const WidgetRefreshRequestToken& token) {
  switch (channel.kind) {
    case ExternalRefreshChannel::Case::darwinNotification:
      return true;  // the notification carries no nonce: a fresh token is enough
    case ExternalRefreshChannel::Case::deepLink:
      // A link with a missing or empty nonce is refused before any comparison.
      return channel.nonce && !channel.nonce->empty() && nonceMatches(token.nonce, *channel.nonce);
  }
  return false;
}

}  // namespace

Path tokenFileURL(const Path& folder) { return folder / std::string(tokenFileName); }

std::string makeNonce(const RandomBytes& randomBytes) {
  unsigned char bytes[kNonceBytes];
  // RAND_bytes reports success as exactly 1; its failure values are 0 and -1, and -1 would pass as
  // true.
  const bool filled = randomBytes ? randomBytes(bytes, sizeof bytes) : RAND_bytes(bytes, sizeof bytes) == 1;
  if (filled) return hexLower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  std::string uuid = makeUUIDString();
  // A UUID text has 36 characters; without its 4 dashes 32 remain, as many as 16 bytes give in
  // hexadecimal.
  std::erase(uuid, '-');
  return asciiLowercased(uuid);
}

Result<WidgetRefreshRequestToken, IssueError> issueToken(const Path& folder, Date now) {
  WidgetRefreshRequestToken token{WidgetRefreshRequestToken::currentSchemaVersion, makeNonce(), now};
  auto bytes = json::encode(token);
  if (!bytes) return IssueError(bytes.error());
  if (auto written = AtomicFileIO::writeAtomically(*bytes, tokenFileURL(folder), 0600, 0700); !written) {
    return IssueError(written.error());
  }
  return token;
}

bool consumeValidToken(const Path& folder, const ExternalRefreshChannel& channel, double maxAge, Date now) {
  const Path file = tokenFileURL(folder);
  auto read = AtomicFileIO::readVersionedJSON<WidgetRefreshRequestToken>(
      file, WidgetRefreshRequestToken::currentSchemaVersion, maxTokenFileBytes, /*allowSymlink=*/false);
  using Case = VersionedReadResult<WidgetRefreshRequestToken>::Case;
  switch (read.kind) {
    case Case::notFound:
    case Case::unsupportedVersion:
      return false;
    case Case::corrupted:
      removeTokenFile(file);
      return false;
    case Case::success:
      break;
  }
  const auto& token = *read.value;
  // Written without fractions of a second; NaN anywhere makes the token stale.
  const double age = now.timeIntervalSince(token.issuedAt);
  // With a maxAge of 30, ages from -5 to 30 pass, while -6 and 31 are stale. The negated form also
  // catches NaN, for which both comparisons are false.
  if (!(age >= -futureSkewSeconds && age <= maxAge)) {
    removeTokenFile(file);
    return false;
  }
  // The file stays, so a link with the wrong nonce cannot use up the token meant for the right
  // one.
  if (!channelAccepts(channel, token)) return false;
  removeTokenFile(file);
  return true;
}

bool nonceMatches(std::string_view expected, std::string_view given) {
  // CRYPTO_memcmp takes one length for both buffers, so the sizes must agree first.
  if (expected.size() != given.size()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace brelt::WidgetRefreshTokenStore
