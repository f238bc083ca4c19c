/*
 * Reads a file's identity, size and modification time with one lstat call, so a symbolic link is
 * stamped itself; any failure gives nullopt.
 */
#include "core/store/FileStamp.h"

#include <sys/stat.h>

namespace brelt {

std::optional<FileStamp> fileStamp(const Path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace brelt
