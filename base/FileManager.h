#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "base/Result.h"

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

  /// One entry of a folder listing.
  struct DirectoryEntry {
    Path url;
    /// When the entry itself (a link, not its target) last changed; absent when it cannot be read.
    std::optional<Date> contentModificationDate;
  };

  /// The entries directly inside `at`, in no particular order; with `skipsHiddenFiles`, names that
  /// begin with a dot are left out. The error is an errno value.
  [[nodiscard]] virtual Result<std::vector<DirectoryEntry>, int> contentsOfDirectory(const Path& at,
                                                                                     bool skipsHiddenFiles) const;

  /// True when something exists at the path, following symbolic links (a dangling link does not
  /// count).
  [[nodiscard]] virtual bool fileExists(const Path& atPath) const;

  /// True when the path names, through any symbolic links, a regular file that the current user
  /// may execute.
  [[nodiscard]] virtual bool isExecutableFile(const Path& atPath) const;

  /// Removes the entry, a folder with everything inside it; a symbolic link is removed itself, its
  /// target never. The error is an errno value.
  [[nodiscard]] virtual Result<Ok, int> removeItem(const Path& at) const;
};

}  // namespace brelt
