#include "core/store/InboxConsumer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/BridgePathPolicy.h"
#include "base/ContainerLocator.h"
#include "base/InboxLimits.h"
#include "base/NumberFormat.h"
#include "base/Text.h"

namespace brelt {

/// The quiet period of one watch. Folder events reach it on the executor; it lives on in the work
/// posted for it after the watch has stopped, and then does nothing.
struct InboxConsumer::Debounce {
  Executor* executor = nullptr;
  const Clock* clock = nullptr;
  ChangeHandler onChange;
  bool stopped = false;
  bool timerPosted = false;
  std::optional<Date> due;
  /// The first event that the coming signal answers.
  std::optional<Date> first;

  void noteEvents(const std::shared_ptr<Debounce>& self) {
    if (stopped) return;
    const Date now = clock->now();
    // A clock set back since the first event starts the ceiling again.
    if (!first || now < *first) first = now;
    due = std::min(now.addingTimeInterval(kDebounceSeconds), first->addingTimeInterval(kMaxSignalDelaySeconds));
    arm(self);
  }

  void arm(const std::shared_ptr<Debounce>& self) {
    if (timerPosted || !due) return;
    timerPosted = true;
    executor->postAt(*due, [self] { self->fire(self); });
  }

  void fire(const std::shared_ptr<Debounce>& self) {
    timerPosted = false;
    if (stopped || !due) return;
    const Date now = clock->now();
    // A later event moved the signal on; a clock set back by more than the period does not.
    if (now < *due && now >= due->addingTimeInterval(-kDebounceSeconds)) {
      arm(self);
      return;
    }
    due.reset();
    first.reset();
    // A copy: the handler may stop or restart the watch, which lets go of `onChange`.
    const ChangeHandler handler = onChange;
    if (handler) handler();
  }
};

namespace {

/// A read that failed for a reason of the moment rather than of the file's content.
bool isPassingReadError(const VersionedReadResult<BridgeInboxEnvelope>::Error& error) {
  const auto* io = std::get_if<AtomicFileIOError>(&error);
  return io != nullptr && io->kind == AtomicFileIOError::Case::posix;
}

/// Whether the handler took the envelope. A handler that fails, by its result or by an exception,
/// keeps the envelope's file for the next drain; the pass goes on with the next file either way.
bool applied(const InboxConsumer::Handler& handler, const BridgeInboxEnvelope& envelope) {
  try {
    return static_cast<bool>(handler(envelope));
  } catch (...) {
    return false;
  }
}

}  // namespace

InboxConsumer::InboxConsumer(Path inboxDirectory, FolderWatcher& watcher)
    : inboxDirectory_(std::move(inboxDirectory)), watcher_(watcher) {}

InboxConsumer::~InboxConsumer() { stopWatching(); }

void InboxConsumer::startWatching(Executor& executor, const Clock& clock, ChangeHandler onChange) {
  stopWatching();
  // The inbox is made only inside Brelt's own folder, never through a link in its place.
  if (ContainerLocator::checkAppSupportDirectory(inboxDirectory_.parent_path())) {
    (void)AtomicFileIO::ensureDirectoryExists(inboxDirectory_, 0700);
    // Files leave the inbox only through a drain here, never by their times.
    (void)::unlink((inboxDirectory_ / std::string(InboxLimits::kFormerStateWrittenMarkerName)).c_str());
  }

  auto debounce = std::make_shared<Debounce>();
  debounce->executor = &executor;
  debounce->clock = &clock;
  debounce->onChange = std::move(onChange);
  // The watcher's thread only posts; the debounce is touched on the executor alone.
  auto watch = watcher_.watch(inboxDirectory_, [&executor, weak = std::weak_ptr<Debounce>(debounce)] {
    executor.post([weak] {
      if (auto self = weak.lock()) self->noteEvents(self);
    });
  });
  if (!watch) return;
  debounce_ = std::move(debounce);
  watch_ = std::move(watch);
}

void InboxConsumer::stopWatching() {
  // The watch goes first: once it is gone, no more events are posted.
  watch_.reset();
  if (debounce_) {
    debounce_->stopped = true;
    debounce_->onChange = nullptr;
    debounce_.reset();
  }
}

bool InboxConsumer::isWatching() const { return watch_ != nullptr; }

Result<std::size_t, AtomicFileIOError> InboxConsumer::drain(const Handler& handler, const ErrorHandler& onError) {
  auto result = pass(handler, onError, Applied::deleted);
  if (!result) return result.error();
  return result->count;
}

Result<InboxDrainResult, AtomicFileIOError> InboxConsumer::drainKeepingAppliedFiles(const Handler& handler,
                                                                                    const ErrorHandler& onError) {
  return pass(handler, onError, Applied::listed);
}

Result<InboxDrainResult, AtomicFileIOError> InboxConsumer::drainHoldingAppliedFiles(const Handler& handler,
                                                                                    const ErrorHandler& onError,
                                                                                    std::size_t limit) {
  return pass(handler, onError, Applied::held, limit);
}

void InboxConsumer::removeAppliedFiles(const InboxDrainResult& result) {
  for (const auto& file : result.appliedFiles) (void)::unlink(file.c_str());
}

Result<std::vector<std::string>, AtomicFileIOError> InboxConsumer::list() const {
  struct stat st {};
  if (::lstat(inboxDirectory_.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<std::string>{};
    return AtomicFileIOError::posix(errno);
  }
  // The system's own folders are never read through a symbolic link, nor is anything deleted
  // through one in place of the folder that holds the inbox.
  if (BridgePathPolicy::isSymlink(inboxDirectory_.parent_path())) {
    return AtomicFileIOError::symlinkNotAllowed(inboxDirectory_.parent_path().string());
  }
  const int fd = ::open(inboxDirectory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return AtomicFileIOError::posix(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return AtomicFileIOError::posix(error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;  // hidden files, ".tmp-" files among them
    if (Path(name).extension() != ".json") continue;
    names.push_back(std::move(name));
  }
  const int listingError = errno;
  ::closedir(dir);
  if (listingError != 0) return AtomicFileIOError::posix(listingError);
  std::sort(names.begin(), names.end());
  return names;
}

Result<InboxDrainResult, AtomicFileIOError> InboxConsumer::pass(const Handler& handler, const ErrorHandler& onError,
                                                                Applied appliedFiles, std::size_t limit) {
  if (limit == std::numeric_limits<std::size_t>::max() || unreached_.empty()) {
    auto names = list();
    if (!names) return names.error();
    // What a listing left unfinished found stays known until a whole listing has been through.
    held_.merge(listingHeld_);
    reportedNonFiles_.merge(listingNonFiles_);
    listingHeld_.clear();
    listingNonFiles_.clear();
    unreached_ = std::move(names).value();
    std::reverse(unreached_.begin(), unreached_.end());
  }

  InboxDrainResult result;
  std::size_t reads = 0;
  while (!unreached_.empty() && reads < limit) {
    const std::string name = std::move(unreached_.back());
    unreached_.pop_back();
    const Path file = inboxDirectory_ / name;
    struct stat entry {};
    const bool listed = ::lstat(file.c_str(), &entry) == 0;
    if (listed && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
      if (!reportedNonFiles_.contains(name) && onError) onError(std::string(notAFileCode));
      listingNonFiles_.insert(name);
      continue;
    }
    if (const auto it = held_.find(name); listed && it != held_.end() && it->second == entry.st_ino) {
      listingHeld_.insert(*it);
      continue;
    }
    ++reads;
    auto read = AtomicFileIO::readVersionedJSON<BridgeInboxEnvelope>(file, BridgeInboxEnvelope::kSchemaVersion,
                                                                     BridgeInboxEnvelope::kMaxFileBytes, false);
    switch (read.kind) {
      case VersionedReadResult<BridgeInboxEnvelope>::Case::success:
        if (!applied(handler, *read.value)) break;  // kept for the next drain
        ++result.count;
        if (appliedFiles == Applied::deleted) {
          (void)::unlink(file.c_str());
        } else {
          result.appliedFiles.push_back(file);
          if (appliedFiles == Applied::held && listed) listingHeld_[name] = entry.st_ino;
        }
        break;
      case VersionedReadResult<BridgeInboxEnvelope>::Case::unsupportedVersion:
        if (onError) onError(std::string(unsupportedSchemaCodePrefix) + formatInteger(read.version));
        (void)::unlink(file.c_str());
        break;
      case VersionedReadResult<BridgeInboxEnvelope>::Case::corrupted:
        // Only content that is really unusable goes; a file that could not be read this time
        // (no permission, no descriptor left, an I/O error) stays for a later drain.
        if (isPassingReadError(*read.error)) break;
        if (onError) onError(std::string(corruptedJSONCode));
        (void)::unlink(file.c_str());
        break;
      case VersionedReadResult<BridgeInboxEnvelope>::Case::notFound:
        break;  // vanished between listing and reading
    }
  }
  result.more = !unreached_.empty();
  if (!result.more) {
    // Forgotten once gone, so that a new one of the same name is reported again.
    reportedNonFiles_ = std::exchange(listingNonFiles_, {});
    held_ = std::exchange(listingHeld_, {});
  }
  return result;
}

}  // namespace brelt
