#pragma once

#include <cstdint>
#include <optional>

#include "base/FileManager.h"

namespace brelt {

/// What identifies a file's version on disk: a replaced or changed file differs in one of these.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// The stamp of the file at `path` itself (a symbolic link is not followed); absent when there is none.
[[nodiscard]] std::optional<FileStamp> fileStamp(const Path& path);

}  // namespace brelt
