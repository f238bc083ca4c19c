/*
 * Answers questions about the user's folders and files from environment variables, the password
 * database and direct system calls. The home folder feeds the application-support folder, which in
 * turn is the base of the group containers; these are virtual calls, so overriding one also
 * changes the results built on it. Listing and removal hand back an errno value on failure, while
 * the existence tests turn every failure into false.
 */
#include "base/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace brelt {

const FileManager& FileManager::defaultManager() {
  static const FileManager manager;
  return manager;
}

Path FileManager::homeDirectoryForCurrentUser() const {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return Path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no size, and 16384 bytes are used instead.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so found must be tested too. pw_dir
  // points into buffer, and the returned Path copies it before the buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return Path(found->pw_dir);
  }
  return Path("/");
}

std::optional<Path> FileManager::applicationSupportDirectory() const {
  // The base directory rules ignore a relative XDG_DATA_HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return Path(data);
  return homeDirectoryForCurrentUser() / ".local" / "share";
}

std::optional<Path> FileManager::containerURL(std::string_view forSecurityApplicationGroupIdentifier) const {
  const std::string_view id = forSecurityApplicationGroupIdentifier;
  // The identifier becomes one path component; it must not climb out of the data folder.
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  auto base = applicationSupportDirectory();
  if (!base) return std::nullopt;
  return *base / std::string(id);
}

Result<std::vector<FileManager::DirectoryEntry>, int> FileManager::contentsOfDirectory(const Path& at,
                                                                                       bool skipsHiddenFiles) const {
  const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return error;
  }
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // Cleared in each round, since a failed fstatat below would otherwise leave a value that looks
    // like a readdir error at the end of the folder.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (skipsHiddenFiles && name.front() == '.') continue;
    DirectoryEntry listed{at / std::string(name), std::nullopt};
    struct stat st {};
    // An entry that vanishes between readdir and this call is still listed, without a date.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      listed.contentModificationDate =
          Date(static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
    }
    entries.push_back(std::move(listed));
  }
  return entries;
}

bool FileManager::fileExists(const Path& atPath) const {
  struct stat st {};
  return ::stat(atPath.c_str(), &st) == 0;
}

bool FileManager::isExecutableFile(const Path& atPath) const {
  struct stat st {};
  // The regular-file test is needed because access also grants X_OK for folders that may be
  // searched.
  return ::stat(atPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(atPath.c_str(), X_OK) == 0;
}

Result<Ok, int> FileManager::removeItem(const Path& at) const {
  struct stat st {};
  // remove_all does not treat a missing path as an error, so this check is what reports ENOENT.
  if (::lstat(at.c_str(), &st) != 0) return errno;
  std::error_code error;
  std::filesystem::remove_all(at, error);
  if (error) return error.value();
  return Ok{};
}

}  // namespace brelt
