#include "base/ClaudeStatusLineIdentity.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/AccountHasher.h"
#include "base/Json.h"
#include "base/ProcessSecurity.h"
#include "base/Text.h"

namespace brelt {
namespace ClaudeStatusLineIdentity {

namespace {

struct OAuthAccount {
  std::optional<std::string> emailAddress;
  std::optional<std::string> organizationUuid;
};

// Only "oauthAccount" of Claude Code's large configuration file is read; a value of the wrong type
// in it makes the whole file unusable.
std::optional<OAuthAccount> decodeOAuthAccount(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) return std::nullopt;
  try {
    json::ObjectReader config(*document, "");
    const json::Value* account = config.find("oauthAccount");
    if (account == nullptr || account->is_null()) return std::nullopt;
    json::ObjectReader r(*account, "oauthAccount");
    return OAuthAccount{r.optional<std::string>("emailAddress"), r.optional<std::string>("organizationUuid")};
  } catch (const json::DecodingFailure&) {
    return std::nullopt;
  }
}

std::optional<std::string> readBinding(const Path& file) {
  auto bytes = AtomicFileIO::readBoundedData(file, kMaxBindingFileBytes, /*allowSymlink=*/false);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  std::string bound = trimmingWhitespaceAndNewlines(*bytes);
  if (bound.empty()) return std::nullopt;
  return bound;
}

// Keeps the kMaxBindings entries written last. Hidden entries (the atomic writer's temporary
// files among them) are neither counted nor removed.
void prune(const Path& sessionDirectory, const FileManager& fileManager) {
  auto listed = fileManager.contentsOfDirectory(sessionDirectory, /*skipsHiddenFiles=*/true);
  if (!listed) return;
  std::vector<FileManager::DirectoryEntry>& entries = *listed;
  if (entries.size() <= kMaxBindings) return;
  // An entry without a readable date counts as the oldest; names break ties so the order is total.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const double da = a.contentModificationDate ? a.contentModificationDate->secondsSince1970 : -1e300;
    const double db = b.contentModificationDate ? b.contentModificationDate->secondsSince1970 : -1e300;
    if (da != db) return da < db;
    return a.url.filename() < b.url.filename();
  });
  const std::size_t excess = entries.size() - kMaxBindings;
  for (std::size_t i = 0; i < excess; ++i) (void)fileManager.removeItem(entries[i].url);
}

}  // namespace

Path configFileURL(const std::optional<std::string>& configDirectory, const Path& homeDirectory) {
  const std::string trimmed = configDirectory ? trimmingWhitespaceAndNewlines(*configDirectory) : std::string();
  Path folder = trimmed.empty() ? homeDirectory : Path(trimmed);
  // A relative folder (CLAUDE_CONFIG_DIR=conf) names a folder of the working directory; the
  // owned-file check accepts absolute paths only.
  if (folder.is_relative()) {
    std::error_code error;
    if (Path absolute = std::filesystem::absolute(folder, error); !error) folder = std::move(absolute);
  }
  return folder / configFileName;
}

std::optional<std::string> currentAccountFingerprint(const Path& configFileURL, const std::optional<Path>& keyDirectory) {
  if (!ProcessSecurity::isSafeOwnedRegularFile(configFileURL.string(), /*requireStrictUserOnly=*/false)) return std::nullopt;
  auto bytes = AtomicFileIO::readBoundedData(configFileURL, kMaxConfigFileBytes, /*allowSymlink=*/false);
  if (!bytes) return std::nullopt;
  auto account = decodeOAuthAccount(*bytes);
  if (!account) return std::nullopt;
  for (const auto* candidate : {&account->emailAddress, &account->organizationUuid}) {
    if (!*candidate) continue;
    std::string identifier = trimmingWhitespaceAndNewlines(**candidate);
    if (!identifier.empty()) return AccountHasher::fingerprint(fingerprintProvider, identifier, keyDirectory);
  }
  return std::nullopt;
}

Path bindingFileURL(std::string_view sessionID, const Path& sessionDirectory) {
  // The digest keeps an outside identifier from ever naming a path of its own.
  return sessionDirectory / AccountHasher::contentDigest(sessionID);
}

Outcome resolve(const std::optional<std::string>& sessionID, const std::optional<std::string>& currentFingerprint,
                const Path& sessionDirectory, const FileManager& fileManager) {
  if (!sessionID) return Outcome::account(currentFingerprint);
  const Path file = bindingFileURL(*sessionID, sessionDirectory);

  if (auto bound = readBinding(file)) {
    if (!currentFingerprint) return Outcome::account(std::move(bound));
    if (*currentFingerprint == *bound) return Outcome::account(currentFingerprint);
    return Outcome::conflict();
  }

  // Bound only at the first update with a known account.
  if (!currentFingerprint) return Outcome::account(std::nullopt);
  if (AtomicFileIO::writeAtomically(*currentFingerprint, file, 0600, 0700)) prune(sessionDirectory, fileManager);
  return Outcome::account(currentFingerprint);
}

}  // namespace ClaudeStatusLineIdentity
}  // namespace brelt
