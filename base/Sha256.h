#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brelt {

/// SHA-256 and HMAC-SHA-256 on OpenSSL's direct digest functions, which need no provider set-up:
/// Tessgate hashes on every status-line update, and loading OpenSSL's providers would cost more
/// than the rest of its run. Any thread.
namespace Sha256 {

inline constexpr std::size_t kDigestLength = 32;
using Digest = std::array<std::uint8_t, kDigestLength>;

[[nodiscard]] Digest digest(std::string_view data);

/// HMAC-SHA-256 (RFC 2104) of `message` under `key`; any key length, an empty one included.
[[nodiscard]] Digest hmac(std::span<const std::uint8_t> key, std::string_view message);

}  // namespace Sha256
}  // namespace brelt
