#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "base/AtomicFileIO.h"
#include "base/BridgeInboxEnvelope.h"
#include "base/Date.h"
#include "base/Json.h"
#include "base/Result.h"

namespace brelt {

/// One connected status-line integration: which settings file was changed, what was installed and
/// what was there before, so that it can be undone and the person's own command kept running.
/// Equality and hashing cover every field (texts by canonical equivalence, the instant exactly).
struct CLIIntegrationBackup {
  BridgeProvider provider = BridgeProvider::claude;
  std::string settingsPath;
  std::string installedCommand;
  bool hadOriginalStatusLine = false;
  /// The earlier status-line entry, as JSON text.
  std::optional<std::string> originalStatusLineJSON;
  /// The command of that earlier entry, which the bridge runs after each update.
  std::optional<std::string> originalCommand;
  std::optional<std::string> boundAccountKey;
  Date connectedAt;

  static CLIIntegrationBackup decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;
  friend bool operator==(const CLIIntegrationBackup& a, const CLIIntegrationBackup& b);
  [[nodiscard]] std::size_t hashValue() const;
};

/// Why the state file could not be written.
using CLIIntegrationStateWriteError = std::variant<AtomicFileIOError, json::EncodingError>;

/// The whole of `cli-integrations.json`: the connected integrations keyed by their provider's raw
/// value ("claude", "antigravity"). A provider without an entry is not connected. The keys are not
/// checked against the entries' providers on reading.
struct CLIIntegrationStateFile {
  static constexpr std::int64_t kSchemaVersion = 1;
  static constexpr std::int64_t kMaxFileBytes = 524'288;
  static constexpr const char* kFileName = "cli-integrations.json";

  std::int64_t schemaVersion = kSchemaVersion;
  std::map<std::string, CLIIntegrationBackup> integrations;

  static CLIIntegrationStateFile decodeJson(const json::ObjectReader& r);
  void encodeJson(json::ObjectWriter& w) const;

  /// The entry stored under the provider's raw value, if any.
  [[nodiscard]] const CLIIntegrationBackup* integration(BridgeProvider provider) const;

  /// Reads the file: version 1 only, at most kMaxFileBytes, symbolic links refused. Never throws.
  [[nodiscard]] static VersionedReadResult<CLIIntegrationStateFile> read(const Path& file);

  /// Replaces the file atomically (file 0600, folder 0700), one compact line with sorted keys.
  /// Nothing is written when the folder fails ContainerLocator::checkAppSupportDirectory.
  [[nodiscard]] Result<Ok, CLIIntegrationStateWriteError> write(const Path& file) const;
};

}  // namespace brelt

template <>
struct std::hash<brelt::CLIIntegrationBackup> {
  std::size_t operator()(const brelt::CLIIntegrationBackup& v) const { return v.hashValue(); }
};
