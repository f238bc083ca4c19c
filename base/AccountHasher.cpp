/*
 * Computes keyed fingerprints of accounts and looks after the key files behind them. A request
 * that names a folder goes through loadKey, which tries the process-wide cache, then the file on
 * disk, and creates a key when there is none to use. Creation is arranged so that threads and
 * processes starting together end up with the same stored key. Adopting or invalidating a key
 * drops its cache entry, which sends the next load back to disk. Cache entries are found by
 * canonical path, so code that adds or drops one must build the path through keyFolder.
 */
#include "base/AccountHasher.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <mutex>

#include "base/BridgePathPolicy.h"
#include "base/ContainerLocator.h"
#include "base/ProcessSecurity.h"
#include "base/Sha256.h"
#include "base/Text.h"

namespace brelt::AccountHasher {

namespace {

// Larger than the 32 bytes of a key, so a file of 33 bytes, for example, can still be read and is
// then rejected by the exact length check in readExistingKey.
constexpr std::int64_t kMaxKeyFileBytes = 128;

// Loaded keys by key-file path. The lock is held only around the map, never across file access.
struct KeyCache {
  std::mutex lock;
  std::map<std::string, SecretBytes> keys;
};

// A function-local static is constructed on first use, and C++ makes that construction
// thread-safe.
KeyCache& keyCache() {
  static KeyCache cache;
  return cache;
}

std::string hex(const unsigned char* bytes, std::size_t count) {
  return hexLower(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

// Only the identifier is normalized; the provider goes in as given. Provider "google" with
// identifier " User1 " gives "google:user1". A change to this form would change the fingerprints
// of existing accounts.
std::string accountMessage(std::string_view provider, std::string_view identifier) {
  return std::string(provider) + ":" + lowercased(trimmingWhitespaceAndNewlines(identifier));
}

std::string sha256HexOf(const void* data, std::size_t size) {
  const Sha256::Digest digest = Sha256::digest(std::string_view(static_cast<const char*>(data), size));
  return hex(digest.data(), digest.size());
}

Path keyFolder(const std::optional<Path>& folder) {
  return BridgePathPolicy::canonicalPath(folder ? *folder : ContainerLocator::appSupportDirectoryURL());
}

/// The key in `file` when it is a safe key file of exactly 32 bytes.
std::optional<SecretBytes> readExistingKey(const Path& file) {
  if (!ProcessSecurity::isSafeOwnedRegularFile(file.native(), true)) return std::nullopt;
  auto bytes = AtomicFileIO::readBoundedData(file, kMaxKeyFileBytes, false);
  if (!bytes) return std::nullopt;
  std::optional<SecretBytes> key;
  if (bytes->size() == keyLength) key.emplace(std::string_view(*bytes));
  // The plain buffer is wiped whether or not its length was right, since by now a usable key has
  // its own copy in SecretBytes.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

// Exclusive lock on the key folder for the repair of an unusable key file, so that processes
// repairing at the same moment settle on one key instead of each keeping its own.
class FolderLock {
 public:
  explicit FolderLock(const Path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (fd_ >= 0) {
      // A signal can interrupt the wait for the lock, in which case the call is repeated.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  // A copy would close the same descriptor a second time, and the first close would already end
  // the lock.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// One write may store only part of the key. If 20 of 32 bytes went out, the next round starts at
// offset 20 with 12 bytes left. A result of 0 counts as failure, which keeps the loop from
// spinning.
bool writeAll(int fd, const SecretBytes& key) {
  std::size_t written = 0;
  while (written < key.size()) {
    ssize_t n = ::write(fd, key.data() + written, key.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// The key of `file` from disk: the existing one when usable, else a new one stored there.
// A key that cannot be stored lives only in this process's memory.
SecretBytes obtainKey(const Path& folder, const Path& file) {
  // 1-2.
  if (auto existing = readExistingKey(file)) return std::move(*existing);
  SecretBytes fresh = SecretBytes::random(keyLength);
  // Fallback for the failing steps below: another process may have stored a key since the first
  // look, and a stored key is preferred to one that lives only in memory.
  auto existingOrFresh = [&]() -> SecretBytes {
    if (auto existing = readExistingKey(file)) return std::move(*existing);
    return fresh;
  };
  // Without random bytes there is no key worth storing.
  if (fresh.size() != keyLength) return existingOrFresh();

  // 3.
  if (!AtomicFileIO::ensureDirectoryExists(folder, 0700)) return existingOrFresh();

  // 4.
  const Path temporary = folder / (std::string(temporaryKeyFilePrefix) + makeUUIDString());
  // The temporary file lies in the key folder itself because a hard link cannot cross file
  // systems. O_EXCL refuses a name that already exists. The umask can take bits away from the mode
  // given here, so fchmod sets it again afterwards.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return existingOrFresh();

  // 5.
  if (::fchmod(fd, 0600) != 0 || !writeAll(fd, fresh)) {
    ::close(fd);
    SecretBytes result = existingOrFresh();
    ::unlink(temporary.c_str());
    return result;
  }

  // 6. link() never replaces an existing file: of two creators, exactly one wins.
  ::close(fd);
  // The file gets its final name only after all 32 bytes are written, so no reader finds a partly
  // written key from this path. The unlink then removes just the extra name.
  if (::link(temporary.c_str(), file.c_str()) == 0) {
    ::unlink(temporary.c_str());
    return fresh;
  }
  // Another creator was first. Its key is taken over so that both sides compute the same
  // fingerprints.
  if (errno == EEXIST) {
    if (auto existing = readExistingKey(file)) {
      ::unlink(temporary.c_str());
      return std::move(*existing);
    }
  }
  if (BridgePathPolicy::isSymlink(file)) {  // never followed, never replaced
    ::unlink(temporary.c_str());
    return fresh;
  }
  // Reached when the existing file is unusable, for example of the wrong length, or when link
  // failed for another reason. The file is read again under the lock, because a process that held
  // the lock earlier may have replaced it already; overwriting that key would leave two processes
  // with different ones.
  SecretBytes result = [&]() -> SecretBytes {
    FolderLock lock(folder);
    if (auto repaired = readExistingKey(file)) return std::move(*repaired);  // another process repaired it first
    if (AtomicFileIO::writeAtomically(fresh.view(), file, 0600, 0700)) return fresh;
    return existingOrFresh();
  }();
  ::unlink(temporary.c_str());
  return result;
}

SecretBytes loadKey(const std::optional<Path>& folder, std::string_view fileName) {
  const Path canonicalFolder = keyFolder(folder);
  const Path file = canonicalFolder / std::string(fileName);
  KeyCache& cache = keyCache();
  {
    std::lock_guard guard(cache.lock);
    if (auto it = cache.keys.find(file.native()); it != cache.keys.end()) return it->second;
  }
  // No key file is made through a link (or another's folder) in place of the key folder: the key
  // then lives in this process's memory only.
  const bool mayWrite =
      ContainerLocator::checkAppSupportDirectory(folder ? *folder : ContainerLocator::appSupportDirectoryURL()).ok();
  // When writing is not allowed, a usable key file is still read, and a random key stands in only
  // if there is none.
  SecretBytes key =
      mayWrite ? obtainKey(canonicalFolder, file) : readExistingKey(file).value_or(SecretBytes::random(keyLength));
  std::lock_guard guard(cache.lock);
  // Keys that could not be stored are cached as well; otherwise each call would draw a new random
  // key and one account would get changing fingerprints.
  cache.keys.insert_or_assign(file.native(), key);
  return key;
}

void forgetKey(const Path& file) {
  KeyCache& cache = keyCache();
  std::lock_guard guard(cache.lock);
  cache.keys.erase(file.native());
}

}  // namespace

std::string fingerprint(std::string_view provider, std::string_view identifier,
                        const std::optional<Path>& keyDirectory) {
  return fingerprint(provider, identifier, loadKey(keyDirectory, keyFileName));
}

std::string fingerprint(std::string_view provider, std::string_view identifier, const SecretBytes& key) {
  const std::string message = accountMessage(provider, identifier);
  Sha256::Digest code = Sha256::hmac(key.bytes(), message);
  std::string out = std::string(hmacV1Prefix) + hex(code.data(), code.size());
  OPENSSL_cleanse(code.data(), code.size());
  return out;
}

std::string syncFingerprint(std::string_view provider, std::string_view identifier,
                            const std::optional<Path>& keyDirectory) {
  // The key is loaded once and used for both the id and the digest, so the two parts of the result
  // belong to the same key.
  const SecretBytes key = loadKey(keyDirectory, syncKeyFileName);
  const std::string deviceForm = fingerprint(provider, identifier, key);
  // The substr drops the 8 characters of "hmac-v1:" and keeps the 64 digits. The result has 8 + 8
  // + 1 + 64 = 81 characters.
  return std::string(syncV1Prefix) + keyID(key) + ":" + deviceForm.substr(hmacV1Prefix.size());
}

std::string legacyFingerprint(std::string_view provider, std::string_view identifier) {
  return contentDigest(accountMessage(provider, identifier));
}

bool isLegacyFingerprint(std::string_view text) {
  // A complete keyed fingerprint has 72 characters and already fails the length test.
  if (text.size() != 64 || startsWith(text, hmacV1Prefix)) return false;
  for (char c : text) {
    const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hexDigit) return false;
  }
  return true;
}

SecretBytes syncKey(const std::optional<Path>& in) { return loadKey(in, syncKeyFileName); }

// Eight hex digits stand for the first 4 bytes of the digest, enough to tell keys apart in
// ordinary use but no proof that two keys are equal.
std::string keyID(const SecretBytes& key) { return sha256HexOf(key.data(), key.size()).substr(0, 8); }

std::string syncKeyID(const std::optional<Path>& in) { return keyID(syncKey(in)); }

Result<Ok, AdoptSyncKeyError> adoptSyncKey(const SecretBytes& key, const std::optional<Path>& in) {
  if (key.size() != keyLength) {
    return AdoptSyncKeyError{AccountHasherError::invalidKeyLength(key.size()), std::nullopt};
  }
  if (auto folder = ContainerLocator::checkAppSupportDirectory(in ? *in : ContainerLocator::appSupportDirectoryURL());
      !folder) {
    return AdoptSyncKeyError{std::nullopt, folder.error()};
  }
  const Path file = keyFolder(in) / std::string(syncKeyFileName);
  // Unlike the link in obtainKey, this write is meant to replace a key file that already exists.
  if (auto written = AtomicFileIO::writeAtomically(key.view(), file, 0600, 0700); !written) {
    return AdoptSyncKeyError{std::nullopt, written.error()};
  }
  // Comes after the write: if the entry were dropped earlier, a load in between could put the old
  // key back into the cache.
  forgetKey(file);
  return Ok{};
}

void invalidateCachedKey(const Path& in) {
  const Path folder = keyFolder(in);
  forgetKey(folder / std::string(keyFileName));
  forgetKey(folder / std::string(syncKeyFileName));
}

std::string sha256Hex(std::string_view data) { return sha256HexOf(data.data(), data.size()); }

std::string contentDigest(std::string_view text) { return sha256Hex(text); }

Path keyFileURL(const Path& in) { return in / std::string(keyFileName); }

}  // namespace brelt::AccountHasher
