#include "core/store/StateFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "base/AtomicFileIO.h"
#include "base/ContainerLocator.h"
#include "base/NumberFormat.h"
#include "base/Text.h"
#include "core/store/UsageStore.h"

namespace brelt {
namespace {

constexpr mode_t kStateFileMode = 0600;
constexpr mode_t kStateFolderMode = 0700;

// A failure of the system that names no path names `where`: what the person has to look at.
AtomicFileIOError naming(AtomicFileIOError error, const Path& where) {
  if (error.kind == AtomicFileIOError::Case::posix && error.path.empty()) error.path = where.string();
  return error;
}

class ScopedFD {
 public:
  explicit ScopedFD(int fd) : fd_(fd) {}
  ~ScopedFD() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFD(const ScopedFD&) = delete;
  ScopedFD& operator=(const ScopedFD&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

enum class CopyOutcome { copied, nothingToCopy };

/// Copies the regular file `from` byte for byte to the new file `to` (mode 0600) through a
/// temporary file in the same folder and a rename, whatever its size. A missing file, a symbolic
/// link (never followed) and anything that is not a regular file give `nothingToCopy`.
Result<CopyOutcome, AtomicFileIOError> copyRegularFile(const Path& from, const Path& to) {
  ScopedFD in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) {
    if (errno == ENOENT || errno == ELOOP) return CopyOutcome::nothingToCopy;
    return AtomicFileIOError::posix(errno);
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return AtomicFileIOError::posix(errno);
  if (!S_ISREG(st.st_mode)) return CopyOutcome::nothingToCopy;

  // A second name for the very file that was opened needs no room however large it is: the write
  // that follows gives the state file's name to a new file, and the old one lives on under this.
  const std::string opened = "/proc/self/fd/" + std::to_string(in.get());
  if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if ((st.st_mode & 07777) != kStateFileMode && st.st_uid == ::getuid()) (void)::fchmod(in.get(), kStateFileMode);
    return CopyOutcome::copied;
  }
  (void)::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  const Path temporary = to.parent_path() / (".tmp-" + makeUUIDString() + "-" + to.filename().string());
  ScopedFD out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStateFileMode));
  if (out.get() < 0) return AtomicFileIOError::posix(errno);
  auto fail = [&](int error) {
    if (out.get() >= 0) out.close();
    ::unlink(temporary.c_str());
    return AtomicFileIOError::posix(error);
  };
  if (::fchmod(out.get(), kStateFileMode) != 0) return fail(errno);

  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = ::write(out.get(), buffer + written, static_cast<std::size_t>(n - written));
      if (w > 0) {
        written += w;
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else {
        return fail(w < 0 ? errno : EIO);
      }
    }
  }
  if (out.close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), to.c_str()) != 0) return fail(errno);
  return CopyOutcome::copied;
}

std::string recoveryCopyName() { return std::string(StateFile::recoveryCopyPrefix) + makeUUIDString() + ".json"; }

}  // namespace

Path StateFile::url() const {
  return store_.appSupportDirectory() / std::string(ContainerLocator::privateStateFileName);
}

StateFile::Loaded StateFile::load(Date now) {
  AppPrivateState& state = store_.editableState();
  Loaded loaded;
  auto read =
      AtomicFileIO::readVersionedJSON<AppPrivateState>(url(), AppPrivateState::kSchemaVersion, kMaxBytes, false);
  switch (read.kind) {
    case VersionedReadResult<AppPrivateState>::Case::success: {
      state = std::move(*read.value);
      const auto observationCount = state.observations.size();
      const auto cycleCount = state.completedCyclesOrEmpty().size();
      state.normalize();
      if (state.observations.size() != observationCount || state.completedCyclesOrEmpty().size() != cycleCount) {
        needsRecoveryCopy_ = true;
        loaded.changed = true;
      } else {
        // The file holds this state: writing its encoding again would change nothing. The file's
        // own bytes stand for that encoding (the store writes exactly its encoding), so the state
        // is not encoded again here; a file written otherwise is only written once more.
        writtenStateBytes_ = read.bytes;
        writtenStateStamp_ = fileStamp(url());
      }
      break;
    }
    case VersionedReadResult<AppPrivateState>::Case::notFound:
      state = AppPrivateState::defaultState();
      break;
    case VersionedReadResult<AppPrivateState>::Case::unsupportedVersion:
      needsRecoveryCopy_ = true;
      state = AppPrivateState::defaultState();
      store_.status().appendDiagnostic(
          std::nullopt, std::string(unsupportedStateSchemaCodePrefix) + formatInteger(read.version), now);
      break;
    case VersionedReadResult<AppPrivateState>::Case::corrupted:
      needsRecoveryCopy_ = true;
      state = AppPrivateState::defaultState();
      store_.status().appendDiagnostic(std::nullopt, std::string(corruptedStateResetCode), now);
      break;
  }
  loaded.unreadable = [&] {
    if (read.kind != VersionedReadResult<AppPrivateState>::Case::corrupted || !read.error) return false;
    const auto* io = std::get_if<AtomicFileIOError>(&*read.error);
    return io != nullptr && io->kind != AtomicFileIOError::Case::fileTooLarge &&
           io->kind != AtomicFileIOError::Case::symlinkNotAllowed;
  }();
  return loaded;
}

Result<Ok, UsageStoreError> StateFile::makeRecoveryCopy() {
  const Path copy = store_.appSupportDirectory() / recoveryCopyName();
  auto copied = copyRegularFile(url(), copy);
  if (!copied) {
    // The folder it could not write in: the copy's own name is new each time.
    return UsageStoreError::fileSystem(naming(copied.error(), store_.appSupportDirectory()));
  }
  if (*copied == CopyOutcome::copied) pruneRecoveryCopies();
  needsRecoveryCopy_ = false;
  return Ok{};
}

std::string StateFile::saveFailureMessage(const UsageStoreError& failure, ResolvedAppLanguage language) {
  return text(language, "데이터를 저장할 수 없습니다", "Brelt cannot save its data") + ": " +
         failure.errorDescription(language);
}

void StateFile::setSaveFailureHandler(SaveFailureHandler handler) {
  saveFailureHandler_ = std::move(handler);
  if (saveFailure_ && saveFailureHandler_) saveFailureHandler_(*saveFailure_);
}

void StateFile::noteSaveOutcome(const Result<Ok, UsageStoreError>& outcome) {
  if (outcome) {
    saveRetrySeconds_ = 0;
    if (!saveFailure_) return;
    saveFailure_.reset();
    std::fprintf(stderr, "Brelt: saved the state to %s again\n", url().c_str());
    std::fflush(stderr);
    if (saveFailureHandler_) saveFailureHandler_(std::nullopt);
    return;
  }
  // Tried again while the store runs, however the write was asked for: a write that waits for
  // nothing else would otherwise come only with the next change.
  if (pacing_) {
    saveRetrySeconds_ =
        saveRetrySeconds_ <= 0 ? kFirstSaveRetrySeconds : std::min(saveRetrySeconds_ * 2, kMaxSaveRetrySeconds);
    planSaveAt(store_.clock().now().addingTimeInterval(saveRetrySeconds_));
  }
  if (saveFailure_ == outcome.error()) return;
  saveFailure_ = outcome.error();
  store_.status().appendDiagnostic(std::nullopt, std::string(stateWriteFailedCode), store_.clock().now());
  const std::string reason = saveFailure_->errorDescription(ResolvedAppLanguage::en);
  std::fprintf(stderr, "Brelt: cannot save the state to %s: %s\n", url().c_str(), reason.c_str());
  std::fflush(stderr);
  if (saveFailureHandler_) saveFailureHandler_(*saveFailure_);
}

Result<Ok, UsageStoreError> StateFile::save() {
  auto outcome = write();
  noteSaveOutcome(outcome);
  return outcome;
}

Result<Ok, UsageStoreError> StateFile::write() {
  hasUnsavedChanges_ = true;
  // Read in place: only the trimming below changes the state, and only it counts as an edit.
  const AppPrivateState& state = store_.state();
  auto bytes = encoder_.encode(state, store_.completedCyclesRevision());
  if (!bytes) return UsageStoreError::encodingFailed(bytes.error());
  // Nothing is written that a start would refuse to read: the oldest waiting status-line events
  // (the only part whose entries can be large) go first; a state still too large is not written.
  if (static_cast<std::int64_t>(bytes->size()) > kMaxBytes && !state.pendingUnlinkedEvents.empty()) {
    store_.status().appendDiagnostic(std::nullopt, std::string(stateTrimmedCode), store_.clock().now());
    auto& events = store_.editableStateBesidesCycles().pendingUnlinkedEvents;
    while (!events.empty()) {
      const auto excess = static_cast<std::int64_t>(bytes->size()) - kMaxBytes;
      if (excess <= 0) break;
      std::int64_t freed = 0;
      std::size_t dropped = 0;
      while (dropped < events.size() && freed < excess) {
        const auto event = json::encode(events[dropped]);
        freed += event ? static_cast<std::int64_t>(event->size()) + 1 : 0;
        ++dropped;
      }
      events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(dropped));
      bytes = encoder_.encode(state, store_.completedCyclesRevision());
      if (!bytes) return UsageStoreError::encodingFailed(bytes.error());
    }
  }
  if (static_cast<std::int64_t>(bytes->size()) > kMaxBytes) {
    return UsageStoreError::fileSystem(AtomicFileIOError::fileTooLarge(kMaxBytes));
  }
  if (auto folder = ContainerLocator::checkAppSupportDirectory(store_.appSupportDirectory()); !folder) {
    return UsageStoreError::fileSystem(folder.error());
  }
  const Path file = url();
  if (!needsRecoveryCopy_ && writtenStateBytes_ == *bytes && writtenStateStamp_ &&
      fileStamp(file) == writtenStateStamp_) {
    noteStateWritten();
    return Ok{};
  }
  if (needsRecoveryCopy_) {
    if (auto copy = makeRecoveryCopy(); !copy) return copy.error();
  }
  if (auto written = AtomicFileIO::writeAtomically(*bytes, file, kStateFileMode, kStateFolderMode); !written) {
    return UsageStoreError::fileSystem(naming(written.error(), file));
  }
  writtenStateBytes_ = std::move(*bytes);
  writtenStateStamp_ = fileStamp(file);
  noteStateWritten();
  return Ok{};
}

void StateFile::noteStateWritten() {
  hasUnsavedChanges_ = false;
  hasDeferredChanges_ = false;
  pacedSaveDue_.reset();
  removeFilesHeldForSave();
}

bool StateFile::flushed() const {
  // The file's bytes, then the folder's entry for it (the rename that put it there).
  ScopedFD file(::open(url().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || ::fsync(file.get()) != 0) return false;
  ScopedFD folder(::open(store_.appSupportDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.get() >= 0 && ::fsync(folder.get()) == 0;
}

void StateFile::removeFilesHeldForSave() {
  if (filesRemovedOnceSaved_.empty()) return;
  // The files stay, to be read again, while the state that holds them may still be lost.
  if (!flushed()) return;
  savedFiles_.reserve(savedFiles_.size() + filesRemovedOnceSaved_.size());
  while (!filesRemovedOnceSaved_.empty()) {
    savedFiles_.push_back(std::move(filesRemovedOnceSaved_.extract(filesRemovedOnceSaved_.begin()).value()));
  }
  removeSavedFiles(pacing_ ? kFilesRemovedPerTurn : savedFiles_.size());
}

void StateFile::removeSavedFiles(std::size_t count) {
  for (; count > 0 && !savedFiles_.empty(); --count) {
    (void)::unlink(savedFiles_.back().c_str());
    savedFiles_.pop_back();
  }
  if (savedFiles_.empty()) {
    savedFiles_.shrink_to_fit();
    return;
  }
  if (!pacing_ || savedFilesRemovalPosted_) return;
  savedFilesRemovalPosted_ = true;
  pacing_->executor->post([this, alive = std::weak_ptr<const bool>(pacing_->alive)] {
    if (!alive.lock()) return;
    savedFilesRemovalPosted_ = false;
    removeSavedFiles(kFilesRemovedPerTurn);
  });
}

Result<Ok, UsageStoreError> StateFile::persistDeferredChanges() {
  Result<Ok, UsageStoreError> outcome = Ok{};
  if (hasDeferredChanges_ || pacedSaveDue_) outcome = store_.persistPrivateState();
  // The end of a run: all of them now, not a few hundred a turn.
  removeSavedFiles(savedFiles_.size());
  return outcome;
}

void StateFile::paceSaves(Executor& executor, double seconds) {
  pacing_ = SavePacing{&executor, seconds};
  // A failure met before (at start-up) is tried again like any other.
  if (saveFailure_) {
    saveRetrySeconds_ = kFirstSaveRetrySeconds;
    planSaveAt(store_.clock().now().addingTimeInterval(saveRetrySeconds_));
  }
}

void StateFile::planPacedSave() {
  if (!pacing_) return;
  if (filesRemovedOnceSaved_.size() >= kFilesHeldBeforeSaving && !saveFailure_) {
    planSaveAt(store_.clock().now());
  } else if (!pacedSaveDue_) {
    planSaveAt(store_.clock().now().addingTimeInterval(pacing_->seconds));
  }
}

void StateFile::planSaveAt(Date due) {
  if (!pacing_) return;
  if (pacedSaveDue_ && *pacedSaveDue_ <= due && *pacedSaveDue_ > store_.clock().now()) return;
  pacedSaveDue_ = due;
  pacing_->executor->postAt(due, [this, alive = std::weak_ptr<const bool>(pacing_->alive), due] {
    // A write in between (of any kind) took this one's place; a later plan has its own work.
    if (!alive.lock() || pacedSaveDue_ != due) return;
    (void)save();
  });
}

void StateFile::removeOnceSaved(std::vector<Path> files) {
  for (const Path& file : files) filesRemovedOnceSaved_.insert(file.native());
  if (!hasUnsavedChanges_) {
    removeFilesHeldForSave();
  } else if (pacing_ || !store_.batching()) {
    // Unpaced, a batch under way writes the state at its end.
    (void)store_.saveState(UsageStore::SaveTiming::paced);
  }
}

void StateFile::pruneRecoveryCopies() {
  struct Copy {
    std::string name;
    std::optional<struct timespec> modified;
  };
  DIR* dir = ::opendir(store_.appSupportDirectory().c_str());
  if (dir == nullptr) return;
  std::vector<Copy> copies;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (!startsWith(name, recoveryCopyPrefix) || Path(name).extension() != ".json") continue;
    struct stat st {};
    Copy copy{name, std::nullopt};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) copy.modified = st.st_mtim;
    copies.push_back(std::move(copy));
  }
  ::closedir(dir);

  // Newest first; a copy without a date counts as the oldest; equal dates by name, descending.
  auto key = [](const Copy& c) {
    const bool dated = c.modified.has_value();
    const auto seconds = dated ? c.modified->tv_sec : 0;
    const auto nanoseconds = dated ? c.modified->tv_nsec : 0;
    return std::make_tuple(dated, seconds, nanoseconds, std::cref(c.name));
  };
  std::sort(copies.begin(), copies.end(), [&](const Copy& a, const Copy& b) { return key(a) > key(b); });
  for (std::size_t i = kRecoveryCopiesKept; i < copies.size(); ++i) {
    (void)::unlink((store_.appSupportDirectory() / copies[i].name).c_str());
  }
}

}  // namespace brelt
