#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/AtomicFileIO.h"
#include "base/Result.h"

namespace brelt {

/// A regular file of at most a given size, mapped read-only: its bytes are read in place from the
/// page cache instead of being copied, which for a file of hundreds of kilobytes read by a short
/// process is most of the cost of reading it.
///
/// Another program may shorten the file while it is mapped; touching a page past its new end then
/// raises SIGBUS. Every access to `bytes()` therefore goes through `readWithoutBusErrors`.
class MappedFile {
 public:
  /// Opens `from` as `AtomicFileIO::openBoundedFile` does (a symbolic link unless allowed, a FIFO,
  /// a device or a file over `maxBytes` is refused without waiting) and maps it.
  [[nodiscard]] static Result<MappedFile, AtomicFileIOError> open(const Path& from, std::int64_t maxBytes,
                                                                  bool allowSymlink);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  /// The file's bytes when it was mapped; read them only inside `readWithoutBusErrors`.
  [[nodiscard]] std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

 private:
  MappedFile(void* address, std::size_t size) : address_(address), size_(size) {}

  void* address_ = nullptr;
  std::size_t size_ = 0;
};

/// Runs `body(context)` and tells whether it ran to its end: false when it touched a mapped page
/// that is gone (SIGBUS), in which case it was left at that point. The body must therefore make no
/// object with a destructor and take nothing it would have to give back: it reads and computes
/// into `context`. A SIGBUS raised outside such a call keeps its usual effect.
[[nodiscard]] bool readWithoutBusErrors(void (*body)(void* context), void* context);

}  // namespace brelt
