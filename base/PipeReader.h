#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace brelt {

/// Reads the pipes of a child process without ever blocking on one of them: each pipe's bytes go
/// to its sink as they come, and a wait also ends when one of the watched descriptors (a child's
/// exit descriptor, a wake-up) becomes readable. A pipe is closed at its end of file, at a read
/// error, or when more bytes come than its limit allows (those bytes are not delivered). One
/// thread at a time.
class PipeReader {
 public:
  using Sink = std::function<void(std::string_view bytes)>;
  using Pipe = std::size_t;
  static constexpr std::size_t kUnlimited = SIZE_MAX;
  /// The most bytes one read takes.
  static constexpr std::size_t kChunkSize = 65'536;

  PipeReader() = default;
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  /// Takes over `fd` (made non-blocking; the reader closes it). `sink` may be empty: the bytes are
  /// read and dropped.
  Pipe add(int fd, Sink sink = {}, std::size_t limit = kUnlimited);
  /// A descriptor that ends a wait when it becomes readable; it is neither read nor closed.
  void watch(int fd);
  void unwatchAll();

  /// Waits up to `timeoutMilliseconds` (negative: without end) for a pipe to have bytes or end, or
  /// a watched descriptor to become readable, then reads from each ready pipe (one chunk at most).
  /// Returns at once when there is nothing to wait for and no time-out.
  void wait(int timeoutMilliseconds);
  /// Reads what the open pipes hold now, without waiting, at most about `atMost` bytes in all.
  void readAvailable(std::size_t atMost = kUnlimited);

  [[nodiscard]] bool isOpen(Pipe pipe) const { return pipes_[pipe].fd >= 0; }
  [[nodiscard]] bool anyOpen() const;
  /// The pipe was closed because more came than its limit.
  [[nodiscard]] bool exceededLimit(Pipe pipe) const { return pipes_[pipe].exceeded; }
  /// The pipe was closed by a read error.
  [[nodiscard]] bool failed(Pipe pipe) const { return pipes_[pipe].failed; }
  void close(Pipe pipe);
  void closeAll();

 private:
  struct Entry {
    int fd = -1;
    Sink sink;
    std::size_t limit = kUnlimited;
    std::size_t received = 0;
    bool exceeded = false;
    bool failed = false;
  };
  /// Reads until the pipe is empty (or `budget` bytes are taken); false once it is closed.
  bool read(Entry& entry, std::size_t& budget);

  std::vector<Entry> pipes_;
  std::vector<int> watched_;
  std::vector<char> chunk_;
};

}  // namespace brelt
