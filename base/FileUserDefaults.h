#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/UserDefaults.h"

namespace brelt {

/// User defaults kept in one JSON object per domain: {"key": value, ...}, compact, keys sorted,
/// mode 0600 in a 0700 folder, replaced atomically on every change. The file is read afresh on
/// every access, so a change made by another process is seen at once; concurrent writers in one
/// process are serialised. A value of a JSON type outside `DefaultsValue` (an object, a mixed list)
/// reads as absent but is kept when other keys change.
///
/// A file that is not a JSON object is never silently overwritten: the next write first moves it
/// aside to the same name plus ".corrupt". A symbolic link, a file that is not regular or larger
/// than `maxFileBytes` reads as empty and makes writes fail, leaving it untouched.
class FileUserDefaults final : public UserDefaults {
 public:
  static constexpr std::string_view fileName = "defaults.json";
  static constexpr std::string_view corruptSuffix = ".corrupt";
  static constexpr std::int64_t maxFileBytes = 1'048'576;
  /// The domain of the program's former bundle identifier.
  static constexpr std::string_view legacyDomainName = "com.pellwick.orvumwidget";

  using DomainFiles = std::map<std::string, Path, std::less<>>;

  /// The standard defaults: $XDG_CONFIG_HOME/Brelt/defaults.json, with the former program's
  /// domain at $XDG_CONFIG_HOME/OrvumWidget/defaults.json.
  FileUserDefaults();
  /// `file` holds this program's own domain; `otherDomains` names the files of other domains.
  explicit FileUserDefaults(Path file, DomainFiles otherDomains = {});

  /// $XDG_CONFIG_HOME when it is an absolute path, else the home folder plus ".config".
  [[nodiscard]] static Path configHomeDirectory();

  [[nodiscard]] const Path& fileURL() const { return file_; }

  [[nodiscard]] std::optional<DefaultsValue> object(std::string_view forKey) const override;
  [[nodiscard]] Result<Ok, AtomicFileIOError> setObject(std::string_view forKey, DefaultsValue value) override;
  [[nodiscard]] Result<Ok, AtomicFileIOError> removeObject(std::string_view forKey) override;
  /// The global domain holds "AppleLanguages" = the POSIX preferred languages (LANGUAGE, LC_ALL,
  /// LC_MESSAGES, LANG). A named domain is read from its file; absent when the name is unknown or
  /// its file is missing or unreadable.
  [[nodiscard]] std::optional<DefaultsDomain> persistentDomain(std::string_view forName) const override;

 private:
  Result<Ok, AtomicFileIOError> update(const std::function<void(json::Value&)>& change);

  Path file_;
  DomainFiles otherDomains_;
  mutable std::mutex mutex_;
};

}  // namespace brelt
