#include "base/FileManager.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace brelt {

const FileManager& FileManager::defaultManager() {
  static const FileManager manager;
  return manager;
}

Path FileManager::homeDirectoryForCurrentUser() const {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return Path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry{};
  struct passwd* found = nullptr;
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

}  // namespace brelt
