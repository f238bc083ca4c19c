#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/AtomicFileIO.h"
#include "base/BundleInfo.h"
#include "base/Date.h"
#include "base/FileManager.h"
#include "snapshot/WidgetSnapshotV1.h"

namespace brelt {

/// What the snapshot reader asks of the file system before it reads a copy. The default answers
/// come from stat(2), following links as a plain existence test does; tests substitute their own.
class SnapshotFileProbe {
 public:
  virtual ~SnapshotFileProbe() = default;
  /// Whether something exists at the path (a dangling link does not).
  [[nodiscard]] virtual bool fileExists(const Path& path) const;
  /// The content modification time, or absent when it cannot be obtained.
  [[nodiscard]] virtual std::optional<Date> modificationDate(const Path& path) const;
};

/// Turns the copies of "snapshot-v1.json" that the widget can reach into one snapshot. Never
/// fails: when nothing usable is found it returns the placeholder in the language of the person's
/// preferred languages, built at `now`. Keeps no state, writes and logs nothing.
///
/// A copy is read with the versioned read (version 1, at most `maxFileBytes`, symbolic links
/// refused); a missing, linked, oversized, corrupt or other-version copy is skipped alike.
namespace SnapshotReader {

inline constexpr std::int64_t maxFileBytes = 2'097'152;
/// Older copies are still read while modified at most this long before the copy currently held.
inline constexpr double freshnessWindowSeconds = 5;

/// What the widget reads. With `fileURL`, exactly `load` of it (no other copy is looked at).
/// Otherwise the best of the App Group copy (when `bundle` configures a group) and the
/// application-support copy, in that order of preference.
[[nodiscard]] WidgetSnapshotV1 loadCurrent(const std::optional<Path>& fileURL, const BundleInfo& bundle,
                                           const FileManager& fileManager, Date now,
                                           const SnapshotFileProbe& probe = SnapshotFileProbe());

/// The snapshot of that one file, or the placeholder.
[[nodiscard]] WidgetSnapshotV1 load(const Path& from, Date now);

/// The best of the candidates, given in order of preference: the newest readable copy by
/// modification time first (ties keep the candidate order; an undated copy sorts last); each
/// further copy is read only while it was modified at most 5 s before the held copy, and of the
/// copies read the one with the strictly latest `generatedAt` wins.
[[nodiscard]] WidgetSnapshotV1 loadBestAvailable(const std::vector<Path>& candidateURLs, Date now,
                                                 const SnapshotFileProbe& probe = SnapshotFileProbe());

}  // namespace SnapshotReader
}  // namespace brelt
