#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "base/AtomicFileIO.h"
#include "base/Date.h"
#include "base/Json.h"
#include "base/Result.h"
#include "snapshot/ExternalRefreshChannel.h"
#include "snapshot/WidgetRefreshRequestToken.h"

namespace brelt {

/// Writes the widget's one-time refresh token and checks it once on the application's side.
namespace WidgetRefreshTokenStore {

/// "refresh-request-v1.json"
inline constexpr std::string_view tokenFileName = "refresh-request-v1.json";

/// The most a token file may hold.
inline constexpr std::int64_t maxTokenFileBytes = 4096;

/// A token more than this many seconds in the future counts as stale.
inline constexpr double futureSkewSeconds = 5;

/// The token file directly in `folder`.
[[nodiscard]] Path tokenFileURL(const Path& folder);

using IssueError = std::variant<json::EncodingError, AtomicFileIOError>;

/// Fills `buffer` with secure random bytes; false when the source fails.
using RandomBytes = std::function<bool(unsigned char* buffer, std::size_t count)>;

/// 16 random bytes as 32 lower-case hexadecimal digits; when the random source fails, a new UUID
/// without its dashes, lower-cased (the same form). Without `randomBytes`, the system's source.
[[nodiscard]] std::string makeNonce(const RandomBytes& randomBytes = nullptr);

/// Writes a new token (mode 0600, folder 0700) in place of any earlier one and returns it.
[[nodiscard]] Result<WidgetRefreshRequestToken, IssueError> issueToken(const Path& folder, Date now);

/// True when the folder holds a token that is fresh (issued between `futureSkewSeconds` after and
/// `maxAge` seconds before `now`, both included) and that the channel may use: any fresh token for
/// the notification, only one whose nonce equals the link's for a deep link. The file is deleted
/// when the token is accepted, stale or unreadable; it is kept when it is of another version or
/// was refused for the channel. Never fails.
[[nodiscard]] bool consumeValidToken(const Path& folder, const ExternalRefreshChannel& channel, double maxAge,
                                     Date now);

/// Equal texts, compared over every byte whatever the position of the first difference; texts of
/// different lengths never match. Case-sensitive.
[[nodiscard]] bool nonceMatches(std::string_view expected, std::string_view given);

}  // namespace WidgetRefreshTokenStore

}  // namespace brelt
