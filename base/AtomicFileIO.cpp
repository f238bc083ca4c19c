/*
 * Reads and replaces whole files with POSIX calls and hands failures back as error values. A write
 * prepares the folder, fills a uniquely named temporary file beside the target, then renames it
 * over the target. The sweep for leftovers recognises that same name pattern, so the two must
 * change together. A read opens the file once, checks it through the open descriptor, then counts
 * the bytes against the same limit as they arrive. The calls share no state except the file system
 * itself.
 */
#include "base/AtomicFileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <utility>

#include "base/NumberFormat.h"
#include "base/Text.h"

namespace brelt {

bool AtomicFileIOError::isDiskFull() const {
  return kind == Case::posix && (posixError == ENOSPC || posixError == EDQUOT);
}

std::string AtomicFileIOError::errorDescription(ResolvedAppLanguage language) const {
  switch (kind) {
    case Case::symlinkNotAllowed:
      return text(language, "심볼릭 링크 경로는 허용되지 않습니다: ", "Symbolic link paths are not allowed: ") + path;
    case Case::notRegularFile:
      return text(language, "일반 파일이 아닙니다: ", "Not a regular file: ") + path;
    case Case::fileTooLarge:
      return language == ResolvedAppLanguage::ko
                 ? "파일 크기가 허용 한도(" + formatInteger(limit) + "바이트)를 초과했습니다."
                 : "The file is larger than the allowed " + formatInteger(limit) + " bytes.";
    case Case::posix: {
      // What failed in words, for the failures a person can mend; the number for the rest.
      std::string what;
      switch (posixError) {
        case ENOSPC:
        case EDQUOT:
          what = text(language, "디스크가 가득 찼습니다", "The disk is full");
          break;
        case EROFS:
          what = text(language, "읽기 전용 폴더입니다", "The folder is read-only");
          break;
        case EISDIR:
          what = text(language, "파일 자리에 폴더가 있습니다", "A folder is where the file should be");
          break;
        case EACCES:
        case EPERM:
          what = text(language, "쓸 권한이 없습니다", "No permission to write");
          break;
        default:
          what =
              text(language, "파일 시스템 오류 (errno ", "File system error (errno ") + formatInteger(posixError) + ")";
          break;
      }
      // The posix() factory leaves the path empty, so a file is named here only when a caller has
      // filled in `path` afterwards.
      return path.empty() ? what : what + ": " + path;
    }
  }
  return {};
}

namespace AtomicFileIO {

namespace {

// Sole owner of one descriptor, with -1 for none. Copying is deleted because two owners would
// close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  /// Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  /// Closes now and reports close's own result.
  int close() {
    int r = ::close(fd_);
    // Cleared even when close fails: Linux has freed the number by then, and a second close could
    // hit a descriptor another thread has just been given.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// mkdir -p, each new folder with `mode`; errors as errno. A folder above may be a symbolic link to
// a folder, as many homes are set up (a linked ~/.local or dot-folder); the caller checks the
// folder it asked for itself.
int makeDirectories(const Path& folder, mode_t mode) {
  if (folder.empty()) return 0;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const Path parent = folder.parent_path();
  // The root is its own parent, so the comparison ends the recursion there; a relative path ends
  // at an empty parent.
  if (!parent.empty() && parent != folder) {
    if (int e = makeDirectories(parent, mode)) return e;
  }
  // EEXIST counts as success, since another process may make the folder between the stat and this
  // call.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

Result<Ok, AtomicFileIOError> ensureDirectoryExists(const Path& folder, mode_t posixPermissions) {
  struct stat st {};
  // lstat, not stat, so that a link in the folder's place is seen as a link rather than as its
  // target.
  if (::lstat(folder.c_str(), &st) != 0) {
    if (int e = makeDirectories(folder, posixPermissions)) return AtomicFileIOError::posix(e);
    if (::lstat(folder.c_str(), &st) != 0) return Ok{};
    if (S_ISLNK(st.st_mode)) return AtomicFileIOError::symlinkNotAllowed(folder.string());
    // mkdir's mode is cut down by the umask, so the permissions are set again here. A chmod
    // failure is ignored.
    if (st.st_uid == ::getuid()) (void)::chmod(folder.c_str(), posixPermissions);
    return Ok{};
  }
  if (S_ISLNK(st.st_mode)) return AtomicFileIOError::symlinkNotAllowed(folder.string());
  if (S_ISDIR(st.st_mode)) {
    if (st.st_uid == ::getuid() && (st.st_mode & 0777) != posixPermissions)
      (void)::chmod(folder.c_str(), posixPermissions);
    return Ok{};
  }
  return AtomicFileIOError::posix(ENOTDIR);
}

Result<Ok, AtomicFileIOError> writeAtomically(std::string_view data, const Path& to, mode_t posixPermissions,
                                              mode_t directoryPermissions) {
  Path folder = to.parent_path();
  // A bare name such as "a.json" has an empty parent, which stands for the current folder.
  if (folder.empty()) folder = ".";
  if (auto r = ensureDirectoryExists(folder, directoryPermissions); !r) return r.error();

  // The same folder keeps both names on one file system; rename fails with EXDEV across two.
  const Path temporary = folder / (".tmp-" + makeUUIDString() + "-" + to.filename().string());
  // O_EXCL makes the call fail if the name is already taken, so the descriptor belongs to a file
  // this call created.
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, posixPermissions));
  if (fd.get() < 0) return AtomicFileIOError::posix(errno);

  // `error` is taken by value, so the caller's errno is read before close and unlink can overwrite
  // it. The descriptor may already be closed, as after a failed close below.
  auto fail = [&](int error) {
    if (fd.get() >= 0) fd.close();
    ::unlink(temporary.c_str());
    return AtomicFileIOError::posix(error);
  };

  // open applies the umask: 0666 under umask 022 would give 0644. fchmod sets the requested bits
  // exactly.
  if (::fchmod(fd.get(), posixPermissions) != 0) return fail(errno);
  std::size_t written = 0;
  // write may take only part of the data, so each round continues from `written`. Empty data skips
  // the loop and gives an empty file.
  while (written < data.size()) {
    ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A result of 0 sets no errno and would otherwise loop for ever, so it is reported as EIO.
      return fail(n < 0 ? errno : EIO);
    }
  }
  // Closed before the rename, because close can still report a write error and the old file must
  // then stay in place.
  if (fd.close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), to.c_str()) != 0) return fail(errno);
  return Ok{};
}

bool isTemporaryFileName(std::string_view name) {
  // ".tmp-" + 8-4-4-4-12 hexadecimal digits + "-" + the file's own name.
  constexpr std::string_view prefix = ".tmp-";
  constexpr std::size_t uuidLength = 36;
  // The prefix, UUID and hyphen take 5 + 36 + 1 = 42 characters, so a match has at least 43,
  // leaving one for the file's own name.
  if (name.size() <= prefix.size() + uuidLength + 1 || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view uuid = name.substr(prefix.size(), uuidLength);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast is needed because isxdigit is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII.
    if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return name[prefix.size() + uuidLength] == '-';
}

std::size_t removeStaleTemporaryFiles(const Path& folder, double minimumAgeSeconds) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  // On success the stream owns the descriptor and closedir closes it; on failure it is still ours
  // to close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporaryFileName(entry->d_name)) continue;
    struct stat st {};
    // Looked up relative to the open folder, so renaming the folder meanwhile cannot lead to
    // another one.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // The nanosecond part may be negative: now 1000.2 s and a change at 399.7 s give 601 - 0.5 =
    // 600.5 s. A change time in the future gives a negative age, which a minimum of 0 or more
    // keeps.
    const double age = static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
    if (age < minimumAgeSeconds) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Result<OpenedFile, AtomicFileIOError> openBoundedFile(const Path& from, std::int64_t maxBytes, bool allowSymlink) {
  // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is cleared once the file is
  // known to be regular.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!allowSymlink) flags |= O_NOFOLLOW;
  FileDescriptor fd(::open(from.c_str(), flags));
  if (fd.get() < 0) {
    // With O_NOFOLLOW, open reports a link as the last component with ELOOP.
    if (errno == ELOOP && !allowSymlink) return AtomicFileIOError::symlinkNotAllowed(from.string());
    return AtomicFileIOError::posix(errno);
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the checks hold for the very file that will
  // be read even if the path is replaced.
  if (::fstat(fd.get(), &st) != 0) return AtomicFileIOError::posix(errno);
  if (!S_ISREG(st.st_mode)) return AtomicFileIOError::notRegularFile(from.string());
  if (st.st_size > maxBytes) return AtomicFileIOError::fileTooLarge(maxBytes);
  (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  // Without release, the destructor would close the descriptor the caller is about to receive.
  return OpenedFile{fd.release(), static_cast<std::int64_t>(st.st_size)};
}

Result<std::string, AtomicFileIOError> readBoundedData(const Path& from, std::int64_t maxBytes, bool allowSymlink) {
  auto opened = openBoundedFile(from, maxBytes, allowSymlink);
  if (!opened) return opened.error();
  FileDescriptor fd(opened->descriptor);

  std::string out;
  out.reserve(static_cast<std::size_t>(opened->size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      // The file may have grown since its size was checked. With a limit of 100, 90 bytes held and
      // 20 more read make 110, which is refused before the append.
      if (static_cast<std::int64_t>(out.size()) + n > maxBytes) return AtomicFileIOError::fileTooLarge(maxBytes);
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return AtomicFileIOError::posix(errno);
    }
  }
  return out;
}

namespace {

/// The one member every versioned document begins with.
struct SchemaVersionHeader {
  std::int64_t schemaVersion = 0;
  static SchemaVersionHeader decodeJson(const json::ObjectReader& r) {
    return {r.required<std::int64_t>("schemaVersion")};
  }
};

}  // namespace

Result<std::int64_t, json::DecodingError> decodeSchemaVersionHeader(std::string_view bytes) {
  auto header = json::decode<SchemaVersionHeader>(bytes);
  if (!header) return header.error();
  return header->schemaVersion;
}

}  // namespace AtomicFileIO
}  // namespace brelt
