#include "base/AntigravityStatusLineIdentity.h"

#include "base/AccountHasher.h"
#include "base/ContainerLocator.h"
#include "base/ProcessSecurity.h"
#include "base/StatusLinePayloads.h"
#include "base/Text.h"

namespace brelt {
namespace AntigravityStatusLineIdentity {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

/// The trimmed address in the file, when it is a private regular file of this user within the bound.
std::optional<std::string> keptAccount(const Path& file) {
  if (!ProcessSecurity::isSafeOwnedRegularFile(file.native(), /*requireStrictUserOnly=*/true)) return std::nullopt;
  auto bytes = AtomicFileIO::readBoundedData(file, kMaxAccountBytes, /*allowSymlink=*/false);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  std::string address = trimmingWhitespaceAndNewlines(*bytes);
  if (address.empty()) return std::nullopt;
  return address;
}

}  // namespace

Path accountFileURL(const std::optional<Path>& keyDirectory) {
  return (keyDirectory ? *keyDirectory : ContainerLocator::appSupportDirectoryURL()) / std::string(accountFileName);
}

void rememberAccount(std::string_view email, const std::optional<Path>& keyDirectory) {
  const std::string address = trimmingWhitespaceAndNewlines(email);
  if (address.empty() || address.size() > static_cast<std::size_t>(kMaxAccountBytes)) return;
  const Path file = accountFileURL(keyDirectory);
  // Read on every status line, written only when the person signs in to another account.
  if (keptAccount(file) == address) return;
  (void)AtomicFileIO::writeAtomically(address, file, kFileMode, kFolderMode);
}

std::optional<std::pair<std::string, std::string>> currentAccountFingerprints(const std::optional<Path>& keyDirectory) {
  const auto address = keptAccount(accountFileURL(keyDirectory));
  if (!address) return std::nullopt;
  return std::pair{
      AccountHasher::fingerprint(StatusLinePayloads::kGoogleFingerprintProvider, *address, keyDirectory),
      AccountHasher::syncFingerprint(StatusLinePayloads::kGoogleFingerprintProvider, *address, keyDirectory)};
}

}  // namespace AntigravityStatusLineIdentity
}  // namespace brelt
