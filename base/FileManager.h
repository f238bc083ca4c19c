#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brelt {

using Path = std::filesystem::path;

/// Where the person's standard folders are. The default implementation follows the XDG base
/// directory rules; tests and callers that need other answers pass a subclass.
class FileManager {
 public:
  virtual ~FileManager() = default;

  /// The shared instance used when a caller passes no file manager.
  [[nodiscard]] static const FileManager& defaultManager();

  /// The current user's home folder: $HOME when it is absolute, else the password database's
  /// entry, else "/".
  [[nodiscard]] virtual Path homeDirectoryForCurrentUser() const;

  /// The user's application-support folder: $XDG_DATA_HOME when it is absolute, else
  /// home/.local/share; absent when neither can be determined.
  [[nodiscard]] virtual std::optional<Path> applicationSupportDirectory() const;

  /// The shared container of an application group: the application-support folder plus the
  /// identifier. Absent when the identifier cannot name a single folder (empty, ".", "..", a "/"
  /// or a NUL inside) or there is no application-support folder. Creates nothing.
  [[nodiscard]] virtual std::optional<Path> containerURL(std::string_view forSecurityApplicationGroupIdentifier) const;
};

}  // namespace brelt
