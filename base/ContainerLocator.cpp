/*
 * Works out where the application's data files live and moves the contents of an older data folder
 * into the current one. The path functions join a fixed name to the folder the caller passes, or
 * to the default one, without checking that it exists. The migration normalises both folder paths,
 * then either renames the whole old folder or goes through its entries one by one with the helpers
 * below. Those helpers report failure as a return value, so one entry that cannot be moved does
 * not stop the rest.
 */
#include "base/ContainerLocator.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/Text.h"

namespace brelt::ContainerLocator {

namespace {

// The default file manager always supplies a base folder; the fallback serves a subclass that
// answers with none.
Path appSupportBase(const FileManager& fileManager) {
  if (auto base = fileManager.applicationSupportDirectory()) return *base;
  return fileManager.homeDirectoryForCurrentUser() / ".local" / "share";
}

// A folder passed by the caller is used exactly as given; it is neither normalised nor checked
// here.
Path folderOrDefault(const std::optional<Path>& folder, const FileManager& fileManager) {
  return folder ? *folder : appSupportDirectoryURL(fileManager);
}

// "." and ".." resolved without touching the disk, no trailing separator.
Path standardized(const Path& path) {
  // When the working directory cannot be determined, the relative path is kept and still
  // normalised.
  std::error_code ec;
  Path p = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) p = path;
  // For example, "/a/b/../c/" becomes "/a/c/" here, and the loop then drops the trailing separator
  // to give "/a/c". The has_relative_path test ends the loop at "/", whose parent is itself.
  p = p.lexically_normal();
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Uses lstat, so a symbolic link is reported as a link and a dangling one still counts as present.
bool lstatPath(const Path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool isOwnedFolder(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == ::getuid(); }

// Moves without ever replacing what is at `to`: a folder moved onto an empty folder would
// otherwise swallow it.
bool moveItem(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS mean that the flag or the call is not supported. Every other error, such as
  // EEXIST for an occupied destination, is final and must not reach the plain rename below, which
  // can replace a file.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: check, then rename.
  struct stat st {};
  // Only ENOENT shows that the name is free. After another lstat error, such as EACCES, the state
  // of the destination is unknown, so nothing is moved.
  if (lstatPath(to, st) || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Entry names of a folder, one level, hidden ones included; nothing when it cannot be listed.
std::optional<std::vector<std::string>> listFolder(const Path& folder) {
  // O_NOFOLLOW makes the open fail when the folder's own name is a symbolic link.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  // On success the DIR owns the descriptor and closedir closes it; on failure it still belongs to
  // this function.
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error. Clearing errno before each call is what
  // tells the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Taken before closedir, which may change errno.
  const bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return std::nullopt;
  return names;
}

void removeItem(const Path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Puts `legacyEntry` in place of `current`; on failure everything keeps its name.
bool replaceItem(const Path& current, const Path& legacyEntry) {
  // The temporary name is in the same folder as the entry, so setting it aside is a rename within
  // one directory, and the fresh UUID keeps it from meeting an earlier leftover.
  const Path aside = current.parent_path() / (std::string(migrationReplacedPrefix) + makeUUIDString());
  if (!moveItem(current, aside)) return false;
  // If the legacy entry cannot be moved in, the entry set aside is renamed back.
  if (!moveItem(legacyEntry, current)) {
    (void)::rename(aside.c_str(), current.c_str());
    return false;
  }
  // The old entry is deleted only once the new one is in place. An error in deleting it is ignored
  // and the replacement still counts as done.
  removeItem(aside);
  return true;
}

}  // namespace

Result<Ok, AtomicFileIOError> checkAppSupportDirectory(const Path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT && folder.is_absolute()) return Ok{};
    // ENOENT arrives here only for a path that is not absolute, including an empty one, and is
    // reported as EINVAL because a writer could not create that folder at a definite place.
    return AtomicFileIOError::posix(errno == ENOENT ? EINVAL : errno);
  }
  if (S_ISLNK(st.st_mode)) return AtomicFileIOError::symlinkNotAllowed(folder.string());
  if (!S_ISDIR(st.st_mode)) return AtomicFileIOError::posix(ENOTDIR);
  if (st.st_uid != ::getuid()) return AtomicFileIOError::posix(EACCES);
  return Ok{};
}

Path appSupportDirectoryURL(const FileManager& fileManager) {
  return appSupportBase(fileManager) / std::string(appSupportDirectoryName);
}

Path legacyAppSupportDirectoryURL(const FileManager& fileManager) {
  return appSupportBase(fileManager) / std::string(legacyAppSupportDirectoryName);
}

Path homeDirectoryURL(const FileManager& fileManager) { return fileManager.homeDirectoryForCurrentUser(); }

std::optional<std::string> configuredAppGroupIdentifier(const BundleInfo& bundle) {
  auto value = bundle.object(BundleInfo::appGroupIdentifierKey);
  if (!value || !value->is_string()) return std::nullopt;
  // Trimming comes first, so a value of blanks only is treated as empty.
  std::string identifier = trimmingWhitespaceAndNewlines(value->get_ref<const std::string&>());
  // An unexpanded build-setting reference means the build did not configure one.
  if (identifier.empty() || identifier.find("$(") != std::string::npos) return std::nullopt;
  return identifier;
}

std::optional<Path> appGroupDirectoryURL(const BundleInfo& bundle, const FileManager& fileManager) {
  auto identifier = configuredAppGroupIdentifier(bundle);
  if (!identifier) return std::nullopt;
  return fileManager.containerURL(*identifier);
}

Path privateStateFileURL(const std::optional<Path>& appSupportDirectory, const FileManager& fileManager) {
  return folderOrDefault(appSupportDirectory, fileManager) / std::string(privateStateFileName);
}

Path inboxDirectoryURL(const std::optional<Path>& appSupportDirectory, const FileManager& fileManager) {
  return folderOrDefault(appSupportDirectory, fileManager) / std::string(inboxDirectoryName);
}

Path bridgeStateDirectoryURL(const std::optional<Path>& appSupportDirectory, const FileManager& fileManager) {
  return folderOrDefault(appSupportDirectory, fileManager) / std::string(bridgeStateDirectoryName);
}

Path cliIntegrationsFileURL(const std::optional<Path>& appSupportDirectory, const FileManager& fileManager) {
  return folderOrDefault(appSupportDirectory, fileManager) / std::string(cliIntegrationsFileName);
}

Path snapshotFileURL(const Path& in) { return in / std::string(snapshotFileName); }

bool migrateLegacyAppSupportIfNeeded(const std::optional<Path>& targetDirectory,
                                     const std::optional<Path>& legacyDirectory, const FileManager& fileManager) {
  // Both paths are normalised because the comparison below is textual: "/data/x/" and "/data/./x"
  // must count as the same folder.
  const Path target = standardized(targetDirectory ? *targetDirectory : appSupportDirectoryURL(fileManager));
  const Path legacy = standardized(legacyDirectory ? *legacyDirectory : legacyAppSupportDirectoryURL(fileManager));

  // 1-2. Distinct folders, and a real legacy folder of this user.
  if (target.native() == legacy.native()) return false;
  // This holds the legacy folder's status first and is then overwritten with the target's, so the
  // second isOwnedFolder test below is about the target.
  struct stat st {};
  if (!lstatPath(legacy, st) || !isOwnedFolder(st)) return false;

  // 3-4. No current folder: the whole legacy folder becomes it.
  if (!lstatPath(target, st)) {
    const Path parent = target.parent_path();
    struct stat parentStat {};
    // A rename needs the destination's parent to exist. stat follows links, so a parent reached
    // through a symbolic link is accepted.
    if (::stat(parent.c_str(), &parentStat) != 0) {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
      if (ec) return false;
    }
    return moveItem(legacy, target);
  }

  // 5-6.
  if (!isOwnedFolder(st)) return false;
  // The names are collected in full before anything moves, so the moves cannot disturb the
  // directory read.
  auto entries = listFolder(legacy);
  if (!entries) return false;

  // 7. The legacy content wins only when it has a state file and the current folder has none.
  struct stat ignored {};
  // Decided once, before the loop. The loop may itself move the state file into the target, and
  // testing again after that would turn the answer to false halfway through the entries.
  const bool legacyWins = lstatPath(legacy / std::string(privateStateFileName), ignored) &&
                          !lstatPath(target / std::string(privateStateFileName), ignored);

  // 8.
  bool changed = false;
  for (const auto& name : *entries) {
    const Path entry = legacy / name;
    struct stat entryStat {};
    if (!lstatPath(entry, entryStat) || S_ISLNK(entryStat.st_mode)) continue;  // links stay behind
    const Path destination = target / name;
    struct stat destinationStat {};
    // A dangling link in the target counts as present here, so its name is not treated as free.
    if (!lstatPath(destination, destinationStat)) {
      if (moveItem(entry, destination)) changed = true;
    } else if (legacyWins) {
      // Folders are not merged: a target folder of the same name is replaced whole, and its former
      // contents are deleted.
      if (replaceItem(destination, entry)) changed = true;
    }
  }

  // 9. An emptied legacy folder goes away; one that still holds something stays.
  if (auto remaining = listFolder(legacy); remaining && remaining->empty()) (void)::rmdir(legacy.c_str());
  // True after a partial migration too, as long as one entry was moved.
  return changed;
}

}  // namespace brelt::ContainerLocator
