#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/AtomicFileIO.h"
#include "base/Result.h"
#include "base/SecretBytes.h"

namespace brelt {

/// The one failure of adopting a key offered from outside: it has the wrong length.
/// Not a LocalizedAppError: it is never shown to the person.
struct AccountHasherError {
  enum class Case { invalidKeyLength };

  static AccountHasherError invalidKeyLength(std::size_t byteCount) { return {Case::invalidKeyLength, byteCount}; }

  Case kind = Case::invalidKeyLength;
  std::size_t byteCount = 0;  // the length that was offered

  friend bool operator==(const AccountHasherError& a, const AccountHasherError& b) {
    return a.kind == b.kind && a.byteCount == b.byteCount;
  }
};

/// Why `adoptSyncKey` failed: the wrong length (`keyError`) or the write of the key file
/// (`writeError`); exactly one is set.
struct AdoptSyncKeyError {
  std::optional<AccountHasherError> keyError;
  std::optional<AtomicFileIOError> writeError;
  friend bool operator==(const AdoptSyncKeyError&, const AdoptSyncKeyError&) = default;
};

/// Keyed, non-reversible fingerprints of account identifiers, plain SHA-256 digests, and the two
/// key files that the fingerprints use (32 raw random bytes each, mode 0600 in a folder of mode
/// 0700). Every operation may be called from any thread. Key bytes are never logged or shown; only
/// the 8-digit key id is.
///
/// A key folder that is absent means the application-support folder. A key that cannot be read or
/// stored is replaced by one that lives in this process's memory only, so every operation but
/// `adoptSyncKey` always succeeds.
namespace AccountHasher {

inline constexpr std::string_view hmacV1Prefix = "hmac-v1:";
inline constexpr std::string_view syncV1Prefix = "sync-v1:";
inline constexpr std::string_view keyFileName = ".fingerprint-key";
inline constexpr std::string_view syncKeyFileName = ".sync-key";
/// Prefix of the temporary file used while a key file is created.
inline constexpr std::string_view temporaryKeyFilePrefix = ".tmp-fpkey-";
/// Length of a key in bytes.
inline constexpr std::size_t keyLength = 32;

/// "hmac-v1:" + 64 hex digits: HMAC-SHA256 of "provider:identifier" (identifier trimmed and
/// lower-cased) under the device key of `keyDirectory`, made on first use.
[[nodiscard]] std::string fingerprint(std::string_view provider, std::string_view identifier,
                                      const std::optional<Path>& keyDirectory = std::nullopt);

/// The same form under the given key, without file access.
[[nodiscard]] std::string fingerprint(std::string_view provider, std::string_view identifier, const SecretBytes& key);

/// "sync-v1:" + key id + ":" + 64 hex digits, under the sync key of `keyDirectory`.
[[nodiscard]] std::string syncFingerprint(std::string_view provider, std::string_view identifier,
                                          const std::optional<Path>& keyDirectory = std::nullopt);

/// The older unkeyed form: 64 hex digits of the SHA-256 of the account message.
[[nodiscard]] std::string legacyFingerprint(std::string_view provider, std::string_view identifier);

/// True for 64 hex digits (either case) not starting with "hmac-v1:".
[[nodiscard]] bool isLegacyFingerprint(std::string_view text);

/// The 32 bytes of the sync key of `in` (loaded or created).
[[nodiscard]] SecretBytes syncKey(const std::optional<Path>& in = std::nullopt);

/// The first 8 hex digits of the SHA-256 of the key bytes.
[[nodiscard]] std::string keyID(const SecretBytes& key);

/// The key id of the sync key of `in` (loaded or created).
[[nodiscard]] std::string syncKeyID(const std::optional<Path>& in = std::nullopt);

/// Replaces the sync key file of `in` with `key` (exactly 32 bytes) and drops the cached sync key
/// so that the next load reads it. On failure the cached key stays as it was.
[[nodiscard]] Result<Ok, AdoptSyncKeyError> adoptSyncKey(const SecretBytes& key,
                                                         const std::optional<Path>& in = std::nullopt);

/// Forgets the cached keys of both files of `in`; the files are not touched.
void invalidateCachedKey(const Path& in);

/// 64 lower-case hex digits of the SHA-256 of `data`.
[[nodiscard]] std::string sha256Hex(std::string_view data);

/// 64 lower-case hex digits of the SHA-256 of the text's UTF-8 bytes, unchanged.
[[nodiscard]] std::string contentDigest(std::string_view text);

/// `in` plus ".fingerprint-key", the folder taken as given.
[[nodiscard]] Path keyFileURL(const Path& in);

}  // namespace AccountHasher
}  // namespace brelt
