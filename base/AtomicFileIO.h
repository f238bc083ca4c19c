#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/AppLanguage.h"
#include "base/Json.h"
#include "base/Result.h"

namespace brelt {

using Path = std::filesystem::path;

class AtomicFileIOError final : public LocalizedAppError {
 public:
  enum class Case { symlinkNotAllowed, notRegularFile, fileTooLarge, posix };

  static AtomicFileIOError symlinkNotAllowed(std::string path) {
    return {Case::symlinkNotAllowed, std::move(path), 0, 0};
  }
  static AtomicFileIOError notRegularFile(std::string path) { return {Case::notRegularFile, std::move(path), 0, 0}; }
  static AtomicFileIOError fileTooLarge(std::int64_t limit) { return {Case::fileTooLarge, {}, limit, 0}; }
  static AtomicFileIOError posix(int error) { return {Case::posix, {}, 0, error}; }

  Case kind;
  std::string path;        // symlinkNotAllowed, notRegularFile; a posix failure's file when known
  std::int64_t limit = 0;  // fileTooLarge
  int posixError = 0;      // posix (an errno value)

  [[nodiscard]] std::string errorDescription(ResolvedAppLanguage language) const override;
  /// Whether the failure was a disk, or a quota, without room.
  [[nodiscard]] bool isDiskFull() const;

  friend bool operator==(const AtomicFileIOError& a, const AtomicFileIOError& b) {
    return a.kind == b.kind && a.path == b.path && a.limit == b.limit && a.posixError == b.posixError;
  }

 private:
  AtomicFileIOError(Case k, std::string p, std::int64_t l, int e)
      : kind(k), path(std::move(p)), limit(l), posixError(e) {}
};

/// A file record that carries its format version.
template <class T>
concept SchemaVersioned = requires(const T& t) {
  { t.schemaVersion } -> std::convertible_to<std::int64_t>;
};

/// The outcome of every versioned read.
template <class T>
struct VersionedReadResult {
  enum class Case { success, unsupportedVersion, corrupted, notFound };
  using Error = std::variant<AtomicFileIOError, json::DecodingError>;

  Case kind = Case::notFound;
  std::optional<T> value;      // success
  std::int64_t version = 0;    // unsupportedVersion
  std::optional<Error> error;  // corrupted
  std::string bytes;           // success: the file as it was read

  static VersionedReadResult success(T v, std::string read) {
    return {Case::success, std::move(v), 0, std::nullopt, std::move(read)};
  }
  static VersionedReadResult unsupportedVersion(std::int64_t found) {
    return {Case::unsupportedVersion, std::nullopt, found, std::nullopt, {}};
  }
  static VersionedReadResult corrupted(Error e) { return {Case::corrupted, std::nullopt, 0, std::move(e), {}}; }
  static VersionedReadResult notFound() { return {}; }

  /// The reason a corrupted read failed, for logs and tests.
  [[nodiscard]] std::string errorDescription() const {
    if (!error) return {};
    if (const auto* io = std::get_if<AtomicFileIOError>(&*error)) return io->errorDescription(ResolvedAppLanguage::en);
    return std::get<json::DecodingError>(*error).description;
  }
};

namespace AtomicFileIO {

/// The snapshot reader's limit.
inline constexpr std::int64_t defaultMaxJSONBytes = 2'097'152;

/// Makes sure the folder exists with exactly `posixPermissions` when it is the current user's;
/// refuses a symbolic link in its place, and a file (ENOTDIR).
[[nodiscard]] Result<Ok, AtomicFileIOError> ensureDirectoryExists(const Path& folder, mode_t posixPermissions = 0700);

/// Writes the whole file through an exclusive temporary file in the same folder and a rename,
/// so that readers see the old or the new content. No temporary file is left behind on failure.
[[nodiscard]] Result<Ok, AtomicFileIOError> writeAtomically(std::string_view data, const Path& to,
                                                            mode_t posixPermissions = 0600,
                                                            mode_t directoryPermissions = 0700);

/// The temporary files `writeAtomically` leaves when the process is killed between creating and
/// renaming one (".tmp-<UUID>-<name>"): removes those in `folder` (not below it) that are regular
/// files last changed at least `minimumAgeSeconds` ago, so that a write still in progress, of this
/// process or another, is never disturbed. Anything else is left alone. Returns how many went.
std::size_t removeStaleTemporaryFiles(const Path& folder, double minimumAgeSeconds = 600);

/// Whether `name` is a temporary file name of `writeAtomically`.
[[nodiscard]] bool isTemporaryFileName(std::string_view name);

/// A regular file opened for reading, and its size then. The caller closes the descriptor.
struct OpenedFile {
  int descriptor = -1;
  std::int64_t size = 0;
};

/// Opens a regular file of at most `maxBytes` for reading. A symbolic link (unless allowed), a
/// FIFO or a device is refused without waiting, as is a larger file.
[[nodiscard]] Result<OpenedFile, AtomicFileIOError> openBoundedFile(const Path& from, std::int64_t maxBytes,
                                                                    bool allowSymlink);

/// Reads a whole regular file of at most `maxBytes`, opened as `openBoundedFile` opens it.
[[nodiscard]] Result<std::string, AtomicFileIOError> readBoundedData(const Path& from, std::int64_t maxBytes,
                                                                     bool allowSymlink);

/// The version field alone, or a decoding error.
[[nodiscard]] Result<std::int64_t, json::DecodingError> decodeSchemaVersionHeader(std::string_view bytes);

/// Reads a versioned JSON file of the system's own; never throws.
template <class T>
[[nodiscard]] VersionedReadResult<T> readVersionedJSON(const Path& from, std::int64_t supportedVersion,
                                                       std::int64_t maxBytes, bool allowSymlink) {
  using R = VersionedReadResult<T>;
  auto bytes = readBoundedData(from, maxBytes, allowSymlink);
  if (!bytes) {
    const auto& e = bytes.error();
    if (e.kind == AtomicFileIOError::Case::posix && e.posixError == ENOENT) return R::notFound();
    return R::corrupted(e);
  }
  if constexpr (SchemaVersioned<T>) {
    auto decoded = json::decode<T>(*bytes);
    if (decoded) {
      if (decoded->schemaVersion != supportedVersion) return R::unsupportedVersion(decoded->schemaVersion);
      return R::success(std::move(decoded.value()), std::move(*bytes));
    }
    auto header = decodeSchemaVersionHeader(*bytes);
    if (header && *header != supportedVersion) return R::unsupportedVersion(*header);
    return R::corrupted(decoded.error());
  } else {
    auto header = decodeSchemaVersionHeader(*bytes);
    if (!header) return R::corrupted(header.error());
    if (*header != supportedVersion) return R::unsupportedVersion(*header);
    auto decoded = json::decode<T>(*bytes);
    if (!decoded) return R::corrupted(decoded.error());
    return R::success(std::move(decoded.value()), std::move(*bytes));
  }
}

}  // namespace AtomicFileIO
}  // namespace brelt
