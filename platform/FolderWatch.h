#pragma once

#include <functional>
#include <memory>

#include "base/AtomicFileIO.h"

namespace brelt {

/// A running watch of one folder; destroying it stops the watch, and once the destructor has
/// returned its event handler is never called again.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

/// Tells that something changed in a folder: a file made, written, renamed or removed, or the
/// folder itself moved or removed. Events come in batches on a thread of the watcher's own; the
/// handler must not block (it usually posts to an executor). Nothing is coalesced over time here:
/// quiet periods belong to the caller, on its own clock.
class FolderWatcher {
 public:
  using EventHandler = std::function<void()>;

  virtual ~FolderWatcher() = default;

  /// Starts watching `folder`, which is never followed through a symbolic link. Null when the
  /// folder cannot be watched.
  [[nodiscard]] virtual std::unique_ptr<FolderWatch> watch(const Path& folder, EventHandler onEvents) = 0;

  /// The system's watcher (inotify).
  [[nodiscard]] static FolderWatcher& system();
};

}  // namespace brelt
