#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/AtomicFileIO.h"
#include "base/BundleInfo.h"
#include "base/FileManager.h"

namespace brelt {

/// Where the system's files live: the application-support folder of Brelt (shared with Tessgate),
/// the files and folders inside it, the home folder and the App Group container shared by Brelt and
/// Omblet. Nothing here creates a folder except the migration; callers create folders when they
/// write. No operation throws.
namespace ContainerLocator {

inline constexpr std::string_view appSupportDirectoryName = "Brelt";
inline constexpr std::string_view legacyAppSupportDirectoryName = "OrvumWidget";

inline constexpr std::string_view privateStateFileName = "state-v1.json";
inline constexpr std::string_view inboxDirectoryName = "inbox";
inline constexpr std::string_view bridgeStateDirectoryName = "bridge-state";
inline constexpr std::string_view cliIntegrationsFileName = "cli-integrations.json";
inline constexpr std::string_view snapshotFileName = "snapshot-v1.json";
/// Prefix of the temporary name of an entry set aside while a legacy entry replaces it.
inline constexpr std::string_view migrationReplacedPrefix = ".migration-replaced-";

/// The application-support base folder plus "Brelt" ($XDG_DATA_HOME/Brelt by default).
[[nodiscard]] Path appSupportDirectoryURL(const FileManager& fileManager = FileManager::defaultManager());
/// The application-support base folder plus "OrvumWidget" (the earlier release's folder).
[[nodiscard]] Path legacyAppSupportDirectoryURL(const FileManager& fileManager = FileManager::defaultManager());
/// The current user's home folder.
[[nodiscard]] Path homeDirectoryURL(const FileManager& fileManager = FileManager::defaultManager());

/// The bundle's "OrvumAppGroupIdentifier" trimmed of white space and line breaks; absent when the
/// key is missing, not a text, blank, or still holds an unexpanded build-setting reference ("$(").
[[nodiscard]] std::optional<std::string> configuredAppGroupIdentifier(const BundleInfo& bundle);
/// The App Group container of the configured identifier, or absent.
[[nodiscard]] std::optional<Path> appGroupDirectoryURL(const BundleInfo& bundle,
                                                       const FileManager& fileManager = FileManager::defaultManager());

/// Whether files may be created, replaced or removed inside the application-support folder
/// `folder`: it does not exist yet (a writer then makes it as a real folder), or it is a real
/// folder (not a symbolic link) of the current user. A symbolic link in its place gives
/// `symlinkNotAllowed`, anything else that is not a folder ENOTDIR, another user's folder EACCES:
/// nothing is written through such a folder, neither the state nor the snapshot, the key files,
/// the inbox, the bridge state or the integration file.
[[nodiscard]] Result<Ok, AtomicFileIOError> checkAppSupportDirectory(const Path& folder);

/// `appSupportDirectory` (or the default application-support folder) plus "state-v1.json".
[[nodiscard]] Path privateStateFileURL(const std::optional<Path>& appSupportDirectory = std::nullopt,
                                       const FileManager& fileManager = FileManager::defaultManager());
/// `appSupportDirectory` (or the default) plus "inbox".
[[nodiscard]] Path inboxDirectoryURL(const std::optional<Path>& appSupportDirectory = std::nullopt,
                                     const FileManager& fileManager = FileManager::defaultManager());
/// `appSupportDirectory` (or the default) plus "bridge-state".
[[nodiscard]] Path bridgeStateDirectoryURL(const std::optional<Path>& appSupportDirectory = std::nullopt,
                                           const FileManager& fileManager = FileManager::defaultManager());
/// `appSupportDirectory` (or the default) plus "cli-integrations.json".
[[nodiscard]] Path cliIntegrationsFileURL(const std::optional<Path>& appSupportDirectory = std::nullopt,
                                          const FileManager& fileManager = FileManager::defaultManager());
/// `in` plus "snapshot-v1.json".
[[nodiscard]] Path snapshotFileURL(const Path& in);

/// Moves the legacy folder's contents into the current folder, once. Entries the current folder
/// lacks are moved; entries it has are replaced only when the legacy folder holds a state file and
/// the current one does not. Symbolic links and folders of another owner are never moved. Returns
/// true when at least one entry was moved or replaced; never throws.
[[nodiscard]] bool migrateLegacyAppSupportIfNeeded(const std::optional<Path>& targetDirectory = std::nullopt,
                                                   const std::optional<Path>& legacyDirectory = std::nullopt,
                                                   const FileManager& fileManager = FileManager::defaultManager());

}  // namespace ContainerLocator
}  // namespace brelt
