#include "core/store/UsageStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "base/AccountHasher.h"
#include "base/BundleInfo.h"
#include "base/ContainerLocator.h"
#include "base/NumberFormat.h"
#include "base/Sha256.h"
#include "base/Text.h"
#include "core/engine/SnapshotBuilder.h"

namespace brelt {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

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
  struct stat st{};
  if (::fstat(in.get(), &st) != 0) return AtomicFileIOError::posix(errno);
  if (!S_ISREG(st.st_mode)) return CopyOutcome::nothingToCopy;

  // A second name for the very file that was opened needs no room however large it is: the write
  // that follows gives the state file's name to a new file, and the old one lives on under this.
  const std::string opened = "/proc/self/fd/" + std::to_string(in.get());
  if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if ((st.st_mode & 07777) != kFileMode && st.st_uid == ::getuid()) (void)::fchmod(in.get(), kFileMode);
    return CopyOutcome::copied;
  }
  (void)::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  const Path temporary = to.parent_path() / (".tmp-" + makeUUIDString() + "-" + to.filename().string());
  ScopedFD out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (out.get() < 0) return AtomicFileIOError::posix(errno);
  auto fail = [&](int error) {
    if (out.get() >= 0) out.close();
    ::unlink(temporary.c_str());
    return AtomicFileIOError::posix(error);
  };
  if (::fchmod(out.get(), kFileMode) != 0) return fail(errno);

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

std::string recoveryCopyName() {
  return std::string(UsageStore::recoveryCopyPrefix) + makeUUIDString() + ".json";
}

}  // namespace

const Clock& UsageStore::defaultClock() {
  static const SystemClock clock;
  return clock;
}

UsageStore::UsageStore(std::optional<Path> appSupportDirectory, std::optional<Path> appGroupDirectory,
                       std::optional<Path> widgetContainerSnapshotURL, const FileManager& fileManager, Date now,
                       const Clock& clock)
    : fileManager_(fileManager), clock_(clock) {
  // 2. A legacy folder's files move in only when the default folder is used.
  if (!appSupportDirectory && ContainerLocator::migrateLegacyAppSupportIfNeeded(std::nullopt, std::nullopt, fileManager)) {
    AccountHasher::invalidateCachedKey(ContainerLocator::appSupportDirectoryURL(fileManager));
  }
  // 3.-5. The widget extension has no container of its own here: its copy is written only where
  // one is given.
  appSupportDirectory_ = appSupportDirectory ? *appSupportDirectory : ContainerLocator::appSupportDirectoryURL(fileManager);
  appGroupDirectory_ = appGroupDirectory ? appGroupDirectory
                                         : ContainerLocator::appGroupDirectoryURL(BundleInfo::main(), fileManager);
  widgetContainerSnapshotURL_ = std::move(widgetContainerSnapshotURL);
  // A write killed midway leaves its temporary file beside the real one; nothing else removes it.
  // Nothing is removed through a folder that is not Brelt's own.
  if (ContainerLocator::checkAppSupportDirectory(appSupportDirectory_)) {
    (void)AtomicFileIO::removeStaleTemporaryFiles(appSupportDirectory_);
    (void)AtomicFileIO::removeStaleTemporaryFiles(ContainerLocator::inboxDirectoryURL(appSupportDirectory_));
  }
  if (appGroupDirectory_) (void)AtomicFileIO::removeStaleTemporaryFiles(*appGroupDirectory_);

  // 6.
  bool changed = false;
  auto read = AtomicFileIO::readVersionedJSON<AppPrivateState>(stateFileURL(), AppPrivateState::kSchemaVersion,
                                                               kMaxStateFileBytes, false);
  switch (read.kind) {
    case VersionedReadResult<AppPrivateState>::Case::success: {
      state_ = std::move(*read.value);
      const auto observationCount = state_.observations.size();
      const auto cycleCount = state_.completedCyclesOrEmpty().size();
      state_.normalize();
      if (state_.observations.size() != observationCount || state_.completedCyclesOrEmpty().size() != cycleCount) {
        needsRecoveryCopy_ = true;
        changed = true;
      } else {
        // The file holds this state: writing its encoding again would change nothing. The file's
        // own bytes stand for that encoding (the store writes exactly its encoding), so the state
        // is not encoded again here; a file written otherwise is only written once more.
        writtenStateDigest_ = Sha256::digest(read.bytes);
        writtenStateStamp_ = fileStamp(stateFileURL());
      }
      break;
    }
    case VersionedReadResult<AppPrivateState>::Case::notFound:
      state_ = AppPrivateState::defaultState();
      break;
    case VersionedReadResult<AppPrivateState>::Case::unsupportedVersion:
      needsRecoveryCopy_ = true;
      state_ = AppPrivateState::defaultState();
      appendDiagnostic(std::nullopt, std::string(unsupportedStateSchemaCodePrefix) + formatInteger(read.version), now);
      break;
    case VersionedReadResult<AppPrivateState>::Case::corrupted:
      needsRecoveryCopy_ = true;
      state_ = AppPrivateState::defaultState();
      appendDiagnostic(std::nullopt, std::string(corruptedStateResetCode), now);
      break;
  }

  // A folder that is not Brelt's own, or a state file that exists but cannot be read, would fail
  // every write of the run: try one now, so that the failure is told at start-up.
  const bool unreadable = [&] {
    if (read.kind != VersionedReadResult<AppPrivateState>::Case::corrupted || !read.error) return false;
    const auto* io = std::get_if<AtomicFileIOError>(&*read.error);
    return io != nullptr && io->kind != AtomicFileIOError::Case::fileTooLarge &&
           io->kind != AtomicFileIOError::Case::symlinkNotAllowed;
  }();
  if (unreadable || !ContainerLocator::checkAppSupportDirectory(appSupportDirectory_)) (void)persistPrivateState();
  adoptSnapshotOnDisk();

  // 7.-9. Write failures at start-up are ignored: the store runs on the state in memory.
  rebuildSnapshot(now);
  auto recorded = recordCompletedCycles(now);
  if (!changed) return;
  if (recorded && *recorded > 0) {
    (void)publishSnapshot(now);
  } else if (persistPrivateState()) {
    (void)publishSnapshot(now);
  }
}

Path UsageStore::stateFileURL() const { return appSupportDirectory_ / std::string(ContainerLocator::privateStateFileName); }

Result<Ok, UsageStoreError> UsageStore::makeRecoveryCopy() {
  auto copied = copyRegularFile(stateFileURL(), appSupportDirectory_ / recoveryCopyName());
  if (!copied) return UsageStoreError::fileSystem(copied.error());
  if (*copied == CopyOutcome::copied) pruneRecoveryCopies();
  needsRecoveryCopy_ = false;
  return Ok{};
}

Result<Ok, UsageStoreError> UsageStore::persistPrivateState() {
  auto outcome = writePrivateState();
  noteSaveOutcome(outcome);
  announceChange();
  return outcome;
}

void UsageStore::announceChange() {
  // Inside a batch only its outermost end announces: a nested batch or a single operation in it
  // must not let the handler see a state whose snapshot is not built yet.
  if (announcementHolds_ > 0 || batchDepth_ > 0) {
    announcementDue_ = true;
    return;
  }
  announcementDue_ = false;
  if (changeHandler_) changeHandler_();
}

void UsageStore::setSaveFailureHandler(SaveFailureHandler handler) {
  saveFailureHandler_ = std::move(handler);
  if (saveFailure_ && saveFailureHandler_) saveFailureHandler_(*saveFailure_);
}

void UsageStore::noteSaveOutcome(const Result<Ok, UsageStoreError>& outcome) {
  if (outcome) {
    saveFailure_.reset();
    return;
  }
  if (saveFailure_ == outcome.error()) return;
  saveFailure_ = outcome.error();
  appendDiagnostic(std::nullopt, std::string(stateWriteFailedCode), clock_.now());
  const std::string reason = saveFailure_->errorDescription(ResolvedAppLanguage::en);
  std::fprintf(stderr, "Brelt: cannot save the state to %s: %s\n", stateFileURL().c_str(), reason.c_str());
  std::fflush(stderr);
  if (saveFailureHandler_) saveFailureHandler_(*saveFailure_);
}

Result<Ok, UsageStoreError> UsageStore::writePrivateState() {
  hasUnsavedChanges_ = true;
  auto bytes = json::encode(state_);
  if (!bytes) return UsageStoreError::encodingFailed(bytes.error());
  // Nothing is written that a start would refuse to read: the oldest waiting status-line events
  // (the only part whose entries can be large) go first; a state still too large is not written.
  if (static_cast<std::int64_t>(bytes->size()) > kMaxStateFileBytes && !state_.pendingUnlinkedEvents.empty()) {
    appendDiagnostic(std::nullopt, std::string(stateTrimmedCode), clock_.now());
    auto& events = state_.pendingUnlinkedEvents;
    while (!events.empty()) {
      const auto excess = static_cast<std::int64_t>(bytes->size()) - kMaxStateFileBytes;
      if (excess <= 0) break;
      std::int64_t freed = 0;
      std::size_t dropped = 0;
      while (dropped < events.size() && freed < excess) {
        const auto event = json::encode(events[dropped]);
        freed += event ? static_cast<std::int64_t>(event->size()) + 1 : 0;
        ++dropped;
      }
      events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(dropped));
      bytes = json::encode(state_);
      if (!bytes) return UsageStoreError::encodingFailed(bytes.error());
    }
  }
  if (static_cast<std::int64_t>(bytes->size()) > kMaxStateFileBytes) {
    return UsageStoreError::fileSystem(AtomicFileIOError::fileTooLarge(kMaxStateFileBytes));
  }
  if (auto folder = ContainerLocator::checkAppSupportDirectory(appSupportDirectory_); !folder) {
    return UsageStoreError::fileSystem(folder.error());
  }
  const Sha256::Digest digest = Sha256::digest(*bytes);
  const Path url = stateFileURL();
  if (!needsRecoveryCopy_ && writtenStateDigest_ == digest && writtenStateStamp_ && fileStamp(url) == writtenStateStamp_) {
    noteStateWritten();
    return Ok{};
  }
  if (needsRecoveryCopy_) {
    if (auto copy = makeRecoveryCopy(); !copy) return copy.error();
  }
  if (auto written = AtomicFileIO::writeAtomically(*bytes, url, kFileMode, kFolderMode); !written) {
    return UsageStoreError::fileSystem(written.error());
  }
  writtenStateDigest_ = digest;
  writtenStateStamp_ = fileStamp(url);
  noteStateWritten();
  return Ok{};
}

void UsageStore::noteStateWritten() {
  hasUnsavedChanges_ = false;
  hasDeferredChanges_ = false;
  pacedSaveDue_.reset();
  removeFilesHeldForSave();
}

void UsageStore::removeFilesHeldForSave() {
  for (const Path& file : filesRemovedOnceSaved_) (void)::unlink(file.c_str());
  filesRemovedOnceSaved_.clear();
}

Result<Ok, UsageStoreError> UsageStore::persistDeferredChanges() {
  if (!hasDeferredChanges_ && !pacedSaveDue_) return Ok{};
  return persistPrivateState();
}

void UsageStore::paceSaves(Executor& executor, double seconds) {
  pacing_.emplace();
  pacing_->executor = &executor;
  pacing_->seconds = seconds;
}

void UsageStore::planPacedSave() {
  if (!pacing_ || pacedSaveDue_) return;
  const Date due = clock_.now().addingTimeInterval(pacing_->seconds);
  pacedSaveDue_ = due;
  pacing_->executor->postAt(due, [this, alive = std::weak_ptr<const bool>(pacing_->alive), due] {
    // A write in between (of any kind) took this one's place; a later plan has its own work.
    if (!alive.lock() || pacedSaveDue_ != due) return;
    noteSaveOutcome(writePrivateState());
  });
}

void UsageStore::removeOnceSaved(std::vector<Path> files) {
  filesRemovedOnceSaved_.insert(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  if (!hasUnsavedChanges_) {
    removeFilesHeldForSave();
  } else if (pacing_) {
    planPacedSave();
  } else if (batchDepth_ < 1) {
    (void)persistPrivateState();
  }
}

std::optional<UsageStore::FileStamp> UsageStore::fileStamp(const Path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::vector<Path> UsageStore::snapshotDestinations() const {
  std::vector<Path> destinations{ContainerLocator::snapshotFileURL(appSupportDirectory_)};
  if (appGroupDirectory_) destinations.push_back(ContainerLocator::snapshotFileURL(*appGroupDirectory_));
  if (widgetContainerSnapshotURL_) destinations.push_back(*widgetContainerSnapshotURL_);
  return destinations;
}

void UsageStore::adoptSnapshotOnDisk() {
  const std::vector<Path> destinations = snapshotDestinations();
  std::optional<std::string> first;
  std::vector<std::optional<FileStamp>> stamps;
  for (const Path& destination : destinations) {
    auto stamp = fileStamp(destination);
    auto bytes = AtomicFileIO::readBoundedData(destination, kMaxStateFileBytes, false);
    if (!stamp || !bytes || (first && *first != *bytes)) return;
    if (!first) first = std::move(*bytes);
    stamps.push_back(stamp);
  }
  auto decoded = json::decode<WidgetSnapshotV1>(*first);
  if (!decoded || decoded->schemaVersion != WidgetSnapshotV1::kSchemaVersion) return;
  writtenSnapshot_ = std::move(*decoded);
  writtenSnapshotStamps_ = std::move(stamps);
}

bool UsageStore::matchesWrittenSnapshot(const WidgetSnapshotV1& snapshot) const {
  if (!writtenSnapshot_) return false;
  const std::vector<Path> destinations = snapshotDestinations();
  if (destinations.size() != writtenSnapshotStamps_.size()) return false;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    if (fileStamp(destinations[i]) != writtenSnapshotStamps_[i]) return false;
  }
  const WidgetSnapshotV1& written = *writtenSnapshot_;
  if (snapshot.providers.size() != written.providers.size()) return false;
  // A failure that goes on with the same code keeps the time of the copy written when it began.
  WidgetSnapshotV1 aligned = snapshot;
  for (std::size_t s = 0; s < aligned.providers.size(); ++s) {
    auto& rows = aligned.providers[s].rows;
    const auto& writtenRows = written.providers[s].rows;
    if (rows.size() != writtenRows.size()) return false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto& before = writtenRows[r];
      if (rows[r].lastFailureAt && before.lastFailureAt && rows[r].failureCode == before.failureCode &&
          rows[r].id == before.id && *before.lastFailureAt <= *rows[r].lastFailureAt) {
        rows[r].lastFailureAt = before.lastFailureAt;
      }
    }
  }
  return aligned.hasSameWidgetContent(written);
}

Result<Ok, UsageStoreError> UsageStore::persistUnlessBatching() {
  if (batchDepth_ < 1) return persistPrivateState();
  batchNeedsPersistPrivateState_ = true;
  hasUnsavedChanges_ = true;
  return Ok{};
}

Result<Ok, UsageStoreError> UsageStore::commit(Date now) {
  if (batchDepth_ < 1) {
    const AnnouncementScope once(*this);
    if (auto persisted = persistPrivateState(); !persisted) return persisted.error();
    auto published = publishSnapshot(now);
    if (!published) return published.error();
    return Ok{};
  }
  batchNeedsPersistPrivateState_ = true;
  batchNeedsPublishSnapshot_ = true;
  batchPublishDate_ = now;
  hasUnsavedChanges_ = true;
  return Ok{};
}

Result<Ok, UsageStoreError> UsageStore::publishSnapshotUnlessBatching(Date now) {
  if (batchDepth_ < 1) {
    auto published = publishSnapshot(now);
    if (!published) return published.error();
    return Ok{};
  }
  batchNeedsPublishSnapshot_ = true;
  batchPublishDate_ = now;
  return Ok{};
}

ResolvedAppLanguage UsageStore::resolvedLanguage() const {
  if (state_.appLanguageID) {
    if (*state_.appLanguageID == "ko") return ResolvedAppLanguage::ko;
    if (*state_.appLanguageID == "en") return ResolvedAppLanguage::en;
  }
  return resolvedAppLanguage(systemPreferredLanguages());
}

void UsageStore::rebuildSnapshot(Date now) {
  lastSnapshot_ = SnapshotBuilder::buildSnapshot(
      state_.accounts, state_.activeAccountKeysByProvider(), state_.observations, authStates_, failureMeta_,
      state_.refreshInterval(), state_.providerColorStyle(), state_.providerOrder(), state_.enabledProviders(),
      state_.antigravityDisplayGroups(), state_.usageValueBasis(), state_.appAppearance(), resolvedLanguage(), now);
}

Result<WidgetSnapshotV1, UsageStoreError> UsageStore::publishSnapshot(Date at) {
  const AnnouncementScope once(*this);
  announcementDue_ = true;
  rebuildSnapshot(at);
  if (matchesWrittenSnapshot(lastSnapshot_)) return lastSnapshot_;
  writtenSnapshot_.reset();
  writtenSnapshotStamps_.clear();
  auto bytes = json::encode(lastSnapshot_);
  if (!bytes) return UsageStoreError::encodingFailed(bytes.error());
  if (auto folder = ContainerLocator::checkAppSupportDirectory(appSupportDirectory_); !folder) {
    return UsageStoreError::fileSystem(folder.error());
  }
  const Path own = ContainerLocator::snapshotFileURL(appSupportDirectory_);
  if (auto written = AtomicFileIO::writeAtomically(*bytes, own, kFileMode, kFolderMode); !written) {
    return UsageStoreError::fileSystem(written.error());
  }
  bool everyCopyWritten = true;
  if (appGroupDirectory_) {
    auto written = AtomicFileIO::writeAtomically(*bytes, ContainerLocator::snapshotFileURL(*appGroupDirectory_), kFileMode,
                                                 kFolderMode);
    if (written) {
      lastAppGroupWriteError_.reset();
    } else {
      lastAppGroupWriteError_ = std::string(appGroupWriteDeniedCode);
      everyCopyWritten = false;
    }
  }
  if (widgetContainerSnapshotURL_) {
    everyCopyWritten =
        AtomicFileIO::writeAtomically(*bytes, *widgetContainerSnapshotURL_, kFileMode, kFolderMode).ok() && everyCopyWritten;
  }
  if (everyCopyWritten) {
    writtenSnapshot_ = lastSnapshot_;
    for (const Path& destination : snapshotDestinations()) writtenSnapshotStamps_.push_back(fileStamp(destination));
  }
  return lastSnapshot_;
}

Result<Ok, UsageStoreError> UsageStore::save(Date now) {
  const AnnouncementScope once(*this);
  if (auto persisted = persistPrivateState(); !persisted) return persisted.error();
  auto published = publishSnapshot(now);
  if (!published) return published.error();
  return Ok{};
}

Result<Ok, UsageStoreError> UsageStore::performBatch(Date now, bool writesSnapshot, const BatchBody& body,
                                                     SaveTiming timing) {
  if (batchDepth_ == 0) {
    batchTiming_ = timing;
    batchDeferPublish_ = !writesSnapshot;
  } else if (!writesSnapshot) {
    batchDeferPublish_ = true;
  }

  ++batchDepth_;
  std::optional<UsageStoreError> bodyError;
  try {
    if (auto result = body(); !result) bodyError = result.error();
  } catch (...) {
    // A batch always ends within the call that opened it, even when its body fails unexpectedly.
    --batchDepth_;
    if (batchDepth_ == 0) (void)finishOutermostBatch(now);
    throw;
  }
  --batchDepth_;

  if (batchDepth_ != 0) {
    if (bodyError) return *bodyError;
    return Ok{};
  }
  auto writeError = finishOutermostBatch(now);
  if (bodyError) return *bodyError;
  if (writeError) return *writeError;
  return Ok{};
}

std::optional<UsageStoreError> UsageStore::finishOutermostBatch(Date batchNow) {
  const AnnouncementScope once(*this);
  const bool needsPersist = batchNeedsPersistPrivateState_;
  const bool needsPublish = batchNeedsPublishSnapshot_;
  if (needsPersist || needsPublish) announcementDue_ = true;
  const Date publishDate = batchPublishDate_.value_or(batchNow);
  batchNeedsPersistPrivateState_ = false;
  batchNeedsPublishSnapshot_ = false;
  batchPublishDate_.reset();

  std::optional<UsageStoreError> failure;
  if (needsPersist && batchTiming_ == SaveTiming::paced && pacing_) {
    planPacedSave();
  } else if (needsPersist) {
    if (auto persisted = persistPrivateState(); !persisted) failure = persisted.error();
  }
  if (needsPublish) {
    if (batchDeferPublish_) {
      rebuildSnapshot(publishDate);
    } else if (auto published = publishSnapshot(publishDate); !published && !failure) {
      failure = published.error();
    }
  }
  return failure;
}

void UsageStore::pruneRecoveryCopies() {
  struct Copy {
    std::string name;
    std::optional<struct timespec> modified;
  };
  DIR* dir = ::opendir(appSupportDirectory_.c_str());
  if (dir == nullptr) return;
  std::vector<Copy> copies;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (!startsWith(name, recoveryCopyPrefix) || Path(name).extension() != ".json") continue;
    struct stat st{};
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
    (void)::unlink((appSupportDirectory_ / copies[i].name).c_str());
  }
}

Result<bool, UsageStoreError> UsageStore::applySyncedState(const SyncState& syncState, std::optional<Date> syncedAt,
                                                           Date now) {
  const AnnouncementScope once(*this);
  const SyncState before(state_);
  AppPrivateState merged = state_.applying(syncState);
  merged.normalize();
  const bool changed = SyncState(merged) != before;
  state_ = std::move(merged);
  if (syncedAt) state_.lastCloudSyncAt = *syncedAt;

  if (!changed) {
    if (!syncedAt) return false;
    if (auto persisted = persistPrivateState(); !persisted) return persisted.error();
    return false;
  }
  if (auto saved = save(now); !saved) return saved.error();
  return true;
}

std::string UsageStore::cloudSyncDeviceID() {
  if (state_.cloudSyncDeviceID && !state_.cloudSyncDeviceID->empty()) return *state_.cloudSyncDeviceID;
  std::string identifier = "brelt-" + asciiLowercased(makeUUIDString().substr(0, 12));
  state_.cloudSyncDeviceID = identifier;
  // Written with the next write (at the latest when the run ends), not on its own: a first start
  // writes its state once.
  hasDeferredChanges_ = true;
  return identifier;
}

bool UsageStore::appendDiagnostic(std::optional<AIProvider> provider, std::string code, Date at) {
  auto& logs = state_.diagnosticLogs;
  const auto newest = std::find_if(logs.rbegin(), logs.rend(), [&](const DiagnosticLogEntry& e) { return e.provider == provider; });
  if (newest != logs.rend() && newest->code == code) {
    newest->repeatCount = newest->occurrences() + 1;
    newest->lastTimestamp = at;
    hasDeferredChanges_ = true;
    return false;
  }
  DiagnosticLogEntry entry;
  entry.id = makeUUIDString();
  entry.timestamp = at;
  entry.provider = provider;
  entry.code = std::move(code);
  logs.push_back(std::move(entry));
  if (logs.size() > AppPrivateState::kMaxDiagnosticLogs) {
    logs.erase(logs.begin(), logs.end() - static_cast<std::ptrdiff_t>(AppPrivateState::kMaxDiagnosticLogs));
  }
  return true;
}

Result<Ok, UsageStoreError> UsageStore::recordDiagnostic(std::optional<AIProvider> provider, std::string code, Date at) {
  if (!appendDiagnostic(provider, std::move(code), at)) {
    // A counted repeat is written later, but the log shows the new count at once.
    announceChange();
    return Ok{};
  }
  return persistUnlessBatching();
}

}  // namespace brelt
