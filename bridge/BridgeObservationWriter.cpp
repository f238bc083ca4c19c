#include "bridge/BridgeObservationWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/AccountHasher.h"
#include "base/AntigravityStatusLineIdentity.h"
#include "base/AtomicFileIO.h"
#include "base/ClaudeStatusLineIdentity.h"
#include "base/ContainerLocator.h"
#include "base/Json.h"
#include "base/NumberFormat.h"
#include "base/StatusLinePayloads.h"
#include "base/Text.h"

namespace brelt::BridgeObservationWriter {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// The --config-dir value, else CLAUDE_CONFIG_DIR; trimmed, and none when blank.
std::optional<std::string> claudeConfigDirectory(const BridgeArguments& arguments) {
  std::optional<std::string> given = arguments.configDir;
  if (!given) {
    if (const char* fromEnvironment = std::getenv("CLAUDE_CONFIG_DIR")) given = std::string(fromEnvironment);
  }
  if (!given) return std::nullopt;
  std::string trimmed = trimmingWhitespaceAndNewlines(*given);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<BridgeInboxEnvelope> claudeEnvelope(std::string_view input, const BridgeArguments& arguments,
                                                  const BridgePathPolicy::ResolvedPaths& paths, const Path& keyFolder,
                                                  Date now) {
  const std::optional<std::string> configDirectory = claudeConfigDirectory(arguments);
  std::optional<std::string> configDirHash;
  if (configDirectory) configDirHash = AccountHasher::contentDigest(*configDirectory);

  // One parse gives the session and the limits. The session is bound before the limits count, also
  // on the first updates of a session, which carry none yet: its limits then stay with the account
  // that was signed in when it began, whoever signs in later.
  auto update = StatusLinePayloads::parseClaudeUpdate(input, now, arguments.accountKey, configDirHash);
  if (!update) return std::nullopt;
  const Path configFile =
      ClaudeStatusLineIdentity::configFileURL(configDirectory, ContainerLocator::homeDirectoryURL());
  const std::optional<std::string> fingerprint =
      ClaudeStatusLineIdentity::currentAccountFingerprint(configFile, keyFolder);
  const auto outcome = ClaudeStatusLineIdentity::resolve(
      update->sessionID, fingerprint,
      paths.bridgeStateDirectory / std::string(ClaudeStatusLineIdentity::sessionDirectoryName));
  switch (outcome.kind) {
    case ClaudeStatusLineIdentity::Outcome::Case::conflict:
      // The session belongs to another account than the one signed in now.
      return std::nullopt;
    case ClaudeStatusLineIdentity::Outcome::Case::account:
      break;
  }
  if (!update->envelope) return std::nullopt;
  update->envelope->accountFingerprint = outcome.fingerprint;
  return std::move(update->envelope);
}

// The key of the last envelope written for the provider, when the digest file holds one.
std::optional<std::string> lastDigest(const Path& digestFile) {
  auto bytes = AtomicFileIO::readBoundedData(digestFile, kMaxDigestBytes, /*allowSymlink=*/false);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  return trimmingWhitespaceAndNewlines(*bytes);
}

// "<ms>-<uuid>.json": the observation time in milliseconds, so that name order is time order.
std::optional<std::string> envelopeFileName(Date observedAt) {
  const auto milliseconds = roundedToInt64(observedAt.secondsSince1970 * 1000);
  if (!milliseconds) return std::nullopt;
  return formatInteger(*milliseconds) + "-" + asciiLowercased(makeUUIDString()) + ".json";
}

/// An exclusive lock per provider on a file in the bridge-state folder, so that the check of the
/// last digest and the writes after it are one step: identical updates that arrive together (one
/// document to several sessions) then write one envelope. It waits half a second at most; without
/// the lock the run goes on as before, since a duplicate envelope is harmless and a status line
/// must never wait.
class ProviderLock {
 public:
  ProviderLock(const Path& bridgeStateDirectory, BridgeProvider provider) {
    if (!AtomicFileIO::ensureDirectoryExists(bridgeStateDirectory, kFolderMode)) return;
    const Path file = bridgeStateDirectory / ("last-" + std::string(rawValue(provider)) + ".lock");
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd_ < 0) return;
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      ::usleep(5'000);
    }
  }
  ~ProviderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  ProviderLock(const ProviderLock&) = delete;
  ProviderLock& operator=(const ProviderLock&) = delete;

 private:
  int fd_ = -1;
};

/// The files that carry the envelope, each small enough for the inbox to read. Nearly always one;
/// a reading too large for one file goes into several, in item order, each with the same
/// observation and account fields and its own event id, so that the inbox reads every item of it.
/// An item too large for a file of its own is left out: no inbox could read it.
std::vector<std::string> encodedFiles(const BridgeInboxEnvelope& envelope) {
  auto whole = json::encode(envelope);
  if (!whole) return {};
  const auto limit = static_cast<std::size_t>(BridgeInboxEnvelope::kMaxFileBytes);
  if (whole->size() <= limit) return {std::move(*whole)};

  BridgeInboxEnvelope part = envelope;
  part.items.clear();
  auto empty = json::encode(part);
  if (!empty) return {};
  // An item adds its own bytes to the list, and a comma after the first.
  std::vector<std::vector<BridgeObservationItem>> groups(1);
  std::size_t size = empty->size();
  for (const auto& item : envelope.items) {
    auto encoded = json::encode(item);
    if (!encoded) return {};
    const std::size_t grown = encoded->size() + (groups.back().empty() ? 0 : 1);
    if (size + grown > limit && !groups.back().empty()) {
      groups.emplace_back();
      size = empty->size();
    }
    if (size + encoded->size() > limit) continue;
    size += encoded->size() + (groups.back().empty() ? 0 : 1);
    groups.back().push_back(item);
  }

  std::vector<std::string> files;
  for (auto& group : groups) {
    if (group.empty()) continue;
    part.eventId = files.empty() ? envelope.eventId : makeUUIDString();
    part.items = std::move(group);
    auto bytes = json::encode(part);
    if (bytes && bytes->size() <= limit) files.push_back(std::move(*bytes));
  }
  return files;
}

bool isEnvelopeName(std::string_view name) {
  return !name.empty() && name.front() != '.' && endsWith(name, ".json") && name.size() > 5;
}

}  // namespace

void writeObservation(std::string_view input, const BridgeArguments& arguments,
                      const BridgePathPolicy::ResolvedPaths& paths, Date now) {
  if (!arguments.provider || input.empty()) return;
  const BridgeProvider provider = *arguments.provider;
  // Fingerprints are keyed with the key beside the state file, exactly as Brelt keys them.
  const Path keyFolder = paths.stateFileURL.parent_path();

  std::optional<BridgeInboxEnvelope> envelope;
  std::optional<std::string> antigravityEmail;
  switch (provider) {
    case BridgeProvider::antigravity:
      if (auto update = StatusLinePayloads::parseAntigravityUpdate(input, now, arguments.accountKey, keyFolder)) {
        envelope = std::move(update->envelope);
        antigravityEmail = std::move(update->email);
      }
      break;
    case BridgeProvider::claude:
      envelope = claudeEnvelope(input, arguments, paths, keyFolder, now);
      break;
  }
  if (!envelope) return;

  const std::string key = StatusLinePayloads::dedupKey(*envelope);
  const ProviderLock lock(paths.bridgeStateDirectory, provider);
  // Brelt makes the account's sync fingerprint again from the kept address when the machine takes
  // over another sync key; kept also when the reading itself is a repeat (the keep may be new).
  if (envelope->accountFingerprint && antigravityEmail) {
    AntigravityStatusLineIdentity::rememberAccount(*antigravityEmail, keyFolder);
  }
  const Path digestFile = paths.bridgeStateDirectory / ("last-" + std::string(rawValue(provider)) + ".digest");
  if (lastDigest(digestFile) == key) return;

  const std::vector<std::string> files = encodedFiles(*envelope);
  if (files.empty()) return;
  // What Brelt has not saved yet is never removed to make room; a full inbox refuses the reading.
  const std::size_t held = countInboxFiles(paths.inboxDirectory);
  if (held + files.size() > InboxLimits::kFileBound) {
    std::fprintf(stderr,
                 "Tessgate: the inbox %s holds %zu readings that Brelt has not saved yet; this reading was not "
                 "kept\n",
                 paths.inboxDirectory.c_str(), held);
    return;
  }
  for (const auto& bytes : files) {
    auto name = envelopeFileName(envelope->observedAt);
    if (!name) return;
    if (auto written = AtomicFileIO::writeAtomically(bytes, paths.inboxDirectory / *name, kFileMode, kFolderMode);
        !written) {
      // A disk without room is said; other failures stay silent.
      if (written.error().isDiskFull()) {
        std::fprintf(stderr, "Tessgate: the disk is full; this reading was not kept in %s\n",
                     paths.inboxDirectory.c_str());
      }
      return;
    }
  }
  // The envelope goes first: a run that stops in between leaves content that the next run writes
  // again, never a digest without its envelope.
  (void)AtomicFileIO::writeAtomically(key, digestFile, kFileMode, kFolderMode);
}

std::size_t countInboxFiles(const Path& inbox) {
  const int fd = ::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd), ::closedir);
  if (!folder) {
    ::close(fd);
    return 0;
  }
  std::size_t count = 0;
  errno = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    if (entry->d_type != DT_DIR && isEnvelopeName(entry->d_name)) ++count;
  }
  return count;
}

}  // namespace brelt::BridgeObservationWriter
