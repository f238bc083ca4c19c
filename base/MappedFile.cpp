#include "base/MappedFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <mutex>
#include <utility>

namespace brelt {

Result<MappedFile, AtomicFileIOError> MappedFile::open(const Path& from, std::int64_t maxBytes, bool allowSymlink) {
  auto opened = AtomicFileIO::openBoundedFile(from, maxBytes, allowSymlink);
  if (!opened) return opened.error();
  // Nothing is read through the descriptor, and the mapping outlives it.
  const int fd = opened->descriptor;
  if (opened->size == 0) {
    ::close(fd);
    return MappedFile(nullptr, 0);
  }
  const auto size = static_cast<std::size_t>(opened->size);
  // Populated at once: one call maps the cached pages instead of a fault for each.
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  const int error = errno;
  ::close(fd);
  if (address == MAP_FAILED) return AtomicFileIOError::posix(error);
  return MappedFile(address, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (address_ != nullptr) ::munmap(address_, size_);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (address_ != nullptr) ::munmap(address_, size_);
}

namespace {

// The way back out of the guarded body of this thread, while one runs.
thread_local sigjmp_buf* busErrorExit = nullptr;
struct sigaction formerBusAction {};

void onBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = busErrorExit; jump != nullptr) siglongjmp(*jump, 1);
  // Not raised by a guarded read: whatever handled it before, or the default action.
  if ((formerBusAction.sa_flags & SA_SIGINFO) != 0 && formerBusAction.sa_sigaction != nullptr) {
    formerBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (formerBusAction.sa_handler != SIG_DFL && formerBusAction.sa_handler != SIG_IGN &&
      formerBusAction.sa_handler != nullptr) {
    formerBusAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

void installBusErrorHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &formerBusAction);
  });
}

}  // namespace

bool readWithoutBusErrors(void (*body)(void* context), void* context) {
  installBusErrorHandler();
  sigjmp_buf jump;
  sigjmp_buf* const outer = busErrorExit;
  // Saves the signal mask, so that SIGBUS is not left blocked after a jump back here.
  if (sigsetjmp(jump, 1) != 0) {
    busErrorExit = outer;
    return false;
  }
  busErrorExit = &jump;
  body(context);
  busErrorExit = outer;
  return true;
}

}  // namespace brelt
